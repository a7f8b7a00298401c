/*
 * Pins down the edge behaviour of the text helpers: counts of zero or less, positions outside the
 * string, absent or empty search texts, and where splitting yields empty pieces. Cutting and
 * splitting run from tables of cases, the others from direct expectations.
 */
#include "engine/support/text_routines.h"

#include <gtest/gtest.h>

namespace velqor {
namespace {

TEST(TextRoutines, PaddingAndRepeating) {
    EXPECT_EQ(PadTextLeft("42", 5, '0'), "00042");
    EXPECT_EQ(PadTextRight("ab", 4, '.'), "ab..");
    EXPECT_EQ(PadTextLeft("abcdef", 3, ' '), "abcdef"); // already long enough
    // A negative length must leave the text as it is, not be cast to a large fill count.
    EXPECT_EQ(PadTextRight("abc", -1, ' '), "abc");
    EXPECT_EQ(PadTextLeft("", 2, '*'), "**");
    EXPECT_EQ(RepeatText("ab", 3), "ababab");
    EXPECT_EQ(RepeatText("ab", 0), "");
    EXPECT_EQ(RepeatText("ab", -2), "");
}

TEST(TextRoutines, PiecesAreClippedToTheString) {
    // The calls run while the table is being built; got is a std::string, so the later comparison
    // is by content, not by pointer.
    struct Case {
        std::string got;
        const char* expected;
    };
    const Case cases[] = {
        {LeftText("abcdef", 2), "ab"},  {LeftText("abc", 5), "abc"},      {LeftText("abc", 0), ""},
        {LeftText("abc", -1), ""},      {RightText("abcdef", 2), "ef"},   {RightText("abc", 5), "abc"},
        {RightText("abc", 0), ""},      {MidText("abcdef", 2, 3), "bcd"}, {MidText("abcdef", 5, 10), "ef"},
        {MidText("abcdef", 7, 1), ""},  {MidText("abcdef", 0, 2), "ab"},  {MidText("abcdef", -3, 2), "ab"},
        {MidText("abcdef", 2, -1), ""}, {MidText("", 1, 1), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(TextRoutines, Positions) {
    EXPECT_EQ(TextPos("b", "abcb"), 2);
    EXPECT_EQ(LastPos("b", "abcb"), 4);
    // The "c" at 3 starts the match; the earlier "b" at 2 must not.
    EXPECT_EQ(TextPos("cb", "abcb"), 3);
    EXPECT_EQ(TextPos("x", "abcb"), 0);
    EXPECT_EQ(LastPos("x", "abcb"), 0);
    EXPECT_EQ(TextPos("", "abc"), 0);
    EXPECT_EQ(LastPos("", "abc"), 0);
    EXPECT_EQ(TextPos("abcd", "abc"), 0);
    // Matches may overlap: "aa" occurs at 1 and 2 in "aaa", and the last one counts.
    EXPECT_EQ(LastPos("aa", "aaa"), 2);
}

TEST(TextRoutines, SplitTextToList) {
    struct Case {
        const char* text;
        const char* separator;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"a;b;", ";", {"a", "b"}}, // a trailing separator adds no empty piece
        {";b", ";", {"", "b"}},
        {"a;;b", ";", {"a", "", "b"}},
        {"a", ";", {"a"}},
        {"", ";", {}},
        {";", ";", {""}},
        {"a, b, c", ", ", {"a", "b", "c"}},
        {"a,b", "", {"a,b"}}, // an empty separator must not loop forever
        {"", "", {}},
    };
    // Starts filled and is shared by all cases, so pieces kept from an earlier call would make a
    // comparison fail.
    std::vector<std::string> list = {"left over"};
    for (const auto& c : cases) {
        // Names the failing case, since each one reports from the same EXPECT line.
        SCOPED_TRACE(std::string(c.text) + " by '" + c.separator + "'");
        SplitTextToList(c.text, c.separator, list);
        EXPECT_EQ(list, c.pieces);
    }
}

TEST(TextRoutines, TrimAndLineBreaks) {
    EXPECT_EQ(TrimText(" \t a b \r\n"), "a b");
    // The control bytes 1 and 31 lie below the space and are trimmed like it.
    EXPECT_EQ(TrimText("\x01x\x1F"), "x");
    EXPECT_EQ(TrimText("  "), "");
    EXPECT_EQ(TrimText("\xA0x\xA0"), "\xA0x\xA0"); // a no-break space is not a blank here
    // CR and LF are dropped singly, so a pair, a lone LF and a lone CR all vanish with no space in
    // their place.
    EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\r"), "abc");
    EXPECT_EQ(RemoveLineBreaks("\r\n"), "");
}

} // namespace
} // namespace velqor
