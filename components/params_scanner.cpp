// The statement scanner of the parameter collection: cuts one statement
// out of a SQL text, turning each ":name" into "?", and counts lines and
// columns so that errors can point into the whole text.
#include <cstdint>
#include <string>
#include <string_view>

#include "components/velqor_params.h"

namespace velqor {
namespace {

bool IsBlank(uint8_t c) {
    return c < 33;
}

bool IsNameChar(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '!' || c == '$' || c == '@' || (c >= 128 && c <= 254);
}

// Reads the text from a 0-based index, copying what it reads into Out and
// counting the line breaks it is told to count.
class TScanner {
  public:
    TScanner(std::string_view SQL, size_t Index, std::string& Out, int32_t& Line)
        : FSQL(SQL), FIndex(Index), FOut(Out), FLine(Line) {}

    bool AtEnd() const { return FIndex >= FSQL.size(); }
    uint8_t Peek(size_t Ahead = 0) const {
        return FIndex + Ahead < FSQL.size() ? static_cast<uint8_t>(FSQL[FIndex + Ahead]) : 0;
    }
    size_t Index() const { return FIndex; }
    // The 0-based index just after the last counted break, npos for none.
    size_t LastBreakEnd() const { return FLastBreakEnd; }

    // One byte, copied; a counted line break adds a line (CR LF is one).
    void Copy(bool CountBreak) {
        const uint8_t c = Peek();
        FOut.push_back(static_cast<char>(c));
        ++FIndex;
        if (!CountBreak) return;
        if (c == '\r') {
            if (Peek() == '\n') {
                FOut.push_back('\n');
                ++FIndex;
            }
        } else if (c != '\n') {
            return;
        }
        ++FLine;
        FLastBreakEnd = FIndex;
    }
    void Skip() { ++FIndex; }

    // Blanks and comments, copied.
    void SkipBlanksAndComments() {
        while (!AtEnd()) {
            const uint8_t c = Peek();
            if (IsBlank(c)) {
                Copy(true);
            } else if (c == '-' && Peek(1) == '-') {
                while (!AtEnd() && Peek() != '\r' && Peek() != '\n')
                    Copy(false);
            } else if (c == '/' && Peek(1) == '*') {
                Copy(false);
                Copy(false);
                while (!AtEnd() && !(Peek() == '*' && Peek(1) == '/'))
                    Copy(true);
                if (!AtEnd()) {
                    Copy(false);
                    Copy(false);
                }
            } else {
                return;
            }
        }
    }

    // A quoted string from its opening quote through its closing one; a
    // doubled quote belongs to it.
    void CopyQuoted() {
        const uint8_t quote = Peek();
        Copy(false);
        while (!AtEnd()) {
            if (Peek() == quote) {
                Copy(false);
                if (Peek() != quote) return;
            }
            Copy(false);
        }
    }

    void CopyBracketed() {
        while (!AtEnd()) {
            const bool closing = Peek() == ']';
            Copy(false);
            if (closing) return;
        }
    }

    // The name after a parameter's colon (the colon already read), not
    // copied.
    std::string ReadParamName() {
        std::string name;
        if (Peek() == '"' && !AtEnd()) {
            Skip();
            while (!AtEnd()) {
                const uint8_t c = Peek();
                Skip();
                if (c == '"') {
                    if (Peek() != '"' || AtEnd()) break;
                    Skip();
                }
                name.push_back(static_cast<char>(c));
            }
        } else if (Peek() == '[' && !AtEnd()) {
            Skip();
            while (!AtEnd()) {
                const uint8_t c = Peek();
                Skip();
                if (c == ']') break;
                name.push_back(static_cast<char>(c));
            }
        } else {
            while (!AtEnd() && IsNameChar(Peek())) {
                name.push_back(static_cast<char>(Peek()));
                Skip();
            }
        }
        return name;
    }

  private:
    std::string_view FSQL;
    size_t FIndex;
    std::string& FOut;
    int32_t& FLine;
    size_t FLastBreakEnd = std::string_view::npos;
};

} // namespace

void TVELQORParams::ScanStatement(std::string_view SQL, int32_t& Position, std::string& Text,
                                  bool CreateParams, int32_t& LastColumn, int32_t& LastLine, int32_t& Column,
                                  int32_t& Line) {
    if (CreateParams) Clear();
    LastLine = Line;
    LastColumn = Column;
    Text.clear();
    const size_t start = Position > 0 ? static_cast<size_t>(Position - 1) : 0;
    TScanner scan(SQL, start, Text, Line);
    while (!scan.AtEnd()) {
        scan.SkipBlanksAndComments();
        if (scan.AtEnd()) break;
        const uint8_t c = scan.Peek();
        if (c == '\'' || c == '"') {
            scan.CopyQuoted();
        } else if (c == '[') {
            scan.CopyBracketed();
        } else if (c == ':') {
            scan.Skip();
            const std::string name = scan.ReadParamName();
            if (CreateParams && !name.empty()) CreateParam(ftUnknown, name);
            Text.push_back('?');
        } else if (c == ';') {
            scan.Skip();
            scan.SkipBlanksAndComments();
            break;
        } else {
            scan.Copy(false);
        }
    }
    const size_t reached = scan.Index();
    Position = static_cast<int32_t>(reached + 1);
    if (scan.LastBreakEnd() != std::string_view::npos)
        Column = static_cast<int32_t>(reached - scan.LastBreakEnd() + 1);
    else
        Column = LastColumn + static_cast<int32_t>(reached - start);
}

} // namespace velqor
