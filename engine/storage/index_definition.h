#pragma once
// The definition of one index slot and its 768-byte image, the same in the
// index file and in the definition arrays callers pass.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace velqor {

constexpr int32_t IndexDefinitionSize = 768;
constexpr int32_t MaxKeyFields = 128;
constexpr size_t MaxIndexNameLength = 60;
// The largest key, and the bytes of the record-ID and record-hash parts.
constexpr int32_t MaxKeySize = 4106;
constexpr int32_t RecordIDKeySize = 5;
constexpr int32_t RecordHashKeySize = 17;
// Text index: its name and fixed key settings.
constexpr const char* TextIndexName = "Sys Text";
constexpr uint16_t TextIndexKeySize = 68;

// Leaf-page packing of an index's keys.
enum TIndexCompression : uint8_t {
    icNone = 0,
    icDuplicateByte = 1, // leading bytes shared with the previous key
    icTrailingByte = 2,  // trailing zero bytes
    icFull = 3,          // both
};

struct TIndexDefinition {
    std::string IndexName; // empty for the primary index
    uint16_t KeySize = 0;  // a non-unique key includes the 4-byte record ID
    bool KeyForeign = false;
    uint8_t KeyForeignRule = 0;
    std::string KeyForeignTable;
    bool KeyDescending = false;
    bool KeyCaseInsensitive = false;
    bool KeyUnique = false;
    uint8_t KeyCompressionType = icNone;
    uint8_t KeyFieldCount = 0;
    std::array<bool, MaxKeyFields> KeyDescendingFields{};
    // Field numbers in key order; the list ends at the first 0.
    std::array<uint16_t, MaxKeyFields> KeyFields{};
    bool NoKeyStatistics = false; // inner pages carry no lower-key counts
    bool IndexChanged = false;
    bool RemoveIndex = false; // set by a header repair: drop this index

    bool operator==(const TIndexDefinition&) const = default;
};

void DecodeIndexDefinition(std::span<const uint8_t, IndexDefinitionSize> Bytes, TIndexDefinition& Definition);
// Every byte is written; names are cut to 60 characters.
void EncodeIndexDefinition(const TIndexDefinition& Definition, std::span<uint8_t, IndexDefinitionSize> Bytes);

// Slot 0 without a user-defined primary key: unique on the record ID.
TIndexDefinition MakeAutoPrimaryIndex();
// Slot 31 of a new index file: the empty text index.
TIndexDefinition MakeDefaultTextIndex();

} // namespace velqor
