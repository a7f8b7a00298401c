/*
 * Turns the BLOB file header and the block header into their plain disk images and back, one field
 * at a time and in little-endian order, so that struct padding never reaches the file. Values are
 * decoded as they stand, without range checks.
 */
#include "engine/storage/blob_header.h"

#include <algorithm>

#include "engine/storage/table_header_start.h"
#include "engine/support/bytes.h"

namespace velqor {
namespace {

enum : size_t {
    oIsDirty = 33, // after the fields every table file header starts with
};

// Length takes two bytes, so the fields after it lie off four-byte boundaries and the struct
// cannot simply be laid over the bytes. The last field ends at 18, the block header size.
enum : size_t {
    oPrevNumber = 0,
    oNextNumber = 4,
    oLength = 8,
    oSignature = 10,
    oTotalLength = 14,
};

} // namespace

void DecodeBlobHeader(std::span<const uint8_t, BlobHeaderSize> Bytes, TBlobHeader& Header) {
    const uint8_t* p = Bytes.data();
    DecodeTableHeaderStart(p, Header.UpdateStamp, Header.VersionNum, Header.FileSignature,
                           Header.NextFreeBlock, Header.NextEndingBlock);
    // Any non-zero byte counts as dirty, though only 1 is written.
    Header.IsDirty = p[oIsDirty] != 0;
}

void EncodeBlobHeader(const TBlobHeader& Header, std::span<uint8_t, BlobHeaderSize> Bytes) {
    uint8_t* p = Bytes.data();
    // Clearing comes first, so that the bytes no field covers are zero instead of leftovers from
    // the caller's memory.
    std::fill(Bytes.begin(), Bytes.end(), 0);
    EncodeTableHeaderStart(p, Header.UpdateStamp, Header.VersionNum, Header.FileSignature,
                           Header.NextFreeBlock, Header.NextEndingBlock);
    p[oIsDirty] = Header.IsDirty ? 1 : 0;
}

void DecodeBlockHeader(std::span<const uint8_t, BlockHeaderSize> Bytes, TBlockHeader& Header) {
    const uint8_t* p = Bytes.data();
    Header.PrevNumber = GetLE<int32_t>(p + oPrevNumber);
    Header.NextNumber = GetLE<int32_t>(p + oNextNumber);
    Header.Length = GetLE<uint16_t>(p + oLength);
    Header.Signature = GetLE<int32_t>(p + oSignature);
    Header.TotalLength = GetLE<int32_t>(p + oTotalLength);
}

void EncodeBlockHeader(const TBlockHeader& Header, std::span<uint8_t, BlockHeaderSize> Bytes) {
    uint8_t* p = Bytes.data();
    PutLE<int32_t>(p + oPrevNumber, Header.PrevNumber);
    PutLE<int32_t>(p + oNextNumber, Header.NextNumber);
    PutLE<uint16_t>(p + oLength, Header.Length);
    PutLE<int32_t>(p + oSignature, Header.Signature);
    PutLE<int32_t>(p + oTotalLength, Header.TotalLength);
}

} // namespace velqor
