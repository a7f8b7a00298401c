#pragma once
// The fields the data, index and BLOB file headers all begin with, at the
// same offsets: the update stamp, the format version, the engine's signature
// digest, and the head of the file's free chain and the number after its last
// block. What follows them differs by file.

#include <cstdint>

#include "engine/support/md5.h"

namespace velqor {

// The first byte after the shared fields.
constexpr size_t TableHeaderStartSize = 33;

void DecodeTableHeaderStart(const uint8_t* Bytes, int32_t& UpdateStamp, uint8_t& VersionNum,
                            TMD5Digest& FileSignature, int32_t& NextFree, int32_t& NextEnding);
void EncodeTableHeaderStart(uint8_t* Bytes, int32_t UpdateStamp, uint8_t VersionNum,
                            const TMD5Digest& FileSignature, int32_t NextFree, int32_t NextEnding);

// A digest's 16 bytes, in their standard order.
void PutDigest(uint8_t* Bytes, const TMD5Digest& Digest);

} // namespace velqor
