/*
 * Drives TIndexFile against files in a temporary folder and checks the bytes on disk, the error
 * codes and the repair log. A typical test makes a file with the default slots, changes
 * definitions or pages, flushes, and then reads the result back after a reopen, so that it comes
 * from the disk and not from memory. Damage is made by editing the file's bytes between two opens.
 * Pages taken with GetPage are handed back with PutPage before the file is closed.
 */
#include "engine/storage/index_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/field_helpers.h"
#include "engine/storage/index_page.h"
#include "engine/storage/test_byte_image.h"
#include "engine/storage/test_table_definitions.h"
#include "engine/storage/test_table_files.h"
#include "engine/support/bytes.h"
#include "engine/support/field_types.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::Field;
using testing::FileBytes;
using testing::ImageIs;
using testing::Index;
using testing::LE;
using testing::PutFileBytes;
using testing::RaisedCode;
using testing::SS;

// Gives the tests one table with a string, an integer and a BLOB field. Key sizes follow from
// these: a unique key takes 12 bytes on Placa and 5 on Km, and a non-unique one takes 4 more. The
// BLOB field exists to be refused as a key.
class IndexFileTest : public testing::TableFileTest {
  protected:
    void SetUp() override {
        TableFileTest::SetUp();
        table.Fields = {Field(1, "Placa", dtString, 10), Field(2, "Km", dtInteger, 0),
                        Field(3, "Foto", dtBlob, 0)};
    }

    // The object only has its name here; the caller still has to open or create the file.
    std::unique_ptr<TIndexFile> NewFile() {
        auto file = std::make_unique<TIndexFile>(&table, instance.Handle());
        file->SetFileName(Path());
        return file;
    }

    // A new index file with the default slots, written and left open.
    std::unique_ptr<TIndexFile> Created() {
        // CreateFile has to come first, as the two writes need a file to go to. Both are forced,
        // so the header and the slots reach the disk whatever their dirty flags say. The buffers
        // are set up last, before a test asks for a page.
        auto file = NewFile();
        file->CreateFile();
        file->SetDefaultIndexDefinitions();
        file->WriteHeader(true);
        file->WriteIndexDefinitions(true);
        file->InitializeBuffers();
        return file;
    }

    // Writes pages, then definitions, then the header that holds their root numbers and count.
    // Passing false leaves both writes to the dirty flags, which the repair test relies on when it
    // expects unchanged bytes.
    void Flush(TIndexFile& file) {
        file.FlushBuffers();
        file.WriteIndexDefinitions(false);
        file.WriteHeader(false);
    }

    std::string Path() const { return folder / "T07_ABAS.idx"; }

    // Handed by address to each file, so it must outlive them. Its Log keeps growing across the
    // files of one test, which is why some tests clear it between two repairs.
    testing::TFakeTable table;
};

TEST_F(IndexFileTest, NewFileIs25088BytesByteForByte) {
    Created()->CloseFile();
    std::vector<uint8_t> bytes = FileBytes(Path());
    ASSERT_EQ(bytes.size(), 25088u);
    std::fill(bytes.begin(), bytes.begin() + 4, 0); // the stamp
    const auto signature = GetDataEngine().SignatureDigest().Bytes();
    // Offset 29 holds pages + 1, hence 1 in a file without pages. Slots are 768 bytes long and
    // follow the 512-byte header, so slot 31 starts at 512 + 31 * 768 = 24320; the number added to
    // a slot's start is the place inside it.
    EXPECT_TRUE(ImageIs(bytes, {{8, {6}},
                                {9, std::vector<uint8_t>(signature.begin(), signature.end())},
                                {29, LE<int32_t>(1)},
                                {290, {1}}, // written dirty, as a new header is
                                // slot 0: the automatic primary index on the record ID
                                {512 + 61, LE<uint16_t>(5)},
                                {512 + 128, {1}},
                                {512 + 130, {1}},
                                {512 + 259, {0xFF, 0xFF}},
                                // slot 31: the empty text index
                                {24320, SS("Sys Text")},
                                {24320 + 61, LE<uint16_t>(68)},
                                {24320 + 129, {3}},
                                {24320 + 515, {1}}}));

    // A second object reads the file, so the values below come from the disk. The free chain is
    // empty, so the next page is the end of the file, page 1. The empty name is found because the
    // primary index in slot 0 has no name.
    auto file = NewFile();
    file->OpenFile();
    EXPECT_TRUE(file->AutoPrimaryIndex());
    EXPECT_EQ(file->IndexCount(), 0);
    EXPECT_EQ(file->GetNextFreePageNumber(), 1);
    EXPECT_TRUE(file->IndexExists(""));
    EXPECT_EQ(RaisedCode([&] { file->CheckHeader(); }), 0);
}

