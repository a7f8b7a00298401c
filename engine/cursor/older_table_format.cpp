/*
 * Decodes the definitions, index area and BLOB header of older table files into structures the
 * upgrade can work with. The version byte given by the caller picks the sizes and offsets:
 * versions up to 2 use the short form, later ones the long form, and single members depend on
 * finer version steps. The decoders copy stored counts and links without checking them;
 * OlderValueForm and OlderValueSize then tell how to read a record's values, and
 * OlderBlobOffsetToBlock turns byte offsets into block numbers.
 */
#include "engine/cursor/older_table_format.h"

#include <algorithm>

#include "engine/storage/short_string.h"
#include "engine/support/bytes.h"
#include "engine/support/field_types.h"

namespace velqor {

namespace {

// Field definitions: the short form of versions 0 to 2 lacks the BCD scale
// and the character case, which moves everything after the decimals.
struct TFieldOffsets {
    size_t Scale, Offset, Required, CharCase, Minimum, Maximum, Default;
};
// In the short form Scale is 87, the same byte as the decimals, so BcdScale repeats them there.
// The 0 for CharCase only fills the place and is not read for these versions. Each text takes 51
// bytes, a length byte and 50 characters: 92, 143, 194.
constexpr TFieldOffsets ShortFieldOffsets{87, 88, 90, 0, 92, 143, 194};
constexpr TFieldOffsets LongFieldOffsets{89, 90, 92, 93, 94, 145, 196};
constexpr size_t oFieldNum = 0, oFieldName = 2, oDescription = 33, oDataType = 84, oSubType = 85,
                 oLength = 86, oDecimals = 87;
constexpr size_t FieldNameCapacity = 30, DescriptionCapacity = 50, ValueTextCapacity = 50;

// Index definitions: a one-byte key size and no compression below version 3.
struct TIndexOffsets {
    size_t KeySize, Descending, CaseInsensitive, Unique, Compression, KeyFieldCount, KeyFields;
};
// The 0 for Compression is a filler too; the short form reports icNone without reading it.
constexpr TIndexOffsets ShortIndexOffsets{31, 32, 33, 34, 0, 35, 36};
constexpr TIndexOffsets LongIndexOffsets{31, 33, 34, 35, 36, 37, 54};
constexpr size_t IndexNameCapacity = 30;

enum : size_t {
    oAreaUpdateStamp = 0,
    oAreaVersion = 8,
    oAreaIndexCount = 13,
    oAreaDefinitions = 14,
    oAreaTextKeyFieldCount = 3891,
    oAreaTextKeyFields = 3908,
    oAreaTextParamPage = 3950,
    oAreaAutoPrimary = 3978,
};

enum : size_t { oBlobUpdateStamp = 0, oBlobVersion = 8, oBlobNextFree = 25, oBlobNextEnding = 29 };

bool ShortForm(uint8_t Version) {
    return Version <= OlderVersion104;
}

} // namespace

int32_t OlderFieldDefinitionSize(uint8_t Version) {
    return ShortForm(Version) ? 265 : 768;
}

int32_t OlderIndexAreaSize(uint8_t Version) {
    return ShortForm(Version) ? 2560 : 4096;
}

int32_t OlderIndexDefinitionSize(uint8_t Version) {
    return ShortForm(Version) ? 76 : 120;
}

void DecodeOlderFieldDefinition(uint8_t Version, const uint8_t* Bytes, TOlderFieldDefinition& Definition) {
    const TFieldOffsets& o = ShortForm(Version) ? ShortFieldOffsets : LongFieldOffsets;
    const auto text = [&](size_t Offset, size_t Capacity) {
        return GetShortString(Bytes + Offset, Bytes + Offset + Capacity + 1);
    };
    TFieldDefinition& field = Definition.Field;
    field = TFieldDefinition{};
    field.FieldNum = GetLE<uint16_t>(Bytes + oFieldNum);
    field.FieldName = text(oFieldName, FieldNameCapacity);
    field.Description = text(oDescription, DescriptionCapacity);
    field.DataType = Bytes[oDataType];
    field.SubType = Bytes[oSubType];
    field.Length = Bytes[oLength];
    field.Decimals = Bytes[oDecimals];
    field.Required = Bytes[o.Required] != 0;
    // Version 3 already has the long form, but its character case is not read and stays 0.
    field.CharCase = Version >= OlderVersion200 ? Bytes[o.CharCase] : 0;
    field.Minimum = text(o.Minimum, ValueTextCapacity);
    field.Maximum = text(o.Maximum, ValueTextCapacity);
    field.Default = text(o.Default, ValueTextCapacity);
    Definition.BcdScale = Bytes[o.Scale];
    Definition.OlderOffset = GetLE<uint16_t>(Bytes + o.Offset);
}

// The auto-increment test holds for every older version; the others depend on it. A BLOB field
// gives BlobOffset in version 3, BlobOffsetSigned in version 4 and AsNow in version 5, while a BCD
// field is still ScaledBcd in version 4.
TOlderValueForm OlderValueForm(uint8_t Version, const TFieldDefinition& Field) {
    if (Field.DataType == dtInteger && Field.SubType == fsAutoInc) return TOlderValueForm::BareAutoInc;
    if (Field.DataType == dtBlob && Version < OlderVersion200) return TOlderValueForm::BlobOffset;
    if (Field.DataType == dtBlob && Version == OlderVersion200) return TOlderValueForm::BlobOffsetSigned;
    if (Field.DataType == dtBCD && Version < OlderVersion300) return TOlderValueForm::ScaledBcd;
    return TOlderValueForm::AsNow;
}

int32_t OlderValueSize(TOlderValueForm Form, const TFieldDefinition& Field) {
    switch (Form) {
    case TOlderValueForm::BlobOffset:
        return 1 + 4;
    case TOlderValueForm::BlobOffsetSigned:
        return 1 + 4 + 4;
    case TOlderValueForm::ScaledBcd:
        return 1 + 8;
    case TOlderValueForm::BareAutoInc:
        return 4;
    case TOlderValueForm::AsNow:
        break;
    }
    // The 1 is the presence byte, which BareAutoInc alone goes without. DataSize is not filled in
    // by DecodeOlderFieldDefinition, so the caller sets it before asking for this size.
    return 1 + Field.DataSize;
}

void DecodeOlderIndexArea(uint8_t Version, const uint8_t* Bytes, TOlderIndexArea& Area) {
    Area = TOlderIndexArea{};
    Area.UpdateStamp = GetLE<int32_t>(Bytes + oAreaUpdateStamp);
    Area.VersionNum = Bytes[oAreaVersion];
    Area.IndexCount = Bytes[oAreaIndexCount];
    // The short area is 2560 bytes long and the offsets used from here on lie past 3890, so going
    // on would read beyond the caller's buffer. Versions 3 and 4 go one step further, to
    // AutoPrimary, and leave the text index members at zero.
    if (ShortForm(Version)) return;
    Area.AutoPrimary = Bytes[oAreaAutoPrimary] != 0;
    if (Version < OlderVersion300) return;
    Area.TextKeyFieldCount = Bytes[oAreaTextKeyFieldCount];
    for (int32_t i = 0; i < OlderMaxKeyFields; ++i)
        Area.TextKeyFields[i] = GetLE<uint16_t>(Bytes + oAreaTextKeyFields + 2 * i);
    Area.TextParamPage = GetLE<int32_t>(Bytes + oAreaTextParamPage);
}

void DecodeOlderIndexDefinition(uint8_t Version, const uint8_t* Area, int32_t Position,
                                TIndexDefinition& Definition) {
    const TIndexOffsets& o = ShortForm(Version) ? ShortIndexOffsets : LongIndexOffsets;
    // Definitions follow one another from byte 14, so Position 1 starts at 90 in the short form
    // and at 134 in the long one. Position is not checked against the index count or the area's
    // size here.
    const uint8_t* p =
        Area + oAreaDefinitions + static_cast<size_t>(Position) * OlderIndexDefinitionSize(Version);
    Definition = TIndexDefinition{};
    Definition.IndexName = GetShortString(p, p + IndexNameCapacity + 1);
    Definition.KeySize = ShortForm(Version) ? p[o.KeySize] : GetLE<uint16_t>(p + o.KeySize);
    Definition.KeyDescending = p[o.Descending] != 0;
    Definition.KeyCaseInsensitive = p[o.CaseInsensitive] != 0;
    Definition.KeyUnique = p[o.Unique] != 0;
    Definition.KeyCompressionType = ShortForm(Version) ? uint8_t{icNone} : p[o.Compression];
    // May exceed the 16 key fields copied below, so a caller checks it before using it as a loop
    // bound.
    Definition.KeyFieldCount = p[o.KeyFieldCount];
    for (int32_t i = 0; i < OlderMaxKeyFields; ++i)
        Definition.KeyFields[i] = GetLE<uint16_t>(p + o.KeyFields + 2 * i);
    // The older formats store one direction for the whole index, which is spread here over the
    // separate flags of the key fields.
    std::fill(Definition.KeyDescendingFields.begin(), Definition.KeyDescendingFields.end(),
              Definition.KeyDescending);
}

void DecodeOlderBlobHeader(std::span<const uint8_t, OlderBlobHeaderSize> Bytes, TOlderBlobHeader& Header) {
    Header.UpdateStamp = GetLE<int32_t>(Bytes.data() + oBlobUpdateStamp);
    Header.VersionNum = Bytes[oBlobVersion];
    Header.NextFreeBlock = GetLE<int32_t>(Bytes.data() + oBlobNextFree);
    Header.NextEndingBlock = GetLE<int32_t>(Bytes.data() + oBlobNextEnding);
}

bool OlderBlobOffsetToBlock(int64_t Offset, int32_t BlockSize, int32_t& Block) {
    Block = 0;
    if (Offset == 0) return true;
    // The block size is tested first because the remainder would otherwise divide by zero. With
    // blocks of 512 bytes, offset 512 is block 1 and 1536 is block 3, while 1000 leaves a
    // remainder of 488 and fails.
    if (BlockSize <= 0 || Offset < OlderBlobHeaderSize || (Offset - OlderBlobHeaderSize) % BlockSize != 0)
        return false;
    const int64_t block = (Offset - OlderBlobHeaderSize) / BlockSize + 1;
    // Small blocks and a large 64-bit offset can give a number that does not fit the int32 result.
    if (block > INT32_MAX) return false;
    Block = static_cast<int32_t>(block);
    return true;
}

} // namespace velqor
