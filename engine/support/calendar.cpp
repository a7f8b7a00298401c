/*
 * Converts between calendar dates, day numbers, day-fraction doubles and timestamps. The calendar
 * arithmetic sits in DaysFromCivil and its inverse DecodeDayNumber, which both count years from
 * March. Doubles are rounded to whole milliseconds in TryDateTimeToTimeStamp, and both decoders go
 * through it, so the date and time they report for one value belong together. The Try functions
 * return false before writing any output, and the raising forms wrap them.
 */
#include "engine/support/calendar.h"

#include "engine/support/convert_error.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace velqor {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years start in March here, so a leap day is the last day of its year and shifts no later
    // month.
    y -= m <= 2 ? 1 : 0;
    // Subtracting 399 first makes the division round down for negative years, which keeps yoe in 0
    // .. 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Days before the month, with March as 0: (153 * 1 + 2) / 5 gives 31 for April and (153 * 2 +
    // 2) / 5 gives 61 for May.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years hold 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01.
    return era * 146097 + doe - 719468;
}

// Day number of 1970-01-01 minus one: day numbers count 0001-01-01 as 1.
constexpr int64_t kEpochOffset = 719163;

} // namespace

bool IsLeapYear(int32_t Year) {
    return (Year % 4 == 0) && (Year % 100 != 0 || Year % 400 == 0);
}

int32_t DaysInMonth(int32_t Year, int32_t Month) {
    static const int32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (Year < MinYear || Year > MaxYear || Month < 1 || Month > 12) return 0;
    return Month == 2 && IsLeapYear(Year) ? 29 : days[Month - 1];
}

bool TryEncodeDayNumber(int32_t Year, int32_t Month, int32_t Day, int32_t& DayNumber) {
    // A bad year or month comes back as 0 days, so this one call checks all but the day itself.
    const int32_t last = DaysInMonth(Year, Month);
    if (last == 0 || Day < 1 || Day > last) return false;
    DayNumber = static_cast<int32_t>(DaysFromCivil(Year, Month, Day) + kEpochOffset);
    return true;
}

void DecodeDayNumber(int32_t DayNumber, int32_t& Year, int32_t& Month, int32_t& Day) {
    // Counts from 0000-03-01 instead. Day number 1 becomes 306, which gives yoe 0, doy 306 and mp
    // 10, and so 0001-01-01.
    int64_t z = static_cast<int64_t>(DayNumber) - kEpochOffset + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The corrections take out leap days so that the division by 365 stays within the year. For
    // doe 1460, the 29 February that ends a four-year run, (1460 - 1) / 365 is 3; without the
    // correction it would be 4.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula of DaysFromCivil; mp runs from 0 for March to 11 for February.
    const int64_t mp = (5 * doy + 2) / 153;
    Day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
    Month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the next civil year, so Month must be set before this line.
    Year = static_cast<int32_t>(yoe + era * 400 + (Month <= 2 ? 1 : 0));
}

bool TryEncodeDate(int32_t Year, int32_t Month, int32_t Day, TDateTime& Date) {
    int32_t n;
    if (!TryEncodeDayNumber(Year, Month, Day, n)) return false;
    Date = static_cast<double>(n - DateDelta);
    return true;
}

bool TryEncodeTime(int32_t Hour, int32_t Minute, int32_t Second, int32_t MSec, TDateTime& Time) {
    if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 || MSec < 0 ||
        MSec > 999)
        return false;
    // At most 86399999, which fits an int32_t, so the resulting fraction stays below 1.
    const int32_t ms = ((Hour * 60 + Minute) * 60 + Second) * 1000 + MSec;
    Time = static_cast<double>(ms) / MSecsPerDay;
    return true;
}

bool TryDecodeDate(TDateTime Value, int32_t& Year, int32_t& Month, int32_t& Day) {
    TTimeStamp s;
    // Rounding can carry into the next day: a value less than half a millisecond before midnight
    // decodes as the following date, and TryDecodeTime then reports 00:00 for it.
    if (!TryDateTimeToTimeStamp(Value, s)) return false;
    DecodeDayNumber(s.Date, Year, Month, Day);
    return true;
}

bool TryDecodeTime(TDateTime Value, int32_t& Hour, int32_t& Minute, int32_t& Second, int32_t& MSec) {
    TTimeStamp s;
    if (!TryDateTimeToTimeStamp(Value, s)) return false;
    int32_t t = s.Time;
    MSec = t % 1000;
    t /= 1000;
    Second = t % 60;
    t /= 60;
    Minute = t % 60;
    Hour = t / 60;
    return true;
}

TDateTime CombineDateTime(TDateTime Date, TDateTime Time) {
    // Before 1899-12-30 the day is negative and the time still counts
    // forward, so the time's fraction moves away from zero.
    return Date >= 0 ? Date + Time : Date - Time;
}

