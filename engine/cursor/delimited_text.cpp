#include "engine/cursor/delimited_text.h"

namespace velqor {

bool ValidDelimiter(char Delimiter) {
    return Delimiter != '\0' && Delimiter != '"' && Delimiter != '\'' && Delimiter != '\r' &&
           Delimiter != '\n';
}

bool NeedsQuotes(std::string_view Text, char Delimiter) {
    if (Text.empty()) return false;
    if (Text.front() == ' ' || Text.front() == '\'') return true;
    for (const char c : Text)
        if (c == Delimiter || c == '"' || c == '\r' || c == '\n') return true;
    return false;
}

std::string QuotedValue(std::string_view Text) {
    std::string quoted;
    quoted.reserve(Text.size() + 2);
    quoted += '"';
    for (const char c : Text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// Walks the text as the import tokenizer does: a quote opens a quoted value
// only where a token starts, and a quoted value ends at its lone closing
// quote, line ends inside it included.
size_t LastLineEnd(std::string_view Text, char Delimiter) {
    size_t lastEnd = 0;
    bool tokenStart = true;
    size_t i = 0;
    while (i < Text.size()) {
        const char c = Text[i];
        if (tokenStart && c == ' ' && Delimiter != ' ') {
            ++i;
            continue;
        }
        if (tokenStart && (c == '"' || c == '\'')) {
            size_t j = i + 1;
            for (;;) {
                // Unclosed in this text, or a quote that may be doubled by
                // what comes after it: the line is not complete here.
                if (j >= Text.size() || (Text[j] == c && j + 1 >= Text.size())) return lastEnd;
                if (Text[j] == c) {
                    if (Text[j + 1] != c) break;
                    ++j;
                }
                ++j;
            }
            i = j + 1;
            continue; // the next token starts right after the closing quote
        }
        if (c == '\n') lastEnd = i + 1;
        tokenStart = c == '\n' || c == '\r' || c == Delimiter;
        ++i;
    }
    return lastEnd;
}

} // namespace velqor
