#pragma once
// Dates and times typed in the user's format: the date order of the settings'
// short date format with its date separator, times with the time separator,
// an optional AM/PM marker and milliseconds after the decimal separator.
// Blanks may stand around the numbers and separators; nothing else may
// follow. Two-digit years go through the settings' century window; a date of
// two numbers takes the current year.

#include "engine/support/calendar.h"
#include "engine/support/format_settings.h"

#include <string_view>

namespace velqor {

bool TryLocalTextToDate(std::string_view Text, TDateTime& Value,
                        const TFormatSettings& Settings = FormatSettings());
bool TryLocalTextToTime(std::string_view Text, TDateTime& Value,
                        const TFormatSettings& Settings = FormatSettings());
// A date, optionally followed by a time; or a time alone.
bool TryLocalTextToDateTime(std::string_view Text, TDateTime& Value,
                            const TFormatSettings& Settings = FormatSettings());

} // namespace velqor
