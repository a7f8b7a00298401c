#include "components/field_definition_values.h"

#include "components/component_messages.h"
#include "engine/support/field_types.h"
#include "platform/data/database_errors.h"

namespace velqor {
namespace {

TFieldType ComponentFieldType(uint8_t DataType) {
    switch (DataType) {
    case dtString:
        return ftString;
    case dtDate:
        return ftDate;
    case dtBlob:
        return ftBlob;
    case dtBoolean:
        return ftBoolean;
    case dtSmallInt:
        return ftSmallint;
    case dtInteger:
        return ftInteger;
    case dtFloat:
        return ftFloat;
    case dtBCD:
        return ftBCD;
    case dtBytes:
        return ftBytes;
    case dtTime:
        return ftTime;
    case dtTimeStamp:
        return ftDateTime;
    case dtWord:
        return ftWord;
    case dtVarBytes:
        return ftVarBytes;
    case dtLargeInt:
        return ftLargeint;
    default:
        return ftUnknown;
    }
}

// The BLOB subtypes 22 to 36: memo kinds, the graphic kind, or plain.
TFieldType BlobFieldType(uint8_t SubType) {
    switch (SubType) {
    case fsMemo:
    case 24:
    case 33:
        return ftMemo;
    case fsGraphic:
        return ftGraphic;
    default:
        return ftBlob;
    }
}

} // namespace

void CheckFieldSize(TFieldType DataType, int32_t Size) {
    bool allowed = false;
    switch (static_cast<TFieldType>(DataType % 128)) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
    case ftBytes:
    case ftVarBytes:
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
    values.DataType = ComponentFieldType(Definition.DataType);
    switch (Definition.DataType) {
    case dtString:
    case dtBytes:
    case dtVarBytes:
        values.Size = Definition.Length;
        if (Definition.SubType == fsFixedChar) values.DataType = ftFixedChar;
        if (Definition.SubType == fsGUID) values.DataType = ftGuid;
        break;
    case dtInteger:
        if (Definition.SubType == fsAutoInc) values.DataType = ftAutoInc;
        break;
    case dtFloat:
        if (Definition.SubType == fsMoney) values.DataType = ftCurrency;
        break;
    case dtBCD:
        values.Size = Definition.Decimals;
        break;
    case dtBlob:
        if (Definition.SubType >= 22 && Definition.SubType <= 36)
            values.DataType = BlobFieldType(Definition.SubType);
        break;
    default:
        break;
    }
    return values;
}

} // namespace velqor
