#pragma once
// The content of a database folder's lock file, little-endian:
//
//   offset 0  int32  update count: 1 after the first write, one more with
//                    every write, 2147483647 wrapping to 1
//   offset 4  int32  list size L: 4 + the bytes of the names that follow
//   offset 8         the table names in table-ID order, each one length byte
//                    (0 to 255) and that many single-byte characters
//
// A table's position in the list (from 1) is its table ID. The list only
// grows, and never beyond kMaxLockFileTables names.
//
// Far past any list, and below every lock, the writers keep the number of
// journals in the folder (journal_count.h), so that a commit learns whether
// there is one to recover without listing the folder:
//
//   offset kJournalCountOffset  4 bytes "VJC1", uint32 count, uint32 the
//                               count's complement, 4 zero bytes
//   offset kJournalGenerationOffset
//                               4 bytes "VJG1", uint32 generation, uint32
//                               its complement, 4 zero bytes
//
// A file that ends before the count holds no journal count yet (count 0:
// every opener counts the journals of the folder itself); any other bytes
// there make the count unknown. The generation goes up whenever a process
// removes journals it did not make (journal_count.h); a file that ends before
// it holds generation 0, any other bytes there make it unknown. It lies past
// the count so that the count's record keeps its old form.
//
// Everything read from a lock file is bounded here before use: a list size
// that cannot fit the file, a name that runs past the list, or more names
// than the limit make the content corrupt.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/lock_regions.h"

namespace velqor {

constexpr int32_t kLockFileHeaderSize = 8;
// Longest name a list stores; longer names are cut.
constexpr size_t kMaxLockFileNameLength = 255;
// Most bytes the names of a full list can take.
constexpr int64_t kMaxLockFileListBytes = int64_t{kMaxLockFileTables} * (kMaxLockFileNameLength + 1);

constexpr int64_t kJournalCountOffset = 4 * 1024 * 1024;
constexpr int32_t kJournalCountSize = 16;
static_assert(kJournalCountOffset > kLockFileHeaderSize + kMaxLockFileListBytes);
constexpr int64_t kJournalGenerationOffset = kJournalCountOffset + kJournalCountSize;
constexpr int32_t kJournalGenerationSize = 16;

// The record of Count journals; a negative Count makes a record that reads
// as unknown.
std::vector<uint8_t> EncodeJournalCount(int64_t Count);
// The count in the Size bytes read at kJournalCountOffset: 0 for none, -1
// for anything but a whole record.
int64_t DecodeJournalCount(const uint8_t* Bytes, size_t Size);

// The same for the generation (0 to 4294967295) at kJournalGenerationOffset.
std::vector<uint8_t> EncodeJournalGeneration(int64_t Generation);
int64_t DecodeJournalGeneration(const uint8_t* Bytes, size_t Size);

struct TLockFileHeader {
    int32_t UpdateCount = 0;
    int32_t ListSize = 0;
};

// The whole file: header and names.
std::vector<uint8_t> EncodeLockFile(int32_t UpdateCount, const std::vector<std::string>& Names);

TLockFileHeader DecodeLockFileHeader(const uint8_t* Bytes);

// Whether a header's list size can belong to a list of at most the limit's
// names in a file of FileSize bytes.
bool ValidLockFileListSize(int32_t ListSize, int64_t FileSize);

// Fills Names from the Size bytes that follow the header (L - 4 of them).
// False, with Names unspecified, when a name runs past the end or the list
// holds more than kMaxLockFileTables names.
bool DecodeLockFileNames(const uint8_t* Bytes, size_t Size, std::vector<std::string>& Names);

} // namespace velqor
