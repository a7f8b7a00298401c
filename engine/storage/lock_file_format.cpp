/*
 * Converts the lock file's parts between values and bytes, without doing any file access itself. A
 * reader decodes the header, checks its list size with ValidLockFileListSize, and only then passes
 * the list's bytes to DecodeLockFileNames. The journal count and generation share one checked
 * record form and differ in their magic and upper limit.
 */
#include "engine/storage/lock_file_format.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "engine/support/bytes.h"

namespace velqor {

std::vector<uint8_t> EncodeLockFile(int32_t UpdateCount, const std::vector<std::string>& Names) {
    size_t namesSize = 0;
    for (const std::string& name : Names)
        namesSize += 1 + std::min(name.size(), kMaxLockFileNameLength);

    // The buffer is sized once from the first pass, so both passes must cut names alike or the
    // second would write past the end. For "A" and "BC" the names take 2 + 3 bytes, the list size
    // is 9 and the file 13 bytes.
    std::vector<uint8_t> bytes(kLockFileHeaderSize + namesSize);
    PutLE<int32_t>(bytes.data(), UpdateCount);
    PutLE<int32_t>(bytes.data() + 4, static_cast<int32_t>(4 + namesSize));
    uint8_t* p = bytes.data() + kLockFileHeaderSize;
    for (const std::string& name : Names) {
        size_t length = std::min(name.size(), kMaxLockFileNameLength);
        *p++ = static_cast<uint8_t>(length);
        p = std::copy_n(reinterpret_cast<const uint8_t*>(name.data()), length, p);
    }
    return bytes;
}

namespace {

constexpr uint8_t kJournalCountMagic[4] = {'V', 'J', 'C', '1'};
constexpr uint8_t kJournalGenerationMagic[4] = {'V', 'J', 'G', '1'};

// "magic, value, ~value, 0", or 16 zero bytes for a negative value.
std::vector<uint8_t> EncodeCheckedRecord(const uint8_t* Magic, int64_t Value, int64_t Limit) {
    std::vector<uint8_t> bytes(16, 0);
    // The zero bytes lack the magic, so a value out of range reads back as -1, unknown, and not as
    // a count of 0.
    if (Value < 0 || Value > Limit) return bytes;
    std::copy_n(Magic, 4, bytes.data());
    PutLE<uint32_t>(bytes.data() + 4, static_cast<uint32_t>(Value));
    PutLE<uint32_t>(bytes.data() + 8, ~static_cast<uint32_t>(Value));
    return bytes;
}

// The value of such a record: 0 when there are no bytes, -1 for anything but
// a whole record.
int64_t DecodeCheckedRecord(const uint8_t* Magic, int64_t Limit, const uint8_t* Bytes, size_t Size) {
    if (Size == 0) return 0;
    if (Size < 16 || !std::equal(Bytes, Bytes + 4, Magic)) return -1;
    const uint32_t value = GetLE<uint32_t>(Bytes + 4);
    // The complement exposes a record only partly written or altered: a count of 3 must be paired
    // with 0xFFFFFFFC.
    if (GetLE<uint32_t>(Bytes + 8) != ~value || value > Limit || GetLE<uint32_t>(Bytes + 12) != 0) return -1;
    return value;
}

} // namespace

std::vector<uint8_t> EncodeJournalCount(int64_t Count) {
    static_assert(kJournalCountSize == 16);
    return EncodeCheckedRecord(kJournalCountMagic, Count, INT32_MAX);
}

int64_t DecodeJournalCount(const uint8_t* Bytes, size_t Size) {
    return DecodeCheckedRecord(kJournalCountMagic, INT32_MAX, Bytes, Size);
}

std::vector<uint8_t> EncodeJournalGeneration(int64_t Generation) {
    static_assert(kJournalGenerationSize == 16);
    // The limit is the full uint32 range; decoding returns int64_t, so 4294967295 stays distinct
    // from -1.
    return EncodeCheckedRecord(kJournalGenerationMagic, Generation, UINT32_MAX);
}

int64_t DecodeJournalGeneration(const uint8_t* Bytes, size_t Size) {
    return DecodeCheckedRecord(kJournalGenerationMagic, UINT32_MAX, Bytes, Size);
}

// Reads 8 bytes without a length check, so the caller must have at least that many.
TLockFileHeader DecodeLockFileHeader(const uint8_t* Bytes) {
    return {GetLE<int32_t>(Bytes), GetLE<int32_t>(Bytes + 4)};
}

bool ValidLockFileListSize(int32_t ListSize, int64_t FileSize) {
    // Widened before subtracting, so the smallest int32 cannot overflow. A file shorter than its
    // header makes the last bound negative and fails too.
    int64_t names = int64_t{ListSize} - 4;
    return names >= 0 && names <= kMaxLockFileListBytes && names <= FileSize - kLockFileHeaderSize;
}

bool DecodeLockFileNames(const uint8_t* Bytes, size_t Size, std::vector<std::string>& Names) {
    Names.clear();
    size_t pos = 0;
    while (pos < Size) {
        // Tested before each entry, so a list of exactly the limit passes and one more name fails.
        if (Names.size() == kMaxLockFileTables) return false;
        size_t length = Bytes[pos++];
        // Compared with the bytes left, since pos never exceeds Size and the subtraction cannot
        // wrap.
        if (length > Size - pos) return false;
        Names.emplace_back(reinterpret_cast<const char*>(Bytes + pos), length);
        pos += length;
    }
    return true;
}

} // namespace velqor
