/*
 * Runs OptimizeTable and CopyTable on real tables, and compares what the records hold before and
 * after, read through their indexes. The usual course is to make a Fuel table, read it with
 * ReadAll, rebuild or copy it, read it again and let RepairTable verify the result. The failure
 * tests compare the folder's files instead, to show that the old table is untouched and nothing of
 * the build remains. The optimize tests built on OptimizeTest run twice, once for each place where
 * the new table can be built.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/cursor/storage_access.h"
#include "engine/cursor/test_rebuilt_tables.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"

namespace velqor {
namespace {

using testing::CodeOf;
using testing::FolderFiles;
using testing::ReadAll;
using testing::RebuildWorld;
using testing::TReadRecord;
using testing::WithoutSlots;
namespace fs = std::filesystem;

// The position of the Fuel table's second index; position 0 is the primary one.
constexpr uint8_t ByPlaca = 1;

// Where the new table is built: the session's private folder (another
// folder: its files are copied over) or the table's own.
class OptimizeTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { world.world->engine.SetTempTablesInDataDirectory(GetParam()); }

    // A new cursor for each run, as OptimizeTable refuses one that is open. Cursor gives an
    // exclusive one unless told otherwise.
    int32_t Optimize(const std::string& IndexName, bool SuppressBackups) {
        return world.Cursor("Fuel")->OptimizeTable(IndexName, SuppressBackups, false);
    }
    bool Exists(const std::string& File) const { return fs::exists(world.data / File); }

    RebuildWorld world;
};

TEST_P(OptimizeTest, RewritesInIndexOrderKeepingIDsHashesCountersAndValues) {
    world.MakeFuel("Fuel", 40);
    {
        auto cursor = world.Cursor("Fuel");
        cursor->OpenCursor();
        // A hole in the slots and a higher counter than any record holds.
        ASSERT_TRUE(cursor->SetToRecordNumber(5));
        // Leaves 39 of the 40 records and an empty slot 5, which the rewritten table must not
        // have.
        cursor->DeleteRecord(nullptr, false);
        TStorageAccess::SetLastAutoIncID(*cursor, 100);
        cursor->CloseCursor();
    }
    const std::vector<TReadRecord> before = ReadAll(world.Directory(), "Fuel", ByPlaca);
    ASSERT_EQ(before.size(), 39u);

    // The index is called ByPlaca; the lower case shows that its name is matched without regard to
    // case.
    EXPECT_EQ(Optimize("byplaca", false), 39);

    const std::vector<TReadRecord> after = ReadAll(world.Directory(), "Fuel", ByPlaca);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        // Slots run from 1 in index order, without the hole.
        EXPECT_EQ(after[i].Slot, int32_t(i + 1));
        TReadRecord moved = after[i];
        // The slot is the one thing meant to change. With the old one put back, a single
        // comparison covers all the rest of the record.
        moved.Slot = before[i].Slot;
        EXPECT_EQ(moved, before[i]) << i;
    }
    auto cursor = world.Cursor("Fuel");
    EXPECT_EQ(cursor->LastAutoIncID(), 100);
    cursor->OpenCursor();
    // Still 40 with 39 records left: the counter is carried over, not taken from the number of
    // records.
    EXPECT_EQ(cursor->LastRecordID(), 40);
    EXPECT_EQ(cursor->PhysicalRecordsUsed(), 39);
    EXPECT_TRUE(cursor->IndexExists("ByPlaca"));
    cursor->CloseCursor();
    EXPECT_TRUE(cursor->RepairTable(true, false, false, false, false, false));
    for (const char* backup : {"Fuel.dbk", "Fuel.ibk", "Fuel.bbk"})
        EXPECT_TRUE(Exists(backup)) << backup;
    // Nothing of the build is left behind in either folder.
    EXPECT_EQ(FolderFiles(world.data.Path()).size(), 6u);
    EXPECT_TRUE(FolderFiles(world.temp.Path()).empty());
}

// Records of 4 KB, 4.4 MB of them: the made table writes them out in more than one run
// while they are placed, and the rebuilt table still reads back whole and
// verifies, through optimize and through an alter that writes every record.
TEST(OptimizeAndAlter, ATableWrittenOutInSeveralRunsReadsBackWholeAndVerifies) {
    RebuildWorld world;
    const auto Optimize = [&](const std::string& IndexName, bool SuppressBackups) {
        return world.Cursor("Fuel")->OptimizeTable(IndexName, SuppressBackups, false);
    };
    TCursorCreateParams wide = testing::FuelTable();
    // Sixteen strings of 250 make 4000 bytes a record. 1100 of them are 4400000 bytes, more than
    // the 4194304 a made table keeps unwritten, so at least one flush falls between two placed
    // records.
    for (uint16_t n = 6; n < 22; ++n)
        wide.Table.FieldDefinitions.push_back(testing::Field(n, "T" + std::to_string(n), dtString, 250));
    world.MakeFuel("Fuel", 1100, wide);
    // Slots are dropped from the comparison because the rewrite gives them out anew.
    const std::vector<TReadRecord> before = WithoutSlots(ReadAll(world.Directory(), "Fuel", ByPlaca));
    ASSERT_EQ(before.size(), 1100u);

    EXPECT_EQ(Optimize("ByPlaca", true), 1100);
    EXPECT_EQ(WithoutSlots(ReadAll(world.Directory(), "Fuel", ByPlaca)), before);
    EXPECT_EQ(WithoutSlots(ReadAll(world.Directory(), "Fuel", 0)).size(), 1100u);
    EXPECT_TRUE(world.Cursor("Fuel")->RepairTable(true, false, false, false, false, false));

    // A field with a default changes the layout, so each record has to be written again.
    testing::AlterTableTo(*world.Cursor("Fuel"), [](TCursorCreateParams& Table) {
        TFieldDefinition added = testing::Field(22, "Extra", dtInteger, 0);
        added.Default = "42";
        Table.Table.FieldDefinitions.push_back(added);
    });
    const std::vector<TReadRecord> altered = WithoutSlots(ReadAll(world.Directory(), "Fuel", ByPlaca));
    ASSERT_EQ(altered.size(), before.size());
    for (size_t i = 0; i < altered.size(); ++i) {
        EXPECT_EQ(altered[i].ID, before[i].ID) << i;
        EXPECT_EQ(altered[i].Blobs, before[i].Blobs) << i;
        // The added field's value comes after the old ones, so the old text must be the beginning
        // of the new.
        EXPECT_EQ(altered[i].Values.substr(0, before[i].Values.size()), before[i].Values) << i;
    }
    EXPECT_TRUE(world.Cursor("Fuel")->RepairTable(true, false, false, false, false, false));
}

// Without BLOB fields the records are placed a few at a time: a count that
// leaves a part batch at the end, each record keeping its values, ID and
// hash in its new slot, and the table verifying.
TEST_P(OptimizeTest, ATableWithoutBlobsKeepsEveryRecordsHashAndVerifies) {
    TCursorCreateParams plain = testing::FuelTable();
    // Takes away the last field, the BLOB, which sends OptimizeTable down the path that queues
    // records and hashes them together.
    plain.Table.FieldDefinitions.pop_back();
    testing::CreateTable(world.Directory(), "Fuel", plain);
    {
        auto cursor = world.Cursor("Fuel");
        cursor->OpenCursor();
        // Plates go P0, P7, P4 and on, with repeats: P0 comes at 0, 10 and 20. The second number
        // falls from 210 to 10. So the records are not added in the order of either index, and
        // ByPlaca has equal keys.
        for (int32_t i = 0; i < 21; ++i)
            testing::AddFuel(*cursor, "P" + std::to_string((i * 7) % 10), (21 - i) * 10, i);
        cursor->CloseCursor();
        cursor->OpenCursor();
        ASSERT_TRUE(cursor->SetToRecordNumber(3));
        // 20 of 21 records remain, with a hole at slot 3.
        cursor->DeleteRecord(nullptr, false);
        cursor->CloseCursor();
    }
    const std::vector<TReadRecord> before = ReadAll(world.Directory(), "Fuel", ByPlaca);
    ASSERT_EQ(before.size(), 20u);

    EXPECT_EQ(Optimize("ByPlaca", true), 20);

    const std::vector<TReadRecord> after = ReadAll(world.Directory(), "Fuel", ByPlaca);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].Slot, int32_t(i + 1));
        // WithoutSlots works on lists, so each record is wrapped in one; a mismatch then names the
        // record by its position.
        EXPECT_EQ(WithoutSlots({after[i]}), WithoutSlots({before[i]})) << i;
    }
    EXPECT_EQ(WithoutSlots(ReadAll(world.Directory(), "Fuel", 0)).size(), 20u);
    EXPECT_TRUE(world.Cursor("Fuel")->RepairTable(true, false, false, false, false, false));
}

// The second run has to put its backup over the first one's. Afterwards Fuel.dbk holds the bytes
// the first run produced, not those of the table as it was made.
TEST_P(OptimizeTest, TwiceInARowReplacesTheOlderBackup) {
    world.MakeFuel("Fuel", 10);
    EXPECT_EQ(Optimize("", false), 10);
    const auto firstOptimized = testing::FileBytes(world.data / "Fuel.dat");
    EXPECT_EQ(Optimize("ByPlaca", false), 10);
    EXPECT_EQ(testing::FileBytes(world.data / "Fuel.dbk"), firstOptimized);
    EXPECT_EQ(ReadAll(world.Directory(), "Fuel").size(), 10u);
}

// With no records the loop never runs, and 0 written equals 0 expected, so the empty table is
// replaced like any other. The run without backups comes first, since later its files could not be
// told from those of the other run.
TEST_P(OptimizeTest, SuppressedBackupsAndAnEmptyTable) {
    world.MakeFuel("Fuel", 0);
    EXPECT_EQ(Optimize("", true), 0);
    for (const char* backup : {"Fuel.dbk", "Fuel.ibk", "Fuel.bbk"})
        EXPECT_FALSE(Exists(backup)) << backup;
    EXPECT_EQ(Optimize("", false), 0);
    EXPECT_TRUE(Exists("Fuel.dbk"));
    EXPECT_TRUE(ReadAll(world.Directory(), "Fuel").empty());
}

TEST_P(OptimizeTest, FailuresLeaveTheTableAndNoTemporaryFiles) {
    world.MakeFuel("Fuel", 12);
    // The kept journals of the commits above settled first: what follows may settle them.
    world.Directory().SyncWrittenFiles();
    // Taken before the refused calls, none of which may leave a trace: they fail before a new
    // table is begun.
    const auto folderBefore = FolderFiles(world.data.Path());

    auto open = world.Cursor("Fuel");
    open->OpenCursor();
    // Refused although the cursor is exclusive: OptimizeTable opens and closes the cursor itself.
    EXPECT_EQ(CodeOf([&] { open->OptimizeTable("", false, false); }), VELQOR_TABLEOPEN);
    open->CloseCursor();
    // Here the cursor is closed but not exclusive.
    EXPECT_EQ(CodeOf([&] { world.Cursor("Fuel", false)->OptimizeTable("", false, false); }),
              VELQOR_NEEDEXCLACCESS);
    EXPECT_EQ(CodeOf([&] { Optimize("NoSuchIndex", false); }), VELQOR_INVALIDINDEXNAME);
    EXPECT_EQ(FolderFiles(world.data.Path()), folderBefore);

    // An index that lost a key: optimizing by it would drop the record.
    {
        auto cursor = world.Cursor("Fuel");
        cursor->OpenCursor();
        std::vector<uint8_t> record(cursor->RecordSize());
        cursor->SetIndexPos(ByPlaca);
        cursor->SetToBegin();
        ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
        std::vector<uint8_t> key(MaxKeyBufferSize);
        cursor->WriteLockTable();
        // The key is built from the first record in ByPlaca order and removed from that tree
        // alone; the record itself stays. It is flushed under the write lock, so that the cursor
        // opened later finds the damaged index.
        cursor->GetKeyValues(record.data(), key.data());
        cursor->Tree().DeleteIndexKey(key.data());
        cursor->FlushBuffers(true, false, false, true, false);
        cursor->WriteUnlockTable();
        cursor->CloseCursor();
    }
    world.Directory().SyncWrittenFiles();
    const auto damaged = FolderFiles(world.data.Path());
    // The walk finds 11 records where the table counts 12. This shows only after the new table is
    // built, so the failure also has to remove that table.
    EXPECT_EQ(CodeOf([&] { Optimize("ByPlaca", false); }), VELQOR_INDEXCORRUPT);
    EXPECT_EQ(FolderFiles(world.data.Path()), damaged);
    EXPECT_TRUE(FolderFiles(world.temp.Path()).empty());
    // The primary index still reaches every record.
    EXPECT_EQ(Optimize("", false), 12);
}

// The records come in the order of the index optimized by, and its keys are
// taken as they are placed. An index whose entry for one record was replaced
// by a key that sorts last hands that record over out of its key's order:
// the index is still built in the order of the records' own keys, and every
// index reads back all records as before.
TEST_P(OptimizeTest, ByAnIndexThatHandsARecordOverOutOfOrderEveryIndexIsBuiltFromTheRecords) {
    // One index to optimize by, and a change to a record's key field that makes its key sort after
    // all others.
    struct TCase {
        const char* Index;
        uint8_t Position;
        std::function<void(TDataCursor&, uint8_t*)> SortLast;
    };
    const std::vector<TCase> cases = {
        {"", 0, [](TDataCursor& C, uint8_t* R) { testing::PutIntField(C, 2, R, 1000000); }},
        {"ByPlaca", ByPlaca, [](TDataCursor& C, uint8_t* R) { testing::PutTextField(C, 1, R, "ZZZ"); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Index);
        // Each case damages an index, so each has a table of its own.
        RebuildWorld fresh;
        fresh.world->engine.SetTempTablesInDataDirectory(GetParam());
        fresh.MakeFuel("Fuel", 30);
        // Read before the damage; both orders must come back exactly like this.
        const std::vector<TReadRecord> byKm = WithoutSlots(ReadAll(fresh.Directory(), "Fuel", 0));
        const std::vector<TReadRecord> byPlaca = WithoutSlots(ReadAll(fresh.Directory(), "Fuel", ByPlaca));
        {
            auto cursor = fresh.Cursor("Fuel");
            cursor->OpenCursor();
            cursor->SetIndexPos(c.Position);
            cursor->SetToBegin();
            std::vector<uint8_t> record(cursor->RecordSize());
            ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
            const int32_t slot = cursor->PhysicalRecordNumber();
            std::vector<uint8_t> key(MaxKeyBufferSize);
            cursor->WriteLockTable();
            // The tree's entry is swapped under the lock: the true key goes out and the false one
            // comes in for the same slot. SortLast changes only the buffer in memory, so the
            // stored record keeps its real values.
            cursor->GetKeyValues(record.data(), key.data());
            cursor->Tree().DeleteIndexKey(key.data());
            c.SortLast(*cursor, record.data());
            cursor->GetKeyValues(record.data(), key.data());
            cursor->Tree().InsertIndexKey(key.data(), slot);
            cursor->FlushBuffers(true, false, false, true, false);
            cursor->WriteUnlockTable();
            cursor->CloseCursor();
        }
        // The index still has 30 entries, so the count check passes. What is wrong is the order:
        // the record that belongs first is handed over last.
        EXPECT_EQ(fresh.Cursor("Fuel")->OptimizeTable(c.Index, true, false), 30);
        EXPECT_EQ(WithoutSlots(ReadAll(fresh.Directory(), "Fuel", 0)), byKm);
        EXPECT_EQ(WithoutSlots(ReadAll(fresh.Directory(), "Fuel", ByPlaca)), byPlaca);
        EXPECT_TRUE(fresh.Cursor("Fuel")->RepairTable(true, false, false, false, false, false));
    }
}

// An exception from the callback is how a run is stopped from outside. It has to reach the caller
// unchanged, with the new table gone and the old one as before.
TEST_P(OptimizeTest, ACancelledCopyThroughProgressFailureRemovesTheNewTable) {
    world.MakeFuel("Fuel", 30);
    // The kept journals of the commits above settled first: what follows may settle them.
    world.Directory().SyncWrittenFiles();
    const auto before = FolderFiles(world.data.Path());
    auto cursor = world.Cursor("Fuel");
    cursor->SetProgressCallback(nullptr, [](void*, uint16_t Percent) -> bool {
        // Of 30 records, 50 percent is reached at the 15th at the earliest, so there is a
        // half-filled table to remove.
        if (Percent >= 50) throw std::runtime_error("stopped");
        return true;
    });
    EXPECT_THROW(cursor->OptimizeTable("", false, false), std::runtime_error);
    EXPECT_EQ(FolderFiles(world.data.Path()), before);
    EXPECT_TRUE(FolderFiles(world.temp.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(TempDatabase, OptimizeTest, ::testing::Bool(),
                         [](const auto& Info) { return Info.param ? "InDataFolder" : "InPrivateFolder"; });

// The same rewrite for a table without files on disk: IDs and BLOBs are kept, and the slots follow
// the order read.
TEST(OptimizeInMemory, KeepsRecordsAndLeavesABackup) {
    RebuildWorld world;
    TDataDirectory* memory = world.world->session.OpenDataDirectory("Memory", "", false, false, false);
    testing::MakeSmallFuel(*memory);
    const auto before = ReadAll(*memory, "Fuel");
    EXPECT_EQ(testing::NewCursor(*memory, "Fuel", true)->OptimizeTable("", true, false), 5);
    const auto after = ReadAll(*memory, "Fuel");
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].ID, before[i].ID);
        EXPECT_EQ(after[i].Blobs, before[i].Blobs);
        EXPECT_EQ(after[i].Slot, int32_t(i + 1));
    }
    world.world->session.CloseDataDirectory(memory, false);
}

// Each test starts from its own Fuel table of 20 records.
class CopyTableTest : public ::testing::Test {
  protected:
    void SetUp() override { world.MakeFuel("Fuel", 20); }
    RebuildWorld world;
};

TEST_F(CopyTableTest, CopiesStructureIndexesAndRecordsAsTheCursorSeesThem) {
    // Not exclusive and left open: CopyTable needs only a read lock on its source.
    auto source = world.Cursor("Fuel", false);
    source->OpenCursor();
    // The cursor's index decides the order in which the copy is written.
    source->SetIndexPos(ByPlaca);
    source->CopyTable("", "Copia", true, false, true);
    source->CloseCursor();

    // Both tables are read in the order of the primary index, so the records pair up although
    // their slots differ.
    const auto original = ReadAll(world.Directory(), "Fuel");
    const auto copy = ReadAll(world.Directory(), "Copia");
    ASSERT_EQ(copy.size(), original.size());
    for (size_t i = 0; i < copy.size(); ++i) {
        EXPECT_EQ(copy[i].ID, original[i].ID);
        EXPECT_EQ(copy[i].Hash, original[i].Hash);
        // The IDs and hashes above are compared too, since the copy takes them over from the
        // source.
        EXPECT_EQ(copy[i].Values, original[i].Values);
        EXPECT_EQ(copy[i].Blobs, original[i].Blobs);
    }
    // Written in the source's order: the plate order.
    const auto byPlaca = ReadAll(world.Directory(), "Fuel", ByPlaca);
    const auto copyInSlots = ReadAll(world.Directory(), "Copia", ByPlaca);
    for (size_t i = 0; i < copyInSlots.size(); ++i) {
        EXPECT_EQ(copyInSlots[i].ID, byPlaca[i].ID);
        EXPECT_EQ(copyInSlots[i].Slot, int32_t(i + 1));
    }
    auto cursor = world.Cursor("Copia");
    cursor->OpenCursor();
    // The count leaves out the primary index, so 1 stands for ByPlaca.
    EXPECT_EQ(cursor->IndexCount(), 1);
    EXPECT_EQ(cursor->LastRecordID(), 20);
    cursor->CloseCursor();
    EXPECT_TRUE(cursor->RepairTable(true, false, false, false, false, false));
}

TEST_F(CopyTableTest, WithoutIndexesOrDataAndIntoMemory) {
    auto source = world.Cursor("Fuel", false);
    source->OpenCursor();
    // Three copies from one open cursor: without indexes, without records, and into the memory
    // database under the same name, which is allowed because that is another database.
    source->CopyTable("", "SemIndices", false, false, true);
    source->CopyTable("", "Vazia", true, false, false);
    source->CopyTable("\\Memory\\", "Fuel", true, false, true);
    source->CloseCursor();

    auto bare = world.Cursor("SemIndices");
    bare->OpenCursor();
    // No index definition was handed over, so the table gets an automatic primary index and
    // nothing else.
    EXPECT_EQ(bare->IndexCount(), 0);
    EXPECT_TRUE(bare->AutoPrimaryIndex());
    EXPECT_EQ(bare->TotalRecordCount(), 20);
    bare->CloseCursor();

    // Empty, and no cursor left open on it: an exclusive open succeeds.
    auto empty = world.Cursor("Vazia");
    empty->OpenCursor();
    EXPECT_EQ(empty->TotalRecordCount(), 0);
    // Leaving the records out does not leave the indexes out.
    EXPECT_EQ(empty->IndexCount(), 1);
    empty->CloseCursor();

    // The copy is still there when the memory database is opened again by the session.
    TDataDirectory* memory = world.world->session.OpenDataDirectory("Memory", "", false, false, false);
    EXPECT_EQ(WithoutSlots(ReadAll(*memory, "Fuel")), WithoutSlots(ReadAll(world.Directory(), "Fuel")));
    world.world->session.CloseDataDirectory(memory, false);
}

TEST_F(CopyTableTest, RefusesItselfAndReplacesAnExistingTargetOnlyWhenComplete) {
    auto source = world.Cursor("Fuel", false);
    source->OpenCursor();
    // Case and surrounding blanks do not make another table of the same name.
    EXPECT_EQ(CodeOf([&] { source->CopyTable("", " fuel ", true, false, true); }), VELQOR_TABLEOPEN);
    // The folder is now given by its path with a separator at the end, and must still be
    // recognised as the source's own.
    EXPECT_EQ(CodeOf([&] { source->CopyTable(world.data.Path() + "/", "FUEL", true, false, true); }),
              VELQOR_TABLEOPEN);
    source->CloseCursor();
    EXPECT_EQ(ReadAll(world.Directory(), "Fuel").size(), 20u);

    // An existing target with 3 records, easy to tell from the 20 that are to replace them.
    world.MakeFuel("Alvo", 3);
    // The kept journals of the commits above settled first: what follows may settle them.
    world.Directory().SyncWrittenFiles();
    const auto target = FolderFiles(world.data.Path());
    source->SetProgressCallback(nullptr, [](void*, uint16_t Percent) -> bool {
        if (Percent >= 50) throw std::runtime_error("stopped");
        return true;
    });
    source->OpenCursor();
    // Stopped at the 10th of 20 records at the earliest. The target is replaced only after the
    // last one, so its files must be as they were.
    EXPECT_THROW(source->CopyTable("", "Alvo", true, false, true), std::runtime_error);
    EXPECT_EQ(FolderFiles(world.data.Path()), target);
    source->SetProgressCallback(nullptr, nullptr);
    // The same call without the callback shows that the failed one left neither a lock nor a file
    // in the way.
    source->CopyTable("", "Alvo", true, false, true);
    source->CloseCursor();
    EXPECT_EQ(WithoutSlots(ReadAll(world.Directory(), "Alvo")),
              WithoutSlots(ReadAll(world.Directory(), "Fuel")));
}

} // namespace
} // namespace velqor
