#include "engine/support/os_file_names.h"

#include <cstdint>

namespace velqor {
namespace {

// The characters of bytes 0x80 to 0x9F; 0 where the code page leaves the
// byte undefined. Every other byte is the character of its own value.
constexpr char32_t kHighBlock[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The character of a byte, or 0 for an undefined one.
char32_t CharacterOf(uint8_t b) {
    return b >= 0x80 && b <= 0x9F ? kHighBlock[b - 0x80] : b;
}

// The byte of a character, or -1 when the code page has none. The C1
// controls U+0080 to U+009F have none: their bytes stand for other
// characters.
int ByteOf(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (int i = 0; i < 32; ++i)
        if (kHighBlock[i] != 0 && kHighBlock[i] == c) return 0x80 + i;
    return -1;
}

void AppendUTF8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The character of the UTF-8 sequence at text[at], moving at past it; -1,
// moving one byte, when no valid sequence starts there. Only the shortest
// form counts: a longer one could spell '/' or '.' behind a check's back.
int32_t DecodeUTF8(std::string_view text, size_t& at) {
    const auto lead = static_cast<uint8_t>(text[at]);
    size_t length;
    char32_t c;
    char32_t least;
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07, least = 0x10000;
    } else {
        ++at;
        return -1;
    }
    if (text.size() - at < length) {
        ++at;
        return -1;
    }
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<uint8_t>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return -1;
        }
        c = (c << 6) | (next & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++at;
        return -1;
    }
    at += length;
    return static_cast<int32_t>(c);
}

} // namespace

bool Windows1252ToUTF8(std::string_view Name, std::string& Result) {
    std::string out;
    out.reserve(Name.size() + Name.size() / 2);
    for (char b : Name) {
        const char32_t c = CharacterOf(static_cast<uint8_t>(b));
        if (c == 0 && b != '\0') return false;
        AppendUTF8(c, out);
    }
    Result = std::move(out);
    return true;
}

bool Windows1252FromUTF8(std::string_view Text, std::string& Result) {
    Result.clear();
    Result.reserve(Text.size());
    bool spelled = true;
    for (size_t at = 0; at < Text.size();) {
        const int32_t c = DecodeUTF8(Text, at);
        const int b = c < 0 ? -1 : ByteOf(static_cast<char32_t>(c));
        if (b < 0) spelled = false;
        Result += b < 0 ? kUnspellableNameChar : static_cast<char>(b);
    }
    return spelled;
}

} // namespace velqor
