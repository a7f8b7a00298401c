/*
 * Converts between Windows-1252 bytes and QString: Qt decodes, and a table lookup encodes.
 * Encoding gives one byte for each UTF-16 unit, so a character that needs a surrogate pair becomes
 * two question marks.
 */
#include "platform/ui/ansi_text.h"

#include <QStringDecoder>

namespace velqor {

namespace {

// The characters of bytes 0x80 to 0x9F; 0 where the code page has none.
constexpr char16_t HighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char AnsiOf(char16_t Character) {
    // In these ranges the byte equals the character's number, as with 0xE3 for "ã".
    if (Character < 0x80 || (Character >= 0xA0 && Character <= 0xFF)) return static_cast<char>(Character);
    // The euro sign, U+20AC, is entry 0 and so becomes byte 0x80.
    for (int i = 0; i < 32; ++i)
        if (HighControls[i] != 0 && HighControls[i] == Character) return static_cast<char>(0x80 + i);
    return '?';
}

} // namespace

QString TextFromAnsi(std::string_view Text) {
    QStringDecoder Decoder("windows-1252");
    return Decoder(QByteArrayView(Text.data(), static_cast<qsizetype>(Text.size())));
}

std::string AnsiFromText(const QString& Text) {
    std::string Result;
    Result.reserve(static_cast<size_t>(Text.size()));
    for (QChar Character : Text)
        Result += AnsiOf(Character.unicode());
    return Result;
}

} // namespace velqor