// Several cases carry more than one fault, and the code expected is that of the check that must
// come first. A refused index must leave the count as it was.
TEST_F(IndexFileTest, AddingIndexesChecksInOrder) {
    struct TCase {
        const char* name;
        int existing; // secondary indexes already there
        TIndexDefinition add;
        uint16_t code;
        std::string indexName;
        std::string fieldName;
    };
    // Only the count is too high, the field list still has one entry. The name is empty too, so
    // VELQOR_INDEXLIMIT shows that the count is tested before the name.
    TIndexDefinition manyFields = Index("", true, {1}, 12);
    manyFields.KeyFieldCount = 129;
    // Trailing blanks and case do not make a name new, so "i1  " collides with "I1", while a
    // leading blank is kept and makes the name invalid. Of the key fields 1 and 3 the error names
    // Foto, the one at fault. The sound case starts from 29 indexes and fills slot 30, the last
    // secondary one.
    const std::vector<TCase> cases = {
        {"a 31st index, whatever its name", 30, Index("", true, {3}, 12), VELQOR_INDEXLIMIT, "", ""},
        {"too many key fields before the name", 0, manyFields, VELQOR_INDEXLIMIT, "", ""},
        {"no name before a BLOB key", 0, Index("", true, {3}, 9), VELQOR_INDEXNAMEREQUIRED, "", ""},
        {"name starting with a digit", 0, Index("9Km", true, {2}, 5), VELQOR_INVALIDINDEXNAME, "9Km", ""},
        {"name taken, trimmed and in other case", 2, Index("i1  ", true, {2}, 5), VELQOR_INDEXEXISTS, "i1  ",
         ""},
        {"name starting with a blank", 0, Index(" Km", true, {2}, 5), VELQOR_INVALIDINDEXNAME, " Km", ""},
        {"BLOB key field", 0, Index("ByFoto", true, {1, 3}, 21), VELQOR_SEARCHCOLREQD, "ByFoto", "Foto"},
        {"sound", 30 - 1, Index("Last", false, {2}, 9), 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = Created();
        for (int i = 1; i <= c.existing; ++i)
            file->AddSecondaryIndex(Index("I" + std::to_string(i), true, {2}, 5));
        // Both outcomes are checked here: a case that should fail but does not is caught by
        // comparing its code with 0, and a sound one that raises is caught in the handler.
        try {
            file->AddSecondaryIndex(c.add);
            EXPECT_EQ(c.code, 0);
            EXPECT_EQ(file->IndexCount(), c.existing + 1);
            EXPECT_EQ(file->GetIndexDefinition(uint8_t(c.existing + 1)).IndexName, c.add.IndexName);
            EXPECT_TRUE(file->IndexesAreDirty());
        } catch (const EVELQOREngineError& e) {
            EXPECT_EQ(e.ErrorCode, c.code);
            EXPECT_EQ(e.ErrorIndexName, c.indexName);
            EXPECT_EQ(e.ErrorFieldName, c.fieldName);
            EXPECT_EQ(e.ErrorTableName, "T07_ABAS");
            EXPECT_EQ(file->IndexCount(), c.existing);
        }
        file->CloseFile();
    }
}

TEST_F(IndexFileTest, PrimaryIndexIsAddedOnceAndDroppedBackToTheAutomaticOne) {
    auto file = Created();
    TIndexDefinition blob = Index("", true, {3}, 9);
    // Both refused definitions must leave the automatic index in place, or the AddPrimaryIndex
    // further down would raise for a primary index already defined.
    EXPECT_EQ(RaisedCode([&] { file->AddPrimaryIndex(blob); }), VELQOR_SEARCHCOLREQD);
    TIndexDefinition wide = Index("", true, {1}, 12);
    wide.KeyFieldCount = 129;
    EXPECT_EQ(RaisedCode([&] { file->AddPrimaryIndex(wide); }), VELQOR_INDEXLIMIT);

    file->SetRootPageNumber(0, 0);
    // The name and the non-unique setting are passed on purpose: slot 0 must end up unnamed and
    // unique whatever the caller gives.
    file->AddPrimaryIndex(Index("Ignored", false, {1}, 12));
    EXPECT_FALSE(file->AutoPrimaryIndex());
    EXPECT_EQ(file->GetIndexDefinition(0).IndexName, "");
    EXPECT_TRUE(file->GetIndexDefinition(0).KeyUnique);
    try {
        file->AddPrimaryIndex(Index("", true, {2}, 5));
        ADD_FAILURE();
    } catch (const EVELQOREngineError& e) {
        EXPECT_EQ(e.ErrorCode, VELQOR_PRIMARYKEYREDEFINE);
        // The slot's own name is empty, so the error carries a name that stands for it.
        EXPECT_EQ(e.ErrorIndexName, "Primary");
    }
    // Slot 0 is never left empty: deleting its index brings back the one on the record ID, whose
    // key takes 5 bytes.
    file->DeleteIndex(0, true);
    EXPECT_TRUE(file->AutoPrimaryIndex());
    EXPECT_EQ(file->GetIndexDefinition(0).KeySize, 5);

    for (int i = 1; i <= 5; ++i) {
        file->AddSecondaryIndex(Index("I" + std::to_string(i), true, {2}, 5));
        file->SetRootPageNumber(uint8_t(i), 0);
    }
    // Deleting slot 3 of five closes the gap: I4 moves from 4 to 3, I5 from 5 to 4, and the count
    // drops to 4. Slot numbers above the deleted one are therefore stale afterwards.
    file->DeleteIndex(3, true);
    EXPECT_EQ(file->IndexCount(), 4);
    EXPECT_EQ(file->GetIndexDefinition(3).IndexName, "I4");
    EXPECT_EQ(file->GetIndexDefinition(4).IndexName, "I5");
    EXPECT_TRUE(file->IndexExists("i5"));
    EXPECT_FALSE(file->IndexExists("I3"));
    EXPECT_FALSE(file->IndexExists("Sys Text")); // slot 31 is no counted index
}

// Pages of every packing mode go through the cache to the file and back.
TEST_F(IndexFileTest, PagesRoundTripThroughTheFile) {
    struct TCase {
        uint8_t mode;
        bool unique;
    };
    std::vector<TCase> cases;
    for (uint8_t mode = icNone; mode <= icFull; ++mode)
        for (bool unique : {true, false})
            cases.push_back({mode, unique});
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << " unique " << c.unique);
        auto file = Created();
        file->AddSecondaryIndex(Index("ByPlaca", c.unique, {1}, uint16_t(12 + (c.unique ? 0 : 4)), c.mode));
        const uint16_t K = file->GetIndexDefinition(1).KeySize;
        std::vector<std::vector<uint8_t>> keys;
        // The seed is fixed for each case, so a failure can be repeated.
        std::mt19937 rng(c.mode * 2 + c.unique);
        for (int i = 0; i < 40; ++i) {
            std::vector<uint8_t> k(K, 0);
            // At most seven letters out of three are set, which gives many shared prefixes and
            // zero tails for the packing to work on and leaves the last four bytes untouched.
            for (int j = 0; j < int(rng() % 8); ++j)
                k[j] = uint8_t('A' + rng() % 3);
            // A non-unique key ends in a four-byte number, stored high byte first so that byte
            // order is number order. For i = 2 it is 00 00 02 00, which ends in a zero byte.
            if (!c.unique) PutBE<uint32_t>(k.data() + K - 4, uint32_t(i % 3) << 8);
            keys.push_back(k);
        }
        // InsertKey puts a key where it is told to, so the order has to be right beforehand.
        std::sort(keys.begin(), keys.end());

        TPage* page = nullptr;
        // Asking for the number just past the last page adds that page, here page 1 of a file that
        // has none.
        ASSERT_TRUE(file->GetPage(nullptr, 1, file->GetNextFreePageNumber(), page));
        EXPECT_EQ(page->KeySize(), K);
        page->SetPageType(ptRootLeaf);
        for (size_t i = 0; i < keys.size(); ++i) {
            int32_t at = int32_t(i);
            // InsertKey takes the position to insert after and moves it on to the new key, counted
            // from 1. The calls below depend on that: the key with i = 6 lands in slot 7 and gets
            // record number 106, which is checked after the reopen.
            page->InsertKey(keys[i].data(), at);
            page->SetRecordNumber(at, int32_t(100 + i));
            page->UpdateCompressedSize(at, true, false);
        }
        ASSERT_FALSE(page->PageDataOverflowed());
        // Copied now, because the page must not be used once PutPage has released it.
        const std::vector<uint8_t> slots(page->Buffer(), page->Buffer() + page->Size());
        const uint16_t compressed = page->CompressedSize();
        file->SetRootPageNumber(1, page->Number());
        file->PutPage(page);
        Flush(*file);
        file->CloseFile();
        EXPECT_EQ(std::filesystem::file_size(Path()), 25088u + 1024u);

        file->OpenFile();
        ASSERT_TRUE(file->GetPage(nullptr, 1, file->GetRootPageNumber(1), page));
        EXPECT_EQ(page->PageType(), ptRootLeaf);
        EXPECT_EQ(page->NumberOfKeys(), keys.size());
        EXPECT_EQ(page->CompressedSize(), compressed);
        // The slots must come back byte for byte in each mode, whatever form they had on disk. On
        // a leaf each key counts as 1, so the total is the number of keys, 40.
        EXPECT_EQ(std::vector<uint8_t>(page->Buffer(), page->Buffer() + page->Size()), slots);
        EXPECT_EQ(page->GetRecordNumber(7), 106);
        EXPECT_EQ(page->GetLowerKeyCount(7), 1);
        EXPECT_EQ(page->TotalLowerKeyCount(), int32_t(keys.size()));
        file->PutPage(page);
        file->CloseFile();
    }
}

