/*
 * Checks how a cursor opens and closes its table, shares it with other cursors and processes,
 * notices their changes, and hands out record slots, index pages and counters. The fixture makes
 * one empty table, and the tests fill it through a helper or through the lower-level access
 * classes, which take the cursor as an argument. Reads go between PrepareTableRead and
 * ReadUnlockTable, and that order matters, because a cursor catches up with changes when a read
 * begins. Tests that need a second process run a child with its own world on the same folder.
 */
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_page_access.h"
#include "engine/cursor/storage_access.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/cursor/change_detection.h"
#include "engine/cursor/current_record.h"
#include "engine/cursor/table_sizes.h"
#include "engine/cursor/test_cursor_tables.h"
#include "engine/storage/data_table.h"
#include "engine/storage/record_header.h"

namespace velqor {
namespace {

using testing::AppendRecord;
using testing::CodeOf;
using testing::InChildProcess;
using testing::NewCursor;
using testing::RecordIDAt;
using testing::TableWorld;
using testing::TempFolder;
using testing::VehicleTable;

class DataCursorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        world = std::make_unique<TableWorld>(folder.Path());
        testing::CreateTable(*world->directory, "T04_VEIC", VehicleTable());
    }

    // Shared unless asked otherwise, as several tests open two cursors on the one table.
    std::unique_ptr<TDataCursor> Cursor(bool Exclusive = false) {
        return NewCursor(*world->directory, "T04_VEIC", Exclusive);
    }

    TempFolder folder;
    std::unique_ptr<TableWorld> world;
};

TEST_F(DataCursorTest, TableNamesAreBareAndCutAndFixedWhileOpen) {
    auto cursor = Cursor();
    // The folder and the extension are dropped, leaving the bare table name.
    cursor->SetTableName("/dados/frota/T04_VEIC.dat");
    EXPECT_EQ(cursor->TableName(), "T04_VEIC");
    // A name of 70 characters is cut to its first 60 without an error.
    cursor->SetTableName(std::string(70, 'A'));
    EXPECT_EQ(cursor->TableName(), std::string(60, 'A'));
    cursor->SetTableName("T04_VEIC");
    cursor->OpenCursor();
    EXPECT_EQ(CodeOf([&] { cursor->SetTableName("Outra"); }), VELQOR_TABLEOPEN);
    // The name shown in errors may still change while the table is open, and ProperTableName then
    // prefers it to the table's own name.
    cursor->SetErrorTableName("Veiculos");
    EXPECT_EQ(cursor->ProperTableName(), "Veiculos");
    cursor->CloseCursor();
}

TEST_F(DataCursorTest, OpenAndCloseFollowTheirOrderAndRepeatHarmlessly) {
    auto cursor = Cursor();
    cursor->OpenCursor();
    // Opening twice must do nothing the second time: the use count below is 1, so a single close
    // is enough to release the table.
    cursor->OpenCursor();
    ASSERT_TRUE(cursor->IsOpen());
    TDataTable* table = cursor->DataTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->UseCount(), 1);
    EXPECT_EQ(cursor->FieldCount(), 2);
    EXPECT_EQ(cursor->RecordSize(), table->RecordSize());
    EXPECT_EQ(cursor->Layout().GetFieldDefinitionByPos(1).FieldOrigin, "T04_VEIC.Placa");
    ASSERT_NE(TCurrentRecord::CurrentRecord(*cursor), nullptr);
    EXPECT_EQ(TCurrentRecord::CurrentRecord(*cursor)->Size(), cursor->RecordSize());
    // The primary index is current; an empty table leaves no record to be on.
    EXPECT_EQ(cursor->IndexPos(), 0);
    EXPECT_TRUE(cursor->IsBOF());
    EXPECT_TRUE(cursor->IsEOF());

    cursor->CloseCursor();
    // The second close finds nothing to release and must not fail.
    cursor->CloseCursor();
    EXPECT_FALSE(cursor->IsOpen());
    EXPECT_EQ(cursor->DataTable(), nullptr);
    EXPECT_EQ(TCurrentRecord::CurrentRecord(*cursor), nullptr);
    EXPECT_EQ(cursor->FieldCount(), 0);
    // No other cursor uses the table, so closing the last one also takes it out of the directory's
    // list.
    EXPECT_EQ(world->directory->DataTableCount(), 0u);
}

