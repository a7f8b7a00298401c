/*
 * Finds the table name in one pass over the text, without parsing the statement. The scan steps
 * over quoted parts and whole words and counts parentheses until it meets FROM at depth 0, then
 * reads the name that follows. For "SELECT (SELECT X FROM A) FROM B" that is B.
 */
#include "platform/data/sql_table_name.h"

namespace velqor {

namespace {

bool IsNameChar(char C) {
    // Bytes from 0x80 up count as letters, so accented names stay whole; the cast matters where
    // char is signed.
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_' ||
           static_cast<unsigned char>(C) >= 0x80;
}

bool IsBlank(char C) {
    return C == ' ' || C == '\t' || C == '\r' || C == '\n';
}

// Skips a quoted text or name that opens at Position; answers the position after it.
size_t SkipQuoted(std::string_view SQL, size_t Position) {
    const char close = SQL[Position] == '[' ? ']' : SQL[Position];
    const size_t end = SQL.find(close, Position + 1);
    // An unclosed quote swallows the rest of the text, so no FROM is found after it.
    return end == std::string_view::npos ? SQL.size() : end + 1;
}

bool IsFromAt(std::string_view SQL, size_t Position) {
    if (Position + 4 > SQL.size()) return false;
    for (size_t i = 0; i < 4; ++i)
        if ((SQL[Position + i] | 0x20) != "from"[i]) return false;
    return Position + 4 == SQL.size() || !IsNameChar(SQL[Position + 4]);
}

} // namespace

std::string GetTableNameFromSQL(std::string_view SQL) {
    int depth = 0;
    size_t i = 0;
    while (i < SQL.size()) {
        const char c = SQL[i];
        if (c == '\'' || c == '"' || c == '[') {
            i = SkipQuoted(SQL, i);
        } else if (c == '(') {
            ++depth, ++i;
        } else if (c == ')') {
            --depth, ++i;
        } else if (IsNameChar(c)) {
            if (depth == 0 && IsFromAt(SQL, i)) break;
            // Skips the whole word, so the end of a name such as DATEFROM is never tested as FROM.
            while (i < SQL.size() && IsNameChar(SQL[i]))
                ++i;
        } else {
            ++i;
        }
    }
    if (i >= SQL.size()) return {};
    i += 4;
    while (i < SQL.size() && IsBlank(SQL[i]))
        ++i;
    if (i >= SQL.size()) return {};
    if (SQL[i] == '"' || SQL[i] == '[') {
        const size_t close = SQL.find(SQL[i] == '[' ? ']' : '"', i + 1);
        const size_t end = close == std::string_view::npos ? SQL.size() : close;
        return std::string(SQL.substr(i + 1, end - i - 1));
    }
    const size_t start = i;
    while (i < SQL.size() && (IsNameChar(SQL[i]) || SQL[i] == '.' || SQL[i] == '\\' || SQL[i] == '/'))
        ++i;
    // Dots and slashes stay in the name, so a qualified name or a file path comes back whole. An
    // opening parenthesis after FROM gives an empty name.
    return std::string(SQL.substr(start, i - start));
}

} // namespace velqor
