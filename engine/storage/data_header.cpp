#include "engine/storage/data_header.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/short_string.h"
#include "engine/support/bytes.h"

namespace velqor {
namespace {

enum : size_t {
    oUpdateStamp = 0,
    oVersionNum = 8,
    oFileSignature = 9,
    oNextFreeRecord = 25,
    oNextEndingRecord = 29,
    oLastRecordID = 33,
    oLastAutoIncID = 37,
    oRecordCount = 41,
    oRecordLength = 45,
    oFieldCount = 47,
    oBlobFieldCount = 49,
    oBlobBlockSize = 51,
    oLastBlobSignature = 55,
    oIndexPageSize = 59,
    oLastUpdated = 63,
    oDescription = 71,
    oEncrypted = 172,
    oDigest = 173,
    oLocaleID = 189,
    oUserMajorVersion = 193,
    oUserMinorVersion = 195,
    oIsDirty = 197,
};

constexpr size_t DescriptionCapacity = 100;

} // namespace

void DecodeDataHeader(std::span<const uint8_t, DataHeaderSize> Bytes, TDataHeader& Header) {
    const uint8_t* p = Bytes.data();
    Header.UpdateStamp = GetLE<int32_t>(p + oUpdateStamp);
    Header.VersionNum = p[oVersionNum];
    Header.FileSignature = TMD5Digest::FromBytes(p + oFileSignature);
    Header.NextFreeRecord = GetLE<int32_t>(p + oNextFreeRecord);
    Header.NextEndingRecord = GetLE<int32_t>(p + oNextEndingRecord);
    Header.LastRecordID = GetLE<int32_t>(p + oLastRecordID);
    Header.LastAutoIncID = GetLE<int32_t>(p + oLastAutoIncID);
    Header.RecordCount = GetLE<int32_t>(p + oRecordCount);
    Header.RecordLength = GetLE<uint16_t>(p + oRecordLength);
    Header.FieldCount = GetLE<uint16_t>(p + oFieldCount);
    Header.BlobFieldCount = GetLE<uint16_t>(p + oBlobFieldCount);
    Header.BlobBlockSize = GetLE<int32_t>(p + oBlobBlockSize);
    Header.LastBlobSignature = GetLE<int32_t>(p + oLastBlobSignature);
    Header.IndexPageSize = GetLE<int32_t>(p + oIndexPageSize);
    Header.LastUpdated = GetDoubleLE(p + oLastUpdated);
    // The description may not reach into the fields after it.
    Header.Description = GetShortString(p + oDescription, p + oDescription + DescriptionCapacity + 1);
    Header.Encrypted = p[oEncrypted] != 0;
    Header.Digest = TMD5Digest::FromBytes(p + oDigest);
    Header.LocaleID = GetLE<int32_t>(p + oLocaleID);
    Header.UserMajorVersion = GetLE<uint16_t>(p + oUserMajorVersion);
    Header.UserMinorVersion = GetLE<uint16_t>(p + oUserMinorVersion);
    Header.IsDirty = p[oIsDirty] != 0;
}

void EncodeDataHeader(const TDataHeader& Header, std::span<uint8_t, DataHeaderSize> Bytes) {
    uint8_t* p = Bytes.data();
    std::fill(Bytes.begin(), Bytes.end(), 0);
    PutLE<int32_t>(p + oUpdateStamp, Header.UpdateStamp);
    p[oVersionNum] = Header.VersionNum;
    const auto signature = Header.FileSignature.Bytes();
    std::memcpy(p + oFileSignature, signature.data(), signature.size());
    PutLE<int32_t>(p + oNextFreeRecord, Header.NextFreeRecord);
    PutLE<int32_t>(p + oNextEndingRecord, Header.NextEndingRecord);
    PutLE<int32_t>(p + oLastRecordID, Header.LastRecordID);
    PutLE<int32_t>(p + oLastAutoIncID, Header.LastAutoIncID);
    PutLE<int32_t>(p + oRecordCount, Header.RecordCount);
    PutLE<uint16_t>(p + oRecordLength, Header.RecordLength);
    PutLE<uint16_t>(p + oFieldCount, Header.FieldCount);
    PutLE<uint16_t>(p + oBlobFieldCount, Header.BlobFieldCount);
    PutLE<int32_t>(p + oBlobBlockSize, Header.BlobBlockSize);
    PutLE<int32_t>(p + oLastBlobSignature, Header.LastBlobSignature);
    PutLE<int32_t>(p + oIndexPageSize, Header.IndexPageSize);
    PutDoubleLE(p + oLastUpdated, Header.LastUpdated);
    PutShortString(p + oDescription, DescriptionCapacity, Header.Description);
    p[oEncrypted] = Header.Encrypted ? 1 : 0;
    const auto digest = Header.Digest.Bytes();
    std::memcpy(p + oDigest, digest.data(), digest.size());
    PutLE<int32_t>(p + oLocaleID, Header.LocaleID);
    PutLE<uint16_t>(p + oUserMajorVersion, Header.UserMajorVersion);
    PutLE<uint16_t>(p + oUserMinorVersion, Header.UserMinorVersion);
    p[oIsDirty] = Header.IsDirty ? 1 : 0;
}

} // namespace velqor
