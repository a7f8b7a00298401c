#pragma once
// Values as text in formats the caller gives: a date format and a time format
// made of letters, and a decimal separator (delimited text import and export).
//
// Date formats: the letters d, m and y (either case) give the fields in their
// order, the first other character (blanks aside) separates them. Time
// formats: h, m (or n when writing), s and z give hours, minutes, seconds and
// milliseconds; "ampm" or "am/pm" asks for a 12-hour clock with an AM or PM
// marker ("ampm" writes AM or PM, "am/pm" in the letter case of its "a").
// Writing: one letter writes the number unpadded, two or more pad it (to 2
// digits; milliseconds to 3; years of three or more letters to 4, of one or
// two letters their last two digits); every other character is written as it
// stands. Text written with a format that has every field reads back with it
// (two-digit years within the century window).

#include "engine/support/calendar.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velqor {

// Raise EConvertError ("'%s' is not a valid date", "... time", "... date and time").
TDateTime FormattedTextToDate(std::string_view Text, std::string_view DateFormat);
TDateTime FormattedTextToTime(std::string_view Text, std::string_view TimeFormat);
// The part before the first blank is the date, the rest the time.
TDateTime FormattedTextToDateTime(std::string_view Text, std::string_view DateFormat,
                                  std::string_view TimeFormat);

// The date or time of a date-time in a format; raise EConvertError for a
// date-time outside the calendar.
std::string FormatDatePattern(TDateTime Value, std::string_view DateFormat);
std::string FormatTimePattern(TDateTime Value, std::string_view TimeFormat);

// Numbers with the given decimal separator (raise EConvertError on bad text).
double FormattedTextToFloat(std::string_view Text, char Separator);
int64_t FormattedTextToCurrency(std::string_view Text, char Separator);
std::string FloatToFormattedText(char Separator, double Value);
std::string CurrencyToFormattedText(char Separator, int64_t Value);

// In-place converters over a value buffer of BufferSize bytes. Each returns
// true (buffer unchanged) for types it does not handle. On failure they
// return false having written: the native form of date-time 0 (text to
// date, time or timestamp), a float 0 or a BCD of 0 (text to number), or an
// empty text (value to text; also when the text does not fit the buffer).
// A buffer too small for the native value is left untouched and gives false.
bool FormattedTextToFieldValue(uint8_t* Buffer, size_t BufferSize, uint8_t DataType,
                               std::string_view DateFormat, std::string_view TimeFormat);
bool FieldValueToFormattedText(uint8_t* Buffer, size_t BufferSize, uint8_t DataType,
                               std::string_view DateFormat, std::string_view TimeFormat);
bool FormattedTextToNumber(uint8_t* Buffer, size_t BufferSize, uint8_t DataType, uint8_t Decimals,
                           char DecimalSeparator);
bool NumberToFormattedText(uint8_t* Buffer, size_t BufferSize, uint8_t DataType, char DecimalSeparator);

} // namespace velqor
