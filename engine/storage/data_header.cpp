/*
 * Moves the table header between its 512-byte disk image and a TDataHeader, field by field at
 * fixed byte offsets. Decoding and encoding share one offset list, so a change to a field's place
 * or width has to be made in that list and in both functions. The fields before byte 33 go through
 * the routines for the start that table file headers have in common. No value is judged here: a
 * senseless count or length is copied as it stands, and checking it is a separate step.
 */
#include "engine/storage/data_header.h"

#include <algorithm>

#include "engine/storage/short_string.h"
#include "engine/storage/table_header_start.h"
#include "engine/support/bytes.h"

namespace velqor {
namespace {

// Each offset is the one before it plus that field's width: RecordCount at 41 takes 4 bytes, so
// RecordLength sits at 45 and, being 2 bytes wide, puts FieldCount at 47. Many offsets are odd, so
// an ordinary struct laid over the bytes would not line up.
enum : size_t {
    oLastRecordID = 33, // after the fields every table file header starts with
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

// Counts characters only, without the length byte: 71 + 1 + 100 = 172, which is where oEncrypted
// starts.
constexpr size_t DescriptionCapacity = 100;

} // namespace

void DecodeDataHeader(std::span<const uint8_t, DataHeaderSize> Bytes, TDataHeader& Header) {
    const uint8_t* p = Bytes.data();
    DecodeTableHeaderStart(p, Header.UpdateStamp, Header.VersionNum, Header.FileSignature,
                           Header.NextFreeRecord, Header.NextEndingRecord);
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
    // A nonzero byte of whatever value reads as true, while encoding writes 1, so a stored 5
    // becomes 1 after a round trip.
    Header.Encrypted = p[oEncrypted] != 0;
    Header.Digest = TMD5Digest::FromBytes(p + oDigest);
    Header.LocaleID = GetLE<int32_t>(p + oLocaleID);
    Header.UserMajorVersion = GetLE<uint16_t>(p + oUserMajorVersion);
    Header.UserMinorVersion = GetLE<uint16_t>(p + oUserMinorVersion);
    Header.IsDirty = p[oIsDirty] != 0;
}

void EncodeDataHeader(const TDataHeader& Header, std::span<uint8_t, DataHeaderSize> Bytes) {
    uint8_t* p = Bytes.data();
    // Clearing first gives bytes 198 to 511, which no field covers, a fixed value instead of what
    // the caller's buffer held.
    std::fill(Bytes.begin(), Bytes.end(), 0);
    EncodeTableHeaderStart(p, Header.UpdateStamp, Header.VersionNum, Header.FileSignature,
                           Header.NextFreeRecord, Header.NextEndingRecord);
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
    PutDigest(p + oDigest, Header.Digest);
    PutLE<int32_t>(p + oLocaleID, Header.LocaleID);
    PutLE<uint16_t>(p + oUserMajorVersion, Header.UserMajorVersion);
    PutLE<uint16_t>(p + oUserMinorVersion, Header.UserMinorVersion);
    p[oIsDirty] = Header.IsDirty ? 1 : 0;
}

} // namespace velqor
