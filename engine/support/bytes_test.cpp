/*
 * Checks the byte helpers by writing values into small buffers, comparing single bytes with a
 * layout worked out by hand, then reading them back. A round trip alone would pass if the put and
 * the get shared the same wrong order, so the byte checks come before the reads.
 */
#include "engine/support/bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace velqor {
namespace {

TEST(Bytes, LittleAndBigEndianLayouts) {
    uint8_t b[8] = {};
    PutLE<uint32_t>(b, 0x11223344u);
    EXPECT_EQ(b[0], 0x44);
    EXPECT_EQ(b[3], 0x11);
    EXPECT_EQ(GetLE<uint32_t>(b), 0x11223344u);
    PutBE<uint32_t>(b, 0x11223344u);
    EXPECT_EQ(b[0], 0x11);
    EXPECT_EQ(b[3], 0x44);
    EXPECT_EQ(GetBE<uint32_t>(b), 0x11223344u);
}

// Every width at an odd offset: the value's bytes in each order, and not
// a byte written outside them.
TEST(Bytes, EveryWidthAtAnUnalignedPlace) {
    // Runs one value through both byte orders. The buffer holds a guard byte, up to eight value
    // bytes at offset 1, and at least one more guard, so a write that is too wide changes a 0xA5.
    const auto check = [](auto Value, std::initializer_list<uint8_t> LittleEndian) {
        using T = decltype(Value);
        // Names the failing width, since the checks below are shared by every call.
        SCOPED_TRACE(sizeof(T));
        uint8_t b[11];
        std::memset(b, 0xA5, sizeof b);
        PutLE<T>(b + 1, Value);
        EXPECT_EQ(b[0], 0xA5);
        EXPECT_EQ(b[1 + sizeof(T)], 0xA5);
        size_t i = 0;
        for (uint8_t expected : LittleEndian) {
            EXPECT_EQ(b[1 + i], expected);
            ++i;
        }
        EXPECT_EQ(GetLE<T>(b + 1), Value);
        // Refilling removes the little-endian bytes, so the big-endian checks can't pass on what
        // was left over.
        std::memset(b, 0xA5, sizeof b);
        PutBE<T>(b + 1, Value);
        EXPECT_EQ(b[0], 0xA5);
        EXPECT_EQ(b[1 + sizeof(T)], 0xA5);
        i = 0;
        // The same list is matched from the far end: its first byte, the least significant, must
        // sit at b[sizeof(T)] and its last at b[1].
        for (uint8_t expected : LittleEndian)
            EXPECT_EQ(b[sizeof(T) - i++], expected);
        EXPECT_EQ(GetBE<T>(b + 1), Value);
    };
    check(uint8_t{0x81}, {0x81});
    // -0x1234 is 0xEDCC in two's complement, so 0xCC comes first.
    check(int16_t{-0x1234}, {0xCC, 0xED});
    check(uint16_t{0x8001}, {0x01, 0x80});
    check(int32_t{-2}, {0xFE, 0xFF, 0xFF, 0xFF});
    check(uint32_t{0x80402010u}, {0x10, 0x20, 0x40, 0x80});
    check(int64_t{0x0102030405060708}, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01});
    check(uint64_t{0xF0E0D0C0B0A09080u}, {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0});
}

TEST(Bytes, SignedValuesRoundTrip) {
    uint8_t b[8] = {};
    // The extremes and -1 show that the trip through the unsigned type keeps the sign bit.
    for (int64_t v : {int64_t{0}, int64_t{-1}, std::numeric_limits<int64_t>::min(),
                      std::numeric_limits<int64_t>::max()}) {
        PutLE<int64_t>(b, v);
        EXPECT_EQ(GetLE<int64_t>(b), v);
        PutBE<int64_t>(b, v);
        EXPECT_EQ(GetBE<int64_t>(b), v);
    }
    PutLE<int16_t>(b, -2);
    EXPECT_EQ(b[0], 0xFE);
    EXPECT_EQ(b[1], 0xFF);
    EXPECT_EQ(GetLE<int16_t>(b), -2);
}

TEST(Bytes, DoublesKeepTheirBits) {
    uint8_t b[8] = {};
    PutDoubleLE(b, 1.0);
    // 1.0 has the bit pattern 0x3FF0000000000000, so the two top bytes land last.
    EXPECT_EQ(b[7], 0x3F);
    EXPECT_EQ(b[6], 0xF0);
    EXPECT_EQ(GetDoubleLE(b), 1.0);
    PutDoubleLE(b, -0.0);
    // -0.0 compares equal to 0.0, so only the sign bit can show that it survived.
    EXPECT_TRUE(std::signbit(GetDoubleLE(b)));
}

} // namespace
} // namespace velqor
