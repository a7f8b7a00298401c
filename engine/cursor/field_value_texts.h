#pragma once
// The texts of field defaults and of minimum and maximum limits: read in the
// fixed "ANSI" forms (year-month-day dates, "." decimals, TRUE and FALSE),
// with the keywords CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP and
// CURRENT_GUID in any letter case. A text the parse routines reject raises
// their conversion error.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/field_definition.h"
#include "engine/support/calendar.h"

namespace velqor {

// The value Text gives a field of Field's type: for a string the text
// itself (a new GUID for CURRENT_GUID), for any other type DataSize bytes of
// the native value. Now is the local date and time the keywords take.
// False for BLOB, BYTES and VARBYTES fields: no text gives them a value, and
// their defaults leave the field NULL.
bool FieldTextToValue(const TFieldDefinition& Field, std::string_view Text, TDateTime Now,
                      std::string& Value);

enum class TLimitOrder : uint8_t {
    Below,
    Equal,
    Above,
    NotCompared, // BLOB, BYTES and VARBYTES values never fail a limit
};

// Where the native value of a field (Field.DataSize bytes) lies against a
// limit text. Strings compare whole under the locale, case as stored; TRUE
// counts as the smaller boolean.
TLimitOrder CompareWithLimit(const TFieldDefinition& Field, const uint8_t* Value, std::string_view Limit,
                             int32_t LocaleID, TDateTime Now);

} // namespace velqor
