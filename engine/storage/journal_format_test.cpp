/*
 * Checks the journal's encoder and decoder against each other and against damaged input. The
 * fixture encodes a commit over two files and keeps both the whole journal and its body without
 * the trailer. Torn or flipped bytes are tried on the whole, while wrong counts and lengths are
 * patched into the body, which is then sealed again. Other tests encode commits of their own to
 * vary the journal's name, its size, where the bytes lie and the folder.
 */
#include "engine/storage/journal_format.h"

#include "engine/storage/test_journal_commit.h"
#include "engine/storage/test_journal_io.h"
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

using testing_files::SealedJournal;
using testing_files::TTwoFileCommit;

// Joins the batches into one journal. The pieces are copied within the call because the writer
// clears and reuses its field buffer once the sink returns. A failure is only recorded, since
// gtest's ASSERT cannot be used in a function that returns a value.
std::vector<uint8_t> Encoded(const TJournalEntries& entries, const std::string& folder,
                             const std::string& journalName = {}) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(EncodeJournal(
        entries, folder,
        [&](const TFilePiece* pieces, size_t count) {
            for (size_t i = 0; i < count; ++i)
                bytes.insert(bytes.end(), pieces[i].Data, pieces[i].Data + pieces[i].Length);
            return true;
        },
        journalName));
    return bytes;
}

