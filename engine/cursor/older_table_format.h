#pragma once
// The layouts of table files older than the current format (version bytes
// 0 to 5) that the upgrade reads: field definitions, record values, the
// index header area and the BLOB header. Every decoder takes its whole
// fixed-size image; nothing here trusts the values it hands out.

#include <array>
#include <cstdint>
#include <span>

#include "engine/storage/field_definition.h"
#include "engine/storage/index_definition.h"

namespace velqor {

// The version bytes of the older formats, oldest first.
constexpr uint8_t OlderVersion104 = 2; // the last with the short definitions
constexpr uint8_t OlderVersion200 = 4; // BLOB values first carry a signature
constexpr uint8_t OlderVersion300 = 5; // BLOB links as block numbers; BCD values as now

// Status, next free slot and record ID; the older records had no hash.
constexpr int32_t OlderRecordHeaderSize = 9;
constexpr int32_t OlderBlobHeaderSize = 512;
constexpr int32_t OlderIndexPageSize = 4096;
constexpr int32_t OlderMaxKeyFields = 16;
// At the start of every block; its previous and next links are byte
// offsets below version 5.
constexpr int32_t OlderBlockLinksSize = 8;

int32_t OlderFieldDefinitionSize(uint8_t Version);
int32_t OlderIndexAreaSize(uint8_t Version);
int32_t OlderIndexDefinitionSize(uint8_t Version);

struct TOlderFieldDefinition {
    // FieldNum, FieldName, Description, DataType, SubType, Length, Decimals,
    // Required, CharCase (versions 4 and 5), Minimum, Maximum, Default.
    TFieldDefinition Field;
    uint8_t BcdScale = 0;
    uint16_t OlderOffset = 0;
};

// Bytes: OlderFieldDefinitionSize(Version) of them.
void DecodeOlderFieldDefinition(uint8_t Version, const uint8_t* Bytes, TOlderFieldDefinition& Definition);

// How a field's value sits in an older record.
enum class TOlderValueForm : uint8_t {
    AsNow,            // presence byte and the value in its current form
    BlobOffset,       // presence byte, int32 byte offset (versions 0 to 3)
    BlobOffsetSigned, // presence byte, int32 byte offset, int32 signature (version 4)
    ScaledBcd,        // presence byte, int64 scaled integer (versions 0 to 4)
    BareAutoInc,      // the int32 alone (versions 0 to 5)
};
TOlderValueForm OlderValueForm(uint8_t Version, const TFieldDefinition& Field);
// Bytes the value takes in the older record, from its older offset.
// Field's DataSize must be set.
int32_t OlderValueSize(TOlderValueForm Form, const TFieldDefinition& Field);

// The older index header area.
struct TOlderIndexArea {
    int32_t UpdateStamp = 0;
    uint8_t VersionNum = 0;
    uint8_t IndexCount = 0; // secondary indexes
    // Versions 3 to 5: the primary index is the record-ID index.
    bool AutoPrimary = false;
    // Version 5: the text index's key fields and parameter chain.
    uint8_t TextKeyFieldCount = 0;
    std::array<uint16_t, OlderMaxKeyFields> TextKeyFields{};
    int32_t TextParamPage = 0;
};
// Bytes: OlderIndexAreaSize(Version) of them.
void DecodeOlderIndexArea(uint8_t Version, const uint8_t* Bytes, TOlderIndexArea& Area);
// Definition Position (0 the primary) of the area; the key fields past
// OlderMaxKeyFields and the members the older format lacks stay as a new
// definition has them. KeyFieldCount is taken as stored.
void DecodeOlderIndexDefinition(uint8_t Version, const uint8_t* Area, int32_t Position,
                                TIndexDefinition& Definition);

struct TOlderBlobHeader {
    int32_t UpdateStamp = 0;
    uint8_t VersionNum = 0;
    // Byte offsets below version 5, block numbers from version 5 on.
    int32_t NextFreeBlock = 0;
    int32_t NextEndingBlock = 0;
};
void DecodeOlderBlobHeader(std::span<const uint8_t, OlderBlobHeaderSize> Bytes, TOlderBlobHeader& Header);

// The block number of an older byte offset: 0 for 0, else
// (Offset - 512) div BlockSize + 1. False (Block 0) for an offset below the
// first block or off a block boundary.
bool OlderBlobOffsetToBlock(int64_t Offset, int32_t BlockSize, int32_t& Block);

} // namespace velqor
