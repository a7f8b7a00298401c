/*
 * Cuts a null-terminated text into tokens by moving two pointers over it, the start of the current
 * token and the read position. NextToken advances both, handing quoted values to ScanQuoted, and
 * the text accessors copy what lies between them, so they describe only the latest token. Line
 * ends are returned as tokens, but the line number and column base change only through IncLine.
 * The error methods word a message around the current token and pass it to Raise, which adds the
 * position.
 */
#include "engine/expr/import_parser.h"

#include "engine/support/engine_error.h"
#include "engine/support/os_locale.h"
#include "engine/support/quoting.h"

namespace velqor {

void TImportParser::SetExpression(const char* ExpressionBuffer, int32_t FirstLine) {
    FText = ExpressionBuffer;
    FPos = FTokenPtr = FStringEnd = FLineStart = ExpressionBuffer;
    // No token has been read yet; Token() reports the end of the text until the first NextToken
    // call.
    FToken = tkEndOfText;
    FCurLine = FirstLine;
}

void TImportParser::ScanQuoted(char quote, uint8_t kind) {
    const char* p = FPos + 1;
    for (;;) {
        const char c = *p;
        // The terminator ends the scan whatever LineEndsInQuotes says, so the pointer cannot leave
        // the text.
        if (c == '\0' || (!LineEndsInQuotes && (c == '\n' || c == '\r'))) {
            // The value runs into the end of its line: report it from its start.
            FPos = p;
            FToken = kind;
            ExpectedTokenError(std::string(1, quote));
        }
        if (c == quote) {
            // Looking one character ahead is in bounds: after a quote comes at least the
            // terminator.
            if (p[1] == quote) {
                p += 2; // a doubled quote stands for one
                continue;
            }
            FPos = FStringEnd = p + 1;
            FToken = kind;
            return;
        }
        ++p;
    }
}

// A quote opens a quoted value only as the first character of a token; inside an unquoted run, as
// in ab'c, it is ordinary text.
uint8_t TImportParser::NextToken() {
    if (FPos == nullptr) return FToken = tkEndOfText;
    // Only the space is a blank, and only when it is not itself the
    // delimiter: a space-delimited line must still deliver its delimiters.
    if (FieldDelimiter != ' ')
        while (*FPos == ' ')
            ++FPos;
    FTokenPtr = FPos;
    const char c = *FPos;
    if (c == '\'') {
        ScanQuoted('\'', tkSingleQuoted);
    } else if (c == '"') {
        ScanQuoted('"', tkDoubleQuoted);
    } else if (IsStop(c)) {
        FToken = static_cast<uint8_t>(c);
        // The terminator is not consumed, so further calls at the end keep returning tkEndOfText.
        if (c != '\0') ++FPos;
    } else {
        // Spaces inside and after the value stay part of it unless the space is the delimiter.
        while (!IsStop(*FPos))
            ++FPos;
        FToken = tkValue;
    }
    return FToken;
}

void TImportParser::IncLine() {
    ++FCurLine;
    // Columns count from the read position, so this has to run before the next token is read. CR
    // and LF arrive as two tokens, and the new line starts after the last of them.
    FLineStart = FPos;
}

std::string TImportParser::TokenLiteralString() const {
    if (FTokenPtr == nullptr || FPos < FTokenPtr) return std::string();
    return std::string(FTokenPtr, static_cast<size_t>(FPos - FTokenPtr));
}

std::string TImportParser::TokenAsString() const {
    // At least two characters are required, so the subtraction of both quotes cannot go below
    // zero. The token 'it''s' spans 7 characters; the 5 inside become it's.
    if ((FToken == tkSingleQuoted || FToken == tkDoubleQuoted) && FStringEnd > FTokenPtr + 1 &&
        FStringEnd <= FPos) {
        const char quote = FToken == tkSingleQuoted ? '\'' : '"';
        return UndoubleQuotes(
            quote, std::string_view(FTokenPtr + 1, static_cast<size_t>(FStringEnd - FTokenPtr - 2)));
    }
    return UndoubleQuotes('\0', TokenLiteralString());
}

bool TImportParser::CheckTokenSymbol(std::string_view Value) const {
    // Only an unquoted run matches; the same word in quotes does not.
    return FToken == tkValue && CompareTextCI(TokenAsString(), Value) == 0;
}

bool TImportParser::CheckTokenString(std::string_view Value) const {
    return (FToken == tkSingleQuoted || FToken == tkDoubleQuoted) &&
           CompareTextCI(TokenAsString(), Value) == 0;
}

void TImportParser::Raise(const std::string& message) const {
    TErrorContext context;
    context.DatabaseName = ErrorDBName;
    context.TableName = ErrorTableName;
    context.Message = message;
    context.Line = CurLine();
    // Before any text is set there is no token to measure from, and the column is reported as 0.
    context.Column = FTokenPtr != nullptr ? CurColumn() : 0;
    RaiseEngineError(ErrorCode, context, ErrorRecorder);
}

void TImportParser::ExpectedTokenError(std::string_view ExpectedToken) const {
    const char first = FTokenPtr != nullptr ? *FTokenPtr : '\0';
    // A token that starts at a line end or the end of the text has nothing worth quoting, so the
    // message says missing.
    if (first == '\0' || first == '\n' || first == '\r')
        Raise("Missing " + std::string(ExpectedToken) + " in " + ErrorContext);
    Raise("Expected " + std::string(ExpectedToken) + " but instead found " + TokenLiteralString() + " in " +
          ErrorContext);
}

void TImportParser::ExpectedExpressionError(std::string_view ExpectedExpression) const {
    const char first = FTokenPtr != nullptr ? *FTokenPtr : '\0';
    // Here only the end of the text counts as missing; a line end is reported as the token found.
    if (first == '\0') Raise("Missing " + std::string(ExpectedExpression) + " in " + ErrorContext);
    Raise("Expected " + std::string(ExpectedExpression) + " but instead found " + TokenLiteralString() +
          " in " + ErrorContext);
}

void TImportParser::InvalidExpressionError() const {
    Raise("Invalid expression " + TokenLiteralString() + " found in " + ErrorContext);
}

void TImportParser::InvalidError(std::string_view InvalidMessage) const {
    Raise(std::string(InvalidMessage) + " in " + ErrorContext);
}

} // namespace velqor
