// The expression grammar of TExpressionParser: eight precedence levels from
// OR (loosest) to primaries, the built-in functions, CASE, CAST, parameters,
// sub-selects and SQL type names. Nodes get provisional types; the verifier
// fixes them.
#include "engine/expr/expression_parser.h"

#include "engine/expr/builtin_functions.h"
#include "engine/support/char_classes.h"
#include "engine/support/number_text.h"
#include "engine/support/path_routines.h"
#include "engine/support/text_routines.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>

namespace velqor {
namespace {

// Pairs a keyword that is read inside the parentheses of a trim or extract call with the operator
// it selects. ParseBuiltin scans these tables and overwrites the node's TokenOperator with the
// match, so the keyword never becomes an argument.
struct TPart {
    std::string_view Name;
    TExpOperator Operator;
};

constexpr TPart kTrimParts[] = {
    {"LEADING", eoTRIMLEADING}, {"TRAILING", eoTRIMTRAILING}, {"BOTH", eoTRIMBOTH}};

constexpr TPart kExtractParts[] = {
    {"YEAR", eoEXTRACTYEAR},       {"MONTH", eoEXTRACTMONTH},         {"WEEK", eoEXTRACTWEEK},
    {"DAY", eoEXTRACTDAY},         {"DAYOFWEEK", eoEXTRACTDAYOFWEEK}, {"DAYOFYEAR", eoEXTRACTDAYOFYEAR},
    {"HOUR", eoEXTRACTHOUR},       {"MINUTE", eoEXTRACTMINUTE},       {"SECOND", eoEXTRACTSECOND},
    {"MSECOND", eoEXTRACTMSECOND},
};

// One SQL type name with what ParseDataType stores for it. Synonyms are separate rows, and several
// rows share a DataType and differ only in SubType: CHAR and VARCHAR are both dtString, told apart
// by fsFixedChar and fsNone.
struct TDataTypeName {
    std::string_view Name;
    uint8_t DataType;
    int SubType; // -1: left as it was
    // None takes no parentheses, Required takes exactly one argument in parentheses, and Optional
    // takes either no parentheses or two arguments separated by a comma.
    enum TSize : uint8_t { None, Required, Optional } Size;
};

// Searched from the top, and the first row whose name matches the current token wins. A new type
// name needs only a row here, as long as one of the three size forms fits it.
constexpr TDataTypeName kDataTypeNames[] = {
    {"SMALLINT", dtSmallInt, -1, TDataTypeName::None},
    {"WORD", dtWord, -1, TDataTypeName::None},
    {"INTEGER", dtInteger, -1, TDataTypeName::None},
    {"INT", dtInteger, -1, TDataTypeName::None},
    {"LARGEINT", dtLargeInt, -1, TDataTypeName::None},
    {"AUTOINC", dtInteger, fsAutoInc, TDataTypeName::None},
    {"DECIMAL", dtBCD, -1, TDataTypeName::Optional},
    {"NUMERIC", dtBCD, -1, TDataTypeName::Optional},
    {"FLOAT", dtFloat, -1, TDataTypeName::Optional},
    {"MONEY", dtFloat, fsMoney, TDataTypeName::None},
    {"CHARACTER", dtString, fsFixedChar, TDataTypeName::Required},
    {"CHAR", dtString, fsFixedChar, TDataTypeName::Required},
    {"VARCHAR", dtString, fsNone, TDataTypeName::Required},
    {"WIDECHAR", dtString, fsWideChar, TDataTypeName::Required},
    {"GUID", dtString, fsGUID, TDataTypeName::None},
    {"BYTES", dtBytes, -1, TDataTypeName::Required},
    {"BINARY", dtBytes, -1, TDataTypeName::Required},
    {"VARBYTES", dtVarBytes, -1, TDataTypeName::Required},
    {"VARBINARY", dtVarBytes, -1, TDataTypeName::Required},
    {"DATE", dtDate, -1, TDataTypeName::None},
    {"TIME", dtTime, -1, TDataTypeName::None},
    {"TIMESTAMP", dtTimeStamp, -1, TDataTypeName::None},
    {"BOOLEAN", dtBoolean, -1, TDataTypeName::None},
    {"BOOL", dtBoolean, -1, TDataTypeName::None},
    {"BIT", dtBoolean, -1, TDataTypeName::None},
    {"BLOB", dtBlob, fsNone, TDataTypeName::None},
    {"LONGVARBINARY", dtBlob, fsNone, TDataTypeName::None},
    {"LONGVARCHAR", dtBlob, fsMemo, TDataTypeName::None},
    {"MEMO", dtBlob, fsMemo, TDataTypeName::None},
    {"GRAPHIC", dtBlob, fsGraphic, TDataTypeName::None},
};

// Makes the upper-case key with which ParseIdentifier looks up a built-in function.
std::string AsciiUpper(std::string_view s) {
    std::string u(s);
    for (char& c : u)
        c = AsciiUpperChar(c);
    return u;
}

} // namespace

// Counts the nesting of primaries (parentheses, function calls) and
// sub-selects, which is the depth of the parser's own recursion.
class TExpressionParser::TNestingGuard {
  public:
    // The count is taken back before the error because a constructor that throws never gets its
    // destructor run; without the decrement FNesting would stay one too high after the failure.
    explicit TNestingGuard(TExpressionParser& parser) : FParser(parser) {
        if (++FParser.FNesting > MaxNesting) {
            --FParser.FNesting;
            FParser.TooDeepError();
        }
    }
    ~TNestingGuard() { --FParser.FNesting; }
    // A copy would run the destructor a second time and lower FNesting twice for one increment.
    TNestingGuard(const TNestingGuard&) = delete;
    TNestingGuard& operator=(const TNestingGuard&) = delete;

