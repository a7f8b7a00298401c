/*
 * Runs number, currency and date-time patterns through the three formatting functions and compares
 * the exact text. Nearly all calls pass Brazilian settings explicitly (decimal comma, thousands
 * dot), so their results do not hang on the process's settings. One test installs those settings
 * for its scope instead, to cover the default argument.
 */
#include "platform/data/display_format.h"

#include "engine/support/database_error.h"
#include "engine/support/test_format_settings.h"

#include <gtest/gtest.h>

namespace velqor {
namespace {

struct NumberCase {
    const char* format;
    double value;
    const char* expected;
};

// Each row is a pattern, a value and its text. Rounding comes before the choice of sign and
// section: -0.004 with two decimals becomes 0,00 without a minus, and 0.001 in "0.00;;zero" takes
// the zero section.
TEST(DisplayFormat, NumberPatternsWithTheProgramsSeparators) {
    const TFormatSettings settings = BrazilianSettings();
    const NumberCase cases[] = {
        {"###,##0.00", 1234.5, "1.234,50"},
        {"###,##0.00", 0, "0,00"},
        {"###,##0.00", -1234.5, "-1.234,50"},
        {"###,##0.00", 1234567.891, "1.234.567,89"},
        {"###,##0.00", 2.675, "2,68"},
        {"###,##0.00", -0.004, "0,00"},
        {"###,##0.00", 999.995, "1.000,00"},
        {"###,##0.00", 1.005, "1,01"},
        {"###,##0.00", 0.35 * 0.7, "0,25"},
        {"###,##0.00", 0.1 + 0.2, "0,30"},
        {"0.00", 123456789012345678.0, "123456789012346000,00"},
        {"0.###", 2.5, "2,5"},
        {"0.###", 2, "2"},
        {"0.###", 0.0004, "0"},
        {"0.###", 1.23456, "1,235"},
        {"###,###,##0.", 1500, "1.500"},
        {"###,###,##0.", 1499.5, "1.500"},
        {"###,###", 0, ""},
        {"###,###", 123456789, "123.456.789"},
        {"###,###,##0.###", 12.3, "12,3"},
        {"0", 0.4, "0"},
        {"0", 0.5, "1"},
        {"0", -0.5, "-1"},
        {"000", 7, "007"},
        {"#", 12345, "12345"},
        {".00", 12.5, "12,50"},
        {"R$ #,##0.00", 1000, "R$ 1.000,00"},
        {"0.00\" km\"", 3.5, "3,50 km"},
        {"'#'0", 5, "#5"},
        {"0.00;(0.00)", -3, "(3,00)"},
        {"0.00;(0.00)", 3, "3,00"},
        {"0.00;;zero", 0, "zero"},
        {"0.00;;zero", 0.001, "zero"},
        {"0.00;;zero", -2, "-2,00"},
        {"0.0;\"neg\";\"nada\"", -1, "neg"},
        {"0.00", 1e20, "100000000000000000000,00"},
        {"", 2.5, "2,5"},
    };
    for (const NumberCase& c : cases)
        EXPECT_EQ(FormatFloat(c.format, c.value, settings), c.expected) << c.format << " of " << c.value;
}

TEST(DisplayFormat, ReadsTheProcessSettingsByDefault) {
    ScopedFormatSettings scope(BrazilianSettings());
    EXPECT_EQ(FormatFloat("###,##0.00", 1234.5), "1.234,50");
    // Default-constructed settings give a decimal point and a thousands comma, and an explicit
    // argument wins over the installed ones.
    TFormatSettings dots;
    EXPECT_EQ(FormatFloat("###,##0.00", 1234.5, dots), "1,234.50");
}

TEST(DisplayFormat, CurrencyIsFormattedExactly) {
    const TFormatSettings settings = BrazilianSettings();
    EXPECT_EQ(FormatCurr("###,##0.00", 12345000, settings), "1.234,50");
    // -50 ten-thousandths is -0.005, a half that rounds away from zero to -0,01; -49 falls short
    // of the half and loses its sign.
    EXPECT_EQ(FormatCurr("###,##0.00", -50, settings), "-0,01");
    EXPECT_EQ(FormatCurr("###,##0.00", -49, settings), "0,00");
    EXPECT_EQ(FormatCurr("#,##0.0000", INT64_MAX, settings), "922.337.203.685.477,5807");
    // The lowest int64 has no positive counterpart, so this value catches a formatter that simply
    // negates it.
    EXPECT_EQ(FormatCurr("#,##0.0000", INT64_MIN, settings), "-922.337.203.685.477,5808");
    EXPECT_EQ(FormatCurr("", 25000, settings), "2,5");
}

TEST(DisplayFormat, DatePatterns) {
    const TFormatSettings settings = BrazilianSettings();
    TDateTime day, time;
    ASSERT_TRUE(TryEncodeDate(2023, 1, 25, day));
    ASSERT_TRUE(TryEncodeTime(14, 5, 9, 0, time));
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy", day, settings), "25/01/2023");
    EXPECT_EQ(FormatDateTime("d/m/yy", day, settings), "25/1/23");
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", day + time, settings), "25/01/2023 14:05");
    // After an hour letter mm means minutes, hence 05 here and not a month.
    EXPECT_EQ(FormatDateTime("hh:mm:ss", time, settings), "14:05:09");
    EXPECT_EQ(FormatDateTime("", day, settings), "25/01/2023");
    TFormatSettings withTime = settings;
    withTime.LongTimeFormat = "hh:nn:ss";
    EXPECT_EQ(FormatDateTime("", day + time, withTime), "25/01/2023 14:05:09");
    // A billion days lies far beyond the calendar.
    EXPECT_THROW(FormatDateTime("dd/mm/yyyy", 1e9, settings), EDatabaseError);
}

} // namespace
} // namespace velqor
