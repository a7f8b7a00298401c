/*
 * Tests the life of a BLOB value: opened from a record buffer, changed in memory, written to a
 * chain of blocks and read back. Opening a field puts a negative handle in the buffer's slot,
 * reads and writes go through that handle, and AppendRecord or ModifyRecord carries the changed
 * value to its chain. Results are checked at two levels, as whole notes through AllNotes and as
 * raw blocks through BlobBlocks. Tests of refused or failing changes take such a snapshot first
 * and compare it afterwards. Others bring in a second cursor, a second process, or a reopened
 * table to show that values come from the files.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <stdexcept>

#include "engine/cursor/blob_chains.h"
#include "engine/cursor/test_blob_table.h"
#include "engine/cursor/test_record_changes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/record_header.h"
#include "engine/support/engine_error.h"

namespace velqor {
namespace {

using testing::AllNotes;
using testing::AppendNote;
using testing::BlobBlocks;
using testing::CodeOf;
using testing::FotoField;
using testing::FreeBlocks;
using testing::GotoNote;
using testing::InChildProcess;
using testing::LiveRecords;
using testing::NewCursor;
using testing::NotaField;
using testing::NoteRecord;
using testing::OpenValue;
using testing::Pattern;
using testing::PutValue;
using testing::ReadValue;
using testing::TableWorld;
using testing::TBytes;
using testing::TempFolder;
using testing::TNote;

constexpr const char* TableName = "T11_NOTAS";

class BlobTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world = std::make_unique<TableWorld>(folder.Path());
        testing::CreateTable(*world->directory, TableName, testing::NotesTable());
    }
    // A failed ASSERT leaves a test before its own reset of the hooks, so both are cleared here as
    // well.
    void TearDown() override {
        world->engine.Hooks().SetCompressCallback(nullptr, nullptr);
        world->engine.Hooks().SetDecompressCallback(nullptr, nullptr);
    }
    // Without a directory the fixture's own is used. The cursor comes back open and on index
    // position 0, which GotoNote's callers here rely on.
    std::unique_ptr<TDataCursor> Open(TDataDirectory* Directory = nullptr) {
        auto cursor = NewCursor(Directory != nullptr ? *Directory : *world->directory, TableName);
        cursor->OpenCursor();
        cursor->SetIndexPos(0);
        return cursor;
    }
    // Reads the number behind the slot's leading flag byte. A positive number is the first block
    // of the stored chain, a negative one the negated handle of an open value.
    static int32_t SlotValue(TDataCursor& Cursor, const uint8_t* Record, uint16_t Field) {
        return GetLE<int32_t>(Record + Cursor.Layout().GetFieldDefinition(Field).Offset + 1);
    }

    // Declared before world so that it is destroyed after it, since members go in reverse order
    // and world is built on this folder's path.
    TempFolder folder;
    std::unique_ptr<TableWorld> world;
};

TEST_F(BlobTest, OpeningAFieldTwiceSharesItsValueUntilTheLastFree) {
    auto cursor = Open();
    AppendNote(*cursor, 1, Pattern(700, 1), {});
    TBytes record;
    ASSERT_TRUE(GotoNote(*cursor, 1, record));
    // Kept for the end of the test, where the last free has to put this block number back in place
    // of the handle.
    const int32_t block = SlotValue(*cursor, record.data(), NotaField);
    EXPECT_GT(block, 0);
    int32_t size = 0;
    cursor->OpenBlob(NotaField, record.data(), TBlobBuffer::omRead, false, false, size);
    const int32_t handle = SlotValue(*cursor, record.data(), NotaField);
    EXPECT_LT(handle, 0);
    // The slot already holds a handle, so this open raises the use count of the same value instead
    // of loading another.
    cursor->OpenBlob(NotaField, record.data(), TBlobBuffer::omRead, false, false, size);
    EXPECT_EQ(SlotValue(*cursor, record.data(), NotaField), handle);
    // The slot holds the handle negated, so the sign is turned back for the lookup.
    EXPECT_EQ(TOpenBlobs::FindBlobBuffer(*cursor, -handle)->UseCount(), 2);
    EXPECT_EQ(size, 700);
    cursor->FreeBlob(NotaField, record.data(), false, false);
    // The first free only takes the count from 2 to 1, and the handle in the buffer must go on
    // working.
    EXPECT_TRUE(cursor->ValidBlobHandle(NotaField, record.data(), false));
    cursor->FreeBlob(NotaField, record.data(), false, false);
    EXPECT_EQ(SlotValue(*cursor, record.data(), NotaField), block);
    EXPECT_EQ(cursor->OpenBlobCount(), 0);
    // The slot now holds a block number again, so one free too many finds no handle and is
    // refused.
    EXPECT_EQ(CodeOf([&] { cursor->FreeBlob(NotaField, record.data(), false, false); }),
              VELQOR_INVALIDBLOBHANDLE);
}

TEST_F(BlobTest, ReadsAndWritesOfTheValueInMemory) {
    auto cursor = Open();
    TBytes record = NoteRecord(*cursor, 1);
    // Starts at -1 so that the 0 checked below must come from the call.
    int32_t size = -1;
    // No block: nothing to read.
    cursor->OpenBlob(NotaField, record.data(), TBlobBuffer::omReadWrite, false, false, size);
    EXPECT_EQ(size, 0);
    // Opening an empty field for writing takes no block; blocks are a matter for the record's
    // write.
    EXPECT_EQ(cursor->DataTable()->BlobFile().IOBlocksUsed(), 0);
    const TBytes abc = {'a', 'b', 'c'};
    // Writing 3 bytes at offset 5 of an empty value gives 8 bytes, the first five filled with
    // zeros.
    cursor->PutBlob(NotaField, record.data(), 5, abc.data(), 3, false);
    EXPECT_EQ(OpenValue(*cursor, record.data(), NotaField), (TBytes{0, 0, 0, 0, 0, 'a', 'b', 'c'}));
    // The first write also sets the slot's flag byte to 1, marking the field as not empty.
    EXPECT_EQ(record[cursor->Layout().GetFieldDefinition(NotaField).Offset], 1);
    uint8_t out[8] = {};
    int32_t got = -1;
    // Eight bytes are asked for from offset 6 of an 8-byte value, so only 'b' and 'c' come back
    // and got is 2.
    cursor->GetBlob(NotaField, record.data(), 6, out, 8, got, false);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(out[0], 'b');
    // Offset 8 is exactly the end of the value. Reading there or far beyond it yields no bytes and
    // raises nothing.
    cursor->GetBlob(NotaField, record.data(), 8, out, 8, got, false);
    EXPECT_EQ(got, 0);
    cursor->GetBlob(NotaField, record.data(), 100, out, 8, got, false);
    EXPECT_EQ(got, 0);
    cursor->TruncateBlob(NotaField, record.data(), 6, false);
    EXPECT_EQ(OpenValue(*cursor, record.data(), NotaField), (TBytes{0, 0, 0, 0, 0, 'a'}));
    // Cutting to nothing turns the flag byte back to 0, so the field counts as empty again.
    cursor->TruncateBlob(NotaField, record.data(), 0, false);
    EXPECT_EQ(record[cursor->Layout().GetFieldDefinition(NotaField).Offset], 0);
    cursor->FreeBlob(NotaField, record.data(), false, false);
}

TEST_F(BlobTest, BadArgumentsAreRefusedAndReadOnlyValuesIgnoreWrites) {
    auto cursor = Open();
    AppendNote(*cursor, 1, Pattern(10, 1), {});
    TBytes record;
    ASSERT_TRUE(GotoNote(*cursor, 1, record));
    uint8_t byte = 0;
    int32_t got = 0, size = 0;
    uint8_t* r = record.data();
    // Nothing open yet.
    EXPECT_EQ(CodeOf([&] { cursor->GetBlob(NotaField, r, 0, &byte, 1, got, false); }),
              VELQOR_INVALIDBLOBHANDLE);
    EXPECT_EQ(CodeOf([&] { cursor->GetBlobSize(NotaField, r, size, false); }), VELQOR_INVALIDBLOBHANDLE);
    // Field 1 is the integer key Km, which is refused before any value is opened.
    EXPECT_EQ(CodeOf([&] { cursor->OpenBlob(1, r, TBlobBuffer::omRead, false, false, size); }),
              VELQOR_NOTABLOB);

    // Opened for writing, because a read-only value ignores writes and would not show whether bad
    // arguments are checked.
    cursor->OpenBlob(NotaField, r, TBlobBuffer::omReadWrite, false, false, size);
    const struct {
        const char* Name;
        std::function<void()> Call;
        int Code;
    } cases[] = {
        {"negative read offset", [&] { cursor->GetBlob(NotaField, r, -1, &byte, 1, got, false); },
         VELQOR_INVALIDBLOBOFFSET},
        {"negative read count", [&] { cursor->GetBlob(NotaField, r, 0, &byte, -1, got, false); },
         VELQOR_INVALIDBLOBOFFSET},
        {"negative write offset", [&] { cursor->PutBlob(NotaField, r, -5, &byte, 1, false); },
         VELQOR_INVALIDBLOBOFFSET},
        {"negative write count", [&] { cursor->PutBlob(NotaField, r, 0, &byte, -1, false); },
         VELQOR_INVALIDBLOBOFFSET},
        {"negative truncation", [&] { cursor->TruncateBlob(NotaField, r, -1, false); },
         VELQOR_INVALIDBLOBOFFSET},
        {"size past 32 bits", [&] { cursor->PutBlob(NotaField, r, INT32_MAX, &byte, 1, false); },
         VELQOR_INVALIDBLOBLEN},
    };
    // The last case would end one byte past INT32_MAX, so the length is refused rather than the
    // offset. No call may alter the value, which the comparison after the loop confirms.
    for (const auto& c : cases)
        EXPECT_EQ(CodeOf(c.Call), c.Code) << c.Name;
    EXPECT_EQ(OpenValue(*cursor, r, NotaField), Pattern(10, 1));
    cursor->FreeBlob(NotaField, r, false, false);

    // A record holding the negated handle of a value no longer open.
    TBytes stale = record;
    cursor->OpenBlob(NotaField, stale.data(), TBlobBuffer::omRead, false, false, size);
    // Copied while the slot holds the handle. The free below restores the block number in stale
    // only, so kept is left with a negative number that no longer names a value.
    TBytes kept = stale;
    cursor->FreeBlob(NotaField, stale.data(), false, false);
    EXPECT_EQ(
        CodeOf([&] { cursor->OpenBlob(NotaField, kept.data(), TBlobBuffer::omRead, false, false, size); }),
        VELQOR_INVALIDBLOBOFFSET);

    // Mode 1 and mode 3 values do not change.
    for (uint8_t mode : {TBlobBuffer::omRead, TBlobBuffer::omCopy}) {
        cursor->OpenBlob(NotaField, r, mode, false, false, size);
        // Neither the write nor the cut raises an error on these modes; both are dropped, and the
        // value still reads as its 10 bytes.
        cursor->PutBlob(NotaField, r, 0, &byte, 1, false);
        cursor->TruncateBlob(NotaField, r, 0, false);
        EXPECT_EQ(OpenValue(*cursor, r, NotaField), Pattern(10, 1)) << int(mode);
        cursor->FreeBlob(NotaField, r, false, false);
    }
}

TEST_F(BlobTest, ChainsAreReusedInPlaceAndReadToTheirTotalLength) {
    auto cursor = Open();
    // 494 data bytes a block: three blocks, then one.
    AppendNote(*cursor, 1, Pattern(1200, 1), {});
    EXPECT_EQ(cursor->DataTable()->BlobFile().IOBlocksUsed(), 3);
    TBytes record;
    ASSERT_TRUE(GotoNote(*cursor, 1, record));
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
    // 494 bytes fill exactly one block of the three that held 1200 (494 + 494 + 212).
    PutValue(*cursor, record.data(), NotaField, Pattern(494, 2));
    cursor->ModifyRecord(record.data(), true, true, false);
    cursor->FreeBlob(NotaField, record.data(), false, false);
    // Shortening a value gives no blocks back: the two left over stay in the chain for later
    // growth.
    EXPECT_EQ(cursor->DataTable()->BlobFile().IOBlocksUsed(), 3);
    const auto blocks = BlobBlocks(*cursor);
    // Since the link to block 2 survives, a reader has to stop at TotalLength and not at the end
    // of the chain.
    EXPECT_EQ(blocks[0].Header.TotalLength, 494);
    EXPECT_EQ(blocks[0].Header.NextNumber, 2); // the rest stays linked
    EXPECT_EQ(AllNotes(*cursor)[1].Nota, Pattern(494, 2));

    // A deleted record's chain is emptied, and taken over by the record that
    // reuses its slot.
    ASSERT_TRUE(GotoNote(*cursor, 1, record));
    cursor->DeleteRecord(record.data(), true);
    EXPECT_EQ(BlobBlocks(*cursor)[0].Header.TotalLength, 0);
    AppendNote(*cursor, 2, Pattern(1400, 3), {});
    // 1400 bytes are 494 + 494 + 412, which fit the three blocks taken over, so the file does not
    // grow.
    EXPECT_EQ(cursor->DataTable()->BlobFile().IOBlocksUsed(), 3);
    EXPECT_EQ(AllNotes(*cursor), (std::map<int32_t, TNote>{{2, {Pattern(1400, 3), {}}}}));
    EXPECT_EQ(cursor->OpenBlobCount(), 0);
}

TEST_F(BlobTest, CompressedValuesStayPlainInMemoryAcrossWrites) {
    auto cursor = Open();
    // The repeating pattern has to shrink well, as the stored length is expected to stay under
    // 1000 of 5000 bytes.
    const TBytes first = Pattern(5000, 1, true);
    TBytes record = NoteRecord(*cursor, 1);
    PutValue(*cursor, record.data(), FotoField, first);
    cursor->AppendRecord(record.data(), true, true, false, false, false);
    // The chain holds the zlib form; the open value still the bytes written.
    const auto blocks = BlobBlocks(*cursor);
    ASSERT_FALSE(blocks.empty());
    EXPECT_LT(blocks[0].Header.TotalLength, 1000);
    // 0x78 is the usual first byte of a zlib stream, so the block holds compressed data and not
    // the pattern.
    EXPECT_EQ(blocks[0].Data[0], 0x78);
    EXPECT_EQ(OpenValue(*cursor, record.data(), FotoField), first);

    // Written again through the same open value: compressed once, not twice.
    TBytes edit;
    // edit only places the cursor on the record and reads it for the change; the write goes
    // through record, whose value has been open since the append.
    ASSERT_TRUE(GotoNote(*cursor, 1, edit));
    ASSERT_EQ(cursor->GetCurrentRecord(edit.data(), true), 0);
    const TBytes tail = {'x', 'y', 'z'};
    // Offset 5000 is the end of the plain bytes. Had the append left the compressed form in
    // memory, this would leave a gap and not extend the value.
    cursor->PutBlob(FotoField, record.data(), 5000, tail.data(), 3, false);
    cursor->ModifyRecord(record.data(), true, true, false);
    TBytes expected = first;
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(OpenValue(*cursor, record.data(), FotoField), expected);
    cursor->FreeBlob(FotoField, record.data(), false, false);
    cursor->CloseCursor();
    // The new cursor has no values open, so the comparison reads what was stored.
    cursor = Open();
    EXPECT_EQ(AllNotes(*cursor)[1].Foto, expected);
}

TEST_F(BlobTest, DamagedCompressedValuesAndFailingCompressionRaiseTheirCodes) {
    auto cursor = Open();
    AppendNote(*cursor, 1, {}, Pattern(3000, 1, true));
    // Inflating past what a value may hold, or not at all.
    world->engine.Hooks().SetDecompressCallback(nullptr, [](void*, const uint8_t*, int32_t, TBytes& Out) {
        Out.clear();
        return false;
    });
    TBytes record;
    ASSERT_TRUE(GotoNote(*cursor, 1, record));
    int32_t size = 0;
    EXPECT_EQ(CodeOf([&] { cursor->OpenBlob(FotoField, record.data(), 1, false, false, size); }),
              VELQOR_UNCOMPRESS);
    // An open that fails must not leave a half-loaded value counted as open.
    EXPECT_EQ(cursor->OpenBlobCount(), 0);
    // The snapshot below inflates the stored value, so the failing callback has to go first.
    world->engine.Hooks().SetDecompressCallback(nullptr, nullptr);

    world->engine.Hooks().SetCompressCallback(
        nullptr, [](void*, const uint8_t*, int32_t, uint8_t, TBytes&) { return false; });
    const auto before = AllNotes(*cursor);
    ASSERT_TRUE(GotoNote(*cursor, 1, record));
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
    // Putting the value succeeds although compression is set to fail: values are compressed when
    // the record is written, not while they change in memory.
    PutValue(*cursor, record.data(), FotoField, Pattern(100, 2));
    EXPECT_EQ(CodeOf([&] { cursor->ModifyRecord(record.data(), true, true, false); }), VELQOR_COMPRESS);
    // The failed modify leaves the edit begun by GetCurrentRecord, which is given up here before
    // the table is read again.
    cursor->CancelRecord();
    world->engine.Hooks().SetCompressCallback(nullptr, nullptr);
    EXPECT_EQ(AllNotes(*cursor), before);
}

TEST_F(BlobTest, AValueChangedByAnotherCursorIsReadFromTheStoredRecord) {
    auto reader = Open();
    auto writer = Open();
    AppendNote(*writer, 1, Pattern(800, 1), {});
    AppendNote(*writer, 2, Pattern(800, 2), {});
    TBytes stale;
    // The reader was opened before the two appends and has to refresh to find them.
    reader->Refresh();
    ASSERT_TRUE(GotoNote(*reader, 1, stale));
    TBytes record;
    ASSERT_TRUE(GotoNote(*writer, 1, record));
    ASSERT_EQ(writer->GetCurrentRecord(record.data(), true), 0);
    PutValue(*writer, record.data(), NotaField, Pattern(900, 3));
    writer->ModifyRecord(record.data(), true, true, false);
    writer->FreeBlob(NotaField, record.data(), false, false);
    // The buffer was filled when Nota had 800 bytes, yet the read must give the 900 written since.
    // Opening a value therefore goes by the stored record and not by the slot in an old buffer.
    EXPECT_EQ(ReadValue(*reader, stale.data(), NotaField), Pattern(900, 3));

    // Gone: its slot taken by another record.
    TBytes stale2;
    ASSERT_TRUE(GotoNote(*reader, 2, stale2));
    ASSERT_TRUE(GotoNote(*writer, 2, record));
    writer->DeleteRecord(record.data(), true);
    AppendNote(*writer, 3, Pattern(300, 4), {});
    int32_t size = 0;
    // Opening must notice that the slot now belongs to record 3 and refuse, rather than hand out
    // another record's value.
    EXPECT_EQ(CodeOf([&] { reader->OpenBlob(NotaField, stale2.data(), 1, false, false, size); }),
              VELQOR_KEYORRECDELETED);
    EXPECT_EQ(reader->OpenBlobCount(), 0);
}

TEST_F(BlobTest, ChangedValuesOfTwoRecordsAreRefusedBeforeAnythingIsWritten) {
    auto cursor = Open();
    AppendNote(*cursor, 1, Pattern(600, 1), {});
    AppendNote(*cursor, 2, {}, {});
    TBytes first, second;
    ASSERT_TRUE(GotoNote(*cursor, 1, first));
    ASSERT_TRUE(GotoNote(*cursor, 2, second));
    PutValue(*cursor, first.data(), NotaField, Pattern(50, 2));
    PutValue(*cursor, second.data(), FotoField, Pattern(50, 3));
    // One record buffer holding changed values of both.
    TBytes mixed = first;
    const uint16_t foto = cursor->Layout().GetFieldDefinition(FotoField).Offset;
    // Nine bytes are the whole slot of a BLOB field, flag included. The buffer now carries the
    // Nota handle of record 1 next to the Foto handle of record 2.
    std::memcpy(mixed.data() + foto, second.data() + foto, 9);
    const auto blocks = BlobBlocks(*cursor);
    // The handles must be checked together before the first block is written; otherwise Nota could
    // be stored before Foto is refused. The unchanged blocks below show this order.
    EXPECT_EQ(CodeOf([&] { TBlobChains::WriteDirtyBlobs(*cursor, mixed.data(), false); }),
              VELQOR_MEMOCORRUPT);
    EXPECT_EQ(BlobBlocks(*cursor), blocks);
    // The refused value stays marked as changed, so its contents are not taken as stored.
    EXPECT_TRUE(testing::ValueIsDirty(*cursor, first.data(), NotaField));

    // A value of record 1 in a new record would share record 1's chain.
    cursor->FreeAllBlobs();
    // Freeing the values left dead handles in the old buffers, so the record is loaded afresh.
    ASSERT_TRUE(GotoNote(*cursor, 1, first));
    int32_t size = 0;
    cursor->OpenBlob(NotaField, first.data(), TBlobBuffer::omRead, false, false, size);
    TBytes copy = first;
    uint8_t km[4];
    PutLE<int32_t>(km, 9);
    // The new key 9 keeps the append from failing as a duplicate, so the error can only come from
    // the borrowed value.
    cursor->Layout().PutField(1, copy.data(), km);
    EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(copy.data(), true, true, false, false, false); }),
              VELQOR_MEMOCORRUPT);
    EXPECT_EQ(cursor->TotalRecordCount(), 2);
    EXPECT_EQ(BlobBlocks(*cursor), blocks);
}

TEST_F(BlobTest, PrivateCopiesAreNeverWrittenBack) {
    auto cursor = Open();
    AppendNote(*cursor, 1, Pattern(600, 1), Pattern(600, 2, true));
    TBytes record;
    ASSERT_TRUE(GotoNote(*cursor, 1, record));
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
    // From here the record's BLOB slots refer to copies in memory, which a modify must leave out
    // of its writing.
    cursor->CreateBlobCopies(record.data(), false);
    const auto blocks = BlobBlocks(*cursor);
    cursor->ModifyRecord(record.data(), true, true, false);
    EXPECT_EQ(BlobBlocks(*cursor), blocks);
    // The stored record has to keep its positive block number. A negative handle written to the
    // file would mean nothing once the copy is released.
    EXPECT_GT(GetLE<int32_t>(cursor->CurrentRecordBuffer() +
                             cursor->Layout().GetFieldDefinition(NotaField).Offset + 1),
              0);
    EXPECT_EQ(AllNotes(*cursor)[1], (TNote{Pattern(600, 1), Pattern(600, 2, true)}));
    TOpenBlobs::ReleaseBlobHandles(*cursor, record.data(), false);
    EXPECT_EQ(cursor->OpenBlobCount(), 0);
}

TEST_F(BlobTest, AClonedRecordGetsValuesOfItsOwn) {
    auto cursor = Open();
    AppendNote(*cursor, 1, Pattern(900, 1), Pattern(900, 2, true));
    TBytes record, clone(cursor->RecordSize());
    ASSERT_TRUE(GotoNote(*cursor, 1, record));
    // The clone has values of its own in its BLOB fields, so appending it is accepted where the
    // borrowed value of the previous tests was refused.
    ASSERT_EQ(cursor->CloneCurrentRecord(clone.data()), 0);
    uint8_t km[4];
    PutLE<int32_t>(km, 2);
    cursor->Layout().PutField(1, clone.data(), km);
    cursor->AppendRecord(clone.data(), true, true, false, false, false);
    // The values of the clone are gone after the append without any FreeBlob here.
    EXPECT_EQ(cursor->OpenBlobCount(), 0);
    ASSERT_TRUE(GotoNote(*cursor, 2, record));
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
    // If the two records shared a chain, this short value would also show up in record 1, which is
    // checked below.
    PutValue(*cursor, record.data(), NotaField, Pattern(10, 3));
    cursor->ModifyRecord(record.data(), true, true, false);
    cursor->FreeBlob(NotaField, record.data(), false, false);
    const auto notes = AllNotes(*cursor);
    EXPECT_EQ(notes.at(1), (TNote{Pattern(900, 1), Pattern(900, 2, true)}));
    EXPECT_EQ(notes.at(2), (TNote{Pattern(10, 3), Pattern(900, 2, true)}));
}

// A cursor whose n-th step of a change fails: BLOB blocks fetched or taken,
// index keys, the flush.
class TFailingBlobCursor : public TDataCursor {
  public:
    using TDataCursor::TDataCursor;
    int32_t FailAt = 0; // 0: never
    int32_t Steps = 0;
    void ChangeStepReached(TChangeStep Step) override {
        // Writing the record slot is not counted, so no fault is injected at that step.
        if (Step == csSlotWritten || FailAt == 0) return;
        if (++Steps == FailAt) throw std::runtime_error("injected fault");
    }
};

TEST_F(BlobTest, AFailureWhileWritingARecordsBlobsLeavesTableAndBlobFileAsBefore) {
    for (const bool inTransaction : {false, true}) {
        const std::string name = inTransaction ? "T12_NOTAS" : "T13_NOTAS";
        testing::CreateTable(*world->directory, name, testing::NotesTable());
        TFailingBlobCursor cursor(*world->directory);
        cursor.SetTableName(name);
        cursor.OpenCursor();
        cursor.SetIndexPos(0);
        // Four records, with Nota from 700 to 2800 bytes. Deleting the fourth leaves a slot and
        // emptied chains for the append to take over.
        for (int32_t km = 1; km <= 4; ++km)
            AppendNote(cursor, km, Pattern(700 * km, km), Pattern(900, km, true));
        TBytes deleted;
        ASSERT_TRUE(GotoNote(cursor, 4, deleted));
        cursor.DeleteRecord(deleted.data(), true);
        // 0 append (into the deleted record's slot and chains), 1 modify,
        // 2 delete.
        for (int32_t kind = 0; kind < 3; ++kind) {
            // Each attempt fails one step later than the last, and the loop ends with the first
            // change that goes through. The number of steps therefore need not be known, and each
            // kind of change finally succeeds once.
            for (int32_t k = 1;; ++k) {
                if (inTransaction) world->directory->StartTransaction(true);
                // The snapshots are taken before FailAt is set, so that reading them cannot use up
                // steps or throw.
                const auto notes = AllNotes(cursor);
                const auto live = testing::LiveRecords(cursor);
                const auto blocks = BlobBlocks(cursor);
                const auto freeBefore = FreeBlocks(cursor);
                const int32_t signature = cursor.LastBlobSignature();
                TBytes record;
                cursor.FailAt = k;
                cursor.Steps = 0;
                bool failed = false;
                try {
                    if (kind == 0) {
                        // A new key for each attempt, so a failed append that left its key behind
                        // would show up in the notes and not as a duplicate.
                        record = NoteRecord(cursor, 10 + k);
                    } else {
                        ASSERT_TRUE(GotoNote(cursor, kind == 1 ? 2 : 3, record));
                        ASSERT_EQ(cursor.GetCurrentRecord(record.data(), kind == 1), 0);
                    }
                    if (kind != 2) {
                        // 2500 bytes need six blocks, as five hold 2470. Record 2 has three for
                        // its 1400 bytes, so the modify both overwrites its own blocks and extends
                        // the chain.
                        PutValue(cursor, record.data(), NotaField, Pattern(2500, 7 + k));
                        PutValue(cursor, record.data(), FotoField, Pattern(3000, 7 + k));
                    }
                    if (kind == 0) cursor.AppendRecord(record.data(), true, true, false, false, false);
                    if (kind == 1) cursor.ModifyRecord(record.data(), true, true, false);
                    if (kind == 2) cursor.DeleteRecord(record.data(), true);
                } catch (const std::runtime_error&) {
                    failed = true;
                    // Ends the edit left open by the exception before the table is compared.
                    cursor.CancelRecord();
                }
                // Disarmed before the checks below, whose own reads might otherwise reach a
                // counted step.
                cursor.FailAt = 0;
                if (failed) {
                    SCOPED_TRACE(::testing::Message()
                                 << "kind " << kind << " step " << k << " tx " << inTransaction);
                    EXPECT_EQ(AllNotes(cursor), notes);
                    EXPECT_EQ(testing::LiveRecords(cursor), live);
                    EXPECT_EQ(cursor.LastBlobSignature(), signature);
                    // Blocks in use are as they were; the blocks the change
                    // took are free (again).
                    const auto after = BlobBlocks(cursor);
                    const auto free = FreeBlocks(cursor);
                    // The file may have grown during the failed change but must not have shrunk.
                    // An ASSERT, because the loop below indexes after by the old block numbers.
                    ASSERT_GE(after.size(), blocks.size());
                    const auto isFree = [&](size_t Number) {
                        return std::find(free.begin(), free.end(), int32_t(Number)) != free.end();
                    };
                    for (size_t n = 1; n <= after.size(); ++n) {
                        // Block numbers start at 1 and the vectors at 0. Blocks added or already
                        // free need only be free now, as their contents may differ; the others
                        // must match byte for byte. With 10 blocks before, number 7 free, and 12
                        // after, blocks 7, 11 and 12 must be free and the other nine unchanged.
                        if (n > blocks.size() ||
                            std::find(freeBefore.begin(), freeBefore.end(), int32_t(n)) != freeBefore.end())
                            EXPECT_TRUE(isFree(n)) << "block " << n;
                        else
                            EXPECT_EQ(after[n - 1], blocks[n - 1]) << "block " << n;
                    }
                    // The values the user opened are still to be written.
                    if (kind != 2) {
                        EXPECT_TRUE(testing::ValueIsDirty(cursor, record.data(), NotaField));
                    }
                }
                // Drops the values left open, changed or not, so that the next attempt starts
                // without them.
                cursor.FreeAllBlobs();
                // Committed even after a failed attempt: the old state seen above comes from the
                // change undoing itself, not from a rollback.
                if (inTransaction) world->directory->CommitTransaction(false, true, true);
                if (!failed) break;
            }
        }
        testing::VerifyTable(cursor);
        const auto notes = AllNotes(cursor);
        // Four appended and one deleted leave three; the append that finally succeeds adds one and
        // the delete of record 3 takes one away.
        EXPECT_EQ(notes.size(), 3u);
        cursor.CloseCursor();
    }
}

// A parameter record of the notes table: Km, then the two BLOBs as a size
// and a reference into the side table.
TBytes NotesParam(int32_t Km, int32_t NotaSize, uint32_t NotaRef, int32_t FotoSize, uint32_t FotoRef) {
    // 23 bytes: a flag and four bytes for Km, then a flag, size and reference for each BLOB. Nota
    // starts at 5 and Foto at 14.
    TBytes p(5 + 9 + 9, 0);
    p[0] = 1;
    PutLE<int32_t>(p.data() + 1, Km);
    p[5] = 1;
    PutLE<int32_t>(p.data() + 6, NotaSize);
    PutLE<uint32_t>(p.data() + 10, NotaRef);
    p[14] = 1;
    PutLE<int32_t>(p.data() + 15, FotoSize);
    PutLE<uint32_t>(p.data() + 19, FotoRef);
    return p;
}

TEST_F(BlobTest, ParameterRecordsOfBlockOperationsCarryBlobsAndAreChecked) {
    auto cursor = Open();
    // The side table. References count from 0, so 0 and 1 are valid and 2 is the first one past
    // the end.
    const std::vector<std::string> blobs = {std::string(1000, 'n'), std::string(2000, 'f')};
    const struct {
        const char* Name;
        TBytes Param;
        uint8_t Status;
        int32_t Code;
    } cases[] = {
        {"valid", NotesParam(1, 1000, 0, 2000, 1), rsLive, 0},
        {"negative size", NotesParam(2, -1, 0, 2000, 1), rsFailed, VELQOR_INVALIDBLOBLEN},
        {"reference past the side table", NotesParam(3, 1000, 2, 2000, 1), rsFailed,
         VELQOR_INVALIDBLOBHANDLE},
        {"size not the referenced value's", NotesParam(4, 999, 0, 2000, 1), rsFailed, VELQOR_INVALIDBLOBLEN},
    };
    for (const auto& c : cases) {
        TBytes record(cursor->RecordSize(), 0);
        TBytes bookmark(cursor->BookmarkSize(), 0);
        // Set to -1 so that the count of 0 expected for a refused record must be written by the
        // call.
        int32_t added = -1;
        cursor->AddRecordBlock(added, c.Param, blobs, record.data(), bookmark);
        // A bad parameter record raises no error here; the outcome is in the returned buffer, as a
        // status byte followed by the error code when the record failed.
        EXPECT_EQ(record[0], c.Status) << c.Name;
        if (c.Code != 0) {
            EXPECT_EQ(GetLE<int32_t>(record.data() + 1), c.Code) << c.Name;
        }
        EXPECT_EQ(added, c.Code == 0 ? 1 : 0) << c.Name;
        // Holds for the refused records too: a value opened before the error was found must have
        // been let go.
        EXPECT_EQ(cursor->OpenBlobCount(), 0) << c.Name;
    }
    const auto notes = AllNotes(*cursor);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes.at(1).Nota, TBytes(1000, 'n'));
    EXPECT_EQ(notes.at(1).Foto, TBytes(2000, 'f'));
}

// A commit writes the blocks from the cache through the journal; what it
// wrote reads back after the table is opened anew, and verify and repair
// find nothing to mend. The sizes fall on and around whole blocks (494
// bytes of data in each), and one value is rewritten shorter in place.
TEST_F(BlobTest, ValuesCommittedFromTheCacheReadBackVerifyAndRepair) {
    const size_t area = 494;
    // 493, 494 and 495 lie on either side of a full block, and 988 fills two exactly. 10000 bytes
    // take 21 blocks, since 20 hold 9880.
    const size_t sizes[] = {1, area - 1, area, area + 1, 2 * area, 4096, 10000};
    std::map<int32_t, TNote> expected;
    {
        auto cursor = Open();
        world->directory->StartTransaction(true);
        for (size_t i = 0; i < std::size(sizes); ++i) {
            const auto km = static_cast<int32_t>(i + 1);
            // Nota and Foto get different seeds, so swapped fields or records would not compare
            // equal.
            expected[km] = {Pattern(sizes[i], km), Pattern(sizes[i], 100 + km, true)};
            AppendNote(*cursor, km, expected[km].Nota, expected[km].Foto);
        }
        world->directory->CommitTransaction(true, true, true);
        // A second transaction, so the rewrite below works on chains that are already committed.
        world->directory->StartTransaction(true);
        TBytes record;
        ASSERT_TRUE(GotoNote(*cursor, 6, record));
        ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
        // Key 6 belongs to the 4096-byte entry, which took nine blocks; 497 bytes need only two,
        // so the rest of the chain is left over.
        expected[6].Nota = Pattern(area + 3, 66);
        PutValue(*cursor, record.data(), NotaField, expected[6].Nota);
        cursor->ModifyRecord(record.data(), true, true, false);
        world->directory->CommitTransaction(false, true, true);
        cursor->CloseCursor();
    }
    // The old world is destroyed before the new one is built. Assigning directly would construct
    // the second while the first still had the folder's files and its cache.
    world.reset();
    world = std::make_unique<TableWorld>(folder.Path());
    EXPECT_EQ(AllNotes(*Open()), expected);
    // Verifying comes first, so that it sees the files as the commits left them and not as a
    // repair has rewritten them.
    for (const bool verifyOnly : {true, false}) {
        auto cursor = NewCursor(*world->directory, TableName, true);
        EXPECT_TRUE(cursor->RepairTable(verifyOnly, false, false, false, false, false)) << verifyOnly;
    }
    // A repair with nothing to mend must leave the contents as they were.
    EXPECT_EQ(AllNotes(*Open()), expected);
}

TEST_F(BlobTest, BlobsCommittedInOneProcessAreSeenByAnother) {
    auto cursor = Open();
    AppendNote(*cursor, 1, Pattern(300, 1), {});
    const std::string path = folder.Path();
    EXPECT_EQ(InChildProcess([&] {
                  // The child builds its own engine and cursor on the same folder, sharing only
                  // the files with the parent.
                  TableWorld other(path);
                  auto writer = NewCursor(*other.directory, TableName);
                  writer->OpenCursor();
                  writer->SetIndexPos(0);
                  other.directory->StartTransaction(true);
                  TBytes record;
                  // ASSERT macros need a function returning void, so the child reports a failure
                  // through its return value, which the parent compares with 0.
                  if (!GotoNote(*writer, 1, record) || writer->GetCurrentRecord(record.data(), true) != 0)
                      return 1;
                  PutValue(*writer, record.data(), NotaField, Pattern(4000, 2));
                  writer->ModifyRecord(record.data(), true, true, false);
                  AppendNote(*writer, 2, Pattern(2000, 3), Pattern(5000, 4, true));
                  other.directory->CommitTransaction(true, true, true);
                  writer->CloseCursor();
                  return 0;
              }),
              0);
    // The parent's cursor has been open since before the child's commit and refreshes to take up
    // its changes.
    cursor->Refresh();
    EXPECT_EQ(AllNotes(*cursor), (std::map<int32_t, TNote>{{1, {Pattern(4000, 2), {}}},
                                                           {2, {Pattern(2000, 3), Pattern(5000, 4, true)}}}));
}

} // namespace
} // namespace velqor