TEST_F(IndexFileTest, InnerPageSlotsAndCounts) {
    auto file = Created();
    file->AddSecondaryIndex(Index("ByKm", true, {2}, 5));
    TPage* page = nullptr;
    ASSERT_TRUE(file->GetPage(nullptr, 1, 1, page));
    page->SetPageType(ptRoot);
    // An inner slot holds 8 bytes besides the key, so 1011 body bytes at 13 a slot give 77 keys.
    EXPECT_EQ(page->MaximumKeys(), (1024 - 13) / (5 + 8));
    EXPECT_EQ(page->GetRecordNumber(1), 0); // an empty page
    const uint8_t a[5] = {1, 0, 0, 0, 1}, b[5] = {1, 0, 0, 0, 9};
    int32_t at = 0;
    page->InsertKey(a, at);
    page->SetLowerKeyCount(at, 10);
    // The first insert left at on 1, so b goes into slot 2. Its count of 4 is then raised to 5,
    // which makes the total 10 + 5 = 15.
    page->InsertKey(b, at);
    page->SetLowerKeyCount(at, 4);
    page->IncLowerKeyCount(2);
    EXPECT_EQ(page->TotalLowerKeyCount(), 15);
    EXPECT_EQ(page->GetPageKeyCount(2), 10);
    at = 1;
    // Slot 2 moves down into slot 1 and brings its count of 5 and its key ending in 9 along.
    page->DeleteKey(at);
    EXPECT_EQ(at, 1);
    EXPECT_EQ(page->NumberOfKeys(), 1);
    EXPECT_EQ(page->GetLowerKeyCount(1), 5);
    EXPECT_EQ(page->GetKey(1)[4], 9);
    // Slots that are not there are refused, never reached.
    EXPECT_EQ(RaisedCode([&] { page->GetKey(2); }), VELQOR_INDEXCORRUPT);
    // One key is left, so there is no slot 3 to insert after.
    at = 3;
    EXPECT_EQ(RaisedCode([&] { page->InsertKey(a, at); }), VELQOR_INDEXCORRUPT);
    file->PutPage(page);
}

