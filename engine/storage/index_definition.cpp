/*
 * Translates an index definition to and from its fixed record and builds the two definitions a new
 * index file starts with. Decoding and encoding go through one table of offsets, so a field moved
 * there moves for both, and files already written would no longer be read correctly.
 */
#include "engine/storage/index_definition.h"

#include <algorithm>

#include "engine/storage/short_string.h"
#include "engine/support/bytes.h"

namespace velqor {
namespace {

// Byte offsets in the record. Each name has 61 bytes, one more than its 60 characters, so the
// table name at 65 ends right before 126. The 128 two-byte field numbers from 259 end right before
// 515.
enum : size_t {
    oIndexName = 0,
    oKeySize = 61,
    oKeyForeign = 63,
    oKeyForeignRule = 64,
    oKeyForeignTable = 65,
    oKeyDescending = 126,
    oKeyCaseInsensitive = 127,
    oKeyUnique = 128,
    oKeyCompressionType = 129,
    oKeyFieldCount = 130,
    oKeyDescendingFields = 131,
    oKeyFields = 259,
    oNoKeyStatistics = 515,
    oIndexChanged = 516,
    oRemoveIndex = 517,
};

} // namespace

void DecodeIndexDefinition(std::span<const uint8_t, IndexDefinitionSize> Bytes,
                           TIndexDefinition& Definition) {
    const uint8_t* p = Bytes.data();
    // An over-long stored name is taken as it stands (a repair reports it),
    // bounded by the record.
    Definition.IndexName = GetShortString(p + oIndexName, p + IndexDefinitionSize);
    Definition.KeySize = GetLE<uint16_t>(p + oKeySize);
    Definition.KeyForeign = p[oKeyForeign] != 0;
    Definition.KeyForeignRule = p[oKeyForeignRule];
    // Bounded by the next field and not by the record's end.
    Definition.KeyForeignTable = GetShortString(p + oKeyForeignTable, p + oKeyDescending);
    Definition.KeyDescending = p[oKeyDescending] != 0;
    Definition.KeyCaseInsensitive = p[oKeyCaseInsensitive] != 0;
    Definition.KeyUnique = p[oKeyUnique] != 0;
    Definition.KeyCompressionType = p[oKeyCompressionType];
    Definition.KeyFieldCount = p[oKeyFieldCount];
    // All 128 entries are taken whatever KeyFieldCount says. Entry 3 has its flag at 134 and its
    // number at 265.
    for (int32_t i = 0; i < MaxKeyFields; ++i) {
        Definition.KeyDescendingFields[i] = p[oKeyDescendingFields + i] != 0;
        Definition.KeyFields[i] = GetLE<uint16_t>(p + oKeyFields + 2 * i);
    }
    Definition.NoKeyStatistics = p[oNoKeyStatistics] != 0;
    Definition.IndexChanged = p[oIndexChanged] != 0;
    Definition.RemoveIndex = p[oRemoveIndex] != 0;
}

void EncodeIndexDefinition(const TIndexDefinition& Definition,
                           std::span<uint8_t, IndexDefinitionSize> Bytes) {
    uint8_t* p = Bytes.data();
    // Clears the record first, so that the bytes from 518 on, which no field uses, do not carry
    // over what the caller's buffer held.
    std::fill(Bytes.begin(), Bytes.end(), 0);
    PutShortString(p + oIndexName, MaxIndexNameLength, Definition.IndexName);
    PutLE<uint16_t>(p + oKeySize, Definition.KeySize);
    p[oKeyForeign] = Definition.KeyForeign ? 1 : 0;
    p[oKeyForeignRule] = Definition.KeyForeignRule;
    PutShortString(p + oKeyForeignTable, MaxIndexNameLength, Definition.KeyForeignTable);
    p[oKeyDescending] = Definition.KeyDescending ? 1 : 0;
    p[oKeyCaseInsensitive] = Definition.KeyCaseInsensitive ? 1 : 0;
    p[oKeyUnique] = Definition.KeyUnique ? 1 : 0;
    p[oKeyCompressionType] = Definition.KeyCompressionType;
    p[oKeyFieldCount] = Definition.KeyFieldCount;
    for (int32_t i = 0; i < MaxKeyFields; ++i) {
        p[oKeyDescendingFields + i] = Definition.KeyDescendingFields[i] ? 1 : 0;
        PutLE<uint16_t>(p + oKeyFields + 2 * i, Definition.KeyFields[i]);
    }
    p[oNoKeyStatistics] = Definition.NoKeyStatistics ? 1 : 0;
    p[oIndexChanged] = Definition.IndexChanged ? 1 : 0;
    p[oRemoveIndex] = Definition.RemoveIndex ? 1 : 0;
}

TIndexDefinition MakeAutoPrimaryIndex() {
    TIndexDefinition d;
    d.KeyUnique = true;
    d.KeyFieldCount = 1;
    // The number 0xFFFF takes the place of a table field for the record ID; the zero after it ends
    // the list.
    d.KeyFields[0] = 0xFFFF;
    d.KeySize = RecordIDKeySize;
    return d;
}

// No key fields are set, so the field list is empty and the count stays 0.
TIndexDefinition MakeDefaultTextIndex() {
    TIndexDefinition d;
    d.IndexName = TextIndexName;
    d.KeySize = TextIndexKeySize;
    d.KeyCompressionType = icFull;
    d.NoKeyStatistics = true;
    return d;
}

} // namespace velqor
