#include "engine/storage/journal_format.h"

#include "engine/storage/test_journal_commit.h"
#include "engine/support/bytes.h"
#include "engine/support/test_temp_folder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace velqor {
namespace {

using testing_files::TTwoFileCommit;

std::vector<uint8_t> Encoded(const TJournalEntries& entries) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(EncodeJournal(entries, [&](const uint8_t* p, size_t n) {
        bytes.insert(bytes.end(), p, p + n);
        return true;
    }));
    return bytes;
}

// The body (all before the trailer) with a trailer that agrees with it, as a
// writer that wrote nonsense would have sealed it.
std::vector<uint8_t> Sealed(std::vector<uint8_t> body) {
    const uint64_t length = body.size();
    const char* mark = "VQCOMMIT";
    body.insert(body.end(), mark, mark + 8);
    uint8_t field[8];
    PutLE<uint64_t>(field, length);
    body.insert(body.end(), field, field + 8);
    PutLE<uint32_t>(field, static_cast<uint32_t>(crc32_z(0, body.data(), body.size())));
    body.insert(body.end(), field, field + 4);
    return body;
}

class JournalFormat : public ::testing::Test {
  protected:
    void SetUp() override {
        bytes = Encoded(commit.Entries());
        body.assign(bytes.begin(), bytes.end() - kJournalTrailerSize);
    }
    // Where the first file name and the first entry start.
    static constexpr size_t kFirstName = kJournalHeaderSize;
    size_t FirstEntry() const {
        size_t at = kFirstName;
        for (const std::string& name : commit.Entries().Files)
            at += 2 + name.size();
        return at;
    }

    testing::TempFolder folder;
    testing_files::TTwoFileCommit commit{folder.Path()};
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> body;
};

TEST_F(JournalFormat, DecodesWhatItEncoded) {
    TJournalEntries decoded;
    ASSERT_TRUE(DecodeJournal(bytes, decoded));
    const TJournalEntries& entries = commit.Entries();
    EXPECT_EQ(decoded.Files, entries.Files);
    ASSERT_EQ(decoded.Entries.size(), entries.Entries.size());
    for (size_t i = 0; i < entries.Entries.size(); ++i) {
        const TJournalEntry& a = decoded.Entries[i];
        const TJournalEntry& b = entries.Entries[i];
        EXPECT_EQ(a.File, b.File);
        EXPECT_EQ(a.Offset, b.Offset);
        EXPECT_EQ(a.Step, b.Step);
        ASSERT_EQ(a.Length, b.Length);
        EXPECT_EQ(std::memcmp(decoded.Data(a), entries.Data(b), a.Length), 0);
    }
    EXPECT_TRUE(DecodeJournal(Sealed(body), decoded)) << "the test's sealing agrees with the writer's";
}

TEST_F(JournalFormat, TornOrFlippedJournalsAreIncomplete) {
    TJournalEntries decoded;
    for (size_t length = 0; length < bytes.size(); ++length)
        EXPECT_FALSE(
            DecodeJournal({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)}, decoded))
            << "cut at " << length;
    for (size_t at = 0; at < bytes.size(); ++at) {
        std::vector<uint8_t> flipped = bytes;
        flipped[at] ^= 0x20;
        EXPECT_FALSE(DecodeJournal(flipped, decoded)) << "flipped at " << at;
    }
}

// A writer's nonsense under a trailer that agrees: the counts and lengths
// themselves must be checked.
TEST_F(JournalFormat, SealedNonsenseIsRefused) {
    const size_t entry = FirstEntry();
    const auto put32 = [](size_t at, uint32_t v) {
        return [=](std::vector<uint8_t>& b) { PutLE<uint32_t>(&b[at], v); };
    };
    struct TCase {
        const char* Name;
        std::function<void(std::vector<uint8_t>&)> Patch;
    };
    const TCase cases[] = {
        {"another version", put32(8, 2)},
        {"huge file count", put32(12, 0xFFFFFFFF)},
        {"huge entry count", put32(16, 0xFFFFFFFF)},
        {"one entry more", put32(16, static_cast<uint32_t>(commit.Entries().Entries.size() + 1))},
        {"one entry less", put32(16, static_cast<uint32_t>(commit.Entries().Entries.size() - 1))},
        {"empty name", [](std::vector<uint8_t>& b) { PutLE<uint16_t>(&b[kFirstName], 0); }},
        {"huge name", [](std::vector<uint8_t>& b) { PutLE<uint16_t>(&b[kFirstName], 0xFFFF); }},
        {"unknown kind", [=](std::vector<uint8_t>& b) { b[entry] = 7; }},
        {"cut with bytes", [=](std::vector<uint8_t>& b) { b[entry] = 1; }},
        {"no such file", put32(entry + 1, 2)},
        {"negative offset", [=](std::vector<uint8_t>& b) { PutLE<int64_t>(&b[entry + 5], -1); }},
        {"offset plus length past the largest",
         [=](std::vector<uint8_t>& b) {
             PutLE<int64_t>(&b[entry + 5], std::numeric_limits<int64_t>::max());
         }},
        {"length past the end", put32(entry + 13, 0x7FFFFFFF)},
        {"length beyond int32", put32(entry + 13, 0x80000000)},
        {"empty write", put32(entry + 13, 0)},
        {"bytes after the last entry", [](std::vector<uint8_t>& b) { b.push_back(0); }},
    };
    for (const TCase& c : cases) {
        std::vector<uint8_t> patched = body;
        c.Patch(patched);
        TJournalEntries decoded;
        EXPECT_FALSE(DecodeJournal(Sealed(patched), decoded)) << c.Name;
    }
}

} // namespace
} // namespace velqor