  private:
    TExpressionParser& FParser;
};

// Bounds the height of the finished tree, which the nesting count can't do. A chain such as a + b
// + c is built by a loop, so the recursion stays flat while the tree grows by one level per
// operator: a leaf has height 1, a + b has 2 and the whole has 3. Returns the height unchanged so
// that it can wrap the value being stored.
int TExpressionParser::CheckHeight(int height) const {
    if (height > MaxTreeHeight) TooDeepError();
    return height;
}

// GetNewExpToken also gives the node its literal, the source text from the last MarkSaveToken up
// to the current token. That is why callers mark first, create the node next and call NextToken
// last; in another order the node would carry the wrong text.
TExpTokenPtr TExpressionParser::NewNode(TExpTokenType type, TExpOperator op) const {
    TExpTokenPtr node(GetNewExpToken());
    node->TokenType = type;
    node->TokenOperator = op;
    return node;
}

// Appends arg, hands its ownership to the node and raises height to cover it. height is that of
// the node itself, so an argument of height 2 makes it at least 3. The limit isn't tested here;
// callers pass the final value through CheckHeight.
void TExpressionParser::AddArgument(TExpToken* node, TParsed arg, int& height) {
    height = std::max(height, arg.Height + 1);
    node->ArgumentExpTokens.push_back(arg.Token.release());
}

// Lets a keyword form and a comma form of the same call share one path, as in SUBSTRING(s FROM 2)
// and SUBSTRING(s, 2). One of the two must be present.
void TExpressionParser::SkipSeparator(std::string_view keyword) {
    if (CheckTokenSymbol(keyword) || CheckToken(',')) {
        NextToken();
        return;
    }
    ExpectedExpressionError(std::string(keyword) + " or ,", false);
}

// Rejects * or t.* as the left operand of an operator. It is called once an operator has been
// seen, so a lone * still passes. Right operands need no such test, because they are parsed with
// pmAllowAllFields removed and fail in Level8 or ParseColumn.
void TExpressionParser::CheckNotAllFieldsOperand(const TExpToken* token) const {
    if (token != nullptr && token->TokenType == etFIELD && token->FieldName == "*")
        InvalidExpressionError(true);
}

// ---- Public entry points ----

TExpToken* TExpressionParser::ParseExpression1(TParseOptions o) {
    return Level1(o).Token.release();
}
TExpToken* TExpressionParser::ParseExpression2(TParseOptions o) {
    return Level2(o).Token.release();
}
TExpToken* TExpressionParser::ParseExpression3(TParseOptions o) {
    return Level3(o).Token.release();
}
TExpToken* TExpressionParser::ParseExpression4(TParseOptions o) {
    return Level4(o).Token.release();
}
TExpToken* TExpressionParser::ParseExpression5(TParseOptions o) {
    return Level5(o).Token.release();
}
TExpToken* TExpressionParser::ParseExpression6(TParseOptions o) {
    return Level6(o).Token.release();
}
TExpToken* TExpressionParser::ParseExpression7(TParseOptions o) {
    return Level7(o).Token.release();
}
TExpToken* TExpressionParser::ParseExpression8(TParseOptions o) {
    return Level8(o).Token.release();
}

// The token belongs to the caller and is filled in place. The height that ParseDataType reports is
// of no use here and is discarded.
bool TExpressionParser::ParseDataTypeExpression(TExpToken* fieldToken, TParseOptions o, bool ignoreMissing) {
    int height = 0;
    return ParseDataType(fieldToken, o, ignoreMissing, height);
}

// ---- Binary levels ----

TExpressionParser::TParsed TExpressionParser::Level1(TParseOptions o) {
    TParsed left = Level2(o);
    while (CheckTokenSymbol("OR")) {
        CheckNotAllFieldsOperand(left.Token.get());
        MarkSaveToken();
        TExpTokenPtr node = NewNode(etBINARY, eoOR);
        node->DataType = dtBoolean;
        NextToken();
        // The left operand moves into the node before the right one is parsed, so there is a
        // single owner if Level2 throws. Only the token pointer is released; left.Height stays
        // valid and is used below.
        node->LeftExpToken = left.Token.release();
        TParsed right = Level2(o - pmAllowAllFields);
        node->RightExpToken = right.Token.release();
        left.Height = CheckHeight(std::max(left.Height, right.Height) + 1);
        left.Token = std::move(node);
    }
    return left;
}

// An AND that belongs to BETWEEN never gets here, since ParsePredicate consumes it. In a BETWEEN 1
// AND 5 AND b = 2 the first AND separates the bounds and the second is handled by this loop.
TExpressionParser::TParsed TExpressionParser::Level2(TParseOptions o) {
    TParsed left = Level3(o);
    while (CheckTokenSymbol("AND")) {
        CheckNotAllFieldsOperand(left.Token.get());
        MarkSaveToken();
        TExpTokenPtr node = NewNode(etBINARY, eoAND);
        node->DataType = dtBoolean;
        NextToken();
        node->LeftExpToken = left.Token.release();
        TParsed right = Level3(o - pmAllowAllFields);
        node->RightExpToken = right.Token.release();
        left.Height = CheckHeight(std::max(left.Height, right.Height) + 1);
        left.Token = std::move(node);
    }
    return left;
}

// NOT binds looser than a comparison and tighter than AND: NOT a = 1 AND b = 2 is read as (NOT (a
// = 1)) AND (b = 2).
TExpressionParser::TParsed TExpressionParser::Level3(TParseOptions o) {
    if (!CheckTokenSymbol("NOT")) return Level4(o);
    // NOT takes one comparison; a second NOT is read as a column name.
    MarkSaveToken();
    TExpTokenPtr node = NewNode(etUNARY, eoNOT);
    node->DataType = dtBoolean;
    NextToken();
    TParsed operand = Level4(o - pmAllowAllFields);
    node->LeftExpToken = operand.Token.release();
    return {std::move(node), CheckHeight(operand.Height + 1)};
}

// Takes at most one comparison or predicate and doesn't loop, so in a = b = c the second equals
// sign is left for the caller. Operands come from Level5, which keeps AND, OR and further
// comparisons out of them. Without an operator the left operand is returned as it is.
TExpressionParser::TParsed TExpressionParser::Level4(TParseOptions o) {
    TParsed left = Level5(o);
    const TParseOptions sub = o - pmAllowAllFields;
    TExpTokenPtr node;
    // Starts as if the left operand were already attached; takeComparison and ParsePredicate raise
    // it when another operand is higher.
    int height = left.Height + 1;

    // Finishes a plain comparison. The node must already exist and the operator must already be
    // consumed, because the node's literal has to be taken while the operator is still the current
    // token.
    auto takeComparison = [&](TExpOperator op) {
        node->TokenType = etBINARY;
        node->TokenOperator = op;
        node->DataType = dtBoolean;
        node->LeftExpToken = left.Token.release();
        TParsed right = Level5(sub);
        node->RightExpToken = right.Token.release();
        height = std::max(height, right.Height + 1);
    };

    if (CheckToken('=')) {
        CheckNotAllFieldsOperand(left.Token.get());
        MarkSaveToken();
        node.reset(GetNewExpToken());
        NextToken();
        takeComparison(eoEQ);
    } else if (CheckToken('<') || CheckToken('>')) {
        CheckNotAllFieldsOperand(left.Token.get());
        const bool less = CheckToken('<');
        MarkSaveToken();
        node.reset(GetNewExpToken()); // the literal of a one-character operator
        NextToken();
        TExpOperator op = less ? eoLT : eoGT;
        // Two-character operators arrive as two tokens. After < a > gives eoNE and = gives eoLE;
        // after > a < also gives eoNE and = gives eoGE. The literal is taken again here so that it
        // covers both characters, which must happen before NextToken.
        if (CheckToken(less ? '>' : '<') || CheckToken('=')) {
            op = CheckToken('=') ? (less ? eoLE : eoGE) : eoNE;
            node->TokenLiteral = SaveTokenLiteralString();
            NextToken();
        }
        takeComparison(op);
    } else if (CheckTokenSymbol("NOT")) {
        CheckNotAllFieldsOperand(left.Token.get());
        MarkSaveToken();
        NextToken();
        // A placeholder that doesn't outlive the chain below: one of the three keywords replaces
        // it or the error ends the parse.
        TExpOperator op = eoNOTDEFINED;
        if (CheckTokenSymbol("BETWEEN"))
            op = eoNOTBETWEEN;
        else if (CheckTokenSymbol("LIKE"))
            op = eoNOTLIKE;
        else if (CheckTokenSymbol("IN"))
            op = eoNOTIN;
        else
            ExpectedExpressionError("expression", false);
        if (!o.Contains(pmAllowExtPredicates)) InvalidExpressionError(true);
        node.reset(GetNewExpToken()); // literal from NOT to the keyword
        node->TokenType = etEXTBINARY;
        node->TokenOperator = op;
        node->DataType = dtBoolean;
        // The tested operand has to be argument 0 before ParsePredicate runs, as that method only
        // appends.
        node->ArgumentExpTokens.push_back(left.Token.release());
        NextToken();
        ParsePredicate(o, node.get(), height);
    } else if (CheckTokenSymbol("LIKE") || CheckTokenSymbol("BETWEEN") || CheckTokenSymbol("IN")) {
        CheckNotAllFieldsOperand(left.Token.get());
        if (!o.Contains(pmAllowExtPredicates)) InvalidExpressionError(false);
        TExpOperator op = CheckTokenSymbol("LIKE") ? eoLIKE : CheckTokenSymbol("BETWEEN") ? eoBETWEEN : eoIN;
        MarkSaveToken();
        node = NewNode(etEXTBINARY, op);
        node->DataType = dtBoolean;
        node->ArgumentExpTokens.push_back(left.Token.release());
        NextToken();
        ParsePredicate(o, node.get(), height);
    } else if (CheckTokenSymbol("IS")) {
        CheckNotAllFieldsOperand(left.Token.get());
        MarkSaveToken();
        NextToken();
        bool negated = false;
        if (CheckTokenSymbol("NOT")) {
            negated = true;
            NextToken();
        }
        if (!CheckTokenSymbol("NULL")) ExpectedExpressionError(negated ? "NULL" : "NULL or NOT", false);
        if (!o.Contains(pmAllowExtPredicates)) InvalidExpressionError(true);
        node.reset(GetNewExpToken()); // literal from IS to NULL
        node->TokenType = etBINARY;
        // IS NULL has no operator of its own. x IS NULL becomes eoEQ and x IS NOT NULL becomes
        // eoNE, with a constant flagged IsNull on the right. Code that handles these operators can
        // recognise the form by that flag.
        node->TokenOperator = negated ? eoNE : eoEQ;
        node->DataType = dtBoolean;
        node->LeftExpToken = left.Token.release();
        // Marks again so that the constant's literal is NULL alone and not the text from IS
        // onwards.
        MarkSaveToken();
        node->RightExpToken = GetNewExpToken();
        node->RightExpToken->TokenType = etCONST;
        node->RightExpToken->IsNull = true;
        NextToken();
    } else {
        return left;
    }
    return {std::move(node), CheckHeight(height)};
}

// The rest of LIKE, BETWEEN or IN after the keyword; argument 0, the tested
// operand, is already in place.
void TExpressionParser::ParsePredicate(TParseOptions o, TExpToken* node, int& height) {
    const TParseOptions sub = o - pmAllowAllFields;
    switch (node->TokenOperator) {
    case eoLIKE:
    case eoNOTLIKE:
        // The pattern becomes argument 1 and the optional escape, which must be a primary, becomes
        // argument 2. Whether an escape was given shows only in the number of arguments.
        AddArgument(node, Level5(sub), height);
        if (CheckTokenSymbol("ESCAPE")) {
            NextToken();
            AddArgument(node, Level8(sub), height);
        }
        break;
    case eoBETWEEN:
    case eoNOTBETWEEN:
        // Level5 stops in front of AND, which leaves the keyword to separate the bounds. Parsing
        // the lower bound at Level2 or looser would swallow it. The arguments end up as operand,
        // lower bound, upper bound.
        AddArgument(node, Level5(sub), height);
        if (!CheckTokenSymbol("AND")) ExpectedExpressionError("AND", false);
        NextToken();
        AddArgument(node, Level5(sub), height);
        break;
    default:
        ParseInList(o, node, height);
        break;
    }
}

// x IN (1, 2) gives the arguments x, 1, 2. An empty list is an error, because the first value is
// parsed unconditionally and a closing parenthesis can't start an expression.
void TExpressionParser::ParseInList(TParseOptions o, TExpToken* node, int& height) {
    const TParseOptions sub = o - pmAllowAllFields;
    ErrorIfNotSkipToken('(');
    if (CheckTokenSymbol("SELECT")) {
        if (!o.Contains(pmAllowSubSelects)) InvalidExpressionError(false);
        // The operator was set from the keyword before the contents of the parentheses were known,
        // so it is switched here to the sub-select variant, keeping the negation.
        node->TokenOperator = node->TokenOperator == eoNOTIN ? eoNOTSUBIN : eoSUBIN;
        ParseSubSelect(node, height);
    } else {
        AddArgument(node, Level5(sub), height);
        while (SkipToken(','))
            AddArgument(node, Level5(sub), height);
    }
    ErrorIfNotSkipToken(')');
}

// Entered with SELECT still the current token, which is left for ParseQuery to read. The query
// hangs from a field node as its SourceObject and counts as a leaf of height 1, so its own
// expressions don't add to the height of this tree; the guard bounds the recursion instead.
void TExpressionParser::ParseSubSelect(TExpToken* node, int& height) {
    TNestingGuard guard(*this);
    auto* parent = dynamic_cast<IExpressionQuery*>(ObjectContext);
    IExpressionQuery* query = Owner != nullptr ? Owner->CreateSubSelectQuery(parent) : nullptr;
    // Only a statement can run a sub-select.
    if (query == nullptr) InvalidExpressionError(false);
    MarkSaveToken();
    TExpTokenPtr column = NewNode(etFIELD, eoNOTDEFINED);
    {
        // Puts the outer ObjectContext back when the block ends, also when ParseQuery throws.
        // Otherwise the rest of the outer expression would be parsed in the context of the inner
        // query.
        struct TRestore {
            TExpressionParser& Parser;
            IExpressionObject* Saved;
            ~TRestore() { Parser.ObjectContext = Saved; }
        } restore{*this, ObjectContext};
        ObjectContext = query;
        query->ParseQuery(parent);
    }
    column->TokenLiteral = query->StatementText();
    column->SourceObject = query;
    AddArgument(node, {std::move(column), 1}, height);
}

// Left-associative, which matters for subtraction: 10 - 4 - 3 is (10 - 4) - 3, or 3, and not 10 -
// (4 - 3), or 9. Concatenation shares this level and the operator eoADD, so the operand types must
// tell it from addition.
TExpressionParser::TParsed TExpressionParser::Level5(TParseOptions o) {
    TParsed left = Level6(o);
    for (;;) {
        TExpOperator op;
        if (CheckToken('+'))
            op = eoADD;
        else if (CheckToken('-'))
            op = eoSUB;
        else if (CheckToken('|'))
            op = eoADD; // "||", concatenation
        else
            break;
        CheckNotAllFieldsOperand(left.Token.get());
        const bool bar = CheckToken('|');
        MarkSaveToken();
        TExpTokenPtr node = NewNode(etBINARY, op);
        NextToken();
        // A bar arrives as a single-character token, so the second one is demanded here; a lone |
        // is an error.
        if (bar) ErrorIfNotSkipToken('|');
        // Must be read before the release on the next line, which leaves left.Token null. The type
        // is a first guess from the left operand alone.
        node->DataType = left.Token->DataType;
        node->LeftExpToken = left.Token.release();
        TParsed right = Level6(o - pmAllowAllFields);
        node->RightExpToken = right.Token.release();
        left.Height = CheckHeight(std::max(left.Height, right.Height) + 1);
        left.Token = std::move(node);
    }
    return left;
}

// Binds tighter than Level5, so 2 + 3 * 4 is 14. The three operators have equal rank and group
// from the left: 7 MOD 4 * 2 is (7 MOD 4) * 2, or 6. A * reaches this loop only after a complete
// operand, which separates multiplication from the all-fields * of Level8.
TExpressionParser::TParsed TExpressionParser::Level6(TParseOptions o) {
    TParsed left = Level7(o);
    for (;;) {
        TExpOperator op;
        if (CheckToken('*'))
            op = eoMUL;
        else if (CheckToken('/'))
            op = eoDIV;
        else if (CheckTokenSymbol("MOD"))
            op = eoMOD;
        else
            break;
        CheckNotAllFieldsOperand(left.Token.get());
        MarkSaveToken();
        TExpTokenPtr node = NewNode(etBINARY, op);
        NextToken();
        node->DataType = left.Token->DataType;
        node->LeftExpToken = left.Token.release();
        TParsed right = Level7(o - pmAllowAllFields);
        node->RightExpToken = right.Token.release();
        left.Height = CheckHeight(std::max(left.Height, right.Height) + 1);
        left.Token = std::move(node);
    }
    return left;
}

// Accepts one sign before a primary; a second sign would reach Level8, which has no case for it.
// Constants aren't folded: -2147483648 is a minus over the constant 2147483648, which is too large
// for 32 bits and therefore a dtLargeInt.
TExpressionParser::TParsed TExpressionParser::Level7(TParseOptions o) {
    if (!CheckToken('+') && !CheckToken('-')) return Level8(o);
    const bool minus = CheckToken('-');
    MarkSaveToken();
    TExpTokenPtr node = NewNode(etUNARY, minus ? eoMINUS : eoPLUS);
    NextToken();
    TParsed operand = Level8(o - pmAllowAllFields);
    node->DataType = operand.Token->DataType;
    // Replaces the bare sign with the signed text, for example -5, and must run before the operand
    // is released.
    node->TokenLiteral = (minus ? "-" : "+") + operand.Token->TokenLiteral;
    node->LeftExpToken = operand.Token.release();
    return {std::move(node), CheckHeight(operand.Height + 1)};
}

// ---- Primaries ----

TExpressionParser::TParsed TExpressionParser::Level8(TParseOptions o) {
    TNestingGuard guard(*this);
    switch (FToken) {
    case tkIdentifier:
        return ParseIdentifier(o);
    case tkBracketedName:
    case tkQuotedName:
        return ParseColumn(o);
    case tkString:
    case tkCharConstant:
    case tkInteger:
    case tkFloat:
        return ParseConstant();
    case '(': {
        NextToken();
        // Parentheses restart at the loosest level and leave no node behind: ((a)) returns the
        // node of a with height 1. The nesting count is thus the only limit on them.
        TParsed inner = Level1(o - pmAllowAllFields);
        ErrorIfNotSkipToken(')');
        return inner;
    }
    case '*': {
        if (!o.Contains(pmAllowAllFields)) InvalidExpressionError(false);
        MarkSaveToken();
        TExpTokenPtr node = NewNode(etFIELD, eoNOTDEFINED);
        node->FieldName = "*";
        NextToken();
        return {std::move(node), 1};
    }
    case '?': {
        if (!o.Contains(pmAllowParameters)) InvalidExpressionError(false);
        MarkSaveToken();
        TExpTokenPtr node = NewNode(etCONST, eoNOTDEFINED);
        // A parameter is built as a null constant without a type and handed to Owner, while the
        // tree keeps ownership of the node.
        node->IsNull = true;
        NextToken();
        if (Owner != nullptr) Owner->AddParameterToken(node.get());
        return {std::move(node), 1};
    }
    default:
        ExpectedExpressionError("expression", false);
    }
}

// Stores the value in the node's buffer in the binary form of its DataType. The buffer must be
// sized before it is written, and the text is used up before NextToken moves on.
TExpressionParser::TParsed TExpressionParser::ParseConstant() {
    MarkSaveToken();
    TExpTokenPtr node = NewNode(etCONST, eoNOTDEFINED);
    const std::string& text = TokenAsString();
    switch (FToken) {
    case tkString:
        node->DataType = dtString;
        // One byte more than the text, for the terminating zero: 'abc' takes 4 bytes. An empty
        // literal is also flagged as null below.
        node->SetDataSize(static_cast<int32_t>(text.size()) + 1);
        std::memcpy(node->Value(), text.data(), text.size());
        node->Value()[text.size()] = 0;
        node->IsNull = text.empty();
        break;
    case tkCharConstant: {
        unsigned code = 0;
        // Skips the leading character; the rest must be a decimal number from 0 to 255 with
        // nothing after it. The code 65 yields the one-character string A, and 256 is rejected.
        std::string_view digits = std::string_view(text).substr(1);
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), code);
        if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || code > 255)
            ExpectedExpressionError("character constant", false);
        node->DataType = dtString;
        node->SetDataSize(2);
        node->Value()[0] = static_cast<uint8_t>(code);
        node->Value()[1] = 0;
        break;
    }
    case tkInteger: {
        int32_t i32 = 0;
        int64_t i64 = 0;
        // Picks the narrowest type that holds the number: 2147483647 becomes a 4-byte dtInteger,
        // 2147483648 an 8-byte dtLargeInt, and 9223372036854775808 falls through to dtFloat, where
        // digits may be lost.
        if (TryTextToInt(text, i32)) {
            node->DataType = dtInteger;
            node->SetDataSize(4);
            std::memcpy(node->Value(), &i32, 4);
            break;
        }
        if (TryTextToInt64(text, i64)) {
            node->DataType = dtLargeInt;
            node->SetDataSize(8);
            std::memcpy(node->Value(), &i64, 8);
            break;
        }
        [[fallthrough]];
    }
    default: { // a float, or an integer too large for 64 bits
        double v = 0;
        if (!TryTextToFloat(text, '.', v)) ExpectedExpressionError("numeric expression", false);
        node->DataType = dtFloat;
        node->SetDataSize(8);
        std::memcpy(node->Value(), &v, 8);
        break;
    }
    }
    NextToken();
    return {std::move(node), 1};
}

