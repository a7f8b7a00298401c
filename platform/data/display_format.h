#pragma once
// Display formats of numeric and date-time fields, read with the process's
// format settings (decimal and thousands separators, short date and long
// time formats).
//
// A number format has up to three sections separated by ';': for positive
// values (and for all values when it stands alone), for negative values
// (written without a sign), and for zero. An empty negative or zero section
// counts as missing. In a section:
//   0   a digit, written even when it is a leading or trailing zero;
//   #   a digit, written only when it is significant;
//   .   the place of the decimal separator (the first one; it is written
//       only when decimals follow);
//   ,   in the integer part: group the integer digits in thousands;
//   "x" or 'x'  literal text; any other character is written as it stands.
// The value is rounded half away from zero to the section's decimal places
// on its decimal form of 15 significant digits (so 2.675 with two decimals
// gives 2.68, and so does 0.35 * 0.7, stored as 0.24499999999999997); the
// integer digits beyond the placeholders are all written at the first one.
// An empty format writes the shortest general form.

#include "engine/support/calendar.h"
#include "engine/support/format_settings.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velqor {

std::string FormatFloat(std::string_view Format, double Value,
                        const TFormatSettings& Settings = FormatSettings());
// The same for a currency (int64 ten-thousandths), exactly.
std::string FormatCurr(std::string_view Format, int64_t Value,
                       const TFormatSettings& Settings = FormatSettings());

// A date-time in a display format: the part before the first hour letter
// (h or H) is a date pattern of d, m and y letters, the rest a
// time pattern of h, n (or m), s, z and "ampm"; every other character is
// written as it stands. An empty format writes the short date format, then a
// blank and the long time format when the value has a time of day. Raises
// EDatabaseError for a value outside the calendar.
std::string FormatDateTime(std::string_view Format, TDateTime Value,
                           const TFormatSettings& Settings = FormatSettings());

} // namespace velqor