TEST_F(DataCursorTest, AFailedOpenLeavesTheCursorClosedAndTheTableReleased) {
    auto missing = NewCursor(*world->directory, "Nada");
    EXPECT_EQ(CodeOf([&] { missing->OpenCursor(); }), VELQOR_OSENOENT);
    EXPECT_FALSE(missing->IsOpen());

    TCursorCreateParams secret = VehicleTable();
    secret.Table.Encrypted = true;
    secret.Table.Password = "segredo";
    testing::CreateTable(*world->directory, "T01_USUA", secret);
    world->session.DeleteAllPasswords();
    // The session has a password, only not the right one, so this is a refusal and not a table
    // that asks for none.
    world->session.AddPassword("errada");
    auto cursor = NewCursor(*world->directory, "T01_USUA");
    EXPECT_EQ(CodeOf([&] { cursor->OpenCursor(); }), VELQOR_NOTSUFFTABLERIGHTS);
    EXPECT_FALSE(cursor->IsOpen());
    // The failed open must give back the table object it had obtained, or the table would stay in
    // the directory with no cursor to close it.
    EXPECT_EQ(world->directory->DataTableCount(), 0u);
    world->session.AddPassword("segredo");
    // The same cursor opens once the password is known, so the failure left nothing behind in it.
    cursor->OpenCursor();
    EXPECT_TRUE(cursor->IsOpen());
    cursor->CloseCursor();
}

TEST_F(DataCursorTest, ExclusiveAndSharedCursorsShutEachOtherOutAcrossProcesses) {
    // The child answers 0 when its open is refused with VELQOR_OSEACCES and 1 otherwise, so an
    // expected 0 means "shut out". It builds its own world, so that only the files connect the two
    // processes.
    const auto otherOpens = [&](bool Exclusive) {
        return InChildProcess([&] {
            TableWorld other(folder.Path());
            auto theirs = NewCursor(*other.directory, "T04_VEIC", Exclusive);
            return CodeOf([&] { theirs->OpenCursor(); }) == VELQOR_OSEACCES ? 0 : 1;
        });
    };
    auto mine = Cursor(true);
    mine->OpenCursor();
    EXPECT_EQ(otherOpens(false), 0);
    mine->CloseCursor();
    // The mode is changed between closing and opening; the second half then checks the other
    // direction, a shared cursor keeping out an exclusive one.
    mine->SetExclusive(false);
    mine->OpenCursor();
    EXPECT_EQ(otherOpens(true), 0);
    mine->CloseCursor();
}

TEST_F(DataCursorTest, CursorsOfOneProcessSeeEachOthersChangesWithoutALock) {
    auto writer = Cursor();
    auto reader = Cursor();
    writer->OpenCursor();
    reader->OpenCursor();
    // An empty read first, to show that the reader starts with no refresh counted.
    reader->PrepareTableRead();
    reader->ReadUnlockTable();
    EXPECT_EQ(TChangeDetection::RefreshCount(*reader), 0);
    AppendRecord(*writer, 1);
    // Detection only reports the change. The refresh, and the count of 1 below, come with the next
    // PrepareTableRead.
    EXPECT_TRUE(TChangeDetection::PerformChangeDetection(*reader));
    reader->PrepareTableRead();
    EXPECT_EQ(RecordIDAt(*reader, 1), 1);
    reader->ReadUnlockTable();
    EXPECT_EQ(TChangeDetection::RefreshCount(*reader), 1);
    // The reader has caught up, so the same change is not reported twice.
    EXPECT_FALSE(TChangeDetection::PerformChangeDetection(*reader));
    // The writer's own flush is no change to itself.
    EXPECT_EQ(TChangeDetection::RefreshCount(*writer), 0);
    writer->CloseCursor();
    reader->CloseCursor();
}

