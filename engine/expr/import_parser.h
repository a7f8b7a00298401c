#pragma once
// Splits the text of a delimited import file into tokens: quoted values,
// unquoted runs, the field delimiter and the line-end characters. It knows
// nothing of fields or records; the importing cursor reads tokens, counts
// lines and reports its errors through it.

#include <cstdint>
#include <string>
#include <string_view>

namespace velqor {

class IErrorRecorder;

class TImportParser {
  public:
    // Token kinds besides the delimiter itself, which comes as its own code.
    static constexpr uint8_t tkEndOfText = 0;
    static constexpr uint8_t tkValue = 1;        // unquoted run
    static constexpr uint8_t tkSingleQuoted = 3; // '...'
    static constexpr uint8_t tkDoubleQuoted = 4; // "..."
    static constexpr uint8_t tkLineFeed = 10;
    static constexpr uint8_t tkCarriageReturn = 13;

    // Owner is the importing cursor; the parser only keeps the reference.
    explicit TImportParser(void* Owner = nullptr) : Owner(Owner) {}
    virtual ~TImportParser() = default;
    TImportParser(const TImportParser&) = delete;
    TImportParser& operator=(const TImportParser&) = delete;

    void* Owner;
    char FieldDelimiter = ',';
    uint16_t ErrorCode = 0; // the engine code every report raises
    std::string ErrorDBName;
    std::string ErrorTableName;
    std::string ErrorContext;                // ends every message ("import data")
    IErrorRecorder* ErrorRecorder = nullptr; // the engine's, which records every report raised
    // Lets a quoted value hold CR and LF (a text written with line breaks
    // inside it); only the end of the text then leaves it unclosed.
    bool LineEndsInQuotes = false;

    // Uses the caller's null-terminated text, which must outlive the
    // parsing; positions go to its start, line FirstLine (a text that goes
    // on from an earlier one counts on).
    void SetExpression(const char* ExpressionBuffer, int32_t FirstLine = 1);

    // Reads the next token and returns its kind.
    uint8_t NextToken();
    uint8_t Token() const { return FToken; }

    // The importer calls this after consuming a line end.
    void IncLine();

    int32_t CurLine() const { return FCurLine; }
    int32_t CurColumn() const { return static_cast<int32_t>(FTokenPtr - FLineStart) + 1; }

    // The raw text from the token start to the read position.
    std::string TokenLiteralString() const;
    // A quoted token without its quotes and with doubled quotes made single;
    // any other token raw with doubled quotes of both kinds made single.
    std::string TokenAsString() const;

    bool CheckToken(uint8_t Value) const { return FToken == Value; }
    bool CheckTokenSymbol(std::string_view Value) const;
    bool CheckTokenString(std::string_view Value) const;

    [[noreturn]] void ExpectedTokenError(std::string_view ExpectedToken) const;
    [[noreturn]] void ExpectedExpressionError(std::string_view ExpectedExpression) const;
    [[noreturn]] void InvalidExpressionError() const;
    [[noreturn]] void InvalidError(std::string_view InvalidMessage) const;

  private:
    bool IsStop(char c) const { return c == '\0' || c == '\n' || c == '\r' || c == FieldDelimiter; }
    void ScanQuoted(char quote, uint8_t kind);
    [[noreturn]] void Raise(const std::string& message) const;

    const char* FText = nullptr;
    const char* FPos = nullptr;
    const char* FTokenPtr = nullptr;
    const char* FStringEnd = nullptr;
    const char* FLineStart = nullptr;
    uint8_t FToken = tkEndOfText;
    int32_t FCurLine = 0;
};

} // namespace velqor
