/*
 * Converts a field definition to and from its fixed 768-byte image, member by member at explicit
 * offsets, so the image does not depend on how the compiler lays out the struct. Encoding and
 * decoding share one offset table and must handle the same members for each TDefinitionMembers
 * value. Two further functions build definitions for the record ID and record hash, which have no
 * image of their own here.
 */
#include "engine/storage/field_definition_format.h"

#include <algorithm>

#include "engine/storage/record_header.h"
#include "engine/storage/short_string.h"
#include "engine/support/bytes.h"
#include "engine/support/field_types.h"

namespace velqor {
namespace {

// A text takes one length byte plus its capacity: the name at 2 holds 60 characters, so the
// description starts at 63, and 101 bytes later the data type at 164. Bytes 481 to 484 and those
// from 692 on belong to no member and are encoded as zero. Moving an offset makes existing images
// unreadable.
enum : size_t {
    oFieldNum = 0,
    oFieldName = 2,
    oDescription = 63,
    oDataType = 164,
    oSubType = 165,
    oLength = 166,
    oDecimals = 168,
    oDataSize = 169,
    oDataDecimals = 171,
    oOffset = 172,
    oRequired = 174,
    oCharCase = 175,
    oMinimum = 176,
    oMaximum = 277,
    oDefault = 378,
    oCompression = 479,
    oExpressionField = 480,
    oHidden = 485,
    oFieldOrigin = 486,
    oOriginFieldNum = 587,
    oFieldPos = 589,
    oFieldDatabaseOrigin = 591,
};

constexpr size_t TextCapacity = 100;

} // namespace

// The definition is reset first, so with Stored the members that are not read hold their defaults
// and not what the caller's object held before.
void DecodeFieldDefinition(std::span<const uint8_t, FieldDefinitionSize> Bytes, TFieldDefinition& Definition,
                           TDefinitionMembers Members) {
    const uint8_t* p = Bytes.data();
    const uint8_t* end = p + FieldDefinitionSize;
    Definition = TFieldDefinition{};
    Definition.FieldNum = GetLE<uint16_t>(p + oFieldNum);
    Definition.FieldName = GetShortString(p + oFieldName, end);
    Definition.Description = GetShortString(p + oDescription, p + oDataType);
    Definition.DataType = p[oDataType];
    Definition.SubType = p[oSubType];
    Definition.Length = GetLE<uint16_t>(p + oLength);
    Definition.Decimals = p[oDecimals];
    Definition.DataSize = GetLE<uint16_t>(p + oDataSize);
    Definition.DataDecimals = p[oDataDecimals];
    Definition.Offset = GetLE<uint16_t>(p + oOffset);
    Definition.Required = p[oRequired] != 0;
    Definition.CharCase = p[oCharCase];
    Definition.Minimum = GetShortString(p + oMinimum, p + oMaximum);
    Definition.Maximum = GetShortString(p + oMaximum, p + oDefault);
    Definition.Default = GetShortString(p + oDefault, p + oCompression);
    Definition.Compression = p[oCompression];
    Definition.Hidden = p[oHidden] != 0;
    if (Members == TDefinitionMembers::All) {
        Definition.ExpressionField = p[oExpressionField] != 0;
        Definition.FieldOrigin = GetShortString(p + oFieldOrigin, p + oOriginFieldNum);
        Definition.OriginFieldNum = GetLE<uint16_t>(p + oOriginFieldNum);
        Definition.FieldPos = GetLE<uint16_t>(p + oFieldPos);
        // No offset follows this text to bound it, so the limit is spelled out: one length byte
        // and 100 characters.
        Definition.FieldDatabaseOrigin =
            GetShortString(p + oFieldDatabaseOrigin, p + oFieldDatabaseOrigin + 101);
    }
}

void EncodeFieldDefinition(const TFieldDefinition& Definition, std::span<uint8_t, FieldDefinitionSize> Bytes,
                           TDefinitionMembers Members) {
    uint8_t* p = Bytes.data();
    // Zeroing first gives the gaps, and the members skipped under Stored, a defined value.
    std::fill(Bytes.begin(), Bytes.end(), 0);
    PutLE<uint16_t>(p + oFieldNum, Definition.FieldNum);
    PutShortString(p + oFieldName, MaxFieldNameLength, Definition.FieldName);
    PutShortString(p + oDescription, TextCapacity, Definition.Description);
    p[oDataType] = Definition.DataType;
    p[oSubType] = Definition.SubType;
    PutLE<uint16_t>(p + oLength, Definition.Length);
    p[oDecimals] = Definition.Decimals;
    PutLE<uint16_t>(p + oDataSize, Definition.DataSize);
    p[oDataDecimals] = Definition.DataDecimals;
    PutLE<uint16_t>(p + oOffset, Definition.Offset);
    p[oRequired] = Definition.Required ? 1 : 0;
    p[oCharCase] = Definition.CharCase;
    PutShortString(p + oMinimum, TextCapacity, Definition.Minimum);
    PutShortString(p + oMaximum, TextCapacity, Definition.Maximum);
    PutShortString(p + oDefault, TextCapacity, Definition.Default);
    p[oCompression] = Definition.Compression;
    p[oHidden] = Definition.Hidden ? 1 : 0;
    if (Members == TDefinitionMembers::All) {
        p[oExpressionField] = Definition.ExpressionField ? 1 : 0;
        PutShortString(p + oFieldOrigin, TextCapacity, Definition.FieldOrigin);
        PutLE<uint16_t>(p + oOriginFieldNum, Definition.OriginFieldNum);
        PutLE<uint16_t>(p + oFieldPos, Definition.FieldPos);
        PutShortString(p + oFieldDatabaseOrigin, TextCapacity, Definition.FieldDatabaseOrigin);
    }
}

TFieldDefinition MakeRecordIDField() {
    TFieldDefinition d;
    // The pseudo-field numbers lie far above MaxFieldCount (1024), so no field position within
    // that limit can equal them.
    d.FieldNum = RecordIDFieldNum;
    d.FieldName = "RecordID";
    d.DataType = dtInteger;
    d.DataSize = 4;
    // The four bytes at 5 to 8 end just before the hash at 9.
    d.Offset = 5;
    return d;
}

TFieldDefinition MakeRecordHashField() {
    TFieldDefinition d;
    d.FieldNum = RecordHashFieldNum;
    d.FieldName = "RecordHash";
    d.DataType = dtBytes;
    d.SubType = 100;
    // For a bytes field SetFieldDataSize gives DataSize equal to Length, so the two must stay the
    // same.
    d.Length = 16;
    d.DataSize = 16;
    d.Offset = 9;
    return d;
}

} // namespace velqor
