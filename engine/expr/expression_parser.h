#pragma once
// The expression parser: a lexer over the text of a filter or a whole SQL
// statement (expression_lexer.cpp) and the recursive-descent expression
// grammar on top of it (expression_parser.cpp). The SQL grammar drives the
// same object token by token. One parser belongs to each cursor (filters)
// and each SQL statement; one thread uses it at a time.

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_error_state.h"
#include "engine/expr/expression_services.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_types.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velqor {

// Token kinds; any other value is a single punctuation or operator
// character, the character itself ('(' is 40).
enum TTokenKind : uint8_t {
    tkEndOfText = 0,
    tkIdentifier = 1,
    tkBracketedName = 2, // [...]
    tkString = 3,        // '...'
    tkQuotedName = 4,    // "..."
    tkCharConstant = 5,  // # and digits
    tkInteger = 6,
    tkFloat = 7,
};

struct TBuiltinFunction;
struct TFunctionName;

class TExpressionParser : public TExpressionErrorState {
  public:
    // Nesting of parentheses, function calls and sub-selects, and height of
    // the tree built, beyond which an expression is refused: every walk over
    // a tree recurses, so its depth must stay well inside a thread's stack.
    static constexpr int MaxNesting = 256;
    static constexpr int MaxTreeHeight = 1024;

    // Engine: whose custom functions and data-file extension the text is
    // read with (nil: none, and ".dat").
    TExpressionParser(IExpressionOwner* Owner, IExpressionEngine* Engine);
    TExpressionParser(const TExpressionParser&) = delete;
    TExpressionParser& operator=(const TExpressionParser&) = delete;

    IExpressionOwner* Owner;
    IExpressionEngine* Engine;
    IExpressionObject* ObjectContext = nullptr; // stamped into each new node's SourceObject

    // ---- Lexer ----

    // Loads a private copy of the text (up to its first NUL), positioned
    // before the first token. Filters pass line 1, column 1; a statement
    // inside a script passes its own position.
    void SetExpression(std::string_view ExpressionBuffer, int32_t LineOffset, int32_t ColumnOffset);
    void ClearExpression();
    uint8_t NextToken();

    const std::string& Expression() const { return FText; }
    uint8_t Token() const { return FToken; }
    int32_t CurLine() const { return FTokenLine; }
    int32_t CurColumn() const {
        return static_cast<int32_t>(FTokenStart - FTokenLineStart) + FTokenColumnOffset;
    }
    int32_t CurSaveTokenLine() const { return FSaveTokenLine; }
    int32_t CurSaveTokenColumn() const {
        return static_cast<int32_t>(FSaveTokenStart - FSaveLineStart) + FSaveColumnOffset;
    }

    // The raw text of the current token, delimiters included.
    std::string TokenLiteralString() const;
    // The raw text from the remembered token to the end of the current one.
    std::string SaveTokenLiteralString() const;
    // The token's text: quoted and bracketed tokens without their delimiters,
    // doubled quotes made single.
    const std::string& TokenAsString() const;

    bool TokenIsSymbol() const {
        return FToken == tkIdentifier || FToken == tkBracketedName || FToken == tkQuotedName;
    }
    bool TokenIsString() const { return FToken == tkString; }
    // An identifier (never a bracketed or quoted name) equal to Value
    // without regard to case.
    bool CheckTokenSymbol(std::string_view Value) const;
    bool CheckTokenString(std::string_view Value) const;
    bool CheckToken(uint8_t Value) const { return FToken == Value; }
    bool SkipToken(uint8_t Value);

    void ErrorIfNotToken(uint8_t Value);
    void ErrorIfNotSkipToken(uint8_t Value);
    void ErrorIfNotSymbol(std::string_view Value);

    void MarkStatement() { FStatementMark = FTokenStart; }
    // A statement that contains another (a sub-select, a set operand)
    // keeps its own mark across the inner one's.
    size_t StatementMark() const { return FStatementMark; }
    void SetStatementMark(size_t Mark) { FStatementMark = Mark; }
    void MarkExpression() { FExpressionMark = FTokenStart; }
    void MarkSaveToken();
    std::string StatementAsString() const;
    std::string ExpressionAsString() const;

    // A new node stamped with the remembered token's text and position and
    // with ObjectContext as its SourceObject.
    TExpToken* GetNewExpToken() const;

