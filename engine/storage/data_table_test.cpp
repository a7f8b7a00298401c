/*
 * Runs tables through their life on disk: creation, reopening, the remaking of a lost index file,
 * locks, header stamps, and closes that write or drop records. Every test starts with a new folder
 * holding T07_ABAS. Where a rule must hold between processes, a child process builds a second
 * TableWorld on the same folder and reports back what it could lock or read. CodeOf turns a raised
 * engine error into its number, and gives 0 when the call raised nothing.
 */
#include "engine/storage/data_table.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/storage/data_table_locks.h"
#include "engine/storage/test_table_world.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::AppendRecord;
using testing::CodeOf;
using testing::InChildProcess;
using testing::TableWorld;
using testing::TempFolder;

class DataTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal assertion returns from SetUp here, so world stays null when there is no folder
        // to build it on.
        ASSERT_FALSE(folder.Path().empty());
        world = std::make_unique<TableWorld>(folder.Path());
        world->Create("T07_ABAS");
    }

    TempFolder folder;
    // Declared after folder, so it is destroyed first, while the folder object it was built on
    // still exists.
    std::unique_ptr<TableWorld> world;
};

TEST_F(DataTableTest, CreatedTablesReopenWithTheirDefinitions) {
    TDataTable& table = world->Open("T07_ABAS");
    EXPECT_EQ(table.FieldCount(), 2);
    EXPECT_EQ(table.RecordCount(), 0);
    EXPECT_TRUE(table.IndexFile().AutoPrimaryIndex());
    EXPECT_FALSE(table.MissingIndex());
    EXPECT_GT(table.TableID(), 0);
    // This table has no blob file, and neither its creation nor the open has made one.
    EXPECT_FALSE(std::filesystem::exists(folder / "T07_ABAS.blb"));
    world->Close(table);
}

TEST_F(DataTableTest, AMissingIndexFileIsMadeAnewWithTheDefaultDefinitions) {
    std::filesystem::remove(folder / "T07_ABAS.idx");
    TDataTable& table = world->Open("T07_ABAS");
    EXPECT_TRUE(table.MissingIndex());
    EXPECT_TRUE(table.IndexFile().AutoPrimaryIndex());
    // The defaults fill the last slot with Sys Text, yet IndexCount stays 0 below: default
    // definitions are not counted as indexes.
    EXPECT_EQ(table.IndexFile().GetIndexDefinition(IndexSlotCount - 1).IndexName, "Sys Text");
    EXPECT_EQ(table.IndexCount(), 0);
    world->Close(table);
    EXPECT_EQ(std::filesystem::file_size(folder / "T07_ABAS.idx"), 25088u);
}

TEST_F(DataTableTest, AMissingIndexIsMadeAnewOnlyUnderTheTablesWriteLock) {
    std::filesystem::remove(folder / "T07_ABAS.idx");
    // Another process reads the table (its data file alone) meanwhile.
    testing::TChildHolding reader([&] {
        // Static, so that it outlives this call. A local would be destroyed on return, before the
        // parent tries its open.
        static TableWorld other(folder.Path());
        // The lock is taken through the directory's lock list, without opening the table, since an
        // open would itself make the missing index anew.
        other.directory->Locks()->AddDataTable("T07_ABAS").ReadLock();
    });
    ASSERT_TRUE(reader.Holding());
    EXPECT_EQ(CodeOf([&] { world->Open("T07_ABAS"); }), VELQOR_WRITELOCK);
    // The refused open leaves no index file behind. That is why the second open, after the
    // release, still reports the index as missing.
    EXPECT_FALSE(std::filesystem::exists(folder / "T07_ABAS.idx"));
    reader.Release();
    TDataTable& table = world->Open("T07_ABAS");
    EXPECT_TRUE(table.MissingIndex());
    world->Close(table);
}