TEST_F(DataCursorTest, AFetchAsksOnceForARestartAfterAnotherProcessChangedTheTable) {
    auto cursor = Cursor();
    cursor->OpenCursor();
    for (int32_t id = 1; id <= 3; ++id)
        AppendRecord(*cursor, id);
    // The buffers are dropped so that the fetches below have to go to the file; a record still in
    // memory would be served without a miss.
    cursor->FreeBuffers(false, false, false);
    const int appended = InChildProcess([&] {
        TableWorld other(folder.Path());
        auto theirs = NewCursor(*other.directory, "T04_VEIC");
        theirs->OpenCursor();
        AppendRecord(*theirs, 4);
        theirs->CloseCursor();
        return 0;
    });
    ASSERT_EQ(appended, 0);

    // The stamps in memory do not know yet: the first miss takes the read
    // lock, finds the change and asks for a restart.
    cursor->PrepareTableRead();
    // The -1 here is the request for a restart and not a record ID. The caller is expected to
    // repeat the fetch, as the next line does.
    EXPECT_EQ(RecordIDAt(*cursor, 1), -1);
    // While the lock is held every fetch is served, the other's record too.
    EXPECT_EQ(RecordIDAt(*cursor, 1), 1);
    EXPECT_EQ(RecordIDAt(*cursor, 2), 2);
    EXPECT_EQ(RecordIDAt(*cursor, 4), 4);
    cursor->ReadUnlockTable();
    // The next read refreshes the cursor once.
    cursor->PrepareTableRead();
    cursor->ReadUnlockTable();
    EXPECT_EQ(TChangeDetection::RefreshCount(*cursor), 1);
    EXPECT_EQ(cursor->DataTable()->RecordCount(), 4);
    cursor->CloseCursor();
}

TEST_F(DataCursorTest, AnExclusiveFlushWithoutForceOnlyMovesTheStamps) {
    auto cursor = Cursor(true);
    cursor->OpenCursor();
    const auto size = std::filesystem::file_size(folder / "T04_VEIC.dat");
    const int32_t stamp = cursor->DataTable()->LastDataUpdateStamp();
    TRecord* record = nullptr;
    // The record is added by hand rather than through the helper, so the flush below is under the
    // test's control.
    cursor->AllocateDataRecord(record);
    cursor->PutDataRecord(record);
    cursor->IncRecordCount();
    // Without force, an exclusive cursor keeps the new record in memory: the file keeps its size
    // while the stamps of the table and the cursor rise together.
    cursor->FlushBuffers(false, false, true, false, false);
    EXPECT_EQ(std::filesystem::file_size(folder / "T04_VEIC.dat"), size);
    EXPECT_GT(cursor->DataTable()->LastDataUpdateStamp(), stamp);
    EXPECT_EQ(cursor->LastDataUpdateStamp(), cursor->DataTable()->LastDataUpdateStamp());
    // The first argument forces the write, and only now does the file grow.
    cursor->FlushBuffers(true, false, false, false, false);
    EXPECT_GT(std::filesystem::file_size(folder / "T04_VEIC.dat"), size);
    cursor->CloseCursor();
}

TEST_F(DataCursorTest, FreedSlotsAreReusedAndALiveSlotOnTheChainIsCorruption) {
    auto cursor = Cursor(true);
    cursor->OpenCursor();
    for (int32_t id = 1; id <= 3; ++id)
        AppendRecord(*cursor, id);
    TRecord* record = nullptr;
    ASSERT_TRUE(cursor->GetDataRecord(2, false, true, record));
    // Freeing puts slot 2 at the head of the chain of free slots. The record is still held by the
    // test, so it has to be put back afterwards.
    TStorageAccess::FreeDataRecord(*cursor, record);
    cursor->PutDataRecord(record);
    EXPECT_EQ(TStorageAccess::NextFreeRecordNumber(*cursor), 2);

    // The free slot goes first: with slots 1 to 3 in the file, the record gets number 2 and not 4.
    cursor->AllocateDataRecord(record);
    EXPECT_EQ(record->Number(), 2);
    EXPECT_EQ(record->OriginalNumber(), 2);
    // The slot is in use again and must say so before it is put back; a record's status is what
    // tells a live slot from a free one.
    record->SetStatus(rsLive);
    cursor->PutDataRecord(record);
    // The chain ended with slot 2: the next slot is a new one.
    EXPECT_EQ(TStorageAccess::NextFreeRecordNumber(*cursor), 4);

    // A chain head naming a live record must not hand it out again.
    TStorageAccess::SetNextFreeRecordNumber(*cursor, 1);
    EXPECT_EQ(CodeOf([&] { cursor->AllocateDataRecord(record); }), VELQOR_HEADERCORRUPT);
    EXPECT_EQ(RecordIDAt(*cursor, 1), 1);
    // The false head is taken back before the close, so that it does not stay with the table.
    TStorageAccess::SetNextFreeRecordNumber(*cursor, 0);
    cursor->CloseCursor();
}