// The order of the tests decides what a bare name means: aggregate, built-in function, TRUE or
// FALSE, NULL, custom function, and last a column. A custom function therefore can't replace an
// aggregate, and a column that shares its name with one of the earlier kinds has to be bracketed
// or quoted.
TExpressionParser::TParsed TExpressionParser::ParseIdentifier(TParseOptions o) {
    const std::string& name = TokenAsString();

    TExpOperator aggregate = AggregateOperatorOfName(name);
    if (aggregate != eoNOTDEFINED) return ParseAggregate(o, aggregate);

    const TFunctionName* functionName = nullptr;
    if (const TBuiltinFunction* function = BuiltinFunctionNamed(AsciiUpper(name), functionName);
        function != nullptr && CheckTokenSymbol(functionName->Name))
        return ParseBuiltin(o, *function, *functionName);

    if (CheckTokenSymbol("TRUE") || CheckTokenSymbol("FALSE")) {
        MarkSaveToken();
        TExpTokenPtr node = NewNode(etCONST, eoNOTDEFINED);
        node->DataType = dtBoolean;
        node->SetDataSize(2);
        // Boolean constants take two bytes, 1 for true and 0 for false, so the variable must keep
        // its 16-bit type to match the size set above.
        const uint16_t v = CheckTokenSymbol("TRUE") ? 1 : 0;
        std::memcpy(node->Value(), &v, 2);
        NextToken();
        return {std::move(node), 1};
    }
    if (CheckTokenSymbol("NULL")) {
        MarkSaveToken();
        TExpTokenPtr node = NewNode(etCONST, eoNOTDEFINED);
        node->IsNull = true;
        NextToken();
        return {std::move(node), 1};
    }
    if (pFunctionDefinition definition = FindCustomFunction(Engine, name))
        return ParseCustomFunction(o, definition);
    return ParseColumn(o);
}