// The page keeps its packed size up to date with each change instead of packing itself again. Here
// random inserts and deletes are checked one by one against a full recount.
TEST_F(IndexFileTest, CompressedSizeFollowsInsertsAndDeletes) {
    for (uint8_t mode = icDuplicateByte; mode <= icFull; ++mode) {
        SCOPED_TRACE(int(mode));
        auto file = Created();
        file->AddSecondaryIndex(Index("ByPlaca", false, {1}, 16, mode));
        TPage* page = nullptr;
        ASSERT_TRUE(file->GetPage(nullptr, 1, 1, page));
        page->SetPageType(ptLeaf);
        std::mt19937 rng(mode);
        for (int step = 0; step < 400; ++step) {
            if (page->NumberOfKeys() > 0 && rng() % 3 == 0) {
                int32_t at = int32_t(1 + rng() % page->NumberOfKeys());
                // The size is adjusted while the key is still in its slot, because its share
                // cannot be worked out once it is gone. An insert goes the other way round: first
                // the key, then the size.
                page->UpdateCompressedSize(at, false, false);
                page->DeleteKey(at);
            } else {
                std::vector<uint8_t> k(16, 0);
                for (int j = 0; j < int(rng() % 6); ++j)
                    k[j] = uint8_t(rng() % 2);
                PutBE<uint32_t>(k.data() + 12, uint32_t(rng() % 3));
                int32_t at = 0;
                // Counts the keys smaller than the new one, which is the position to insert after.
                // Among equal keys the new one goes first.
                while (at < page->NumberOfKeys() &&
                       std::lexicographical_compare(page->GetKey(at + 1), page->GetKey(at + 1) + 16,
                                                    k.begin(), k.end()))
                    ++at;
                page->InsertKey(k.data(), at);
                page->UpdateCompressedSize(at, true, false);
            }
            // Read before CalcCompressedSize, which replaces the running value by the recounted
            // one.
            const uint16_t running = page->CompressedSize();
            page->CalcCompressedSize();
            ASSERT_EQ(running, page->CompressedSize()) << "step " << step;
        }
        file->PutPage(page);
        file->CloseFile();
    }
}

