#pragma once
// Index pages: the 13-byte page header, the in-memory slot layout of a page's
// keys, and the packing of those slots into a page body and back.
//
// In memory every key sits unpacked in a slot of KeySize + 10 bytes: the key,
// the record number (leaf) or child page number (inner), the lower-key count
// (inner pages with key statistics), the duplicate count d and the trailing
// count t. On disk inner pages and uncompressed leaves hold fixed entries;
// compressed leaves hold entries shortened by d leading bytes shared with the
// previous key and/or t trailing zero bytes (before the 4-byte record ID that
// ends the key of a non-unique index).
//
// Nothing here trusts a page read from a file: unpacking fails instead of
// reading past the body or writing past the slots.

#include <cstdint>
#include <span>

namespace velqor {

constexpr int32_t PageHeaderSize = 13;

enum TPageType : uint8_t {
    ptRoot = 0, // root inner page
    ptInner = 1,
    ptLeaf = 2,
    ptRootLeaf = 3,   // root page that is also a leaf
    ptParameters = 4, // text-index parameter page
};

struct TPageHeader {
    uint8_t PageType = ptRoot;
    uint16_t NumberOfKeys = 0;
    int32_t LeftNumber = 0;
    // Right sibling; on a free page the next free page; on a parameter page
    // the next page of the chain.
    int32_t RightNumber = 0;
    uint16_t CompressedSize = 0; // packed bytes of a compressed leaf, else 0

    bool operator==(const TPageHeader&) const = default;
};

void DecodePageHeader(std::span<const uint8_t, PageHeaderSize> Bytes, TPageHeader& Header);
void EncodePageHeader(const TPageHeader& Header, std::span<uint8_t, PageHeaderSize> Bytes);

// What a page takes from its index's definition.
struct TPageKeySettings {
    uint16_t KeySize = 0;
    bool KeyUnique = false;
    uint8_t KeyCompressionType = 0; // TIndexCompression
    bool NoKeyStatistics = false;
};

constexpr bool IsLeafPage(uint8_t PageType) {
    return PageType == ptLeaf || PageType == ptRootLeaf;
}
constexpr bool IsInnerPage(uint8_t PageType) {
    return PageType == ptRoot || PageType == ptInner;
}

// Slot layout.
constexpr int32_t SlotSize(int32_t KeySize) {
    return KeySize + 10;
}
constexpr int32_t SlotNumberOffset(int32_t KeySize) {
    return KeySize;
}
constexpr int32_t SlotLowerKeyCountOffset(int32_t KeySize) {
    return KeySize + 4;
}
constexpr int32_t SlotDuplicateOffset(int32_t KeySize) {
    return KeySize + 8;
}
constexpr int32_t SlotTrailingOffset(int32_t KeySize) {
    return KeySize + 9;
}

// Keys a page body holds: body div (K + 8) on an inner page with key
// statistics, body div (K + 4) otherwise.
int32_t MaximumPageKeys(const TPageKeySettings& Settings, uint8_t PageType, int32_t BodySize);

// Whether the page's leaf entries are packed (a leaf of a compressing index).
bool IsCompressedLeaf(const TPageKeySettings& Settings, uint8_t PageType);

// The packed size of one leaf entry with the given counts.
int32_t LeafEntrySize(const TPageKeySettings& Settings, int32_t Duplicate, int32_t Trailing);

// The counts a key gets: d against the previous key (none for the first key
// of the page), t given that d.
int32_t DuplicateCount(const TPageKeySettings& Settings, const uint8_t* Key, const uint8_t* PreviousKey);
int32_t TrailingCount(const TPageKeySettings& Settings, const uint8_t* Key, int32_t Duplicate);

// Writes the entries of NumberOfKeys slots into Body (a parameter page: the
// whole body). Returns the bytes written, or -1 when the entries do not fit
// the body or a slot's counts are impossible. Body bytes after the entries
// are zeroed.
int32_t PackPageBody(const TPageKeySettings& Settings, uint8_t PageType, int32_t NumberOfKeys,
                     std::span<const uint8_t> Slots, std::span<uint8_t> Body);

// Fills NumberOfKeys slots from Body (a parameter page: copies the whole
// body into Slots). False when the body does not hold that many well-formed
// entries: a count above the key size, a first entry that refers to a
// previous key, an entry running past the body, an unknown page type or
// packing mode. Slots must hold NumberOfKeys slots (the body for a
// parameter page).
bool UnpackPageBody(const TPageKeySettings& Settings, uint8_t PageType, int32_t NumberOfKeys,
                    std::span<const uint8_t> Body, std::span<uint8_t> Slots);

// Keeps d, t and the packed size of a compressed leaf current around one
// insert (after the key went into slot KeyCounter, Inserted true) or one
// delete (before slot KeyCounter goes, Inserted false). KeyCounter counts
// from 1; NumberOfKeys is the page's count at the call. With CountsOnly the
// counts are recomputed and CompressedSize is left alone. On any page that
// is not a compressed leaf CompressedSize becomes 0.
void UpdateCompressedSize(const TPageKeySettings& Settings, uint8_t PageType, std::span<uint8_t> Slots,
                          int32_t NumberOfKeys, int32_t KeyCounter, bool Inserted, bool CountsOnly,
                          int32_t& CompressedSize);

// The packed size of a compressed leaf from the stored counts of all its
// slots; 0 on any other page.
int32_t CalcCompressedSize(const TPageKeySettings& Settings, uint8_t PageType, std::span<const uint8_t> Slots,
                           int32_t NumberOfKeys);

} // namespace velqor