// Reads name, table.name or table.*. A single qualifier is taken; a second dot is left unread.
TExpressionParser::TParsed TExpressionParser::ParseColumn(TParseOptions o) {
    MarkSaveToken();
    TExpTokenPtr node = NewNode(etFIELD, eoNOTDEFINED);
    // A copy, because the first name is needed again as the qualifier after the parser has moved
    // on.
    std::string first = TokenAsString();
    node->FieldName = TrimText(first);
    NextToken();
    if (CheckToken('.')) {
        if (!o.Contains(pmAllowTableQualifier)) InvalidExpressionError(false);
        NextToken();
        if (CheckToken('*')) {
            if (!o.Contains(pmAllowAllFields)) InvalidExpressionError(false);
        } else if (!TokenIsSymbol()) {
            ExpectedExpressionError("identifier", false);
        }
        // Runs while the second name is the current token, so the literal covers the whole
        // qualified name.
        node->TokenLiteral = SaveTokenLiteralString();
        node->SourceAlias = TableNameFromFileName(first, EngineDataExtension(Engine));
        // This replaces the FieldName set from the first name, which has turned out to be the
        // qualifier. For table.* it is what lets CheckNotAllFieldsOperand recognise the node.
        node->FieldName = TrimText(TokenAsString());
        NextToken();
    }
    return {std::move(node), 1};
}

