#pragma once
// Conversion of a native value from one field type to another, in place:
// CAST, the results of IF, IFNULL, COALESCE and CASE, INSERT ... SELECT,
// UPDATE values, UNION columns, the restructuring of altered tables and text
// import and export all go through ConvertFieldValue. NarrowNumericValue
// brings a constant to the type of the column it is compared with.

#include <cstdint>

namespace velqor {

// Converts the SourceType value at the start of Buffer into a DestType value
// written over the first DestSize bytes. Buffer must hold at least
// max(SourceSize, DestSize, 64) bytes. True when the value is represented
// exactly enough for the destination (a text may be cut to DestSize - 1
// characters, a float or BCD value is truncated toward zero to an integer);
// false when it cannot be: bad text, a value out of the destination's range,
// a number or date whose text does not fit DestSize - 1 characters, or a
// pair of types that do not convert. On false the destination holds zeros or
// an empty text (text that does not parse as a date or time gives the native
// form of 1899-12-30). Never raises.
bool ConvertFieldValue(uint8_t SourceType, uint16_t SourceSize, uint8_t SourceDecimals, uint8_t DestType,
                       uint16_t DestSize, uint8_t DestDecimals, uint8_t* Buffer);

// Writes Source, of a numeric, boolean, date or timestamp type, to Dest in
// DestType, clamping what does not fit (DataLost then becomes true; it is
// never cleared). Returns where the written value stands against the
// original: 0 equal (for booleans: the same truth), -1 below it (truncated
// toward zero from a positive value, clamped to the maximum, a date cut from
// a timestamp with a time of day), 1 above it. A condition that compares a
// column with the written value must take that into account: 2.7 narrowed to
// the integer 2 gives -1, and x < 2.7 is then x <= 2. Pairs that do not
// narrow write nothing and give 0.
int32_t NarrowNumericValue(uint8_t SourceType, const uint8_t* Source, uint8_t DestType, uint8_t DestDecimals,
                           uint8_t* Dest, bool& DataLost);

} // namespace velqor
