#include "engine/storage/lock_file_format.h"

#include <algorithm>
#include <climits>

#include "engine/support/bytes.h"

namespace velqor {

std::vector<uint8_t> EncodeLockFile(int32_t UpdateCount, const std::vector<std::string>& Names) {
    size_t namesSize = 0;
    for (const std::string& name : Names)
        namesSize += 1 + std::min(name.size(), kMaxLockFileNameLength);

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

} // namespace

std::vector<uint8_t> EncodeJournalCount(int64_t Count) {
    std::vector<uint8_t> bytes(kJournalCountSize, 0);
    if (Count < 0 || Count > INT32_MAX) return bytes;
    std::copy_n(kJournalCountMagic, 4, bytes.data());
    PutLE<uint32_t>(bytes.data() + 4, static_cast<uint32_t>(Count));
    PutLE<uint32_t>(bytes.data() + 8, ~static_cast<uint32_t>(Count));
    return bytes;
}

int64_t DecodeJournalCount(const uint8_t* Bytes, size_t Size) {
    if (Size == 0) return 0;
    if (Size < static_cast<size_t>(kJournalCountSize) || !std::equal(Bytes, Bytes + 4, kJournalCountMagic))
        return -1;
    const uint32_t count = GetLE<uint32_t>(Bytes + 4);
    if (GetLE<uint32_t>(Bytes + 8) != ~count || count > INT32_MAX || GetLE<uint32_t>(Bytes + 12) != 0)
        return -1;
    return count;
}

TLockFileHeader DecodeLockFileHeader(const uint8_t* Bytes) {
    return {GetLE<int32_t>(Bytes), GetLE<int32_t>(Bytes + 4)};
}

bool ValidLockFileListSize(int32_t ListSize, int64_t FileSize) {
    int64_t names = int64_t{ListSize} - 4;
    return names >= 0 && names <= kMaxLockFileListBytes && names <= FileSize - kLockFileHeaderSize;
}

bool DecodeLockFileNames(const uint8_t* Bytes, size_t Size, std::vector<std::string>& Names) {
    Names.clear();
    size_t pos = 0;
    while (pos < Size) {
        if (Names.size() == kMaxLockFileTables) return false;
        size_t length = Bytes[pos++];
        if (length > Size - pos) return false;
        Names.emplace_back(reinterpret_cast<const char*>(Bytes + pos), length);
        pos += length;
    }
    return true;
}

} // namespace velqor
