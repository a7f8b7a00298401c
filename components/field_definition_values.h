#pragma once
// The values of a component field definition taken from an engine field
// definition, and the sizes a field of each type may have.

#include <cstdint>
#include <string>

#include "engine/storage/field_definition.h"
#include "platform/data/field_type.h"

namespace velqor {

enum TFieldCharCase : uint8_t { fcNoChange, fcLowerCase, fcUpperCase };

// Returns when Size suits DataType (taken modulo 128): 1 to 512 for the
// text and byte types, 0 to 32 for ftBCD, 0 for every other type; else
// raises the database error "Invalid field size". The size is checked
// whole: 65,537 is refused, not read as 1.
void CheckFieldSize(TFieldType DataType, int32_t Size);

struct TFieldDefinitionValues {
    int32_t FieldNo = 0;
    std::string Name;
    TFieldType DataType = ftUnknown;
    uint16_t Size = 0;
    bool Required = false;
    std::string DefaultValue;
    std::string MinValue;
    std::string MaxValue;
    std::string Description;
    TFieldCharCase CharCase = fcNoChange;
    uint8_t Compression = 0;
};

// Engine types without a component type of their own give ftUnknown.
TFieldDefinitionValues ConvertFieldDefinition(const TFieldDefinition& Definition);

} // namespace velqor
