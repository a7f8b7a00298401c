/*
 * Checks the size asked for a component field, and separately turns an engine field definition
 * into component values; the conversion does not call the check.
 */
#include "components/field_definition_values.h"

#include "components/component_messages.h"
#include "components/param_types.h"
#include "engine/support/field_types.h"
#include "platform/data/database_errors.h"

namespace velqor {

void CheckFieldSize(TFieldType DataType, int32_t Size) {
    bool allowed = false;
    // The remainder picks the base type, so a DataType of 128 plus some type is held to the same
    // sizes as that type.
    switch (static_cast<TFieldType>(DataType % 128)) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
    case ftBytes:
    case ftVarBytes:
        // Both ends are allowed: 1 and 512 pass, 0 and 513 raise.
        allowed = Size >= 1 && Size <= 512;
        break;
    case ftBCD:
        allowed = Size >= 0 && Size <= 32;
        break;
    default:
        allowed = Size == 0;
        break;
    }
    if (!allowed) DatabaseError(SInvalidFieldSize);
}

TFieldDefinitionValues ConvertFieldDefinition(const TFieldDefinition& Definition) {
    TFieldDefinitionValues values;
    values.Name = Definition.FieldName;
    values.FieldNo = Definition.FieldNum;
    values.Required = Definition.Required;
    values.CharCase = static_cast<TFieldCharCase>(Definition.CharCase);
    values.Compression = Definition.Compression;
    values.DefaultValue = Definition.Default;
    values.MinValue = Definition.Minimum;
    values.MaxValue = Definition.Maximum;
    values.Description = Definition.Description;
    // Sets the general type first; the switch below may replace it, so the order matters.
    values.DataType = ParamTypeOfEngine(Definition.DataType, Definition.SubType);
    switch (Definition.DataType) {
    case dtString:
    case dtBytes:
    case dtVarBytes:
        values.Size = Definition.Length;
        // Byte fields take the fixed-length and GUID subtypes as texts do;
        // parameters keep them plain bytes.
        if (Definition.SubType == fsFixedChar) values.DataType = ftFixedChar;
        // A GUID of length 38 thus gives ftGuid with Size 38.
        if (Definition.SubType == fsGUID) values.DataType = ftGuid;
        break;
    case dtBCD:
        // For this type Size carries the number of decimals, not a length.
        values.Size = Definition.Decimals;
        break;
    default:
        // Size stays 0, the only size CheckFieldSize accepts for types outside its two ranges.
        break;
    }
    return values;
}

} // namespace velqor
