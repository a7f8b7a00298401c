/*
 * Tests the byte set's text form and bit layout, then compares the character classes with their
 * definitions for all 256 byte values.
 */
#include "engine/support/char_set.h"

#include "engine/support/char_classes.h"

#include <gtest/gtest.h>

namespace velqor {
namespace {

TEST(CharSet, TextRoundTripAndLayout) {
    TCharSet set;
    set.Include('\0');
    set.Include('A');
    EXPECT_EQ(CharSetToText(set), "A"); // 0 is never listed
    // 'A' is 65, so it is bit 1 of byte 8.
    EXPECT_EQ(set.Bits[65 / 8], 1 << (65 % 8));
    EXPECT_EQ(set.Bits[0], 1);

    // The literal is split because the A after \xFF would be read as another hex digit.
    const TCharSet fromText = TextToCharSet("zA\xFF"
                                            "A ");
    // The second A adds nothing, and 0xFF sorts last because bytes are taken as unsigned.
    EXPECT_EQ(CharSetToText(fromText), " Az\xFF");
    EXPECT_TRUE(fromText.Contains('\xFF'));
    // 255 is bit 7 of byte 31.
    EXPECT_EQ(fromText.Bits[31], 0x80);
    EXPECT_FALSE(fromText.Contains('B'));
    // This holds only for sets without byte 0, which the text omits.
    EXPECT_EQ(TextToCharSet(CharSetToText(fromText)), fromText);
    EXPECT_EQ(CharSetToText(TCharSet{}), "");
}

TEST(CharClasses, EveryByte) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        const bool digit = b >= '0' && b <= '9';
        const bool identStart = letter || b == '_' || (b >= 128 && b <= 254);
        SCOPED_TRACE(b);
        EXPECT_EQ(IsIdentStartChar(c), identStart);
        EXPECT_EQ(IsDigit(c), digit);
        EXPECT_EQ(IsIdentChar(c), identStart || digit);
        EXPECT_EQ(IsIdentSpecialChar(c), b == '!' || b == '$' || b == '@');
        EXPECT_EQ(IsOperatorChar(c), std::string_view("*+,-./:;<=>\\`").find(c) != std::string_view::npos);
    }
}

} // namespace
} // namespace velqor
