/*
 * Checks rounding from a table, then takes one buffer through growth, a refused shrink, an allowed
 * shrink, freeing and regrowth. Each step starts from the buffer and size the previous one left,
 * so their order matters.
 */
#include "engine/support/os_memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velqor {
namespace {

TEST(OSMemory, RoundUpToMultiple) {
    struct Case {
        int64_t n, m, expected;
    };
    const Case cases[] = {
        {65537, 65536, 131072},
        {65536, 65536, 65536},
        {0, 8, 0},
        {1, 8, 8},
        {9, 8, 16},
        {-5, 4, -4},
        {7, 0, 7},
        {7, -3, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundUpToMultiple(c.n, c.m), c.expected) << c.n << " " << c.m;
}

bool AllZero(const uint8_t* p, int64_t from, int64_t to) {
    for (int64_t i = from; i < to; ++i)
        if (p[i] != 0) return false;
    return true;
}

TEST(OSMemory, ResizeBufferGrowsWithZerosShrinksOnlyWhenAllowedAndFrees) {
    std::unique_ptr<uint8_t[]> buffer;
    int64_t size = 0;

    ASSERT_TRUE(ResizeBuffer(100, buffer, size, false));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 100);
    EXPECT_TRUE(AllZero(buffer.get(), 0, 100));
    // A nonzero fill lets the later checks tell kept bytes from newly zeroed ones.
    std::memset(buffer.get(), 0xAB, 100);

    // A shrink that is not allowed still returns true; the unchanged size and last byte show that
    // nothing was cut.
    ASSERT_TRUE(ResizeBuffer(50, buffer, size, false));
    EXPECT_EQ(size, 100);
    EXPECT_EQ(buffer[99], 0xAB);

    ASSERT_TRUE(ResizeBuffer(300, buffer, size, false));
    EXPECT_EQ(size, 300);
    EXPECT_EQ(buffer[0], 0xAB);
    EXPECT_EQ(buffer[99], 0xAB);
    EXPECT_TRUE(AllZero(buffer.get(), 100, 300));

    ASSERT_TRUE(ResizeBuffer(60, buffer, size, true));
    EXPECT_EQ(size, 60);
    EXPECT_EQ(buffer[59], 0xAB);

    ASSERT_TRUE(ResizeBuffer(0, buffer, size, false));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0);
    ASSERT_TRUE(ResizeBuffer(-1, buffer, size, true));
    EXPECT_EQ(size, 0);

    // A size that disagrees with a missing buffer is taken as empty.
    size = 40;
    // The buffer is null, so the old size counts as 0, not 40, and asking for 20 is growth even
    // though shrinking is not allowed.
    ASSERT_TRUE(ResizeBuffer(20, buffer, size, false));
    EXPECT_EQ(size, 20);
    EXPECT_TRUE(AllZero(buffer.get(), 0, 20));
}

} // namespace
} // namespace velqor
