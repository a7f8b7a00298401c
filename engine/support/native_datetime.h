#pragma once
// The native forms of dates and times in value buffers (little-endian):
// dtDate an int32 day number, dtTime int32 milliseconds of the day, dtTimeStamp
// a double of day number x 86,400,000 + milliseconds.

#include "engine/support/calendar.h"

#include <cstddef>
#include <cstdint>

namespace velqor {

// 4 for dtDate and dtTime, 8 for dtTimeStamp, 0 for any other type.
size_t NativeDateTimeSize(uint8_t DataType);

// Writes the part of Stamp that DataType keeps.
void WriteNativeDateTime(uint8_t* Buffer, uint8_t DataType, const TTimeStamp& Stamp);

// Reads a native value; a time lands on day 1. False for a value outside the
// calendar (a damaged or never-set buffer) or a type that is no date or time.
bool ReadNativeDateTime(const uint8_t* Buffer, uint8_t DataType, TTimeStamp& Stamp);

// The native form of date-time 0 (1899-12-30 at midnight), written by
// conversions that fail.
inline constexpr TTimeStamp ZeroDateTimeStamp{DateDelta, 0};

} // namespace velqor
