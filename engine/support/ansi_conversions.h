#pragma once
// The fixed "ANSI" text forms of values, independent of the user's settings:
// year-month-day dates, 24-hour or AM/PM times, True/False, and numbers with
// "." as the decimal separator. SQL literals, type conversions, casts and the
// default, minimum and maximum values of fields use them.
//
// The Parse functions raise EConvertError with the whole text on failure; the
// Try forms return false instead.

#include "engine/support/calendar.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velqor {

// "yyyy-mm-dd", the year padded to at least 4 digits.
std::string FormatAnsiDate(TDateTime Value);
// "hh:mm", then ":ss" when the seconds are not 0 and after them "." and the
// milliseconds unpadded when those are not 0; without MilitaryTime the hour
// runs 12, 1 .. 11 followed by " AM" or " PM".
std::string FormatAnsiTime(bool MilitaryTime, TDateTime Value);
std::string FormatAnsiDateTime(bool MilitaryTime, TDateTime Value);

bool TryParseAnsiDate(std::string_view Text, TDateTime& Value);
bool TryParseAnsiTime(std::string_view Text, TDateTime& Value);
bool TryParseAnsiDateTime(std::string_view Text, TDateTime& Value);
TDateTime ParseAnsiDate(std::string_view Text);
TDateTime ParseAnsiTime(std::string_view Text);
TDateTime ParseAnsiDateTime(std::string_view Text);

std::string FormatAnsiBoolean(bool Value);
bool TryParseAnsiBoolean(std::string_view Text, bool& Value);
bool ParseAnsiBoolean(std::string_view Text);

std::string FormatAnsiFloat(double Value);
double ParseAnsiFloat(std::string_view Text);
std::string FormatAnsiCurrency(int64_t Value);
int64_t ParseAnsiCurrency(std::string_view Text);

// In place: the null-terminated text in Buffer becomes a native dtDate,
// dtTime or dtTimeStamp value. A text that does not convert leaves the native
// form of date-time 0 and gives false; so does a buffer too small for the
// native value (left untouched). Other types: true, buffer unchanged.
bool AnsiTextToFieldValue(uint8_t* Buffer, size_t BufferSize, uint8_t DataType);

} // namespace velqor
