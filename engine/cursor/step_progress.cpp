/*
 * Gives the current moment as log text, the user's short date, a space and the long time, both
 * from one Now() reading.
 */
#include "engine/cursor/step_progress.h"

#include "engine/support/calendar.h"
#include "engine/support/format_settings.h"
#include "engine/support/formatted_conversions.h"

namespace velqor {

std::string LogTimeText() {
    const TDateTime now = Now();
    const TFormatSettings& settings = FormatSettings();
    return FormatDatePattern(now, settings.ShortDateFormat) + " " +
           FormatTimePattern(now, settings.LongTimeFormat);
}

} // namespace velqor
