#include "engine/storage/blob_header.h"

#include <algorithm>
#include <cstring>

#include "engine/support/bytes.h"

namespace velqor {
namespace {

enum : size_t {
    oUpdateStamp = 0,
    oVersionNum = 8,
    oFileSignature = 9,
    oNextFreeBlock = 25,
    oNextEndingBlock = 29,
    oIsDirty = 33,
};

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
    Header.UpdateStamp = GetLE<int32_t>(p + oUpdateStamp);
    Header.VersionNum = p[oVersionNum];
    Header.FileSignature = TMD5Digest::FromBytes(p + oFileSignature);
    Header.NextFreeBlock = GetLE<int32_t>(p + oNextFreeBlock);
    Header.NextEndingBlock = GetLE<int32_t>(p + oNextEndingBlock);
    Header.IsDirty = p[oIsDirty] != 0;
}

void EncodeBlobHeader(const TBlobHeader& Header, std::span<uint8_t, BlobHeaderSize> Bytes) {
    uint8_t* p = Bytes.data();
    std::fill(Bytes.begin(), Bytes.end(), 0);
    PutLE<int32_t>(p + oUpdateStamp, Header.UpdateStamp);
    p[oVersionNum] = Header.VersionNum;
    const auto signature = Header.FileSignature.Bytes();
    std::memcpy(p + oFileSignature, signature.data(), signature.size());
    PutLE<int32_t>(p + oNextFreeBlock, Header.NextFreeBlock);
    PutLE<int32_t>(p + oNextEndingBlock, Header.NextEndingBlock);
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
