// The lexical half of TExpressionParser: tokens, comments, line and column
// counting, token text, keyword tests, marks and the error reports.
#include "engine/expr/expression_parser.h"

#include "engine/expr/expression_names.h"
#include "engine/support/char_classes.h"
#include "engine/support/quoting.h"
#include "engine/support/text_routines.h"

namespace velqor {

// Both pointers are stored as given. The tests pass null for the two of them, so lexing needs
// neither an owner nor an engine.
TExpressionParser::TExpressionParser(IExpressionOwner* owner, IExpressionEngine* engine)
    : Owner(owner), Engine(engine) {
    ErrorRecorder = EngineErrorRecorder(engine);
}

// Puts every position, mark and line counter back to its start, so a mark set in the previous text
// cannot cut a piece out of the next one. Columns restart at 1 because they count from 1, while
// positions count from 0.
void TExpressionParser::ClearExpression() {
    FText.clear();
    FLoaded = false;
    FPos = FTokenStart = FSaveTokenStart = FStringEnd = 0;
    FStatementMark = FExpressionMark = FLastPos = 0;
    FLineStart = FTokenLineStart = FSaveLineStart = 0;
    FToken = tkEndOfText;
    FCurLine = FTokenLine = FSaveTokenLine = 0;
    FColumnOffset = FTokenColumnOffset = FSaveColumnOffset = 1;
    FTokenTextValid = false;
}

// The text ends at its first NUL, so three bytes holding a, NUL and b lex as the single token a.
// Without a NUL, find gives npos and substr keeps the whole buffer. No token is read here: the
// caller has to call NextToken before looking at one.
void TExpressionParser::SetExpression(std::string_view buffer, int32_t lineOffset, int32_t columnOffset) {
    ClearExpression();
    size_t end = buffer.find('\0');
    FText.assign(buffer.substr(0, end));
    FLoaded = true;
    FCurLine = FTokenLine = FSaveTokenLine = lineOffset;
    FColumnOffset = FTokenColumnOffset = FSaveColumnOffset = columnOffset;
}

// Steps over one character and keeps the line count right, so whatever may cross a line break has
// to move through here. CR LF is swallowed as one break, but LF CR counts as two. The caller's
// column offset holds for the first line, hence the reset to 1.
void TExpressionParser::AdvanceChar() {
    char c = Ch(FPos);
    if (c == '\r' || c == '\n') {
        ++FPos;
        if (c == '\r' && Ch(FPos) == '\n') ++FPos;
        ++FCurLine;
        FColumnOffset = 1;
        FLineStart = FPos;
    } else {
        ++FPos;
    }
}

void TExpressionParser::SkipComments() {
    for (;;) {
        // The lower bound of 1 keeps NUL out, which stops the loop at the end of the text.
        while (Ch(FPos) >= 1 && Ch(FPos) <= 32)
            AdvanceChar();
        if (Ch(FPos) == '-' && Ch(FPos + 1) == '-') {
            FPos += 2;
            // Stops in front of the line break and leaves it to AdvanceChar on the next round, so
            // that the line is counted.
            while (Ch(FPos) != '\0' && Ch(FPos) != '\n' && Ch(FPos) != '\r')
                ++FPos;
            continue;
        }
        if (Ch(FPos) == '/' && Ch(FPos + 1) == '*') {
            FPos += 2;
            for (;;) {
                // Reported against the token before the comment, whose
                // literal then runs to the end of the text.
                if (Ch(FPos) == '\0') ExpectedTokenError("/");
                // The first closing pair ends the comment however many were opened, so block
                // comments do not nest.
                if (Ch(FPos) == '*' && Ch(FPos + 1) == '/') break;
                AdvanceChar();
            }
            FPos += 2;
            continue;
        }
        return;
    }
}

// A quoted or bracketed token from its opening delimiter at FPos. A line end
// or the end of the text before the closing delimiter is an error reported
// with the literal up to the last character before it.
void TExpressionParser::ScanDelimited(char close, uint8_t kind, bool quoteEscapes) {
    size_t i = FPos + 1;
    for (;;) {
        char c = Ch(i);
        if (c == close) {
            // A doubled closing delimiter belongs to the content and stays doubled in the raw
            // text; TokenAsString undoes it. Brackets pass false here, so the first ] ends the
            // name.
            if (quoteEscapes && Ch(i + 1) == close) {
                i += 2;
                continue;
            }
            FPos = FStringEnd = i + 1;
            FToken = kind;
            return;
        }
        if (c == '\0' || c == '\n' || c == '\r') {
            // For 'abc at position 0 the scan stops at i = 4 and FPos becomes 3, which makes the
            // reported literal 'ab. FToken is set before the error is raised, so the parser stays
            // on the failing token.
            FPos = i - 1;
            FToken = kind;
            ExpectedTokenError(std::string(1, close));
        }
        ++i;
    }
}

uint8_t TExpressionParser::NextToken() {
    // Taken before blanks and comments are skipped, this is the end of the previous token.
    // StatementAsString and ExpressionAsString cut there, which leaves trailing blanks and
    // comments out.
    FLastPos = FPos;
    SkipComments();
    // The token's start, line and column are fixed after the skipping and before the scan, because
    // an error raised by ScanDelimited reports them.
    FTokenStart = FPos;
    FTokenLine = FCurLine;
    FTokenLineStart = FLineStart;
    FTokenColumnOffset = FColumnOffset;
    FTokenTextValid = false;
    const char c = Ch(FPos);
    if (IsIdentStartChar(c)) {
        ++FPos;
        while (IsIdentChar(Ch(FPos)) || IsIdentSpecialChar(Ch(FPos)))
            ++FPos;
        FToken = tkIdentifier;
    } else if (c == '#') {
        ++FPos;
        while (IsDigit(Ch(FPos)))
            ++FPos;
        FToken = tkCharConstant;
    } else if (c == '\'') {
        ScanDelimited('\'', tkString, true);
    } else if (c == '"') {
        ScanDelimited('"', tkQuotedName, true);
    } else if (c == '[') {
        ScanDelimited(']', tkBracketedName, false);
    } else if (IsDigit(c) || (c == '.' && IsDigit(Ch(FPos + 1)))) {
        // Digits give an integer; a point, an exponent or a sign right after
        // the exponent letter make it a float. A number that starts with a
        // point ends at a second point.
        const bool leadingPoint = c == '.';
        FToken = leadingPoint ? tkFloat : tkInteger;
        ++FPos;
        for (;;) {
            char n = Ch(FPos);
            char prev = Ch(FPos - 1);
            // A sign belongs to the number when it directly follows the exponent letter: 1.5e-3 is
            // one token, while 12+3 is three. The shape is not checked further, so 1.2.3 and 12E
            // each come out as one float token.
            if (IsDigit(n) || n == 'E' || n == 'e' || (n == '.' && !leadingPoint) ||
                ((n == '+' || n == '-') && (prev == 'E' || prev == 'e'))) {
                if (!IsDigit(n)) FToken = tkFloat;
                ++FPos;
            } else {
                break;
            }
        }
    } else if (c == '\0') {
        // FPos does not move, so further calls keep returning the end of the text.
        FToken = tkEndOfText;
    } else {
        ++FPos;
        // The character's own code serves as the token kind, which lets callers test for
        // punctuation with a plain character such as ')'.
        FToken = static_cast<uint8_t>(c);
    }
    return FToken;
}

// Raw text with its delimiters. The comparison guards the unsigned subtraction and gives an empty
// string when an error left FPos at the token's start.
std::string TExpressionParser::TokenLiteralString() const {
    return FPos > FTokenStart ? FText.substr(FTokenStart, FPos - FTokenStart) : std::string();
}

// Runs from the remembered token to the end of the current one, so it covers all that was read in
// between and not just the remembered token.
std::string TExpressionParser::SaveTokenLiteralString() const {
    return FPos > FSaveTokenStart ? FText.substr(FSaveTokenStart, FPos - FSaveTokenStart) : std::string();
}

// Built on first use and kept until NextToken or ClearExpression drops it. For 'It''s' at position
// 0, FStringEnd is 7, so five characters are taken from position 1 and the doubled quote is then
// reduced, giving It's.
const std::string& TExpressionParser::TokenAsString() const {
    if (!FTokenTextValid) {
        switch (FToken) {
        case tkString:
            FTokenText = UndoubleQuotes('\'', FText.substr(FTokenStart + 1, FStringEnd - FTokenStart - 2));
            break;
        case tkBracketedName:
        case tkQuotedName:
            FTokenText = UndoubleQuotes('\0', FText.substr(FTokenStart + 1, FStringEnd - FTokenStart - 2));
            break;
        default:
            FTokenText = UndoubleQuotes('\0', TokenLiteralString());
            break;
        }
        FTokenTextValid = true;
    }
    return FTokenText;
}

// A quoted or bracketed name has another token kind, so [SELECT] does not pass for the keyword.
bool TExpressionParser::CheckTokenSymbol(std::string_view value) const {
    return FToken == tkIdentifier && SameExpressionName(TokenAsString(), value);
}

bool TExpressionParser::CheckTokenString(std::string_view value) const {
    return FToken == tkString && SameExpressionName(TokenAsString(), value);
}

bool TExpressionParser::SkipToken(uint8_t value) {
    if (!CheckToken(value)) return false;
    NextToken();
    return true;
}

// The value is printed as a character in the message, so it should be a punctuation kind.
void TExpressionParser::ErrorIfNotToken(uint8_t value) {
    if (!CheckToken(value)) ExpectedTokenError(std::string(1, static_cast<char>(value)));
}

void TExpressionParser::ErrorIfNotSkipToken(uint8_t value) {
    // The check comes before the move, so the error is reported at the offending token.
    ErrorIfNotToken(value);
    NextToken();
}

void TExpressionParser::ErrorIfNotSymbol(std::string_view value) {
    if (!CheckTokenSymbol(value)) ExpectedExpressionError(value, false);
}

// The line start and column offset are saved with the position, since a column is worked out
// against the token's own line.
void TExpressionParser::MarkSaveToken() {
    FSaveTokenStart = FTokenStart;
    FSaveTokenLine = FTokenLine;
    FSaveLineStart = FTokenLineStart;
    FSaveColumnOffset = FTokenColumnOffset;
}

// The current token is left out, because FLastPos is the end of the one before it. The caller
// therefore reads one token past the statement before asking.
std::string TExpressionParser::StatementAsString() const {
    return FLastPos > FStatementMark ? FText.substr(FStatementMark, FLastPos - FStatementMark)
                                     : std::string();
}

std::string TExpressionParser::ExpressionAsString() const {
    return FLastPos > FExpressionMark
               ? RemoveLineBreaks(std::string_view(FText).substr(FExpressionMark, FLastPos - FExpressionMark))
               : std::string();
}

// The caller owns the node. Its literal and position come from the remembered token, so
// MarkSaveToken has to be called at the start of the expression first.
TExpToken* TExpressionParser::GetNewExpToken() const {
    auto* token = new TExpToken;
    token->TokenLiteral = SaveTokenLiteralString();
    token->Line = CurSaveTokenLine();
    token->Column = CurSaveTokenColumn();
    token->SourceObject = ObjectContext;
    return token;
}

void TExpressionParser::ExpectedTokenError(std::string_view expected) const {
    const char first = Ch(FTokenStart);
    std::string message;
    // A token cannot start with a line break, but FTokenStart is still 0 when an unclosed comment
    // comes before the first token, and the text may begin with a break.
    if (first == '\0' || first == '\n' || first == '\r')
        message = "Missing " + std::string(expected) + " in " + ErrorContext;
    else
        message = "Expected " + std::string(expected) + " but instead found " + TokenLiteralString() +
                  " in " + ErrorContext;
    RaiseExpressionError(message, CurLine(), CurColumn());
}

// With saved set, the literal and position are those of the remembered token, though the choice of
// "Missing" still looks at the current one.
void TExpressionParser::ExpectedExpressionError(std::string_view expected, bool saved) const {
    std::string message;
    if (Ch(FTokenStart) == '\0')
        message = "Missing " + std::string(expected) + " in " + ErrorContext;
    else
        message = "Expected " + std::string(expected) + " but instead found " +
                  (saved ? SaveTokenLiteralString() : TokenLiteralString()) + " in " + ErrorContext;
    // RaiseExpressionError must not return, or the second report below would follow the first.
    if (saved) RaiseExpressionError(message, CurSaveTokenLine(), CurSaveTokenColumn());
    RaiseExpressionError(message, CurLine(), CurColumn());
}

void TExpressionParser::InvalidExpressionError(bool saved) const {
    std::string message = "Invalid expression " + (saved ? SaveTokenLiteralString() : TokenLiteralString()) +
                          " found in " + ErrorContext;
    if (saved) RaiseExpressionError(message, CurSaveTokenLine(), CurSaveTokenColumn());
    RaiseExpressionError(message, CurLine(), CurColumn());
}

void TExpressionParser::TooDeepError() const {
    RaiseExpressionError("Expression is nested too deeply in " + ErrorContext, CurLine(), CurColumn());
}

} // namespace velqor
