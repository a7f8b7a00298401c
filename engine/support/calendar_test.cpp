/*
 * Tests the calendar conversions against fixed dates, over each day of the supported range, and at
 * the edges where values must be refused. Day numbers come first, because the later date-time and
 * timestamp cases depend on them. The cases cluster around 1899-12-30, where the sign of a
 * date-time changes, and around the first and last days, where rounding could leave the range.
 */
#include "engine/support/calendar.h"

#include "engine/support/convert_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velqor {
namespace {

TEST(Calendar, DayNumbersAtKnownDates) {
    // The table covers both ends of the range, day zero and its successor, the Unix epoch and a
    // leap day in a century year.
    struct Case {
        int32_t y, m, d, day;
    } cases[] = {{1, 1, 1, 1},         {1899, 12, 30, 693594}, {1899, 12, 31, 693595},
                 {1970, 1, 1, 719163}, {2000, 2, 29, 730179},  {9999, 12, 31, 3652059}};
    for (const Case& c : cases) {
        int32_t day = 0;
        ASSERT_TRUE(TryEncodeDayNumber(c.y, c.m, c.d, day));
        EXPECT_EQ(day, c.day) << c.y << "-" << c.m << "-" << c.d;
        int32_t y, m, d;
        DecodeDayNumber(c.day, y, m, d);
        // Packing the date into one number, such as 20000229, compares three fields at once and
        // prints readably on failure.
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    }
}

TEST(Calendar, EveryDayOfTheCalendarDecodesAndEncodesBack) {
    // Day 0 of January makes 0001-01-01 the only date accepted as the first successor.
    int32_t prevY = 1, prevM = 1, prevD = 0;
    for (int32_t day = 1; day <= MaxDayNumber; ++day) {
        int32_t y, m, d, back;
        DecodeDayNumber(day, y, m, d);
        // Consecutive days: the next day of the month, or the 1st of the next month.
        const bool next =
            (y == prevY && m == prevM && d == prevD + 1) ||
            (d == 1 && ((y == prevY && m == prevM + 1) || (y == prevY + 1 && m == 1 && prevM == 12)));
        // Stops at the first bad day, where an EXPECT could report millions of failures.
        ASSERT_TRUE(next) << day;
        ASSERT_TRUE(TryEncodeDayNumber(y, m, d, back));
        ASSERT_EQ(back, day);
        prevY = y, prevM = m, prevD = d;
    }
    // The successor test doesn't ask whether the previous day was the last of its month. A month
    // cut short would show up here, because the walk would then end on a different date.
    EXPECT_EQ(prevY * 10000 + prevM * 100 + prevD, 99991231);
}

TEST(Calendar, InvalidDatesAndTimesAreRefused) {
    TDateTime v;
    EXPECT_FALSE(TryEncodeDate(2023, 2, 29, v));
    EXPECT_TRUE(TryEncodeDate(2024, 2, 29, v));
    // 1900 is divisible by 100 but not by 400, so it has no leap day; 2000 has one.
    EXPECT_FALSE(TryEncodeDate(1900, 2, 29, v));
    EXPECT_TRUE(TryEncodeDate(2000, 2, 29, v));
    // The years just outside 1 .. 9999.
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
    EXPECT_FALSE(TryEncodeDate(10000, 1, 1, v));
    EXPECT_FALSE(TryEncodeDate(2024, 13, 1, v));
    EXPECT_FALSE(TryEncodeDate(2024, 4, 31, v));
    EXPECT_FALSE(TryEncodeDate(2024, 1, 0, v));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
    EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, v));
    // Second 60 is refused here; Now lowers a leap second to 59 before it encodes the time.
    EXPECT_FALSE(TryEncodeTime(0, 0, 60, 0, v));
    EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, v));
    EXPECT_FALSE(TryEncodeTime(-1, 0, 0, 0, v));
    EXPECT_TRUE(TryEncodeTime(23, 59, 59, 999, v));
}

TEST(Calendar, DateTimeAndTimeStampAgreeOnBothSidesOfDayZero) {
    struct Case {
        TDateTime value;
        int32_t date, time;
    } cases[] = {
        {0.0, 693594, 0},
        {0.5, 693594, 43200000},
        {-0.5, 693594, 43200000},       // 1899-12-30 12:00: the fraction counts forward
        {-1.25, 693593, 21600000},      // 1899-12-29 06:00
        {45293.4375, 738887, 37800000}, // 2024-01-02 10:30
        {-693593.0, 1, 0},              // 0001-01-01
    };
    for (const Case& c : cases) {
        // Each value is split and then joined again, so both directions of the sign rule are
        // tested.
        const TTimeStamp s = DateTimeToTimeStamp(c.value);
        EXPECT_EQ(s.Date, c.date) << c.value;
        EXPECT_EQ(s.Time, c.time) << c.value;
        // -0.5 and 0.5 are the same moment; it comes back as 0.5.
        EXPECT_DOUBLE_EQ(TimeStampToDateTime(s), c.value == -0.5 ? 0.5 : c.value);
    }
    // A date before day zero combined with a time moves away from zero.
    TDateTime date, time;
    // 1800-01-01 is -36522, and with 18:00 it must become -36522.75. Plain addition would give
    // -36521.25, which reads as 06:00 on the next day.
    ASSERT_TRUE(TryEncodeDate(1800, 1, 1, date));
    ASSERT_TRUE(TryEncodeTime(18, 0, 0, 0, time));
    const TTimeStamp s = DateTimeToTimeStamp(CombineDateTime(date, time));
    int32_t y, m, d;
    DecodeDayNumber(s.Date, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 18000101);
    EXPECT_EQ(s.Time, 18 * 3600000);
}

