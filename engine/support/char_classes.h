#pragma once
// Character classes of the expression lexer and of the default text-index
// character sets, and the plain-byte (locale 0) case folding that masks and
// file names use. Engine text is single-byte Windows-1252.

#include <string_view>

namespace velqor {

// A-Z, a-z, '_' and the bytes 128 to 254 (255 is not one).
constexpr bool IsIdentStartChar(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || (b >= 128 && b <= 254);
}

constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool IsIdentChar(char c) {
    return IsIdentStartChar(c) || IsDigit(c);
}

// Characters that may follow inside an identifier: '!', '$' and '@'.
constexpr bool IsIdentSpecialChar(char c) {
    return c == '!' || c == '$' || c == '@';
}

// * + , - . /   : ; < = >   and the backslash and the backquote.
constexpr bool IsOperatorChar(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 42 && b <= 47) || (b >= 58 && b <= 62) || b == 92 || b == 96;
}

// Upper case of the ASCII letters only; every other byte is kept.
constexpr char AsciiUpperChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Equality without regard to the case of ASCII letters.
constexpr bool SameTextIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiUpperChar(a[i]) != AsciiUpperChar(b[i])) return false;
    return true;
}

} // namespace velqor