class JournalFormat : public ::testing::Test {
  protected:
    void SetUp() override {
        bytes = Encoded(commit.Entries(), folder.Path());
        // Without a journal name the encoder writes version 1, which ends with its 20-byte
        // trailer, so this leaves exactly header, names and entries.
        body.assign(bytes.begin(), bytes.end() - kJournalTrailerSize);
    }
    // Where the first file name and the first entry start.
    static constexpr size_t kFirstName = kJournalHeaderSize;
    // Each name takes a two-byte length and its characters; the 1 taken off is the slash after the
    // folder. For data.dat and data.idx this gives 20 + 10 + 10 = 40. It holds for version 1 only,
    // as version 2 puts its own name first.
    size_t FirstEntry() const {
        size_t at = kFirstName;
        for (const std::string& name : commit.Entries().Files)
            at += 2 + name.size() - folder.Path().size() - 1; // kept without the folder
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
    // The names are kept inside the journal's folder.
    EXPECT_EQ(decoded.Files, (std::vector<std::string>{"data.dat", "data.idx"}));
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
    // SealedNonsenseIsRefused depends on this: were the helper's trailer wrong, its cases would be
    // refused for the trailer and prove nothing about the counts and lengths.
    EXPECT_TRUE(DecodeJournal(SealedJournal(body), decoded)) << "the test's sealing agrees with the writer's";
}

// A journal that names itself decodes only under that name, with or
// without its folder, and ends at its trailer: what follows it in the file
// (a longer journal's tail) is no part of it, while a cut or flipped byte
// before the trailer's end still makes it incomplete. One without a name
// must end with its trailer.
TEST_F(JournalFormat, AJournalThatNamesItselfIsWholeOnlyUnderThatName) {
    const std::string own = folder / "velqor.7.3.jnl";
    const std::vector<uint8_t> named = Encoded(commit.Entries(), folder.Path(), own);
    std::vector<uint8_t> tailed = named;
    const std::vector<uint8_t> tail = Encoded(commit.Entries(), folder.Path(), folder / "velqor.7.1.jnl");
    // The tail starts inside the other journal's first file name and runs to its end, so the file
    // finishes with another commit's trailer. A decoder that looked for a version 2 trailer at the
    // end of the file would take that one.
    tailed.insert(tailed.end(), tail.begin() + 40, tail.end());
    TJournalEntries decoded;
    // Names are compared without their folder, and an empty one matches no named journal. The last
    // case is version 1, which carries no name of its own, so the name passed in is ignored.
    const struct {
        const std::vector<uint8_t>* Bytes;
        std::string Name;
        bool Whole;
    } cases[] = {
        {&named, own, true},  {&named, "velqor.7.3.jnl", true},
        {&tailed, own, true}, {&named, folder / "velqor.7.4.jnl", false},
        {&named, "", false},  {&bytes, own, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeJournal(*c.Bytes, decoded, c.Name), c.Whole) << c.Name << " " << c.Bytes->size();
        if (c.Whole) {
            EXPECT_EQ(decoded.Entries.size(), commit.Entries().Entries.size());
        }
    }
    // The decoder takes a version 1 trailer from the last 20 bytes; one byte more shifts that
    // window and the commit mark no longer matches.
    std::vector<uint8_t> unnamedTailed = bytes;
    unnamedTailed.push_back(0);
    EXPECT_FALSE(DecodeJournal(unnamedTailed, decoded, own));
    for (size_t length = 0; length < named.size(); ++length)
        EXPECT_FALSE(
            DecodeJournal({named.begin(), named.begin() + static_cast<std::ptrdiff_t>(length)}, decoded, own))
            << "cut at " << length;
    for (size_t at = 0; at < named.size(); ++at) {
        std::vector<uint8_t> flipped = tailed;
        flipped[at] ^= 0x20;
        EXPECT_FALSE(DecodeJournal(flipped, decoded, own)) << "flipped at " << at;
    }
    std::vector<std::string> names;
    EXPECT_TRUE(DecodeJournalFileNames(tailed, names, own));
    EXPECT_EQ(names, (std::vector<std::string>{"data.dat", "data.idx"}));
    EXPECT_FALSE(DecodeJournalFileNames(tailed, names, folder / "velqor.7.1.jnl"));
}

// Blocks gathered from memory of their own give the journal, byte for
// byte, that their copies give.
TEST_F(JournalFormat, GatheredBlocksEncodeAsTheirCopies) {
    // An entry without pieces reaches the sink as one run of Bytes, one with pieces as several.
    // Batches may split differently, but the bytes joined in order must not differ.
    for (const uint32_t seed : {1u, 2u, 3u}) {
        const TTwoFileCommit copied(folder.Path(), seed, 6, false);
        const TTwoFileCommit gathered(folder.Path(), seed, 6, true);
        EXPECT_EQ(Encoded(gathered.Entries(), folder.Path()), Encoded(copied.Entries(), folder.Path()))
            << "seed " << seed;
    }
}

// A journal whose fields and pieces outgrow one batch reaches the sink in
// several, and decodes to its entries; a small one goes in one batch.
TEST_F(JournalFormat, BatchesFollowTheJournalsSize) {
    // Fixed fields take 17 bytes an entry, so 10000 entries need 170000, more than the writer's
    // 65536-byte field buffer, and it has to flush on the way.
    for (const int blocks : {6, 10000}) {
        const TTwoFileCommit large(folder.Path(), 7, blocks);
        size_t batches = 0;
        std::vector<uint8_t> encoded;
        ASSERT_TRUE(
            EncodeJournal(large.Entries(), folder.Path(), [&](const TFilePiece* pieces, size_t count) {
                ++batches;
                for (size_t i = 0; i < count; ++i)
                    encoded.insert(encoded.end(), pieces[i].Data, pieces[i].Data + pieces[i].Length);
                return true;
            }));
        EXPECT_EQ(batches > 1, blocks > 6) << blocks << " blocks";
        TJournalEntries decoded;
        ASSERT_TRUE(DecodeJournal(encoded, decoded)) << blocks << " blocks";
        const TJournalEntries& entries = large.Entries();
        ASSERT_EQ(decoded.Entries.size(), entries.Entries.size());
        for (size_t i = 0; i < entries.Entries.size(); ++i) {
            ASSERT_EQ(decoded.Entries[i].Length, entries.Entries[i].Length) << "entry " << i;
            if (entries.Entries[i].Length == 0) continue; // a cut
            ASSERT_EQ(std::memcmp(decoded.Data(decoded.Entries[i]), entries.Data(entries.Entries[i]),
                                  entries.Entries[i].Length),
                      0)
                << "entry " << i;
        }
    }
}

// The trailer's checksum is zlib's CRC-32 of everything before it, as
// journals written before hold it, whatever the sizes of the pieces summed:
// a journal with few blocks and one with many in several batches.
TEST_F(JournalFormat, TheChecksumIsZlibsCrc32OfTheBytesBeforeIt) {
    for (const int blocks : {2, 6, 10000}) {
        const TTwoFileCommit made(folder.Path(), 11, blocks);
        const std::vector<uint8_t> encoded = Encoded(made.Entries(), folder.Path());
        ASSERT_GT(encoded.size(), kJournalTrailerSize) << blocks << " blocks";
        // The sum covers 16 of the trailer's 20 bytes, the commit mark and the length; the last
        // four are the checksum itself. The size is asserted first because this subtraction would
        // wrap on an empty journal.
        const size_t summed = encoded.size() - 4;
        EXPECT_EQ(GetLE<uint32_t>(encoded.data() + summed),
                  static_cast<uint32_t>(crc32_z(0, encoded.data(), summed)))
            << blocks << " blocks";
    }
}

// A journal names only files of its own folder; a file elsewhere is refused
// before anything is written.
TEST_F(JournalFormat, OnlyFilesOfItsFolderAreNamed) {
    // Folders are compared as text once the slashes at their end are dropped: /db//t.dat has the
    // folder part /db/, which equals /db, while the /db/.. of /db/../t.dat is not resolved and
    // differs. The last two cases fail on the name itself, which is .. or empty.
    const struct {
        std::string Folder;
        std::string File;
        bool Named;
    } cases[] = {
        {"/db", "/db/t.dat", true},
        {"/db/", "/db/t.dat", true},
        {"/db/", "/db//t.dat", true},
        {"db", "db/t.dat", true},
        {"", "t.dat", true},
        {"/", "/t.dat", true},
        {"/db", "/other/t.dat", false},
        {"/db", "/db/sub/t.dat", false},
        {"/db", "/db/../t.dat", false},
        {"/db", "t.dat", false},
        {"", "/t.dat", false},
        {"/", "t.dat", false},
        {"/db", "/db/..", false},
        {"/db", "/db/", false},
    };
    for (const auto& c : cases) {
        TJournalEntries entries;
        entries.Files = {c.File};
        const std::vector<uint8_t> data(4, 'x');
        entries.Bytes = data;
        entries.Entries.push_back({0, 0, 0, 4, TJournalStep::Write});
        // Counts calls of the sink, which accepts each one, so that a count of zero shows the
        // refusal came before any output.
        int pieces = 0;
        const bool encoded =
            EncodeJournal(entries, c.Folder, [&](const TFilePiece*, size_t) { return ++pieces > 0; });
        EXPECT_EQ(encoded, c.Named) << c.Folder << " " << c.File;
        EXPECT_EQ(pieces > 0, c.Named) << c.Folder << " " << c.File;
    }

    for (const char* name : {"t.dat", "velqor.lck", ".hidden", "a..b", "C:t.dat"})
        EXPECT_TRUE(IsJournalFileName(name)) << name;
    // The last name is given its length because a string built from the bare literal would stop at
    // the zero byte and become t.dat, which is accepted.
    for (const std::string& name :
         std::vector<std::string>{"", ".", "..", "a/b", "/t.dat", "../t.dat", "..\\t.dat", "sub\\t.dat",
                                  std::string("t.dat\0/x", 9)})
        EXPECT_FALSE(IsJournalFileName(name)) << name;
}

// Cuts below 40 bytes fail on the least size of a journal, longer ones because the last 20 bytes
// left are no trailer. A flip may be caught early, as in the version (1 becomes 33), and at the
// latest by the checksum, which detects any change within one byte.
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
    // The version is at 8, the file count at 12 and the entry count at 16; within an entry the
    // file index is at 1, the offset at 5 and the length at 13. Version 2 is a known one, but the
    // decoder then takes the first file's name as the journal's own, and it differs from the empty
    // name passed. Length 0x7FFFFFFF is within the int32 limit and fails for want of bytes, while
    // 0x80000000 fails at the limit.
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
        // Patched before sealing, so that the trailer covers the change and the refusal has to
        // come from the checks on the fields.
        c.Patch(patched);
        TJournalEntries decoded;
        EXPECT_FALSE(DecodeJournal(SealedJournal(patched), decoded)) << c.Name;
    }
}

} // namespace
} // namespace velqor
