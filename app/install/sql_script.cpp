/*
 * Cuts a script into statements in one pass, without understanding the SQL beyond quotes, brackets
 * and comments. SplitScript drives a TScriptReader, whose position, line and column move only
 * through Advance, so they stay in step. Nothing is rejected here: malformed text is passed on for
 * the engine to report.
 */
#include "app/install/sql_script.h"

namespace quelmaro {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Walks the script keeping line and column.
class TScriptReader {
  public:
    explicit TScriptReader(std::string_view Script) : FScript(Script) {}

    bool AtEnd() const { return FPos >= FScript.size(); }
    // Past the end this gives a null character, so the two-character tests need no bounds check.
    char Peek(size_t Ahead = 0) const { return FPos + Ahead < FScript.size() ? FScript[FPos + Ahead] : '\0'; }
    size_t Pos() const { return FPos; }
    int32_t Line() const { return FLine; }
    int32_t Column() const { return FColumn; }

    // Must not be called at the end. In "\r\n" the '\r' changes nothing and the '\n' counts the
    // line, while a '\r' alone counts as one.
    void Advance() {
        const char c = FScript[FPos++];
        if (c == '\n' || (c == '\r' && Peek() != '\n')) {
            ++FLine;
            FColumn = 1;
        } else if (c != '\r') {
            ++FColumn;
        }
    }

    // Skips blanks and comments; true when it skipped anything.
    bool SkipBlanksAndComments() {
        const size_t start = FPos;
        for (;;) {
            if (!AtEnd() && IsBlank(Peek())) {
                Advance();
            } else if (Peek() == '-' && Peek(1) == '-') {
                while (!AtEnd() && Peek() != '\n' && Peek() != '\r')
                    Advance();
            } else if (Peek() == '/' && Peek(1) == '*') {
                Advance();
                Advance();
                while (!AtEnd() && !(Peek() == '*' && Peek(1) == '/'))
                    Advance();
                if (!AtEnd()) {
                    Advance();
                    Advance();
                }
            } else {
                return FPos != start;
            }
        }
    }

    // Passes a quoted or bracketed token from its opening delimiter; an
    // unclosed one runs to the end, where the engine reports it.
    void SkipDelimited(char Close) {
        Advance();
        while (!AtEnd() && Peek() != Close)
            Advance();
        if (!AtEnd()) Advance();
    }

  private:
    std::string_view FScript;
    size_t FPos = 0;
    int32_t FLine = 1;
    int32_t FColumn = 1;
};

} // namespace

std::vector<TScriptStatement> SplitScript(std::string_view Script) {
    std::vector<TScriptStatement> statements;
    TScriptReader reader(Script);
    for (;;) {
        // Empty statements vanish here: ";;" or a comment followed by ';' adds nothing.
        while (reader.SkipBlanksAndComments() || reader.Peek() == ';') {
            if (reader.Peek() == ';') reader.Advance();
        }
        if (reader.AtEnd()) break;
        TScriptStatement statement;
        statement.Line = reader.Line();
        statement.Column = reader.Column();
        const size_t start = reader.Pos();
        // The end moves only past real text, so "c - 1 -- x" gives "c - 1", while a comment
        // between two words is kept.
        size_t end = start;
        while (!reader.AtEnd() && reader.Peek() != ';') {
            const char c = reader.Peek();
            if (c == '\'' || c == '"') {
                // A doubled quote inside reads as two tokens back to back,
                // which ends the same way.
                reader.SkipDelimited(c);
            } else if (c == '[') {
                reader.SkipDelimited(']');
            } else if (!reader.SkipBlanksAndComments()) {
                reader.Advance();
            } else {
                // Leaves the end where it was, since what was skipped may be trailing.
                continue;
            }
            end = reader.Pos();
        }
        statement.Text.assign(Script.substr(start, end - start));
        statements.push_back(std::move(statement));
    }
    return statements;
}

} // namespace quelmaro
