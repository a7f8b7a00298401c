/*
 * Checks that reading and writing buffer text respects the given size, with and without room for a
 * terminator, and that freeing a buffer also clears the caller's pointer.
 */
#include "engine/support/value_buffer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velqor {
namespace {

TEST(ValueBuffer, TextStaysInsideTheBuffer) {
    const uint8_t unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(BufferText(unterminated, 4), "abcd");
    // The size limits the read even though more text follows.
    EXPECT_EQ(BufferText(unterminated, 2), "ab");
    const uint8_t terminated[4] = {'a', 0, 'c', 0};
    EXPECT_EQ(BufferText(terminated, 4), "a");

    // Filled with nonzero bytes, so the terminator found at b[3] must come from the write.
    uint8_t b[4] = {9, 9, 9, 9};
    EXPECT_TRUE(WriteBufferText(b, 4, "abc"));
    EXPECT_EQ(b[3], 0);
    EXPECT_FALSE(WriteBufferText(b, 4, "abcd")); // no room for the terminator
    EXPECT_EQ(b[0], 0);
    EXPECT_FALSE(WriteBufferText(b, 0, "a"));
}

TEST(ValueBuffer, FreeBufferClearsTheReference) {
    void* p = std::malloc(16);
    FreeBuffer(p);
    EXPECT_EQ(p, nullptr);
    FreeBuffer(p); // nil is accepted
    EXPECT_EQ(p, nullptr);
}

} // namespace
} // namespace velqor
