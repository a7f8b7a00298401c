/*
 * Checks the parsing of dates, times and date-times typed in a local format. The first two tests
 * are tables that pair a text with the settings it is read under, whether it must parse, and the
 * parts from which the expected value is rebuilt with Date or Time. Rows that must fail check only
 * the returned flag, so they say nothing about what is left in the output.
 */
#include "engine/support/local_date_parse.h"

#include "engine/support/test_conversion.h"
#include "engine/support/test_format_settings.h"

#include <gtest/gtest.h>

namespace velqor {
namespace {

TEST(LocalDateParse, DatesFollowTheSettingsOrderAndSeparator) {
    const TFormatSettings us; // M/d/yyyy
    const TFormatSettings br = BrazilianSettings();
    TFormatSettings iso;
    iso.ShortDateFormat = "yyyy-MM-dd";
    iso.DateSeparator = '-';
    struct Case {
        const TFormatSettings* settings;
        const char* text;
        bool ok;
        int32_t y, m, d;
    } cases[] = {
        {&us, "3/5/2024", true, 2024, 3, 5},
        {&br, "3/5/2024", true, 2024, 5, 3},
        {&iso, "2024-5-3", true, 2024, 5, 3},
        {&br, " 03 / 05 / 2024 ", true, 2024, 5, 3},
        {&br, "31/12/1999/", true, 1999, 12, 31},
        {&br, "31/02/2024", false, 0, 0, 0},
        {&br, "31-12-1999", false, 0, 0, 0},
        {&br, "31/12/1999 x", false, 0, 0, 0},
        {&br, "31/12", true, CurrentYear(), 12, 31},
        {&iso, "12-31", true, CurrentYear(), 12, 31},
        {&br, "", false, 0, 0, 0},
        {&br, "1234567890/1/2024", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Reset for every row, so that a value left by an earlier row cannot pass for this one's
        // result.
        TDateTime v = -1;
        EXPECT_EQ(TryLocalTextToDate(c.text, v, *c.settings), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, Date(c.y, c.m, c.d)) << c.text;
        }
    }
    TDateTime v;
    // The number of digits decides, not the value: 75 goes through the two-digit year window,
    // while 0075 is the year 75 itself. The first expectation is computed because it depends on
    // the current year.
    ASSERT_TRUE(TryLocalTextToDate("1/2/75", v, br));
    EXPECT_EQ(v, Date(ExpandTwoDigitYear(75, CurrentYear(), br.TwoDigitYearCenturyWindow), 2, 1));
    ASSERT_TRUE(TryLocalTextToDate("1/2/0075", v, br));
    EXPECT_EQ(v, Date(75, 2, 1));
    // Without settings the process's are used.
    ScopedFormatSettings scope(br);
    ASSERT_TRUE(TryLocalTextToDate("3/5/2024", v));
    EXPECT_EQ(v, Date(2024, 5, 3));
}

TEST(LocalDateParse, Times) {
    const TFormatSettings us;
    const TFormatSettings br = BrazilianSettings();
    struct Case {
        const TFormatSettings* settings;
        const char* text;
        bool ok;
        // The digits after the decimal separator count milliseconds and are not a fraction: 30.5
        // means 30 s and 5 ms. With a marker, 12 AM becomes hour 0 and 1 PM hour 13, while 0 AM
        // and 13 PM are refused.
        int32_t h, m, s, ms;
    } cases[] = {
        {&us, "10:20", true, 10, 20, 0, 0},
        {&us, "10:20:30.5", true, 10, 20, 30, 5},
        {&br, "10:20:30,5", true, 10, 20, 30, 5},
        {&us, "1:05 PM", true, 13, 5, 0, 0},
        {&us, "12:05 am", true, 0, 5, 0, 0},
        {&us, "PM 3:00", true, 15, 0, 0, 0},
        {&us, "7", true, 7, 0, 0, 0},
        {&us, "13:00 PM", false, 0, 0, 0, 0},
        {&us, "0:30 AM", false, 0, 0, 0, 0},
        {&us, "24:00", false, 0, 0, 0, 0},
        {&us, "10:20 x", false, 0, 0, 0, 0},
        {&us, "10:", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TDateTime v = -1;
        EXPECT_EQ(TryLocalTextToTime(c.text, v, *c.settings), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, Time(c.h, c.m, c.s, c.ms)) << c.text;
        }
    }
    TFormatSettings pt = br;
    pt.TimeAMString = "da manha";
    TDateTime v;
    ASSERT_TRUE(TryLocalTextToTime("9:00 DA MANHA", v, pt)); // the settings' marker in any letter case
    EXPECT_EQ(v, Time(9, 0));
}

TEST(LocalDateParse, DateTimes) {
    const TFormatSettings br = BrazilianSettings();
    TDateTime v;
    ASSERT_TRUE(TryLocalTextToDateTime("01/05/2024 22:30", v, br));
    EXPECT_EQ(v, CombineDateTime(Date(2024, 5, 1), Time(22, 30)));
    ASSERT_TRUE(TryLocalTextToDateTime("01/05/2024", v, br));
    EXPECT_EQ(v, Date(2024, 5, 1));
    ASSERT_TRUE(TryLocalTextToDateTime("22:30", v, br));
    EXPECT_EQ(v, Time(22, 30));
    ASSERT_TRUE(TryLocalTextToDateTime("01/01/1800 18:00", v, br));
    // Day and time are checked apart for this early date: 18:00 must come back as 64,800,000 ms,
    // and the day must be that of the bare date, so the time may not shift it.
    EXPECT_EQ(DateTimeToTimeStamp(v).Time, 18 * 3600000);
    EXPECT_EQ(DateTimeToTimeStamp(v).Date, DateTimeToTimeStamp(Date(1800, 1, 1)).Date);
    EXPECT_FALSE(TryLocalTextToDateTime("01/05/2024 25:00", v, br));
    EXPECT_FALSE(TryLocalTextToDateTime("01/05/2024 10:00 junk", v, br));
}

} // namespace
} // namespace velqor
