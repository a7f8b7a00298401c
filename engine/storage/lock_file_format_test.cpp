/*
 * Checks the lock file's header and name list byte by byte, then the bounds that a reader depends
 * on. Encoded files are decoded again, while corrupt lists are written out by hand because
 * EncodeLockFile would not produce them. The journal records are not exercised here.
 */
#include "engine/storage/lock_file_format.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/support/bytes.h"

namespace velqor {
namespace {

TEST(LockFileFormat, TwoTablesMakeTheThirteenBytesOfAFreshFile) {
    // Update count 1, list size 9 (4 plus 5 bytes of names), then each name behind its length
    // byte.
    const std::vector<uint8_t> expected = {0x01, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00,
                                           0x00, 0x01, 0x41, 0x02, 0x42, 0x43};
    const std::vector<uint8_t> bytes = EncodeLockFile(1, {"A", "BC"});
    EXPECT_EQ(bytes, expected);

    TLockFileHeader header = DecodeLockFileHeader(bytes.data());
    EXPECT_EQ(header.UpdateCount, 1);
    EXPECT_EQ(header.ListSize, 9);
    EXPECT_TRUE(ValidLockFileListSize(header.ListSize, static_cast<int64_t>(bytes.size())));
    std::vector<std::string> names;
    // The list size counts 4 bytes beyond the names, so 9 leaves the 5 that hold them.
    ASSERT_TRUE(DecodeLockFileNames(bytes.data() + kLockFileHeaderSize, header.ListSize - 4, names));
    EXPECT_EQ(names, (std::vector<std::string>{"A", "BC"}));
}

TEST(LockFileFormat, EmptyListAndLongNames) {
    EXPECT_EQ(EncodeLockFile(7, {}), (std::vector<uint8_t>{7, 0, 0, 0, 4, 0, 0, 0}));

    // A name is stored with at most 255 characters.
    const std::vector<uint8_t> bytes = EncodeLockFile(1, {std::string(300, 'x'), ""});
    // Header, then one length byte with 255 characters, then the lone length byte of the empty
    // name.
    ASSERT_EQ(bytes.size(), 8u + 256u + 1u);
    EXPECT_EQ(bytes[8], 255);
    EXPECT_EQ(bytes[8 + 256], 0);
    std::vector<std::string> names;
    ASSERT_TRUE(DecodeLockFileNames(bytes.data() + 8, bytes.size() - 8, names));
    EXPECT_EQ(names, (std::vector<std::string>{std::string(255, 'x'), ""}));
}

TEST(LockFileFormat, ListSizeMustFitTheFileAndTheTableLimit) {
    // The cases stand on both sides of each bound: 4 is the smallest list size, 9 is the largest a
    // 13-byte file can hold, and 4 + kMaxLockFileListBytes is the largest at all. The huge file
    // sizes make sure that the table limit decides, not the file.
    struct Case {
        int32_t listSize;
        int64_t fileSize;
        bool valid;
    } cases[] = {
        {4, 8, true},
        {9, 13, true},
        {9, 100, true},  // a file may be longer than its list
        {10, 13, false}, // one byte more than the file holds
        {3, 13, false},
        {0, 8, false},
        {-5, 8, false},
        {std::numeric_limits<int32_t>::max(), int64_t{1} << 40, false},
        {static_cast<int32_t>(4 + kMaxLockFileListBytes), int64_t{1} << 40, true},
        {static_cast<int32_t>(5 + kMaxLockFileListBytes), int64_t{1} << 40, false},
        {4, 7, false}, // shorter than its header
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValidLockFileListSize(c.listSize, c.fileSize), c.valid)
            << c.listSize << " in " << c.fileSize;
}

TEST(LockFileFormat, NamesRunningPastTheListAreCorrupt) {
    std::vector<std::string> names;
    // The second name claims three characters but only two bytes are left.
    const std::vector<uint8_t> overrun = {1, 'A', 3, 'B', 'C'};
    EXPECT_FALSE(DecodeLockFileNames(overrun.data(), overrun.size(), names));
    // A length byte at the very end, with nothing behind it, must fail as well.
    const std::vector<uint8_t> lengthOnly = {1, 'A', 1};
    EXPECT_FALSE(DecodeLockFileNames(lengthOnly.data(), lengthOnly.size(), names));
    // Only the list's own bytes count, whatever follows them in memory.
    const std::vector<uint8_t> exact = {1, 'A', 2, 'B', 'C', 9, 9, 9};
    // Size 5 ends right after "BC"; the first 9 would otherwise be read as a length and fail the
    // list.
    ASSERT_TRUE(DecodeLockFileNames(exact.data(), 5, names));
    EXPECT_EQ(names, (std::vector<std::string>{"A", "BC"}));
}

TEST(LockFileFormat, MoreNamesThanTheLimitAreCorrupt) {
    // Empty names: a one-byte entry each, so a list past the limit still
    // fits any size check.
    std::vector<uint8_t> bytes(kMaxLockFileTables, 0);
    std::vector<std::string> names;
    ASSERT_TRUE(DecodeLockFileNames(bytes.data(), bytes.size(), names));
    EXPECT_EQ(names.size(), static_cast<size_t>(kMaxLockFileTables));
    // One more empty name is still well formed, so only the limit on the number of names can
    // refuse it.
    bytes.push_back(0);
    EXPECT_FALSE(DecodeLockFileNames(bytes.data(), bytes.size(), names));
}

} // namespace
} // namespace velqor
