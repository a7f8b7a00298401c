/*
 * Checks the date arithmetic against known calendar dates, mostly at the edges: year ends, the
 * first and last supported year, dates before day zero, negative spans and very large counts.
 * Tables of cases drive the week and weekday tests, and each failure prints its case.
 */
#include "engine/support/intervals.h"

#include "engine/support/test_conversion.h"

#include <gtest/gtest.h>

namespace velqor {
namespace {

// Builds a date-time from its parts; seconds and milliseconds may be left out.
TDateTime At(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s = 0, int32_t ms = 0) {
    return CombineDateTime(Date(y, mo, d), Time(h, mi, s, ms));
}

TEST(Intervals, IsoWeeksAndDaysOfTheYear) {
    // Covers January days that belong to week 53 of the year before and a December day in week 1
    // of the next. The dates in years 1 and 9999 make the week search ask for a neighbouring year
    // outside the calendar.
    struct Case {
        int32_t y, m, d, week;
    } weeks[] = {{2021, 1, 1, 53},   {2021, 1, 4, 1},  {2024, 12, 31, 1},
                 {2020, 12, 28, 53}, {2021, 1, 3, 53}, {2026, 12, 31, 53},
                 {2027, 1, 1, 53},   {1, 1, 1, 1},     {9999, 12, 31, 52}};
    for (const Case& c : weeks)
        EXPECT_EQ(IsoWeekOfYear(Date(c.y, c.m, c.d)), c.week) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(IsoWeekOfYear(At(2021, 1, 4, 23, 59)), 1); // the time of day does not count

    EXPECT_EQ(IsoWeekOneStart(2021), Date(2021, 1, 4));
    // Week 1 can start in the previous calendar year.
    EXPECT_EQ(IsoWeekOneStart(2025), Date(2024, 12, 30));
    EXPECT_EQ(IsoWeekOneStart(2024), Date(2024, 1, 1));

    EXPECT_EQ(DayOfYearOf(Date(2024, 12, 31)), 366);
    EXPECT_EQ(DayOfYearOf(Date(2023, 12, 31)), 365);
    EXPECT_EQ(DayOfYearOf(At(2024, 1, 1, 12, 0)), 1);
    // 1800 is not a leap year, so 31 + 28 + 1 gives 60.
    EXPECT_EQ(DayOfYearOf(Date(1800, 3, 1)), 60); // before day zero

    EXPECT_EQ(IsoDayOfWeek(Date(2024, 6, 2)), 7); // Sunday
    EXPECT_EQ(IsoDayOfWeek(Date(2024, 6, 3)), 1); // Monday
}

TEST(Intervals, OrdinalWeekdayOfMonth) {
    struct Case {
        int32_t selector, weekday, day;
        bool expected;
    } cases[] = {
        {32, 2, 3, true},                                          // first Monday of June 2024
        {32, 2, 10, false}, {33, 2, 10, true},  {36, 2, 24, true}, // last Monday
        {35, 2, 24, true},                                         // fourth Monday
        {33, 2, 24, false}, {36, 2, 17, false}, {34, 1, 16, true}, // third Sunday
        {32, 3, 3, false},                                         // 3 June is no Tuesday
        {31, 2, 3, false},                                         // unknown selector
        {37, 2, 24, false}, {32, 0, 3, false},                     // weekday out of range
        {32, 8, 3, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsOrdinalWeekdayOfMonth(c.selector, c.weekday, Date(2024, 6, c.day)), c.expected)
            << c.selector << " " << c.weekday << " " << c.day;
    // The last Friday of February 2024 (29 days) is the 23rd.
    EXPECT_TRUE(IsOrdinalWeekdayOfMonth(36, 6, Date(2024, 2, 23)));
    // The 29th is the fifth Thursday, which only the selector for the last one can match.
    EXPECT_TRUE(IsOrdinalWeekdayOfMonth(36, 5, Date(2024, 2, 29)));
}

TEST(Intervals, ElapsedUnitsTruncateTowardZero) {
    // 61 seconds apart. Subtracting the minute fields alone would give 2.
    EXPECT_EQ(ElapsedMinutes(At(2024, 5, 1, 10, 2, 0), At(2024, 5, 1, 10, 0, 59)), 1);
    EXPECT_EQ(ElapsedDays(At(2024, 5, 2, 1, 0), At(2024, 5, 1, 23, 0)), 0);
    EXPECT_EQ(ElapsedHours(At(2024, 5, 1, 11, 59), At(2024, 5, 1, 10, 0)), 1);
    // Minus 119 minutes becomes -1 and not -2, the mirror image of the line above.
    EXPECT_EQ(ElapsedHours(At(2024, 5, 1, 10, 0), At(2024, 5, 1, 11, 59)), -1);
    EXPECT_EQ(ElapsedSeconds(At(2024, 5, 1, 10, 0, 1, 999), At(2024, 5, 1, 10, 0, 0, 0)), 1);
    EXPECT_EQ(ElapsedSeconds(At(2024, 5, 2, 0, 0), At(2024, 5, 1, 0, 0)), 86400);
    // One millisecond short of 14 days, so only one week is complete.
    EXPECT_EQ(ElapsedWeeks(At(2024, 5, 15, 0, 0), At(2024, 5, 1, 0, 0, 0, 1)), 1);
    EXPECT_EQ(ElapsedWeeks(At(2024, 5, 15, 0, 0), At(2024, 5, 1, 0, 0)), 2);
    // Across day zero, and over spans far beyond 24,855 days.
    EXPECT_EQ(ElapsedDays(Date(1900, 1, 1), Date(1899, 12, 29)), 3);
    // The result is about 315 billion seconds, far beyond 32 bits.
    EXPECT_EQ(ElapsedSeconds(Date(9999, 12, 31), Date(1, 1, 1)), int64_t{3652058} * 86400);
}

TEST(Intervals, MillisecondSplit) {
    // One of each unit: 90061001 is 86400000 + 3600000 + 60000 + 1000 + 1, on top of one year of
    // 365 days.
    const int64_t m = 31536000000LL + 90061001;
    EXPECT_EQ(MSecsYears(m), 1);
    EXPECT_EQ(MSecsDays(m), 1);
    EXPECT_EQ(MSecsHours(m), 1);
    EXPECT_EQ(MSecsMinutes(m), 1);
    EXPECT_EQ(MSecsSeconds(m), 1);
    EXPECT_EQ(MSecsMSecs(m), 1);

    // A negative count keeps its sign in the parts that are not zero: -1500 ms is -1 s and -500
    // ms.
    EXPECT_EQ(MSecsYears(-1500), 0);
    EXPECT_EQ(MSecsDays(-1500), 0);
    EXPECT_EQ(MSecsHours(-1500), 0);
    EXPECT_EQ(MSecsMinutes(-1500), 0);
    EXPECT_EQ(MSecsSeconds(-1500), -1);
    EXPECT_EQ(MSecsMSecs(-1500), -500);

    // Even the largest count yields a number of years that fits the int32 result.
    EXPECT_EQ(MSecsYears(INT64_MAX), 292471208);
    EXPECT_EQ(MSecsDays(86400000LL * 364 + 5), 364);
}

} // namespace
} // namespace velqor