TExpressionParser::TParsed TExpressionParser::ParseAggregate(TParseOptions o, TExpOperator op) {
    if (!o.Contains(pmAllowAggregates)) InvalidExpressionError(false);
    const TParseOptions sub = o - pmAllowAllFields;
    MarkSaveToken();
    TExpTokenPtr node = NewNode(etFUNC, op);
    NextToken();
    int height = 1;
    ErrorIfNotSkipToken('(');
    // COUNT gets pmAllowAllFields back so that COUNT(*) parses; the other aggregates reject a *.
    // The extra option doesn't reach into parentheses, as Level8 removes it there. COUNT(*) has
    // height 2.
    AddArgument(node.get(), Level5(op == eoCOUNT ? sub + pmAllowAllFields : sub), height);
    if (op == eoLIST && SkipToken(',')) AddArgument(node.get(), Level5(sub), height);
    ErrorIfNotSkipToken(')');
    return {std::move(node), CheckHeight(height)};
}

// The definition fixes the number of arguments: too few fail at the missing comma and too many at
// the closing parenthesis. The parentheses are required even when ParamCount is 0.
TExpressionParser::TParsed TExpressionParser::ParseCustomFunction(TParseOptions o,
                                                                  pFunctionDefinition definition) {
    const TParseOptions sub = o - pmAllowAllFields;
    MarkSaveToken();
    TExpTokenPtr node = NewNode(etFUNC, eoCUSTOMFUNC);
    node->DataType = definition->ResultType;
    node->SubType = definition->ResultSubType;
    node->SetDataSize(GetDataTypeSize(definition->ResultType, definition->ResultSubType));
    NextToken();
    int height = 1;
    ErrorIfNotSkipToken('(');
    for (int i = 0; i < definition->ParamCount; ++i) {
        if (i > 0) ErrorIfNotSkipToken(',');
        AddArgument(node.get(), Level1(sub), height);
    }
    ErrorIfNotSkipToken(')');
    return {std::move(node), CheckHeight(height)};
}