TEST(Calendar, NaNAndOutOfRangeDateTimesAreRefusedNotConverted) {
    TTimeStamp s;
    // The last two values are the nearest whole days outside the range: 2958466 follows
    // 9999-12-31, and -693594 would be day number 0.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(), 1e300, -1e300, 2958466.0, -693594.0}) {
        EXPECT_FALSE(TryDateTimeToTimeStamp(bad, s)) << bad;
        EXPECT_THROW(DateTimeToTimeStamp(bad), EConvertError);
    }
    // The bound is exclusive at the next midnight, so a time late on the last day is still
    // accepted.
    EXPECT_TRUE(TryDateTimeToTimeStamp(2958465.9999, s));
    EXPECT_EQ(s.Date, MaxDayNumber);
    TDateTime v;
    // Day 0 lies one before the first day, and MSecsPerDay one past the last millisecond of a day.
    EXPECT_FALSE(TryTimeStampToDateTime(TTimeStamp{0, 0}, v));
    EXPECT_FALSE(TryTimeStampToDateTime(TTimeStamp{1, MSecsPerDay}, v));
}

TEST(Calendar, NativeTimeStampMilliseconds) {
    TTimeStamp s;
    // 693594 days times 86400000 ms.
    EXPECT_EQ(TimeStampToMSecs(TTimeStamp{DateDelta, 0}), 59926521600000.0);
    // The fraction is rounded away, so 1234.4 must come back as 1234.
    ASSERT_TRUE(TryMSecsToTimeStamp(59926521600000.0 + 1234.4, s));
    EXPECT_EQ(s.Date, DateDelta);
    EXPECT_EQ(s.Time, 1234);
    // The last millisecond of the last day is still valid; the final value in the list below is
    // one millisecond later.
    ASSERT_TRUE(TryMSecsToTimeStamp(86400000.0 * MaxDayNumber + MSecsPerDay - 1, s));
    EXPECT_EQ(s.Date, MaxDayNumber);
    // 0.0 is refused because day numbers start at 1, which puts the earliest valid value at
    // 86400000.
    for (double bad : {std::nan(""), 0.0, -5.0, 1e300, 86400000.0 * (MaxDayNumber + 1)})
        EXPECT_FALSE(TryMSecsToTimeStamp(bad, s)) << bad;
}

TEST(Calendar, DayOfWeekAndClock) {
    TDateTime d;
    ASSERT_TRUE(TryEncodeDate(2024, 6, 2, d)); // a Sunday
    EXPECT_EQ(DayOfWeek(d), 1);
    EXPECT_EQ(DayOfWeek(d + 1), 2);
    // Saturday at 18:00: the time of day must not move the weekday.
    EXPECT_EQ(DayOfWeek(d + 6.75), 7);
    EXPECT_EQ(DayNumberOfWeek(1), 2); // 0001-01-01 was a Monday

    const TDateTime now = Now();
    EXPECT_GT(now, 45000.0); // after 2023
    EXPECT_EQ(Today(), std::floor(now));
    EXPECT_GE(CurrentYear(), 2024);
}

TEST(Calendar, TwoDigitYearWindow) {
    // Window 50 in 2026: two-digit years fall in 1976 .. 2075.
    EXPECT_EQ(ExpandTwoDigitYear(75, 2026, 50), 2075);
    // 1976 is the first year of the window, so this and the case above pin both of its ends.
    EXPECT_EQ(ExpandTwoDigitYear(76, 2026, 50), 1976);
    EXPECT_EQ(ExpandTwoDigitYear(0, 2026, 50), 2000);
    EXPECT_EQ(ExpandTwoDigitYear(99, 2026, 50), 1999);
    // Window 0: the current century.
    EXPECT_EQ(ExpandTwoDigitYear(99, 2026, 0), 2099);
    // 2005 lies before 2026 and must still not move to the next century.
    EXPECT_EQ(ExpandTwoDigitYear(5, 2026, 0), 2005);
}

} // namespace
} // namespace velqor
