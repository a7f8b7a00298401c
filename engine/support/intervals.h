#pragma once
// Fixed-rule date arithmetic: elapsed whole units between two date-times, the
// ordinal weekday of a month, ISO weekdays and weeks, the day of the year and
// the split of a millisecond count into years, days, hours and so on.

#include "engine/support/calendar.h"

#include <cstdint>

namespace velqor {

// Whole units from Earlier to Later, truncated toward zero (negative when
// Later is before Earlier). Exact integer arithmetic over any span.
int64_t ElapsedSeconds(TDateTime Later, TDateTime Earlier);
int64_t ElapsedMinutes(TDateTime Later, TDateTime Earlier);
int64_t ElapsedHours(TDateTime Later, TDateTime Earlier);
int64_t ElapsedDays(TDateTime Later, TDateTime Earlier);
int64_t ElapsedWeeks(TDateTime Later, TDateTime Earlier);

// Selector 32, 33, 34, 35: whether Date is the first, second, third or fourth
// day of its month falling on Weekday (1 Sunday .. 7 Saturday); 36: the last.
// Any other Selector or Weekday gives false.
bool IsOrdinalWeekdayOfMonth(int32_t Selector, int32_t Weekday, TDateTime Date);

int32_t IsoDayOfWeek(TDateTime Date);    // 1 Monday .. 7 Sunday
int32_t DayOfYearOf(TDateTime Date);     // 1 for 1 January
TDateTime IsoWeekOneStart(int32_t Year); // the Monday that starts ISO week 1
int32_t IsoWeekOfYear(TDateTime Date);   // 1 .. 53

// Parts of a millisecond count, each from what the larger parts leave
// (years of 365 days; divisions truncate toward zero).
int32_t MSecsYears(int64_t Count);
int32_t MSecsDays(int64_t Count);
int32_t MSecsHours(int64_t Count);
int32_t MSecsMinutes(int64_t Count);
int32_t MSecsSeconds(int64_t Count);
int32_t MSecsMSecs(int64_t Count);

} // namespace velqor
