/*
 * Computes with dates as whole numbers: each date-time is split into a day number and milliseconds
 * of the day, so no result depends on floating-point rounding. The elapsed functions divide one
 * shared millisecond difference by their unit. The ISO week functions count days from the Monday
 * that starts week 1, and the MSecs functions peel units off a plain count by remainders.
 */
#include "engine/support/intervals.h"

namespace velqor {

namespace {

// Milliseconds from Earlier to Later.
int64_t ElapsedMSecs(TDateTime Later, TDateTime Earlier) {
    const TTimeStamp l = DateTimeToTimeStamp(Later);
    const TTimeStamp e = DateTimeToTimeStamp(Earlier);
    // Widened before subtracting, as the product over a long span does not fit 32 bits. The time
    // part may be negative: from 23:00 to 01:00 the next day is 86400000 - 79200000 = 7200000 ms,
    // two hours.
    return (static_cast<int64_t>(l.Date) - e.Date) * MSecsPerDay + (static_cast<int64_t>(l.Time) - e.Time);
}

int32_t DayNumberOf(TDateTime Date) {
    return DateTimeToTimeStamp(Date).Date;
}

int32_t IsoWeekOneStartDay(int32_t Year) {
    int32_t jan1;
    if (!TryEncodeDayNumber(Year, 1, 1, jan1)) {
        // Years 0 and 10000 are needed only as neighbours of the calendar's
        // ends; extend it by the 365 or 366 days of the missing year.
        int32_t other;
        if (Year < MinYear) {
            TryEncodeDayNumber(MinYear, 1, 1, other);
            jan1 = other - 366; // year 0 is a leap year in the proleptic calendar
        } else {
            TryEncodeDayNumber(MaxYear, 12, 31, other);
            jan1 = other + 1;
        }
    }
    // Platform weekday 2 is Monday; the first Monday on or after 1 January.
    const int32_t weekday = (jan1 % 7 + 7) % 7 + 1;
    const int32_t monday = jan1 + (9 - weekday) % 7;
    // Week 1 is the week that holds 4 January. In 2021 the first Monday is 4 January, 3 days on,
    // and starts it; in 2025 it is 6 January, 5 days on, so week 1 starts on 30 December 2024.
    return monday - jan1 <= 3 ? monday : monday - 7;
}

constexpr int64_t kMSecsPerYear = 31536000000LL;
constexpr int64_t kMSecsPerHour = 3600000;
constexpr int64_t kMSecsPerMinute = 60000;

} // namespace

int64_t ElapsedSeconds(TDateTime Later, TDateTime Earlier) {
    return ElapsedMSecs(Later, Earlier) / 1000;
}
int64_t ElapsedMinutes(TDateTime Later, TDateTime Earlier) {
    return ElapsedMSecs(Later, Earlier) / kMSecsPerMinute;
}
int64_t ElapsedHours(TDateTime Later, TDateTime Earlier) {
    return ElapsedMSecs(Later, Earlier) / kMSecsPerHour;
}
int64_t ElapsedDays(TDateTime Later, TDateTime Earlier) {
    return ElapsedMSecs(Later, Earlier) / MSecsPerDay;
}
int64_t ElapsedWeeks(TDateTime Later, TDateTime Earlier) {
    return ElapsedMSecs(Later, Earlier) / (7LL * MSecsPerDay);
}

bool IsOrdinalWeekdayOfMonth(int32_t Selector, int32_t Weekday, TDateTime Date) {
    if (Selector < 32 || Selector > 36 || Weekday < 1 || Weekday > 7) return false;
    const int32_t day = DayNumberOf(Date);
    if (DayNumberOfWeek(day) != Weekday) return false;
    int32_t y, m, d;
    DecodeDayNumber(day, y, m, d);
    // It is the last one when a week later falls outside the month: in June, 24 + 7 = 31 is past
    // 30.
    if (Selector == 36) return d + 7 > DaysInMonth(y, m);
    // The n-th such weekday falls on day 7(n-1)+1 .. 7n of the month.
    return (d - 1) / 7 == Selector - 32;
}

int32_t IsoDayOfWeek(TDateTime Date) {
    const int32_t w = DayOfWeek(Date);
    return w == 1 ? 7 : w - 1;
}

int32_t DayOfYearOf(TDateTime Date) {
    const int32_t day = DayNumberOf(Date);
    int32_t y, m, d, jan1;
    DecodeDayNumber(day, y, m, d);
    TryEncodeDayNumber(y, 1, 1, jan1);
    return day - jan1 + 1;
}

TDateTime IsoWeekOneStart(int32_t Year) {
    return static_cast<double>(IsoWeekOneStartDay(Year) - DateDelta);
}

int32_t IsoWeekOfYear(TDateTime Date) {
    const int32_t d = DayNumberOf(Date);
    int32_t y, m, dd;
    DecodeDayNumber(d, y, m, dd);
    const int32_t w = IsoWeekOneStartDay(y);
    const int32_t wn = IsoWeekOneStartDay(y + 1);
    int32_t n;
    // The last days of December can belong to week 1 of the next year, and the first days of
    // January to the last week of the year before.
    if (d >= wn)
        n = d - wn + 1;
    else if (d >= w)
        n = d - w + 1;
    else
        n = d - IsoWeekOneStartDay(y - 1) + 1;
    // Rounds up to whole weeks: 1 January 2021 is day 369 counted from 30 December 2019, and 375 /
    // 7 gives week 53.
    return (n + 6) / 7;
}

int32_t MSecsYears(int64_t Count) {
    return static_cast<int32_t>(Count / kMSecsPerYear);
}
int32_t MSecsDays(int64_t Count) {
    return static_cast<int32_t>(Count % kMSecsPerYear / MSecsPerDay);
}
int32_t MSecsHours(int64_t Count) {
    return static_cast<int32_t>(Count % kMSecsPerYear % MSecsPerDay / kMSecsPerHour);
}
int32_t MSecsMinutes(int64_t Count) {
    return static_cast<int32_t>(Count % kMSecsPerYear % MSecsPerDay % kMSecsPerHour / kMSecsPerMinute);
}
int32_t MSecsSeconds(int64_t Count) {
    return static_cast<int32_t>(Count % kMSecsPerYear % MSecsPerDay % kMSecsPerHour % kMSecsPerMinute / 1000);
}
int32_t MSecsMSecs(int64_t Count) {
    // Every larger unit is a multiple of 1000, so one remainder is enough.
    return static_cast<int32_t>(Count % 1000);
}

} // namespace velqor