TExpressionParser::TParsed TExpressionParser::ParseBuiltin(TParseOptions o, const TBuiltinFunction& f,
                                                           const TFunctionName& name) {
    using TForm = TFunctionForm;
    // Leaves before the mark and the node are made, because ParseCase does both itself.
    if (name.Form == TForm::Case) return ParseCase(o);
    const TParseOptions sub = o - pmAllowAllFields;
    MarkSaveToken();
    TExpTokenPtr node = NewNode(etFUNC, f.Operator);
    node->DataType = f.DataType;
    if (f.DataSize != 0) node->SetDataSize(f.DataSize);
    TExpToken* n = node.get();
    NextToken();
    int height = 1;

    // The parentheses may be left out, but if they are opened they must be empty.
    if (name.Form == TForm::NoArgs) {
        if (SkipToken('(')) ErrorIfNotSkipToken(')');
        return {std::move(node), height};
    }
    // Accepts the bare name, (), (10) and (RANGE 10); the keyword leaves no trace in the node.
    if (name.Form == TForm::Rand) {
        if (SkipToken('(') && !SkipToken(')')) {
            if (CheckTokenSymbol("RANGE")) NextToken();
            AddArgument(n, Level5(sub), height);
            ErrorIfNotSkipToken(')');
        }
        return {std::move(node), CheckHeight(height)};
    }

    ErrorIfNotSkipToken('(');
    switch (name.Form) {
    case TForm::One:
        AddArgument(n, Level5(sub), height);
        break;
    // The forms ending in P take a primary in the last position, so an argument such as a + 1 or
    // -1 has to be put in parentheses there.
    case TForm::OneP:
        AddArgument(n, Level8(sub), height);
        break;
    case TForm::Two:
    case TForm::TwoP:
        AddArgument(n, Level5(sub), height);
        SkipSeparator(name.Separator);
        AddArgument(n, name.Form == TForm::Two ? Level5(sub) : Level8(sub), height);
        break;
    case TForm::Comma:
        AddArgument(n, Level5(sub), height);
        ErrorIfNotSkipToken(',');
        AddArgument(n, Level5(sub), height);
        break;
    case TForm::Substring:
        AddArgument(n, Level5(sub), height);
        SkipSeparator("FROM");
        AddArgument(n, Level5(sub), height);
        if (CheckTokenSymbol("FOR") || CheckToken(',')) {
            NextToken();
            AddArgument(n, Level5(sub), height);
        }
        break;
    case TForm::Replace:
        AddArgument(n, Level5(sub), height);
        SkipSeparator("WITH");
        AddArgument(n, Level5(sub), height);
        SkipSeparator("IN");
        AddArgument(n, Level5(sub), height);
        break;
    case TForm::Cast:
        AddArgument(n, Level1(sub), height);
        SkipSeparator("AS");
        // Overwrites the type taken from the function table with the target type and adds its size
        // arguments after the value: CAST(x AS DECIMAL(10, 2)) ends with the arguments x, 10, 2.
        ParseDataType(n, sub, false, height);
        break;
    case TForm::Trim: {
        const TPart* part = nullptr;
        for (const TPart& p : kTrimParts)
            if (CheckTokenSymbol(p.Name)) part = &p;
        if (part == nullptr) ExpectedExpressionError("LEADING, TRAILING, or BOTH", false);
        n->TokenOperator = part->Operator;
        NextToken();
        // The characters to trim come first and the source second: TRIM(LEADING '0' FROM s) gives
        // '0', s. BlankTrim keeps the same layout.
        AddArgument(n, Level8(sub), height);
        SkipSeparator("FROM");
        AddArgument(n, Level5(sub), height);
        break;
    }
    case TForm::BlankTrim: {
        // The source text has no such argument, so a one-blank string constant is made up, literal
        // included, to give the node the same two arguments as the Trim form.
        TExpTokenPtr blank(GetNewExpToken());
        blank->TokenType = etCONST;
        blank->TokenLiteral = " ";
        blank->DataType = dtString;
        blank->SetDataSize(2);
        blank->Value()[0] = ' ';
        blank->Value()[1] = 0;
        AddArgument(n, {std::move(blank), 1}, height);
        AddArgument(n, Level5(sub), height);
        break;
    }
    case TForm::Extract: {
        const TPart* part = nullptr;
        for (const TPart& p : kExtractParts)
            if (CheckTokenSymbol(p.Name)) part = &p;
        if (part == nullptr)
            ExpectedExpressionError(
                "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND", false);
        // The part lives in the operator alone, so EXTRACT(YEAR FROM d) has the single argument d.
        n->TokenOperator = part->Operator;
        NextToken();
        SkipSeparator("FROM");
        AddArgument(n, Level5(sub), height);
        break;
    }
    case TForm::OptionalTo:
        AddArgument(n, Level5(sub), height);
        if (CheckTokenSymbol("TO") || CheckToken(',')) {
            NextToken();
            AddArgument(n, Level8(sub), height);
        }
        break;
    case TForm::If: {
        // The condition and both results of eoIF may use LIKE, BETWEEN, IN and IS NULL even where
        // the surrounding expression may not. Other operators of this form keep the caller's
        // options.
        const TParseOptions args = f.Operator == eoIF ? sub + pmAllowExtPredicates : sub;
        AddArgument(n, Level1(args), height);
        SkipSeparator("THEN");
        AddArgument(n, Level1(args), height);
        SkipSeparator("ELSE");
        AddArgument(n, Level1(args), height);
        break;
    }
    case TForm::NullIf:
        AddArgument(n, Level1(sub), height);
        ErrorIfNotSkipToken(',');
        AddArgument(n, Level1(sub), height);
        break;
    case TForm::Coalesce:
        AddArgument(n, Level1(sub), height);
        while (SkipToken(','))
            AddArgument(n, Level1(sub), height);
        break;
    default:
        break;
    }
    ErrorIfNotSkipToken(')');
    return {std::move(node), CheckHeight(height)};
}