// A page written sound, then damaged on disk in one way each.
TEST_F(IndexFileTest, DamagedPagesRaiseEveryTimeAndNeverOverrun) {
    {
        // Two sound pages are written: page 1 is damaged below, and page 2 shows that the rest of
        // the file can still be used.
        auto file = Created();
        file->AddSecondaryIndex(Index("ByPlaca", true, {1}, 12, icFull));
        for (int32_t n = 1; n <= 2; ++n) {
            TPage* page = nullptr;
            ASSERT_TRUE(file->GetPage(nullptr, 1, n, page));
            page->SetPageType(ptLeaf);
            const uint8_t key[12] = {'A', 'B', 'C'};
            int32_t at = 0;
            page->InsertKey(key, at);
            page->UpdateCompressedSize(at, true, false);
            file->PutPage(page);
        }
        Flush(*file);
    }
    const std::vector<uint8_t> sound = FileBytes(Path());
    const size_t page1 = 25088, body = page1 + 13;
    struct TCase {
        const char* name;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    // The page header has the type at 0, the key count at 1 and the siblings at 3 and 7; the body
    // starts at 13. With two pages in the file, sibling 3 is the first number out of range. A key
    // has 12 bytes, so 13 trailing ones cannot be.
    const std::vector<TCase> cases = {
        {"unknown page type", page1, {9}},
        {"more keys than the body holds", page1 + 1, LE<uint16_t>(1000)},
        {"left sibling past the end", page1 + 3, LE<int32_t>(3)},
        {"negative right sibling", page1 + 7, LE<int32_t>(-1)},
        {"first key sharing bytes with none", body, {4}},
        {"trailing count above the key", body + 1, {13}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> damaged = sound;
        std::copy(c.bytes.begin(), c.bytes.end(), damaged.begin() + c.offset);
        PutFileBytes(Path(), damaged);
        auto file = NewFile();
        file->OpenFile();
        TPage* page = nullptr;
        EXPECT_EQ(RaisedCode([&] { file->GetPage(nullptr, 1, 1, page); }), VELQOR_INDEXCORRUPT);
        // The second call matters: a page that failed its check must not stay in the cache and be
        // given out as good the next time.
        EXPECT_EQ(RaisedCode([&] { file->GetPage(nullptr, 1, 1, page); }), VELQOR_INDEXCORRUPT);
        ASSERT_TRUE(file->GetPage(nullptr, 1, 2, page));
        EXPECT_EQ(page->NumberOfKeys(), 1);
        file->PutPage(page);
        file->CloseFile();
    }

    // Random bytes in the page: an error or a page, never a stray access.
    std::mt19937 rng(7);
    // Six random bytes fall in the first 60 of the page, so they hit its 13-byte header as well as
    // the first keys. The page may still pass, but an error must be VELQOR_INDEXCORRUPT and no
    // other code.
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> damaged = sound;
        for (int i = 0; i < 6; ++i)
            damaged[page1 + rng() % 60] = uint8_t(rng());
        PutFileBytes(Path(), damaged);
        auto file = NewFile();
        file->OpenFile();
        TPage* page = nullptr;
        const uint16_t code = RaisedCode([&] {
            if (file->GetPage(nullptr, 1, 1, page)) file->PutPage(page);
        });
        EXPECT_TRUE(code == 0 || code == VELQOR_INDEXCORRUPT) << code;
        file->CloseFile();
    }
}

TEST_F(IndexFileTest, PagePointersOutsideTheFileAreRefused) {
    auto file = Created();
    file->AddSecondaryIndex(Index("ByKm", true, {2}, 5));
    // Setters take the number as it is; the range is tested when it is asked for.
    file->SetRootPageNumber(1, 1); // no page yet
    EXPECT_EQ(RaisedCode([&] { file->GetRootPageNumber(1); }), VELQOR_INDEXCORRUPT);
    file->SetDataRootPageNumber(31, -2);
    EXPECT_EQ(RaisedCode([&] { file->GetDataRootPageNumber(31); }), VELQOR_INDEXCORRUPT);
    file->SetNextFreePageNumber(4);
    EXPECT_EQ(RaisedCode([&] { file->GetNextFreePageNumber(); }), VELQOR_INDEXCORRUPT);
    EXPECT_EQ(RaisedCode([&] { file->GetIndexDefinition(32); }), VELQOR_INDEXCORRUPT);
    TPage* page = nullptr;
    // Getting page 1 adds it to the file. The root stored earlier is now in range and is accepted
    // without being set again, while free page 4 is still outside.
    ASSERT_TRUE(file->GetPage(nullptr, 1, 1, page));
    file->PutPage(page);
    EXPECT_EQ(file->GetRootPageNumber(1), 1);
    EXPECT_EQ(RaisedCode([&] { file->GetNextFreePageNumber(); }), VELQOR_INDEXCORRUPT);
    file->SetNextFreePageNumber(1);
    EXPECT_EQ(file->GetNextFreePageNumber(), 1);
}

TEST_F(IndexFileTest, MissingFileIsMadeAnewAndAnUnreadableOneKept) {
    auto missing = NewFile();
    EXPECT_TRUE(missing->OpenOrRecreateFile());
    // Nothing was there to be kept, so nothing is logged.
    EXPECT_TRUE(table.Log.empty());
    EXPECT_TRUE(missing->AutoPrimaryIndex());
    EXPECT_EQ(missing->GetIndexDefinition(31).IndexName, "Sys Text");
    EXPECT_FALSE(missing->OpenOrRecreateFile()); // already open
    missing->CloseFile();
    EXPECT_FALSE(missing->OpenOrRecreateFile());
    missing->CloseFile();

    // A file cut inside its definitions cannot be read.
    std::vector<uint8_t> cut = FileBytes(Path());
    // The cut falls in slot 3, as (3000 - 512) / 768 is a little over 3.
    cut.resize(3000);
    PutFileBytes(Path(), cut);
    auto file = NewFile();
    EXPECT_TRUE(file->OpenOrRecreateFile());
    const std::string kept = folder / "T07_ABAS.ibk";
    EXPECT_EQ(FileBytes(kept), cut);
    EXPECT_EQ(table.Log,
              std::vector<std::string>{"The index file of the table T07_ABAS could not be read and was made "
                                       "anew; the old file was kept as " +
                                       kept});
    EXPECT_EQ(std::filesystem::file_size(Path()), 25088u);
    EXPECT_EQ(file->FileName(), Path());

    // A foreign file is no read error: it is refused, not replaced.
    file->CloseFile();
    std::vector<uint8_t> foreign = FileBytes(Path());
    // Byte 8 is 6 in a new file. With 9 there the open must raise, and the file must stay as it
    // is.
    foreign[8] = 9;
    PutFileBytes(Path(), foreign);
    EXPECT_EQ(RaisedCode([&] { file->OpenOrRecreateFile(); }), VELQOR_BADSIGNATURE);
    EXPECT_EQ(FileBytes(Path()), foreign);
}

TEST_F(IndexFileTest, EncryptedHeaderAndDefinitionsAreUnreadableWithoutThePassword) {
    // Set before the file is made, so that its header and definitions are enciphered from the
    // first write.
    table.UsePassword("segredo");
    Created()->CloseFile();
    const std::vector<uint8_t> bytes = FileBytes(Path());
    EXPECT_NE(bytes[8], 6);
    const std::string all(bytes.begin(), bytes.end());
    EXPECT_EQ(all.find("Sys Text"), std::string::npos);
    auto file = NewFile();
    file->OpenFile();
    EXPECT_EQ(file->GetIndexDefinition(31).IndexName, "Sys Text");
}

TEST_F(IndexFileTest, RepairOnTheFileLeavesVerifiedBytesAlone) {
    {
        auto file = Created();
        file->AddSecondaryIndex(Index("ByKm", false, {2}, 5)); // a non-unique key needs 9 bytes
        Flush(*file);
        // The stored size is 5, but the field gives 5 and a non-unique key adds 4, so 9 is
        // expected.
        EXPECT_EQ(RaisedCode([&] { file->CheckHeader(); }), VELQOR_HEADERCORRUPT);
    }
    const std::vector<uint8_t> before = FileBytes(Path());
    auto file = NewFile();
    file->OpenFile();
    // With VerifyOnly the fault is logged but nothing is changed or marked dirty, so the flush
    // after it has nothing to write.
    EXPECT_FALSE(file->RepairHeader(nullptr, true));
    EXPECT_EQ(table.Log, std::vector<std::string>{"Invalid key size of 5 for index ByKm"});
    Flush(*file);
    EXPECT_EQ(FileBytes(Path()), before);

    table.Log.clear();
    // False even though the fault is mended: the result tells whether the header was valid before
    // the repair.
    EXPECT_FALSE(file->RepairHeader(nullptr, false));
    EXPECT_EQ(table.Log, std::vector<std::string>{"Invalid key size of 5 for index ByKm, error fixed"});
    Flush(*file);
    file->CloseFile();
    file->OpenFile();
    EXPECT_EQ(file->GetIndexDefinition(1).KeySize, 9);
    EXPECT_EQ(RaisedCode([&] { file->CheckHeader(); }), 0);
}

TEST_F(IndexFileTest, RepairedRootPointerIsReallyMended) {
    {
        auto file = Created();
        file->AddSecondaryIndex(Index("ByKm", false, {2}, 9));
        // Without pages the ending page is 1, so 40 is out of range. The repair sets the root to
        // 0, which is accepted as an index without a tree.
        file->SetRootPageNumber(1, 40); // the file has no pages
        Flush(*file);
        EXPECT_EQ(RaisedCode([&] { file->CheckHeader(); }), VELQOR_HEADERCORRUPT);
        EXPECT_EQ(RaisedCode([&] { file->GetRootPageNumber(1); }), VELQOR_INDEXCORRUPT);
    }
    auto file = NewFile();
    file->OpenFile();
    EXPECT_FALSE(file->RepairHeader(nullptr, false));
    EXPECT_EQ(table.Log, std::vector<std::string>{"Invalid root page pointer for index ByKm, error fixed"});
    Flush(*file);
    file->CloseFile();
    file->OpenFile();
    EXPECT_EQ(RaisedCode([&] { file->CheckHeader(); }), 0);
    EXPECT_EQ(file->GetRootPageNumber(1), 0);
    table.Log.clear();
    // A second pass must find nothing left, which shows that the mended root reached the disk.
    EXPECT_TRUE(file->RepairHeader(nullptr, true));
    EXPECT_TRUE(table.Log.empty());
}

} // namespace
} // namespace velqor
