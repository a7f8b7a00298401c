#pragma once
// Test helpers: field and index definitions as a table would hold them.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "engine/storage/field_definition.h"
#include "engine/storage/field_helpers.h"
#include "engine/storage/index_definition.h"

namespace velqor::testing {

// A field with its data size worked out from its type and length.
inline TFieldDefinition Field(uint16_t num, const std::string& name, uint8_t type, uint16_t length,
                              uint16_t offset = 0, uint8_t subType = 0) {
    TFieldDefinition f;
    f.FieldNum = num;
    f.FieldName = name;
    f.DataType = type;
    f.SubType = subType;
    f.Length = length;
    SetFieldDataSize(f);
    f.Offset = offset;
    return f;
}

// An index on keyFields, in that order.
inline TIndexDefinition Index(const std::string& name, bool unique, std::initializer_list<uint16_t> keyFields,
                              uint16_t keySize, uint8_t mode = icNone) {
    TIndexDefinition d;
    d.IndexName = name;
    d.KeyUnique = unique;
    d.KeySize = keySize;
    d.KeyCompressionType = mode;
    int i = 0;
    for (uint16_t f : keyFields)
        d.KeyFields[i++] = f;
    d.KeyFieldCount = uint8_t(i);
    return d;
}

} // namespace velqor::testing