TEST_F(DataCursorTest, FreedPagesAreReusedAndAPageWithKeysOnTheChainIsCorruption) {
    auto cursor = Cursor(true);
    cursor->OpenCursor();
    // The text index's parameter page comes first.
    const int32_t base = TTableSizes::PhysicalPagesUsed(*cursor);
    TPage* first = nullptr;
    TPage* second = nullptr;
    TIndexPageAccess::AllocateIndexPage(*cursor, first);
    TIndexPageAccess::AllocateIndexPage(*cursor, second);
    EXPECT_EQ(first->Number(), base + 1);
    EXPECT_EQ(second->Number(), base + 2);
    TIndexPageAccess::ReleaseIndexPage(*cursor, first);
    TIndexPageAccess::PutIndexPage(*cursor, first);
    TIndexPageAccess::PutIndexPage(*cursor, second);
    EXPECT_EQ(TIndexPageAccess::NextFreePageNumber(*cursor), base + 1);
    // A released page goes onto the chain, but the file does not shrink: both pages still count as
    // used.
    EXPECT_EQ(TTableSizes::PhysicalPagesUsed(*cursor), base + 2);

    TPage* page = nullptr;
    TIndexPageAccess::AllocateIndexPage(*cursor, page);
    EXPECT_EQ(page->Number(), base + 1);
    // A page that holds a key is not free. This is the mark by which the allocation below
    // recognises a wrong chain.
    page->SetNumberOfKeys(1);
    TIndexPageAccess::PutIndexPage(*cursor, page);
    // The chain held one page and is empty again, so the next page is a new one after the two in
    // use.
    EXPECT_EQ(TIndexPageAccess::NextFreePageNumber(*cursor), base + 3);
    TIndexPageAccess::SetNextFreePageNumber(*cursor, base + 1);
    EXPECT_EQ(CodeOf([&] { TIndexPageAccess::AllocateIndexPage(*cursor, page); }), VELQOR_INDEXCORRUPT);
    TIndexPageAccess::SetNextFreePageNumber(*cursor, 0);

    // Without a current index there is no root to walk from.
    bool restart = true;
    EXPECT_FALSE(TStorageAccess::GetRootPage(*cursor, page, restart));
    EXPECT_FALSE(restart);
    cursor->CloseCursor();
}

TEST_F(DataCursorTest, CountersMoveInTheTableAndTheSession) {
    TCursorCreateParams params = VehicleTable();
    params.Table.FieldDefinitions.push_back(testing::Field(3, "Codigo", dtInteger, 0, 0, fsAutoInc));
    params.Table.LastAutoIncID = 41;
    testing::CreateTable(*world->directory, "T05_COMB", params);
    auto cursor = NewCursor(*world->directory, "T05_COMB", true);
    // Read while the cursor is still closed, so the counter comes from the table's file.
    EXPECT_EQ(cursor->LastAutoIncID(), 41);
    cursor->OpenCursor();
    std::vector<uint8_t> buffer(cursor->RecordSize());
    cursor->Layout().InitRecord(buffer.data());
    // With false, the calls fill the buffer but leave the counter at 41; with true, further down,
    // the counter moves to 42 and the session takes note of it.
    TStorageAccess::SetAutoIncFields(*cursor, buffer.data(), false);
    TStorageAccess::SetRecordID(*cursor, buffer.data(), false);
    EXPECT_EQ(cursor->LastAutoIncID(), 41);
    TStorageAccess::SetAutoIncFields(*cursor, buffer.data(), true);
    TStorageAccess::SetRecordID(*cursor, buffer.data(), true);
    EXPECT_EQ(cursor->LastAutoIncID(), 42);
    EXPECT_EQ(world->session.SessionLastAutoInc(), 42);
    EXPECT_EQ(cursor->LastRecordID(), 1);
    cursor->CloseCursor();
    // After the close the value can only come from the file again, so the 42 was written.
    EXPECT_EQ(cursor->LastAutoIncID(), 42);
}

TEST_F(DataCursorTest, TheRemoteBranchRefusesUntilTheServerExists) {
    auto cursor = Cursor();
    world->session.SetIsRemote(true);
    const uint16_t open = CodeOf([&] { cursor->OpenCursor(); });
    const uint16_t remove = CodeOf([&] { cursor->DeleteTable(); });
    // Switched back before the expectations, so that the cursor and the world are taken down as
    // local ones even when a check fails.
    world->session.SetIsRemote(false);
    EXPECT_EQ(remove, VELQOR_REMOTECONNECT);
    // For opening, any error will do; for deleting, the exact code is checked above.
    EXPECT_NE(open, 0);
}

} // namespace
} // namespace velqor