TEST_F(DataTableTest, RecordTableAndSemaphoreLocksFollowTheirRules) {
    TDataTable& table = world->Open("T07_ABAS");
    const int32_t max = world->engine.MaximumNumRecords();
    // Numbers outside 1 .. the record maximum would lock bytes of other ranges.
    for (int32_t n : {0, -1, max + 1}) {
        EXPECT_EQ(CodeOf([&] { table.LockRecord(n); }), VELQOR_RECLOCKFAILED) << n;
        EXPECT_EQ(CodeOf([&] { table.UnlockRecord(n); }), VELQOR_UNLOCKFAILED) << n;
    }
    table.LockRecord(3);
    EXPECT_TRUE(table.RecordIsLocked(3));
    // Record locks do not nest: the object that already holds record 3 is refused a second lock on
    // it.
    EXPECT_EQ(CodeOf([&] { table.LockRecord(3); }), VELQOR_RECLOCKFAILED);
    EXPECT_EQ(CodeOf([&] { table.UnlockRecord(4); }), VELQOR_UNLOCKFAILED);
    // One record lock of its own is enough to refuse this object the whole table.
    EXPECT_EQ(CodeOf([&] { table.LockTable(); }), VELQOR_LOCKED);
    table.UnlockRecord(3);
    EXPECT_FALSE(table.RecordIsLocked(3));

    table.LockTable();
    // Under the table lock this returns false without raising. No separate lock is recorded, so
    // RecordIsLocked stays false for record 5.
    EXPECT_FALSE(table.LockRecord(5));
    EXPECT_FALSE(table.RecordIsLocked(5));
    EXPECT_EQ(CodeOf([&] { table.LockTable(); }), VELQOR_LOCKED);
    table.UnlockTable();
    EXPECT_EQ(CodeOf([&] { table.UnlockTable(); }), VELQOR_UNLOCKFAILED);

    // Semaphores run from 1 to range, both included. Numbers outside give false here, where record
    // locks raise an error.
    const int32_t range = static_cast<int32_t>(world->engine.SemaphoreLockRange());
    EXPECT_FALSE(table.LockSemaphore(0));
    EXPECT_FALSE(table.LockSemaphore(range + 1));
    EXPECT_TRUE(table.LockSemaphore(range));
    EXPECT_TRUE(table.UnlockSemaphore(range));
    world->Close(table);
}

// A whole-table lock released inside a transaction stays held to its end;
// the records locked meanwhile are this object's, and those still locked
// when the transaction ends stay locked as the table lock goes.
TEST_F(DataTableTest, RecordLocksUnderATableLockTheTransactionKeeps) {
    TDataTable& table = world->Open("T07_ABAS");
    // Tries a lock from another process and returns 0 when it was obtained, 1 when it was refused.
    // Record 0 stands for the whole table.
    const auto otherLocks = [&](int32_t Record) {
        return InChildProcess([&] {
            TableWorld other(folder.Path());
            TDataTable& theirs = other.Open("T07_ABAS");
            if (Record == 0) return CodeOf([&] { theirs.LockTable(); }) == 0 ? 0 : 1;
            return CodeOf([&] { theirs.LockRecord(Record); }) == 0 ? 0 : 1;
        });
    };
    // Commit and rollback must leave the same locks behind, so both passes make the same checks.
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit);
        world->directory->StartTransaction(false, {"T07_ABAS"});
        table.LockTable();
        table.UnlockTable();
        EXPECT_TRUE(table.TableIsLocked());
        // As a change does: locked, then given back to the transaction.
        EXPECT_FALSE(table.LockRecord(3));
        table.UnlockRecord(3);
        // Taken back over that change, and given back again.
        EXPECT_EQ(CodeOf([&] { table.LockTable(); }), 0);
        table.UnlockTable();
        // Both are locked after the table lock was given back. Record 9 is released before the
        // transaction ends and 5 is not, so 5 alone must outlast it.
        table.LockRecord(5);
        table.LockRecord(9);
        EXPECT_TRUE(table.RecordIsLocked(5));
        EXPECT_EQ(CodeOf([&] { table.LockRecord(5); }), VELQOR_RECLOCKFAILED);
        EXPECT_EQ(CodeOf([&] { table.LockTable(); }), VELQOR_LOCKED);
        // Never locked: nothing to do, as under the table lock itself.
        EXPECT_EQ(CodeOf([&] { table.UnlockRecord(4); }), 0);
        table.UnlockRecord(9);
        // Others are refused all of these, even record 4, which was never locked here: the kept
        // table lock covers every record.
        for (int32_t record : {3, 4, 5, 9, 0})
            EXPECT_EQ(otherLocks(record), 1) << record;
        if (commit)
            world->directory->CommitTransaction(false, true, false);
        else
            world->directory->RollbackTransaction(false);
        EXPECT_FALSE(table.TableIsLocked());
        EXPECT_TRUE(table.RecordIsLocked(5));
        EXPECT_FALSE(table.RecordIsLocked(9));
        for (int32_t record : {3, 4, 6, 9})
            EXPECT_EQ(otherLocks(record), 0) << record;
        EXPECT_EQ(otherLocks(5), 1);
        // The table lock itself is gone, but the lock on record 5 still keeps others from taking
        // the whole table.
        EXPECT_EQ(otherLocks(0), 1);
        // Released inside the loop, so that the second pass starts with no lock left from the
        // first.
        table.UnlockRecord(5);
        EXPECT_EQ(otherLocks(5), 0);
        EXPECT_EQ(otherLocks(0), 0);
    }
    world->Close(table);
}

