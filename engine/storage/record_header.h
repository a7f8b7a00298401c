#pragma once
// The 25-byte header of every stored record and record buffer.

#include <cstdint>
#include <cstring>
#include <span>

#include "engine/support/bytes.h"
#include "engine/support/md5.h"

namespace velqor {

enum TEngineRecordStatus : uint8_t {
    rsLive = 0,    // a live record
    rsDeleted = 1, // a deleted slot on the free chain
    rsFailed = 2,  // record blocks: the operation on this record failed
    rsCached = 3,  // appended or changed in a cached-updates table
};

constexpr int32_t RecordHeaderSize = 25;

struct TRecordHeader {
    uint8_t Status = rsLive;
    // The next deleted slot when Status is rsDeleted (0 at the end of the
    // chain); otherwise the slot the record was read from or allocated at.
    int32_t NextFreeNumber = 0;
    int32_t ID = 0;
    TMD5Digest Hash; // digest of the record's data bytes after the header

    bool operator==(const TRecordHeader&) const = default;
};

inline void DecodeRecordHeader(std::span<const uint8_t, RecordHeaderSize> Bytes, TRecordHeader& Header) {
    Header.Status = Bytes[0];
    Header.NextFreeNumber = GetLE<int32_t>(Bytes.data() + 1);
    Header.ID = GetLE<int32_t>(Bytes.data() + 5);
    Header.Hash = TMD5Digest::FromBytes(Bytes.data() + 9);
}

inline void EncodeRecordHeader(const TRecordHeader& Header, std::span<uint8_t, RecordHeaderSize> Bytes) {
    Bytes[0] = Header.Status;
    PutLE<int32_t>(Bytes.data() + 1, Header.NextFreeNumber);
    PutLE<int32_t>(Bytes.data() + 5, Header.ID);
    const auto hash = Header.Hash.Bytes();
    std::memcpy(Bytes.data() + 9, hash.data(), hash.size());
}

} // namespace velqor
