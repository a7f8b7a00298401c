#pragma once
// TFieldDefinition: the definition of one field of a table, as stored in the
// data file (768 bytes there, written and read member by member) and passed
// to create, alter and add-index operations.

#include <cstdint>
#include <string>

namespace velqor {

struct TFieldDefinition {
    uint16_t FieldNum = 0;   // 1-based position
    std::string FieldName;   // at most 60 characters
    std::string Description; // at most 100 characters
    uint8_t DataType = 0;    // TFieldDataType
    uint8_t SubType = 0;     // TFieldSubType
    uint16_t Length = 0;     // characters or bytes of string, BYTES and VARBYTES fields
    uint8_t Decimals = 0;    // BCD fields only
    uint16_t DataSize = 0;   // bytes of the value in a record buffer
    uint8_t DataDecimals = 0;
    uint16_t Offset = 0; // position of the field's presence byte in the record
    bool Required = false;
    uint8_t CharCase = 0;
    std::string Minimum; // texts in the fixed forms, empty for none
    std::string Maximum;
    std::string Default;
    uint8_t Compression = 0;      // zlib level of BLOB values, 0 none
    bool ExpressionField = false; // not stored
    bool Hidden = false;
    std::string FieldOrigin;         // not stored
    uint16_t OriginFieldNum = 0;     // not stored
    uint16_t FieldPos = 0;           // not stored
    std::string FieldDatabaseOrigin; // not stored
};

} // namespace velqor