bool TryDateTimeToTimeStamp(TDateTime Value, TTimeStamp& Stamp) {
    // The range check also refuses NaN before any conversion to an integer.
    if (!(Value > -static_cast<double>(DateDelta) &&
          Value < static_cast<double>(MaxDayNumber - DateDelta + 1)))
        return false;
    // The range check above keeps the product near 2.6e14 at most, well inside int64_t.
    const int64_t ms = std::llround(Value * MSecsPerDay);
    // Division truncates toward zero, which suits the sign rule: -1.25 is -108000000 ms, giving
    // day -1 and, from the absolute value below, 21600000 ms or 06:00.
    const int64_t date = DateDelta + ms / MSecsPerDay;
    // Checked again because rounding may have moved a value near either end onto day 0 or past the
    // last day.
    if (!IsValidDayNumber(date)) return false;
    Stamp.Date = static_cast<int32_t>(date);
    Stamp.Time = static_cast<int32_t>(std::llabs(ms) % MSecsPerDay);
    return true;
}

TTimeStamp DateTimeToTimeStamp(TDateTime Value) {
    TTimeStamp s;
    if (!TryDateTimeToTimeStamp(Value, s)) RaiseConvertError(SDateEncodeError);
    return s;
}

bool IsValidTimeStamp(const TTimeStamp& Stamp) {
    return IsValidDayNumber(Stamp.Date) && Stamp.Time >= 0 && Stamp.Time < MSecsPerDay;
}

bool TryTimeStampToDateTime(const TTimeStamp& Stamp, TDateTime& Value) {
    if (!IsValidTimeStamp(Stamp)) return false;
    Value = CombineDateTime(static_cast<double>(Stamp.Date - DateDelta),
                            static_cast<double>(Stamp.Time) / MSecsPerDay);
    return true;
}

TDateTime TimeStampToDateTime(const TTimeStamp& Stamp) {
    TDateTime v;
    if (!TryTimeStampToDateTime(Stamp, v)) RaiseConvertError(SDateEncodeError);
    return v;
}

double TimeStampToMSecs(const TTimeStamp& Stamp) {
    // The day is widened before multiplying, as the product overflows an int32_t from day 25 on.
    // The largest result is below 2^53, so it is exact.
    return static_cast<double>(Stamp.Date) * MSecsPerDay + Stamp.Time;
}

bool TryMSecsToTimeStamp(double MSecs, TTimeStamp& Stamp) {
    constexpr double kFirst = static_cast<double>(MSecsPerDay);                    // day 1 at midnight
    constexpr double kEnd = (static_cast<double>(MaxDayNumber) + 1) * MSecsPerDay; // past the last day
    // The half-millisecond margins match llround, which rounds halves away from zero: kFirst - 0.5
    // rounds up to day 1, while kEnd - 0.5 would round to the day after the last. NaN fails the
    // test too.
    if (!(MSecs >= kFirst - 0.5 && MSecs < kEnd - 0.5)) return false;
    const int64_t ms = std::llround(MSecs);
    Stamp.Date = static_cast<int32_t>(ms / MSecsPerDay);
    Stamp.Time = static_cast<int32_t>(ms % MSecsPerDay);
    return true;
}

int32_t DayNumberOfWeek(int32_t DayNumber) {
    // Day 1 (0001-01-01) was a Monday, platform day 2.
    return DayNumber % 7 + 1;
}

int32_t DayOfWeek(TDateTime Value) {
    return DayNumberOfWeek(DateTimeToTimeStamp(Value).Date);
}

TDateTime Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    TDateTime date = 0, time = 0;
    // tm_year counts from 1900 and tm_mon from 0.
    TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
    // A leap second shows as second 60; hold it at 59.
    TryEncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                  static_cast<int32_t>(ts.tv_nsec / 1000000), time);
    return CombineDateTime(date, time);
}

TDateTime Today() {
    // Floor drops the time of day only for values from 0 up; -1.25 would become -2, a day too
    // early.
    return std::floor(Now());
}

int32_t CurrentYear() {
    int32_t y, m, d;
    TryDecodeDate(Now(), y, m, d);
    return y;
}

int32_t ExpandTwoDigitYear(int32_t Year, int32_t CurrentYear, uint16_t Window) {
    // First year of the window: 2026 with Window 50 gives 1976. Year 75 becomes 1975, which lies
    // before it and moves to 2075, while 76 stays at 1976.
    const int32_t base = CurrentYear - Window;
    Year += base / 100 * 100;
    // Without the Window test, year 5 in 2026 with Window 0 would become 2105 instead of 2005.
    if (Window > 0 && Year < base) Year += 100;
    return Year;
}

} // namespace velqor