    [[noreturn]] void ExpectedTokenError(std::string_view ExpectedToken) const;
    [[noreturn]] void ExpectedExpressionError(std::string_view ExpectedExpression, bool Saved) const;
    [[noreturn]] void InvalidExpressionError(bool Saved) const;

    // ---- Grammar ----
    // Each starts at the current token and stops on the first token it does
    // not consume; the caller owns the tree returned.

    TExpToken* ParseExpression1(TParseOptions ParseOptions); // OR
    TExpToken* ParseExpression2(TParseOptions ParseOptions); // AND
    TExpToken* ParseExpression3(TParseOptions ParseOptions); // NOT
    TExpToken* ParseExpression4(TParseOptions ParseOptions); // comparisons and predicates
    TExpToken* ParseExpression5(TParseOptions ParseOptions); // + - ||
    TExpToken* ParseExpression6(TParseOptions ParseOptions); // * / MOD
    TExpToken* ParseExpression7(TParseOptions ParseOptions); // unary sign
    TExpToken* ParseExpression8(TParseOptions ParseOptions); // primaries

    // Reads an SQL type name into FieldToken's DataType and SubType and its
    // size arguments into FieldToken's arguments 1 and 2. False only when no
    // type name is present and IgnoreMissing is set.
    bool ParseDataTypeExpression(TExpToken* FieldToken, TParseOptions ParseOptions, bool IgnoreMissing);

    // Refuses the "*" column as the left operand of an operator.
    void CheckNotAllFieldsOperand(const TExpToken* Token) const;

  private:
    struct TParsed {
        TExpTokenPtr Token;
        int Height = 0;
    };
    class TNestingGuard;

    // Lexer internals
    char Ch(size_t pos) const { return pos < FText.size() ? FText[pos] : '\0'; }
    void AdvanceChar();
    void SkipComments();
    void ScanDelimited(char close, uint8_t kind, bool quoteEscapes);
    [[noreturn]] void TooDeepError() const;

    // Grammar internals
    TParsed Level1(TParseOptions o);
    TParsed Level2(TParseOptions o);
    TParsed Level3(TParseOptions o);
    TParsed Level4(TParseOptions o);
    TParsed Level5(TParseOptions o);
    TParsed Level6(TParseOptions o);
    TParsed Level7(TParseOptions o);
    TParsed Level8(TParseOptions o);
    TParsed ParseIdentifier(TParseOptions o);
    TParsed ParseColumn(TParseOptions o);
    TParsed ParseConstant();
    TParsed ParseAggregate(TParseOptions o, TExpOperator op);
    TParsed ParseBuiltin(TParseOptions o, const TBuiltinFunction& builtin, const TFunctionName& name);
    TParsed ParseCustomFunction(TParseOptions o, pFunctionDefinition definition);
    TParsed ParseCase(TParseOptions o);
    void ParsePredicate(TParseOptions o, TExpToken* node, int& height);
    void ParseInList(TParseOptions o, TExpToken* node, int& height);
    void ParseSubSelect(TExpToken* node, int& height);
    bool ParseDataType(TExpToken* fieldToken, TParseOptions o, bool ignoreMissing, int& height);
    void SkipSeparator(std::string_view keyword);
    TExpTokenPtr NewNode(TExpTokenType type, TExpOperator op) const;
    void AddArgument(TExpToken* node, TParsed arg, int& height);
    int CheckHeight(int height) const;

    std::string FText;
    bool FLoaded = false;
    size_t FPos = 0; // read position
    size_t FTokenStart = 0;
    size_t FSaveTokenStart = 0;
    uint8_t FToken = tkEndOfText;
    size_t FStringEnd = 0; // just past the closing delimiter
    size_t FStatementMark = 0;
    size_t FExpressionMark = 0;
    size_t FLastPos = 0;  // where the previous token ended
    int32_t FCurLine = 0; // line of the read position
    size_t FLineStart = 0;
    int32_t FColumnOffset = 1; // column of the first character of the current line
    int32_t FTokenLine = 0;    // position of the current token
    size_t FTokenLineStart = 0;
    int32_t FTokenColumnOffset = 1;
    int32_t FSaveTokenLine = 0; // position of the remembered token
    size_t FSaveLineStart = 0;
    int32_t FSaveColumnOffset = 1;
    mutable std::string FTokenText;
    mutable bool FTokenTextValid = false;
    int FNesting = 0;
};

} // namespace velqor