// Builds a node with two children, the list of conditions and the list of results, matched by
// position. CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' END gives the conditions x = 1, x = 2 and the
// results 'a', 'b', NULL. The results are always one longer than the conditions, the last being
// the ELSE value.
TExpressionParser::TParsed TExpressionParser::ParseCase(TParseOptions o) {
    const TParseOptions sub = o - pmAllowAllFields;
    MarkSaveToken();
    TExpTokenPtr node = NewNode(etFUNC, eoCASE);
    TExpToken* options = NewNode(etFUNC, eoCASEOPTION).release();
    node->ArgumentExpTokens.push_back(options);
    TExpToken* results = NewNode(etFUNC, eoCASERESULT).release();
    node->ArgumentExpTokens.push_back(results);
    NextToken();
    // In CASE x WHEN 1 THEN 'a' END the condition x = 1 has height 2, which makes this 3; the CASE
    // node above the lists adds one more at the end, for 4.
    int height = 1; // of the option and result lists

    TParsed operand; // a simple CASE compares it with every WHEN value
    // WHEN must be tested first, because Level1 would otherwise read the keyword as a column name.
    // An empty operand.Token then marks the searched form, whose conditions are used as written.
    if (!CheckTokenSymbol("WHEN")) operand = Level1(sub);
    if (!CheckTokenSymbol("WHEN")) ExpectedExpressionError("WHEN", false);
    while (CheckTokenSymbol("WHEN")) {
        MarkSaveToken();
        NextToken();
        TParsed condition = Level1(sub);
        if (operand.Token) {
            TExpTokenPtr equal(GetNewExpToken());
            equal->TokenLiteral = "=";
            equal->TokenType = etBINARY;
            equal->TokenOperator = eoEQ;
            equal->DataType = dtBoolean;
            // Each comparison needs its own copy, since a node has one owner. The original is
            // freed with the local operand when the method returns.
            equal->LeftExpToken = CloneExpression(operand.Token.get());
            equal->RightExpToken = condition.Token.release();
            condition = {std::move(equal), std::max(operand.Height, condition.Height) + 1};
        }
        AddArgument(options, std::move(condition), height);
        if (!CheckTokenSymbol("THEN")) ExpectedExpressionError("THEN", false);
        NextToken();
        AddArgument(results, Level1(sub), height);
    }
    if (CheckTokenSymbol("ELSE")) {
        NextToken();
        AddArgument(results, Level1(sub), height);
    } else {
        // Without ELSE a null constant fills the last place, so readers of the result list needn't
        // treat its absence as a special case.
        MarkSaveToken();
        TExpTokenPtr none(GetNewExpToken());
        none->TokenType = etCONST;
        none->TokenLiteral = "NULL";
        none->IsNull = true;
        AddArgument(results, {std::move(none), 1}, height);
    }
    if (!CheckTokenSymbol("END")) ExpectedExpressionError("END", false);
    NextToken();
    return {std::move(node), CheckHeight(height + 1)};
}

