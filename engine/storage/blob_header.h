#pragma once
// The 512-byte header at the start of a table's BLOB file, and the 18-byte
// header of every block in it. On an encrypted table both are enciphered on
// disk; these images are the plain ones.

#include <cstdint>
#include <span>

#include "engine/support/md5.h"

namespace velqor {

constexpr int32_t BlobHeaderSize = 512;
constexpr int32_t BlockHeaderSize = 18;

struct TBlobHeader {
    int32_t UpdateStamp = 0;
    uint8_t VersionNum = 0;
    TMD5Digest FileSignature;
    int32_t NextFreeBlock = 0;   // head of the free-block chain, 0 when empty
    int32_t NextEndingBlock = 0; // blocks + 1
    bool IsDirty = false;

    bool operator==(const TBlobHeader&) const = default;
};

void DecodeBlobHeader(std::span<const uint8_t, BlobHeaderSize> Bytes, TBlobHeader& Header);
void EncodeBlobHeader(const TBlobHeader& Header, std::span<uint8_t, BlobHeaderSize> Bytes);

struct TBlockHeader {
    int32_t PrevNumber = 0;  // previous block of the chain, 0 for the first
    int32_t NextNumber = 0;  // next block, 0 at the end; on a free block the next free one
    uint16_t Length = 0;     // data bytes used in this block
    int32_t Signature = 0;   // first block: the value's signature
    int32_t TotalLength = 0; // first block: the stored length of the whole value

    bool operator==(const TBlockHeader&) const = default;
};

void DecodeBlockHeader(std::span<const uint8_t, BlockHeaderSize> Bytes, TBlockHeader& Header);
void EncodeBlockHeader(const TBlockHeader& Header, std::span<uint8_t, BlockHeaderSize> Bytes);

} // namespace velqor