TEST_F(DataTableTest, AnotherProcessWaitsForARecordLockUntilItIsReleased) {
    TDataTable& table = world->Open("T07_ABAS");
    table.LockRecord(7);
    const auto otherLocks = [&] {
        return InChildProcess([&] {
            TableWorld other(folder.Path());
            TDataTable& theirs = other.Open("T07_ABAS");
            return CodeOf([&] { theirs.LockRecord(7); }) == 0 ? 0 : 1;
        });
    };
    EXPECT_EQ(otherLocks(), 1);
    table.UnlockRecord(7);
    EXPECT_EQ(otherLocks(), 0);
    world->Close(table);
}

TEST_F(DataTableTest, AFlushOfIndexPagesAloneRewritesTheDataHeader) {
    TDataTable& table = world->Open("T07_ABAS");
    const int32_t stamp = table.LastDataUpdateStamp();
    table.WriteLockTable();
    // Touches the index file alone and no record, so a newer data stamp can come only from the
    // flush.
    table.IndexFile().SetNextFreePageNumber(0);
    table.FlushBuffers(false, false, true, false, false);
    table.WriteUnlockTable();
    EXPECT_GT(table.LastDataUpdateStamp(), stamp);
    // The child opens the table for itself, so it sees the stamp stored in the file and not the
    // one in this object's memory.
    const int seen = InChildProcess([&] {
        TableWorld other(folder.Path());
        return other.Open("T07_ABAS").LastDataUpdateStamp() > stamp ? 0 : 1;
    });
    EXPECT_EQ(seen, 0);
    world->Close(table);
}

TEST_F(DataTableTest, ClosingAnExclusiveTemporaryTableWritesNothing) {
    const auto size = std::filesystem::file_size(folder / "T07_ABAS.dat");
    TDataTable& table = world->Open("T07_ABAS", true);
    // The record is appended while the table counts as ordinary, so the close has something to
    // drop once the table is temporary again.
    table.SetTemporary(false);
    AppendRecord(table, 1);
    // Temporary from here on: its close drops what it holds.
    table.SetTemporary(true);
    world->directory->CloseDataTable(&table, true, false, false, false);
    EXPECT_EQ(std::filesystem::file_size(folder / "T07_ABAS.dat"), size);
}

TEST_F(DataTableTest, AnExclusiveTableWritesItsRecordsWhenClosed) {
    TDataTable& table = world->Open("T07_ABAS", true);
    for (int32_t id = 1; id <= 3; ++id)
        AppendRecord(table, id);
    world->Close(table);
    // A fresh, shared open takes the count from the files: ids 1 to 3 must give 3 records.
    TDataTable& again = world->Open("T07_ABAS");
    EXPECT_EQ(again.RecordCount(), 3);
    world->Close(again);
}

TEST_F(DataTableTest, AnEncryptedTableOpensOnlyWithItsPassword) {
    TCreateTableParams params;
    params.IndexPageSize = 1024;
    params.BlobBlockSize = 512;
    params.Encrypted = true;
    params.Password = "segredo";
    params.FieldDefinitions = {testing::Field(1, "Placa", dtString, 10, 25)};
    world->directory->CloseDataTable(world->directory->CreateDataTable("T01_USUA", params, false), true,
                                     false, false, false);
    // Empties the session's passwords, so that the open below has none to offer and must be
    // refused.
    world->session.DeleteAllPasswords();
    EXPECT_EQ(CodeOf([&] { world->Open("T01_USUA"); }), VELQOR_NOTSUFFTABLERIGHTS);
    world->session.AddPassword("segredo");
    TDataTable& table = world->Open("T01_USUA");
    EXPECT_TRUE(table.Encrypted());
    EXPECT_EQ(table.Password(), "segredo");
    world->Close(table);
}

} // namespace
} // namespace velqor
