#include "engine/support/bytes.h"

#include <gtest/gtest.h>

#include <cmath>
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

TEST(Bytes, SignedValuesRoundTrip) {
    uint8_t b[8] = {};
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
    EXPECT_EQ(b[7], 0x3F);
    EXPECT_EQ(b[6], 0xF0);
    EXPECT_EQ(GetDoubleLE(b), 1.0);
    PutDoubleLE(b, -0.0);
    EXPECT_TRUE(std::signbit(GetDoubleLE(b)));
}

} // namespace
} // namespace velqor
