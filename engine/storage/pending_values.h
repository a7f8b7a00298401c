#pragma once
// TEMPORARY ADAPTER, to be removed when the field helpers and key routines
// join the tree: the field definition record and the few helpers of theirs
// that the table files use, with the same names and meaning. Everything here
// lives in velqor::pending so that nothing clashes when theirs arrive; the
// users include this one file and nothing else of it.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/support/field_types.h"

namespace velqor {

struct TFieldDefinition {
    uint16_t FieldNum = 0;           // 1-based position
    std::string FieldName;           // at most 60 characters
    std::string Description;         // at most 100 characters
    uint8_t DataType = 0;            // TFieldDataType
    uint8_t SubType = 0;             // TFieldSubType
    uint16_t Length = 0;             // characters or bytes of string, BYTES and VARBYTES fields
    uint8_t Decimals = 0;            // BCD fields only
    uint16_t DataSize = 0;           // bytes of the value in a record buffer
    uint8_t DataDecimals = 0;
    uint16_t Offset = 0;             // position of the field's presence byte in the record
    bool Required = false;
    uint8_t CharCase = 0;
    std::string Minimum;             // texts in the fixed forms, empty for none
    std::string Maximum;
    std::string Default;
    uint8_t Compression = 0;         // zlib level of BLOB values, 0 none
    bool ExpressionField = false;    // not stored
    bool Hidden = false;
    std::string FieldOrigin;         // not stored
    uint16_t OriginFieldNum = 0;     // not stored
    uint16_t FieldPos = 0;           // not stored
    std::string FieldDatabaseOrigin; // not stored
};

namespace pending {

void SetFieldDataSize(TFieldDefinition& FieldDef);
void SetFieldDataDecimals(TFieldDefinition& FieldDef);
int32_t GetFieldKeySize(const TFieldDefinition& FieldDef);
bool IsValidDefaultValue(std::string_view Value, uint8_t DataType);
int32_t CommonPrefixLength(const uint8_t* A, const uint8_t* B, uint16_t Count);
int32_t TrailingZeroCount(const uint8_t* P, uint16_t Count);

}  // namespace pending

using pending::CommonPrefixLength;
using pending::GetFieldKeySize;
using pending::IsValidDefaultValue;
using pending::SetFieldDataDecimals;
using pending::SetFieldDataSize;
using pending::TrailingZeroCount;

}  // namespace velqor
