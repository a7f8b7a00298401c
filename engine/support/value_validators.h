#pragma once
// Whether a text converts without error: integers of each width, and the
// fixed forms of booleans, floats, currency, dates, times and timestamps; the
// Local forms read dates and times in the user's format.

#include <string_view>

namespace velqor {

bool IsIntegerText(std::string_view Text);   // int32
bool IsWordText(std::string_view Text);      // integer 0 .. 65535
bool IsSmallIntText(std::string_view Text);  // integer -32768 .. 32767
bool IsLargeIntText(std::string_view Text);  // int64
bool IsBooleanText(std::string_view Text);   // TRUE or FALSE in any case
bool IsFloatText(std::string_view Text);     // "." as the decimal separator
bool IsBCDText(std::string_view Text);       // a currency, "." as the decimal separator
bool IsDateText(std::string_view Text);      // year-month-day
bool IsTimeStampText(std::string_view Text); // a date, a time, or both
bool IsTimeText(std::string_view Text);
bool IsLocalDateText(std::string_view Text);
bool IsLocalDateTimeText(std::string_view Text);
bool IsLocalTimeText(std::string_view Text);

} // namespace velqor
