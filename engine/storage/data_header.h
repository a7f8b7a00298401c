#pragma once
// The 512-byte header at the start of a table's data file, and its byte
// image. The header is never enciphered.

#include <cstdint>
#include <span>
#include <string>

#include "engine/support/md5.h"

namespace velqor {

constexpr int32_t DataHeaderSize = 512;
// The file format version the engine writes and opens.
constexpr uint8_t TableFileVersion = 6;
// LastUpdated is stored as a date-time minus this many days.
constexpr double LastUpdatedDayOffset = 693594.0;

struct TDataHeader {
    int32_t UpdateStamp = 0; // +1 at every header write and stamp
    uint8_t VersionNum = 0;
    TMD5Digest FileSignature;     // the engine's signature digest
    int32_t NextFreeRecord = 0;   // head of the deleted-slot chain, 0 when empty
    int32_t NextEndingRecord = 0; // slots in the file + 1
    int32_t LastRecordID = 0;
    int32_t LastAutoIncID = 0;
    int32_t RecordCount = 0;   // live records
    uint16_t RecordLength = 0; // slot length, a multiple of 8
    uint16_t FieldCount = 0;
    uint16_t BlobFieldCount = 0;
    int32_t BlobBlockSize = 0;
    int32_t LastBlobSignature = 0;
    int32_t IndexPageSize = 0;
    double LastUpdated = 0;  // stored form: date-time minus 693594
    std::string Description; // at most 100 characters
    bool Encrypted = false;
    TMD5Digest Digest; // the table password's check digest
    int32_t LocaleID = 0;
    uint16_t UserMajorVersion = 0;
    uint16_t UserMinorVersion = 0;
    bool IsDirty = false;

    bool operator==(const TDataHeader&) const = default;
};

void DecodeDataHeader(std::span<const uint8_t, DataHeaderSize> Bytes, TDataHeader& Header);
// Every byte is written: unused space as zero, Description cut to 100.
void EncodeDataHeader(const TDataHeader& Header, std::span<uint8_t, DataHeaderSize> Bytes);

} // namespace velqor
