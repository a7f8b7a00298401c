/*
 * Turns the raw bytes of an older data header into the current header structure, reading each
 * value at a fixed offset. The encryption flag can be tested on the bytes alone, without a decode;
 * the decoder itself does not refuse an encrypted header, so a caller that needs readable texts
 * has to test first.
 */
#include "engine/cursor/older_data_header.h"

#include "engine/storage/short_string.h"
#include "engine/support/bytes.h"

namespace velqor {

namespace {

// The values are packed without alignment, such as an int32 at 9, so they are read by byte offset
// and not through a struct.
enum : size_t {
    oUpdateStamp = 0,
    oBlobBlockSize = 4,
    oVersionNum = 8,
    oNextFreeRecord = 9,
    oNextEndingRecord = 13,
    oLastRecordID = 17,
    oRecordLength = 21,
    oFieldCount = 23,
    oBlobFieldCount = 25,
    oLastUpdated = 27,
    oDescription = 35, // a short string of 50 characters
    oEncrypted = 86,
    oLocaleID = 103,
    oUserMajorVersion = 107,
    oUserMinorVersion = 109,
    oLastBlobSignature = 112,
};

static_assert(oVersionNum == DataHeaderVersionOffset);

constexpr int32_t OlderIndexPageSize = 4096;

} // namespace

bool OlderDataHeaderEncrypted(std::span<const uint8_t, OlderDataHeaderSize> Bytes) {
    return Bytes[oEncrypted] != 0;
}

void DecodeOlderDataHeader(std::span<const uint8_t, OlderDataHeaderSize> Bytes, const TMD5Digest& Signature,
                           TDataHeader& Header) {
    const uint8_t* p = Bytes.data();
    // Clears what the caller's header held before, so that members not set below do not keep old
    // values.
    Header = TDataHeader{};
    Header.UpdateStamp = GetLE<int32_t>(p + oUpdateStamp);
    Header.BlobBlockSize = GetLE<int32_t>(p + oBlobBlockSize);
    Header.VersionNum = p[oVersionNum];
    Header.FileSignature = Signature;
    Header.NextFreeRecord = GetLE<int32_t>(p + oNextFreeRecord);
    Header.NextEndingRecord = GetLE<int32_t>(p + oNextEndingRecord);
    Header.LastRecordID = GetLE<int32_t>(p + oLastRecordID);
    Header.LastAutoIncID = Header.LastRecordID;
    Header.RecordLength = GetLE<uint16_t>(p + oRecordLength);
    Header.FieldCount = GetLE<uint16_t>(p + oFieldCount);
    Header.BlobFieldCount = GetLE<uint16_t>(p + oBlobFieldCount);
    Header.LastUpdated = GetDoubleLE(p + oLastUpdated);
    // The length byte and 50 characters from 35 end at 86, so the encryption flag's address bounds
    // the text.
    Header.Description = GetShortString(p + oDescription, p + oEncrypted);
    Header.Encrypted = p[oEncrypted] != 0;
    Header.LocaleID = GetLE<int32_t>(p + oLocaleID);
    Header.UserMajorVersion = GetLE<uint16_t>(p + oUserMajorVersion);
    Header.UserMinorVersion = GetLE<uint16_t>(p + oUserMinorVersion);
    Header.LastBlobSignature = GetLE<int32_t>(p + oLastBlobSignature);
    Header.IndexPageSize = OlderIndexPageSize;
}

} // namespace velqor
