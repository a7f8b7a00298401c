#pragma once
// The record header at the start of every record buffer: status, record
// number, record ID and the record hash (the same 25 bytes as a stored
// record slot).

#include <cstdint>
#include <cstring>

#include "engine/storage/record_header.h"
#include "engine/support/bytes.h"
#include "engine/support/md5.h"

namespace velqor {

inline uint8_t GetRecordStatus(const uint8_t* Buffer) {
    return Buffer[0];
}
inline void PutRecordStatus(uint8_t Status, uint8_t* Buffer) {
    Buffer[0] = Status;
}
inline int32_t GetRecordNo(const uint8_t* Buffer) {
    return GetLE<int32_t>(Buffer + 1);
}
inline void PutRecordNo(int32_t RecordNo, uint8_t* Buffer) {
    PutLE<int32_t>(Buffer + 1, RecordNo);
}
inline int32_t GetRecordID(const uint8_t* Buffer) {
    return GetLE<int32_t>(Buffer + 5);
}
inline void PutRecordID(int32_t RecordID, uint8_t* Buffer) {
    PutLE<int32_t>(Buffer + 5, RecordID);
}
inline TMD5Digest GetRecordHash(const uint8_t* Buffer) {
    return TMD5Digest::FromBytes(Buffer + 9);
}
// A record of a result made without hashes (no reader of its rows needed
// them) holds zeros where the hash goes: no MD5 digest of real data does.
inline bool HasRecordHash(const uint8_t* Buffer) {
    for (int i = 9; i < 25; ++i)
        if (Buffer[i] != 0) return true;
    return false;
}
inline void PutRecordHash(const TMD5Digest& Hash, uint8_t* Buffer) {
    const auto bytes = Hash.Bytes();
    std::memcpy(Buffer + 9, bytes.data(), bytes.size());
}

} // namespace velqor
