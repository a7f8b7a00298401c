// When a scheduled event is due.

#include "engine/server/event_schedule.h"

#include "engine/support/intervals.h"

namespace velqor {

bool IsScheduledEventDue(const TServerEventFields& Event, TDateTime LastRun, TDateTime Now) {
    TTimeStamp now, last, startDate, endDate, startTime, endTime;
    if (!TryDateTimeToTimeStamp(Now, now) || !TryDateTimeToTimeStamp(LastRun, last) ||
        !TryDateTimeToTimeStamp(Event.StartDate, startDate) ||
        !TryDateTimeToTimeStamp(Event.EndDate, endDate) ||
        !TryDateTimeToTimeStamp(Event.StartTime, startTime) ||
        !TryDateTimeToTimeStamp(Event.EndTime, endTime))
        return false;
    // Both ends of both windows belong to them.
    const bool inTimeWindow = now.Time >= startTime.Time && now.Time <= endTime.Time;
    const bool inDateWindow = now.Date >= startDate.Date && now.Date <= endDate.Date;
    const bool inWindows = inTimeWindow && inDateWindow;
    // Signed counts: a last run in the future is never due; one of 0 (never
    // completed) is due at once.
    const int64_t interval = Event.Interval;
    switch (Event.RunType) {
    case ertOnce:
        return LastRun == 0 && inWindows;
    case ertMinutes:
        return ElapsedMinutes(Now, LastRun) >= interval && inWindows;
    case ertHourly:
        return ElapsedHours(Now, LastRun) >= interval && inWindows;
    case ertDaily:
        return ElapsedDays(Now, LastRun) >= interval && inWindows;
    case ertWeekly:
        return ElapsedWeeks(Now, LastRun) >= interval && Event.Days[DayNumberOfWeek(now.Date) - 1] &&
               inWindows;
    case ertMonthly: {
        // At most one run per calendar day.
        if (now.Date <= last.Date || !inDateWindow) return false;
        int32_t year, month, day;
        DecodeDayNumber(now.Date, year, month, day);
        if (!Event.Months[month - 1]) return false;
        const bool onDay = Event.DayOfMonth >= 1 && Event.DayOfMonth <= 31
                               ? day == Event.DayOfMonth
                               : IsOrdinalWeekdayOfMonth(Event.DayOfMonth, Event.DayOfWeek, Now);
        return onDay && inTimeWindow;
    }
    default:
        return false;
    }
}

} // namespace velqor
