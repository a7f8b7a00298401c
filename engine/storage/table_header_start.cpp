/*
 * Moves the shared header fields between variables and fixed places in a byte buffer, numbers in
 * little-endian order. Decoding and encoding use the same offsets, so a change to one offset
 * reaches both directions. Neither checks the buffer's length: the caller supplies at least
 * TableHeaderStartSize bytes.
 */
#include "engine/storage/table_header_start.h"

#include <cstring>

#include "engine/support/bytes.h"

namespace velqor {
namespace {

enum : size_t {
    oUpdateStamp = 0,
    // Bytes 4 to 7 are not used.
    oVersionNum = 8,
    oFileSignature = 9,
    oNextFree = 25,
    oNextEnding = 29,
};

// The last field starts at 29 and takes 4 bytes, which gives 33.
static_assert(oNextEnding + 4 == TableHeaderStartSize);

} // namespace

void DecodeTableHeaderStart(const uint8_t* Bytes, int32_t& UpdateStamp, uint8_t& VersionNum,
                            TMD5Digest& FileSignature, int32_t& NextFree, int32_t& NextEnding) {
    UpdateStamp = GetLE<int32_t>(Bytes + oUpdateStamp);
    VersionNum = Bytes[oVersionNum];
    FileSignature = TMD5Digest::FromBytes(Bytes + oFileSignature);
    NextFree = GetLE<int32_t>(Bytes + oNextFree);
    NextEnding = GetLE<int32_t>(Bytes + oNextEnding);
}

void EncodeTableHeaderStart(uint8_t* Bytes, int32_t UpdateStamp, uint8_t VersionNum,
                            const TMD5Digest& FileSignature, int32_t NextFree, int32_t NextEnding) {
    // Bytes 4 to 7 keep whatever the caller's buffer held.
    PutLE<int32_t>(Bytes + oUpdateStamp, UpdateStamp);
    Bytes[oVersionNum] = VersionNum;
    PutDigest(Bytes + oFileSignature, FileSignature);
    PutLE<int32_t>(Bytes + oNextFree, NextFree);
    PutLE<int32_t>(Bytes + oNextEnding, NextEnding);
}

void PutDigest(uint8_t* Bytes, const TMD5Digest& Digest) {
    const auto digest = Digest.Bytes();
    std::memcpy(Bytes, digest.data(), digest.size());
}

} // namespace velqor
