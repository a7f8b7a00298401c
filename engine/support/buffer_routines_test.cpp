/*
 * Exercises the buffer helpers on ordinary, empty and too-small inputs, checking both the text
 * written and the returned flag. The flag reports whether the result fitted, not whether the
 * source was long enough. The search table runs position, count, length and replacement on the
 * same rows, so the four must agree.
 */
#include "engine/support/buffer_routines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace velqor {
namespace {

// Trimming works in place, so the literal is copied to a writable buffer first; texts must stay
// under 32 characters.
std::string Trimmed(void (*trim)(char*, char), const char* text, char ch) {
    char buffer[32];
    std::strcpy(buffer, text);
    trim(buffer, ch);
    return buffer;
}

TEST(BufferRoutines, TrimInPlace) {
    EXPECT_EQ(Trimmed(TrimCharLeft, "xxabxx", 'x'), "abxx");
    EXPECT_EQ(Trimmed(TrimCharRight, "xxabxx", 'x'), "xxab");
    EXPECT_EQ(Trimmed(TrimCharBoth, "xxabxx", 'x'), "ab");
    EXPECT_EQ(Trimmed(TrimCharBoth, "xxxx", 'x'), "");
    EXPECT_EQ(Trimmed(TrimCharBoth, "", 'x'), "");
    EXPECT_EQ(Trimmed(TrimCharBoth, "axa", 'x'), "axa");
    EXPECT_EQ(Trimmed(TrimCharBoth, "ab", '\0'), "ab");
}

TEST(BufferRoutines, LeftRightAndRepeat) {
    char out[16];
    // Asking for more than the source holds is not a cut, so the result is still true.
    EXPECT_TRUE(LeftBuffer("abc", 5, out, sizeof out));
    EXPECT_STREQ(out, "abc");
    EXPECT_TRUE(LeftBuffer("abc", 2, out, sizeof out));
    EXPECT_STREQ(out, "ab");
    EXPECT_TRUE(RightBuffer("abc", 5, out, sizeof out));
    EXPECT_STREQ(out, ""); // shorter than n: nothing
    EXPECT_TRUE(RightBuffer("abc", 2, out, sizeof out));
    EXPECT_STREQ(out, "bc");
    EXPECT_TRUE(RightBuffer("abc", 0, out, sizeof out));
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(RepeatBuffer("ab", 3, out, sizeof out));
    EXPECT_STREQ(out, "ababab");
    EXPECT_TRUE(RepeatBuffer("ab", 0, out, sizeof out));
    EXPECT_STREQ(out, "ab"); // one copy for n of 1 or less
    // An empty source makes no copies, so the huge count costs nothing.
    EXPECT_TRUE(RepeatBuffer("", 1000000000, out, sizeof out));
    EXPECT_STREQ(out, "");

    std::strcpy(out, "abcdef");
    // The view takes its length from out before the call writes to it, and MoveInto uses memmove
    // for the overlap.
    EXPECT_TRUE(RightBuffer(out, 3, out, sizeof out)); // in place
    EXPECT_STREQ(out, "def");
    EXPECT_TRUE(LeftBuffer(out, 2, out, sizeof out));
    EXPECT_STREQ(out, "de");
}

TEST(BufferRoutines, ADestinationTooSmallIsCutNotOverrun) {
    char out[5];
    // The fill makes a stray write visible: the next call is told of 4 bytes, so out[4] must keep
    // its '#'.
    std::memset(out, '#', sizeof out);
    EXPECT_FALSE(RepeatBuffer("abc", 1000000000, out, 4));
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(out[4], '#');
    EXPECT_FALSE(LeftBuffer("abcdef", 6, out, 3));
    EXPECT_STREQ(out, "ab");
    EXPECT_FALSE(ReplaceBuffer("a", "xyz", "aaa", out, sizeof out));
    // The first "xyz" takes three of the four usable bytes, and the second is cut to "x".
    EXPECT_STREQ(out, "xyzx");
    // With no capacity there is no room even for a terminator, so the call fails without writing.
    EXPECT_FALSE(ReplaceBuffer("a", "b", "a", out, 0));
    // One byte is enough for an empty result.
    EXPECT_TRUE(ReplaceBuffer("a", "b", "", out, 1));
    EXPECT_STREQ(out, "");
}

TEST(BufferRoutines, SearchCountAndReplace) {
    struct Case {
        const char* oldText;
        const char* newText;
        const char* text;
        int32_t pos;
        int32_t count;
        const char* replaced;
    };
    const Case cases[] = {
        {"an", "", "banana", 2, 2, "ba"},
        {"a", "a", "banana", 2, 3, "banana"},
        {"a", "oo", "banana", 2, 3, "boonoonoo"},
        {"aa", "b", "aaaaa", 1, 2, "bba"}, // non-overlapping, from the left
        {"", "x", "abc", 0, 0, "abc"},     // an empty search text is never found
        {"x", "y", "", 0, 0, ""},
        {"abcd", "y", "abc", 0, 0, "abc"},
        {"c", "CC", "abc", 3, 1, "abCC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.oldText) + " -> " + c.newText + " in " + c.text);
        EXPECT_EQ(BufferPos(c.oldText, c.text), c.pos);
        EXPECT_EQ(CountOccurrences(c.oldText, c.text), c.count);
        // For "an" replaced by nothing in "banana", 6 - 2 * 2 + 0 gives 2.
        EXPECT_EQ(ReplacedLength(c.oldText, c.newText, c.text), std::strlen(c.replaced));
        char out[32];
        // The capacity is the predicted length plus the terminator, so a prediction that is too
        // short would make this return false.
        EXPECT_TRUE(ReplaceBuffer(c.oldText, c.newText, c.text, out,
                                  ReplacedLength(c.oldText, c.newText, c.text) + 1));
        EXPECT_STREQ(out, c.replaced);
    }
}

} // namespace
} // namespace velqor
