/*
 * Checks the currency functions against hand-worked counts of ten-thousandths: cutting and
 * rounding at a number of decimals, and conversion from scaled integers, doubles and digit
 * strings. The cases cluster where arithmetic could go wrong, at halves, negative values and both
 * ends of the 64-bit range. Each test stands alone and shares no state with the others.
 */
#include "engine/support/currency.h"

#include "engine/support/convert_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velqor {
namespace {

TEST(Currency, TruncateAndRound) {
    struct Case {
        uint8_t decimals;
        int64_t c, truncated, rounded;
    } cases[] = {
        {1, 123456, 123000, 123000},    // 12.3456 -> 12.3
        {2, 123450, 123400, 123500},    // 12.345 -> 12.34, rounds to 12.35
        {2, -123450, -123400, -123500}, // halves away from zero
        {0, 25000, 20000, 30000},
        {0, -25000, -20000, -30000},
        {0, 24999, 20000, 20000},
        {3, 123456, 123450, 123460},
        {4, 123456, 123456, 123456},
        {9, 123456, 123456, 123456},
        {0, 0, 0, 0},
        {0, 4999, 0, 0},
        {0, -5000, 0, -10000},
    };
    // One table drives both functions, so each row shows where they part: 25000 at 0 decimals is
    // cut to 20000 but rounds to 30000, and -5000 is cut to 0 but rounds to -10000.
    for (const Case& c : cases) {
        EXPECT_EQ(TruncateCurrency(c.decimals, c.c), c.truncated) << c.c << " at " << int(c.decimals);
        EXPECT_EQ(RoundCurrency(c.decimals, c.c), c.rounded) << c.c << " at " << int(c.decimals);
    }
}

TEST(Currency, ExtremesNeitherOverflowNorWrap) {
    EXPECT_EQ(TruncateCurrency(0, INT64_MAX), INT64_MAX / 10000 * 10000);
    EXPECT_EQ(TruncateCurrency(2, INT64_MIN), INT64_MIN / 100 * 100);
    // 922,337,203,685,477.5807 rounds to a whole number the currency cannot hold.
    EXPECT_THROW(RoundCurrency(0, INT64_MAX), EConvertError);
    EXPECT_THROW(RoundCurrency(0, INT64_MIN), EConvertError);
    int64_t r;
    // At 3 decimals the last digit, 7, rounds up to ...5810, above the maximum ...5807. At 4
    // decimals nothing is dropped, so the same value passes.
    EXPECT_FALSE(TryRoundCurrency(3, INT64_MAX, r));
    EXPECT_TRUE(TryRoundCurrency(4, INT64_MAX, r));
    EXPECT_EQ(r, INT64_MAX);
    EXPECT_EQ(RoundCurrency(0, INT64_MAX - 10000),
              (INT64_MAX - 10000) / 10000 * 10000 + 10000); // .5807 rounds up
}

TEST(Currency, ScaledIntegers) {
    EXPECT_EQ(ScaledIntegerToCurrency(1232), 12300);    // 1.23
    EXPECT_EQ(ScaledIntegerToCurrency(52), 500);        // 0.05
    EXPECT_EQ(ScaledIntegerToCurrency(-1231), -123000); // -12.3
    EXPECT_EQ(ScaledIntegerToCurrency(0), 0);
    // The only digit is the decimal count, with no digits before it, so the value is 0.
    EXPECT_EQ(ScaledIntegerToCurrency(7), 0);
    EXPECT_EQ(ScaledIntegerToCurrency(123456786), 123457); // 12.345678, rounded at 4 decimals
    // All digits are kept exactly, also beyond the 15 a float text would keep.
    EXPECT_EQ(ScaledIntegerToCurrency(12345678901234564), 1234567890123456);
    EXPECT_THROW(ScaledIntegerToCurrency(INT64_MAX - 7), EConvertError); // 922337203685477580 whole units
}

TEST(Currency, FloatsConvertOnlyInsideTheRange) {
    int64_t c = 77;
    EXPECT_TRUE(TryFloatToCurrency(12.3456, c));
    EXPECT_EQ(c, 123456);
    // -0.00005 x 10,000 is -0.5, a half that goes away from zero to -1.
    EXPECT_TRUE(TryFloatToCurrency(-0.00005, c));
    EXPECT_EQ(c, -1);
    EXPECT_TRUE(TryFloatToCurrency(1.5, c));
    EXPECT_EQ(c, 15000);
    EXPECT_TRUE(TryFloatToCurrency(-920000000000000.0, c));
    EXPECT_EQ(c, -9200000000000000000);
    // A marker value: a refused conversion must leave the output as it was.
    c = 77;
    for (double bad :
         {std::nan(""), 1e30, -1e30, 922337203685477.6, std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(TryFloatToCurrency(bad, c)) << bad;
        EXPECT_EQ(c, 77);
    }
    EXPECT_DOUBLE_EQ(CurrencyToFloat(-123456), -12.3456);
}

TEST(Currency, DecimalDigits) {
    int64_t c;
    ASSERT_TRUE(TryDecimalDigitsToCurrency("123456", 4, false, c));
    EXPECT_EQ(c, 123456);
    ASSERT_TRUE(TryDecimalDigitsToCurrency("123455", 5, false, c)); // 1.23455
    EXPECT_EQ(c, 12346);
    ASSERT_TRUE(TryDecimalDigitsToCurrency("123455", 5, true, c));
    EXPECT_EQ(c, -12346);
    ASSERT_TRUE(TryDecimalDigitsToCurrency("5", 5, false, c)); // 0.00005
    EXPECT_EQ(c, 1);
    // Scale 6 drops two places but there is one digit, so the first dropped place is an implied 0
    // and the 9 must not round up.
    ASSERT_TRUE(TryDecimalDigitsToCurrency("9", 6, false, c)); // 0.000009
    EXPECT_EQ(c, 0);
    ASSERT_TRUE(TryDecimalDigitsToCurrency("12", -3, false, c)); // 12000
    EXPECT_EQ(c, 120000000);
    // The shift asks for 100,004 appended zeros; a zero value must neither overflow nor loop over
    // them.
    ASSERT_TRUE(TryDecimalDigitsToCurrency("0000", -100000, false, c));
    EXPECT_EQ(c, 0);
    // The magnitude 2^63 fits only when negative, hence the refusal of the same digits as a
    // positive value below.
    ASSERT_TRUE(TryDecimalDigitsToCurrency("9223372036854775808", 4, true, c));
    EXPECT_EQ(c, INT64_MIN);
    EXPECT_FALSE(TryDecimalDigitsToCurrency("9223372036854775808", 4, false, c));
    EXPECT_FALSE(TryDecimalDigitsToCurrency("92233720368547758075", 5, false, c)); // rounds up past the top
    EXPECT_FALSE(TryDecimalDigitsToCurrency("1", -20, false, c));
    EXPECT_FALSE(TryDecimalDigitsToCurrency("1a", 0, false, c));
}

} // namespace
} // namespace velqor
