#pragma once
// Dates and times. A TDateTime is a double of days since 1899-12-30 whose
// fraction is the time of day; before that day the number is negative and the
// fraction still counts forward from midnight (-1.25 is 1899-12-29 06:00).
// A TTimeStamp splits it into the day number (0001-01-01 is day 1, 1899-12-30
// day 693594) and the milliseconds since midnight. Dates run from 0001-01-01
// to 9999-12-31 in the proleptic Gregorian calendar.

#include <cstdint>

namespace velqor {

using TDateTime = double;

struct TTimeStamp {
    int32_t Date = 0; // day number, 0001-01-01 = 1
    int32_t Time = 0; // milliseconds since midnight
};

inline constexpr int32_t DateDelta = 693594; // day number of 1899-12-30
inline constexpr int32_t MSecsPerDay = 86400000;
inline constexpr int32_t MaxDayNumber = 3652059; // 9999-12-31
inline constexpr int32_t MinYear = 1;
inline constexpr int32_t MaxYear = 9999;

bool IsLeapYear(int32_t Year);
// Days of a month, 0 for a month or year out of range.
int32_t DaysInMonth(int32_t Year, int32_t Month);

// Day numbers.
bool TryEncodeDayNumber(int32_t Year, int32_t Month, int32_t Day, int32_t& DayNumber);
// DayNumber must lie in 1 .. MaxDayNumber.
void DecodeDayNumber(int32_t DayNumber, int32_t& Year, int32_t& Month, int32_t& Day);
inline bool IsValidDayNumber(int64_t DayNumber) {
    return DayNumber >= 1 && DayNumber <= MaxDayNumber;
}

// Date-times.
bool TryEncodeDate(int32_t Year, int32_t Month, int32_t Day, TDateTime& Date);
bool TryEncodeTime(int32_t Hour, int32_t Minute, int32_t Second, int32_t MSec, TDateTime& Time);
bool TryDecodeDate(TDateTime Value, int32_t& Year, int32_t& Month, int32_t& Day);
bool TryDecodeTime(TDateTime Value, int32_t& Hour, int32_t& Minute, int32_t& Second, int32_t& MSec);

// A date plus a time of day, honouring the sign rule of dates before 1899-12-30.
TDateTime CombineDateTime(TDateTime Date, TDateTime Time);

// Conversions between the two forms; false (or EConvertError from the raising
// forms) for NaN and values outside the calendar.
bool TryDateTimeToTimeStamp(TDateTime Value, TTimeStamp& Stamp);
TTimeStamp DateTimeToTimeStamp(TDateTime Value);
bool IsValidTimeStamp(const TTimeStamp& Stamp);
bool TryTimeStampToDateTime(const TTimeStamp& Stamp, TDateTime& Value);
TDateTime TimeStampToDateTime(const TTimeStamp& Stamp);

// The native timestamp: day number x 86,400,000 + milliseconds, as a double.
double TimeStampToMSecs(const TTimeStamp& Stamp);
// The milliseconds are rounded to an integer first.
bool TryMSecsToTimeStamp(double MSecs, TTimeStamp& Stamp);

// Day of the week, 1 Sunday .. 7 Saturday.
int32_t DayOfWeek(TDateTime Value);
int32_t DayNumberOfWeek(int32_t DayNumber);

// The local clock.
TDateTime Now();
TDateTime Today();
int32_t CurrentYear();

// A year written with at most two digits moved into the 100 years that start
// at CurrentYear - Window (Window 0: into the century of CurrentYear).
int32_t ExpandTwoDigitYear(int32_t Year, int32_t CurrentYear, uint16_t Window);

} // namespace velqor
