#pragma once
// When a scheduled event is due: its run type, interval, windows, weekdays,
// months and day of the month weighed against the time of its last
// completed run and the local time of the check.

#include "engine/storage/server_configuration.h"
#include "engine/support/calendar.h"

namespace velqor {

// Whether Event, whose last completed run started at LastRun (0: never), is
// due at Now. An event whose dates or times lie outside the calendar is
// never due.
bool IsScheduledEventDue(const TServerEventFields& Event, TDateTime LastRun, TDateTime Now);

} // namespace velqor
