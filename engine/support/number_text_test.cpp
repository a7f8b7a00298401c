/*
 * Checks number texts in both directions, mostly with tables that pair an input with its expected
 * result. The tables put accepted edge values next to refused near misses, so a parser that
 * becomes more lenient fails as surely as one that becomes stricter. Round trips then tie the
 * writers to the readers, for floats with pseudo-random values and for currencies with the ends of
 * the range. Most cases pass the separator explicitly; only the FloatToText test depends on the
 * process settings.
 */
#include "engine/support/number_text.h"

#include "engine/support/convert_error.h"
#include "engine/support/test_format_settings.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>

namespace velqor {
namespace {

// Each text runs through both widths, so 2147483648 must fail as 32 bits and still succeed as 64.
// The 0 in rows that fail both ways is a filler and is not compared.
TEST(NumberText, Integers) {
    struct Case {
        const char* text;
        bool ok32, ok64;
        int64_t value;
    } cases[] = {
        {"0", true, true, 0},
        {"-0", true, true, 0},
        {"+42", true, true, 42},
        {"-2147483648", true, true, -2147483648LL},
        {"2147483647", true, true, 2147483647},
        {"2147483648", false, true, 2147483648LL},
        {"0002147483647", true, true, 2147483647},
        {"9223372036854775807", false, true, INT64_MAX},
        {"-9223372036854775808", false, true, INT64_MIN},
        {"9223372036854775808", false, false, 0},
        {"", false, false, 0},
        {"-", false, false, 0},
        {"+-1", false, false, 0},
        {" 5", false, false, 0},
        {"5 ", false, false, 0},
        {"1.0", false, false, 0},
        {"12E", false, false, 0},
        {"1e3", false, false, 0},
        {"0x10", false, false, 0},
        {"1,000", false, false, 0},
    };
    for (const Case& c : cases) {
        int32_t n32 = 0;
        int64_t n64 = 0;
        EXPECT_EQ(TryTextToInt(c.text, n32), c.ok32) << c.text;
        EXPECT_EQ(TryTextToInt64(c.text, n64), c.ok64) << c.text;
        // The value is compared only after an expected success, since a failed parse yields no
        // number.
        if (c.ok32) {
            EXPECT_EQ(n32, c.value) << c.text;
        }
        if (c.ok64) {
            EXPECT_EQ(n64, c.value) << c.text;
        }
    }
    EXPECT_EQ(TextToInt("-17"), -17);
    try {
        TextToInt("12a");
        // Reached only if TextToInt returns instead of throwing.
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
    }
    EXPECT_THROW(TextToInt64("9223372036854775808"), EConvertError);
    // The minimum is written as a subtraction because 2147483648 alone does not fit a 32-bit int.
    EXPECT_EQ(IntToText(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(Int64ToText(INT64_MIN), "-9223372036854775808");
}

// Underflow and overflow are treated differently: "1e-400" succeeds as zero while "1e400" fails.
// "0.000e999" succeeds despite its large exponent because its mantissa is zero, and "infinity"
// fails because only the short form INF is known.
TEST(NumberText, FloatsAreReadWholeWithTheGivenSeparator) {
    struct Case {
        const char* text;
        char sep;
        bool ok;
        double value;
    } cases[] = {
        {"1.5", '.', true, 1.5},       {"-1.5", '.', true, -1.5},   {"+1.5", '.', true, 1.5},
        {".5", '.', true, 0.5},        {"5.", '.', true, 5},        {"1e3", '.', true, 1000},
        {"1.5E-3", '.', true, 0.0015}, {"2E+2", '.', true, 200},    {"1,5", ',', true, 1.5},
        {"1e-400", '.', true, 0.0},    {"0.000e999", '.', true, 0}, {"12E", '.', false, 0},
        {"1.2.3", '.', false, 0},      {"1,5", '.', false, 0},      {"1.5", ',', false, 0},
        {"", '.', false, 0},           {".", '.', false, 0},        {"-", '.', false, 0},
        {"e5", '.', false, 0},         {" 1", '.', false, 0},       {"1 ", '.', false, 0},
        {"1e400", '.', false, 0},      {"-1e400", '.', false, 0},   {"0x1p3", '.', false, 0},
        {"infinity", '.', false, 0},   {"1,000.5", '.', false, 0},  {"1.5e", '.', false, 0},
    };
    for (const Case& c : cases) {
        double x = -99;
        EXPECT_EQ(TryTextToFloat(c.text, c.sep, x), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(x, c.value) << c.text;
        }
    }
    double x;
    ASSERT_TRUE(TryTextToFloat("nan", '.', x));
    EXPECT_TRUE(std::isnan(x));
    ASSERT_TRUE(TryTextToFloat("-INF", '.', x));
    EXPECT_EQ(x, -std::numeric_limits<double>::infinity());
    ASSERT_TRUE(TryTextToFloat("-1e-400", '.', x));
    // Negative zero equals zero, so the sign bit has to be tested separately.
    EXPECT_TRUE(x == 0 && std::signbit(x));
}

// The rows sit on both sides of each change of layout: 0.0001 is fixed and 0.00001 is not, and
// 123456789012345 has the full 15 integer digits while 1e15 has 16.
TEST(NumberText, GeneralFloatText) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {1.5, "1.5"},
        {-1.5, "-1.5"},
        {100, "100"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.3"}, // 15 significant digits
        {1.0 / 3, "0.333333333333333"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {1.5e-7, "1.5E-7"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1234567890123456.0, "1.23456789012346E15"},
        {-2.5e100, "-2.5E100"},
        {9.999999999999999e14, "1E15"}, // rounds up into exponent form
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToGeneralText(c.value, '.'), c.text) << c.text;
    EXPECT_EQ(FloatToGeneralText(-1.25e-9, ','), "-1,25E-9");
    EXPECT_EQ(FloatToGeneralText(1234.5, ','), "1234,5");
}

// A decimal of up to 15 significant digits survives the trip through a double, so the text must
// hold the same digits and read back to the identical value. Comparison is therefore exact, with
// no tolerance.
TEST(NumberText, FloatTextRoundTripsForValuesOf15Digits) {
    // The fixed seed repeats the same sequence of engine output, so a failure can be reproduced.
    std::mt19937_64 rng(5);
    std::uniform_int_distribution<int64_t> mantissa(-999999999999999LL, 999999999999999LL);
    // The exponents reach far enough both ways to exercise the fixed and the scientific layouts,
    // yet stay well inside the range of a double.
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 5000; ++i) {
        // A value of at most 15 significant digits reads back exactly.
        const std::string digits = std::to_string(mantissa(rng)) + "e" + std::to_string(exponent(rng));
        double x;
        // The reference value comes directly from from_chars, so it does not depend on the reader
        // under test.
        std::from_chars(digits.data(), digits.data() + digits.size(), x);
        for (char sep : {'.', ','}) {
            double back;
            const std::string text = FloatToGeneralText(x, sep);
            ASSERT_TRUE(TryTextToFloat(text, sep, back)) << text;
            ASSERT_EQ(back, x) << text;
        }
    }
}

// The first expectation needs a point as the process separator when the test starts; the second
// shows that the setting is looked up at the time of the call.
TEST(NumberText, FloatToTextUsesTheProcessSeparator) {
    EXPECT_EQ(FloatToText(2.5), "2.5");
    ScopedFormatSettings brazil(BrazilianSettings());
    EXPECT_EQ(FloatToText(2.5), "2,5");
}

// Values are in ten-thousandths, so 12.3456 is 123456. "922337203685477.58075" is refused because
// rounding its fifth decimal up gives .5808, one step past the maximum. With the same huge
// exponent, a mantissa of 1 is out of range but a mantissa of 0 is still zero.
TEST(NumberText, CurrencyTextIsExact) {
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"12.3456", true, 123456},
        {"-12.3456", true, -123456},
        {"12.34565", true, 123457}, // fifth decimal rounds half away from zero
        {"-12.34565", true, -123457},
        {"12.34564999", true, 123456},
        {"922337203685477.5807", true, INT64_MAX},
        {"-922337203685477.5808", true, INT64_MIN},
        {"922337203685477.5808", false, 0},
        {"922337203685477.58075", false, 0},
        {"1E3", true, 10000000},
        {"1.5e-2", true, 150},
        {"0.1", true, 1000},
        {"12E", false, 0},
        {"1.2.3", false, 0},
        {"1,5", false, 0},
        {"", false, 0},
        {"NAN", false, 0},
        {"1e99999999", false, 0},
        {"0e99999999", true, 0},
    };
    for (const Case& c : cases) {
        int64_t v = 0;
        EXPECT_EQ(TryTextToCurrency(c.text, '.', v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    int64_t v;
    ASSERT_TRUE(TryTextToCurrency("1,5", ',', v));
    EXPECT_EQ(v, 15000);

    EXPECT_EQ(CurrencyToGeneralText(123456, '.'), "12.3456");
    EXPECT_EQ(CurrencyToGeneralText(123000, '.'), "12.3");
    // The value -5 needs three zeros restored after the separator, and its sign must survive an
    // integer part of zero.
    EXPECT_EQ(CurrencyToGeneralText(-5, ','), "-0,0005");
    EXPECT_EQ(CurrencyToGeneralText(0, '.'), "0");
    EXPECT_EQ(CurrencyToGeneralText(INT64_MIN, '.'), "-922337203685477.5808");
    // INT64_MIN matters most here: its magnitude is one more than INT64_MAX, so both directions
    // must handle the sign without negating it as a signed number.
    for (int64_t c : {INT64_MIN, INT64_MAX, int64_t{0}, int64_t{-1}, int64_t{10000}, int64_t{123456789}}) {
        ASSERT_TRUE(TryTextToCurrency(CurrencyToGeneralText(c, '.'), '.', v));
        EXPECT_EQ(v, c);
    }
}

} // namespace
} // namespace velqor
