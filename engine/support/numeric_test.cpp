/*
 * Pins down the exact results of the small numeric routines at the points where they wrap,
 * saturate or change rule. Counters and masks are tested at the 32-bit limits, scrambling by its
 * formula as well as by its inverse, and float rounding with halves, huge values and NaN. The
 * minimum and maximum checks use values that would compare differently under the wrong signedness
 * or width.
 */
#include "engine/support/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velqor {
namespace {

TEST(Numeric, CountersBitsAndNegation) {
    EXPECT_EQ(NextWrappedID(2147483647), 1);
    EXPECT_EQ(NextWrappedID(0), 1);
    EXPECT_EQ(NextWrappedID(41), 42);
    EXPECT_EQ(NegateInteger(5), -5);
    EXPECT_EQ(NegateInteger(-2147483647 - 1), -2147483647 - 1); // wraps, no overflow

    uint32_t mask = 0;
    AssignBit(mask, 3, true);
    AssignBit(mask, 35, true); // bit 35 mod 32 is bit 3 again
    AssignBit(mask, 31, true);
    EXPECT_EQ(mask, 0x80000008U);
    EXPECT_TRUE(BitIsSet(mask, 3));
    // Bit 63 mod 32 is 31, which was set above.
    EXPECT_TRUE(BitIsSet(mask, 63));
    EXPECT_FALSE(BitIsSet(mask, 4));
    AssignBit(mask, 3, false);
    EXPECT_EQ(mask, 0x80000000U);
}

TEST(Numeric, ScrambleIsItsOwnInverseAndFollowsItsRule) {
    // With 600 bytes both 8-bit counters wrap more than once.
    std::vector<uint8_t> data(600);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> original = data;
    ScrambleBuffer(data.data(), data.size(), 0x35, 0xC1);
    EXPECT_NE(data, original);
    // Byte 0: b ^ Seed ^ Base; byte 1: b ^ (Seed - 1) ^ (Base + 1).
    EXPECT_EQ(data[0], static_cast<uint8_t>(original[0] ^ 0xC1 ^ 0x35));
    EXPECT_EQ(data[1], static_cast<uint8_t>(original[1] ^ 0xC0 ^ 0x36));
    // At index 300 the counters have wrapped: 193 - 300 becomes 149 and 53 + 300 becomes 97.
    EXPECT_EQ(data[300], static_cast<uint8_t>(original[300] ^ static_cast<uint8_t>(0xC1 - 300) ^
                                              static_cast<uint8_t>(0x35 + 300)));
    ScrambleBuffer(data.data(), data.size(), 0x35, 0xC1);
    EXPECT_EQ(data, original);
}

// 0.25 and 2.5 are exact in binary, so they are true halves and show rounding away from zero on
// both sides. At 25 decimals, capped to 20, the scaled 1.5 has no fraction left and X is returned
// unchanged.
TEST(Numeric, TruncateAndRoundFloat) {
    struct Case {
        uint8_t decimals;
        double x, truncated, rounded;
    } cases[] = {
        {2, 1.259, 1.25, 1.26},
        {2, -1.259, -1.25, -1.26},
        {1, 0.25, 0.2, 0.3},
        {1, -0.25, -0.2, -0.3},
        {0, 2.5, 2, 3},
        {0, -2.5, -2, -3},
        {0, 3.99, 3, 4},
        {1, 2.57, 2.5, 2.6},
        {0, 0.0, 0, 0},
        {25, 1.5, 1.5, 1.5},
        {2, 123.456, 123.45, 123.46},
    };
    for (const Case& c : cases) {
        // The comparison allows a few units in the last place, because dividing by the power of
        // ten may not give the nearest double to the literal.
        EXPECT_DOUBLE_EQ(TruncateFloat(c.decimals, c.x), c.truncated) << c.x << " at " << int(c.decimals);
        EXPECT_DOUBLE_EQ(RoundFloat(c.decimals, c.x), c.rounded) << c.x << " at " << int(c.decimals);
    }
    // Decimals above 20 behave as 20.
    EXPECT_EQ(RoundFloat(25, 1.0 / 3), RoundFloat(20, 1.0 / 3));
    EXPECT_EQ(TruncateFloat(255, 1.0 / 3), TruncateFloat(20, 1.0 / 3));
}

TEST(Numeric, TruncateAndRoundFloatBeyondTheIntegerRangeAndNaN) {
    // No float-to-integer conversion: large values come back unchanged rather
    // than as whatever an out-of-range cast would make of them.
    const double inf = std::numeric_limits<double>::infinity();
    // 9.3e18 lies just beyond the int64_t maximum of about 9.22e18, where a cast would first go
    // wrong.
    for (double big : {1e30, -1e30, 9.3e18, -9.3e18, 1e300, std::numeric_limits<double>::max(), inf, -inf}) {
        for (uint8_t d : {0, 2, 20}) {
            EXPECT_EQ(TruncateFloat(d, big), big) << big << " at " << int(d);
            EXPECT_EQ(RoundFloat(d, big), big) << big << " at " << int(d);
        }
    }
    // Fits a double but not 10^20 times over: nothing left to cut.
    EXPECT_EQ(TruncateFloat(20, 123456.789), 123456.789);
    // NaN is unequal even to itself, so it needs isnan instead of EXPECT_EQ.
    EXPECT_TRUE(std::isnan(TruncateFloat(2, std::nan(""))));
    EXPECT_TRUE(std::isnan(RoundFloat(0, std::nan(""))));
}

TEST(Numeric, MinimaAndMaxima) {
    // Read as a signed 16-bit number, 65535 would be -1 and lose to 1.
    EXPECT_EQ(MaxWord(65535, 1), 65535); // unsigned
    EXPECT_EQ(MinWord(65535, 1), 1);
    EXPECT_EQ(MaxSmallInt(-1, 1), 1);
    EXPECT_EQ(MinSmallInt(-32768, 32767), -32768);
    EXPECT_EQ(MaxInteger(-5, -7), -5);
    EXPECT_EQ(MinInteger(-5, -7), -7);
    EXPECT_EQ(MaxLargeInt(INT64_MIN, INT64_MAX), INT64_MAX);
    EXPECT_EQ(MinLargeInt(INT64_MIN, INT64_MAX), INT64_MIN);
    EXPECT_EQ(MaxCurrency(-10000, 5), 5);
    EXPECT_EQ(MinCurrency(-10000, 5), -10000);
    EXPECT_EQ(MaxFloat(-0.5, -0.25), -0.25);
    EXPECT_EQ(MinFloat(-0.5, -0.25), -0.5);
    EXPECT_EQ(MaxByte(200, 100), 200);
    EXPECT_EQ(MinByte(200, 100), 100);
}

} // namespace
} // namespace velqor