// Returns false only when ignoreMissing is set and no type name matches; nothing has been consumed
// or changed by then. In the other cases it returns true or ends in an error.
bool TExpressionParser::ParseDataType(TExpToken* fieldToken, TParseOptions o, bool ignoreMissing,
                                      int& height) {
    const TParseOptions sub = o - pmAllowAllFields;
    const TDataTypeName* type = nullptr;
    for (const TDataTypeName& t : kDataTypeNames)
        if (CheckTokenSymbol(t.Name)) {
            type = &t;
            break;
        }
    if (type == nullptr) {
        if (ignoreMissing) return false;
        ExpectedExpressionError("SQL data type", false);
    }
    fieldToken->DataType = type->DataType;
    if (type->SubType >= 0) fieldToken->SubType = static_cast<uint8_t>(type->SubType);
    NextToken();
    // IDENTITY is accepted after INTEGER and INT. AUTOINC has the same DataType but already sets a
    // SubType, which excludes it.
    if (type->DataType == dtInteger && type->SubType < 0 && CheckTokenSymbol("IDENTITY")) {
        fieldToken->SubType = fsAutoInc;
        NextToken();
    }
    // Puts the argument in a fixed slot instead of appending it. Sizes use slots 1 and 2 because
    // in a CAST slot 0 holds the value.
    auto sizeArgument = [&](int index) {
        TParsed arg = Level8(sub);
        height = std::max(height, arg.Height + 1);
        fieldToken->SetArgumentExpToken(index, arg.Token.release());
    };
    if (type->Size == TDataTypeName::Required) {
        ErrorIfNotSkipToken('(');
        sizeArgument(1);
        ErrorIfNotSkipToken(')');
    } else if (type->Size == TDataTypeName::Optional && SkipToken('(')) {
        sizeArgument(1);
        ErrorIfNotSkipToken(',');
        sizeArgument(2);
        ErrorIfNotSkipToken(')');
    }
    return true;
}

} // namespace velqor
