#pragma once
// The 512-byte header at the start of a table's index file, and its byte
// image. On an encrypted table the header is enciphered on disk; this image
// is the plain one.

#include <array>
#include <cstdint>
#include <span>

#include "engine/support/md5.h"

namespace velqor {

constexpr int32_t IndexHeaderSize = 512;
// Index slots: 0 primary, 1 to 30 secondary, 31 the text index.
constexpr int32_t IndexSlotCount = 32;
constexpr int32_t MaxSecondaryIndexes = 30;
constexpr uint8_t TextIndexPos = 31;

struct TIndexHeader {
    int32_t UpdateStamp = 0;
    uint8_t VersionNum = 0;
    TMD5Digest FileSignature;
    int32_t NextFreePage = 0;   // head of the free-page chain, 0 when empty
    int32_t NextEndingPage = 0; // pages + 1
    uint8_t IndexCount = 0;     // secondary indexes, 0 to 30
    std::array<int32_t, IndexSlotCount> RootPages{};
    // Entry 31: first text-index parameter page; the others stay 0.
    std::array<int32_t, IndexSlotCount> DataRootPages{};
    bool IsDirty = false;

    bool operator==(const TIndexHeader&) const = default;
};

void DecodeIndexHeader(std::span<const uint8_t, IndexHeaderSize> Bytes, TIndexHeader& Header);
void EncodeIndexHeader(const TIndexHeader& Header, std::span<uint8_t, IndexHeaderSize> Bytes);

} // namespace velqor
