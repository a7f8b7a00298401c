// Holds of a shared table's read lock across many cursor calls: the lock
// stays from the first call that takes it to the end of the hold, keeps
// another process's writer out meanwhile and lets it in afterwards, also
// when the holding code fails; holds nest, end with their cursor, and never
// keep this process's own writer from its write lock.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/table_read_hold.h"
#include "engine/cursor/test_navigation_world.h"
#include "engine/storage/data_table.h"
#include "engine/storage/data_table_locks.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::NavSettings;
using testing::NavWorld;
using testing::TempFolder;

bool ReadLocked(const TDataCursor& Cursor) {
    return Cursor.DataTable()->DataTableLocks()->LockStates().Contains(lsReadLocked);
}

// Whether a forked child gets the table's write lock within its few quick
// retries.
bool ChildGetsTheWriteLock(const std::string& Folder) {
    return testing::InChildProcess([&] {
               testing::TableWorld world(Folder);
               auto cursor = testing::NewCursor(*world.directory, "T10_NAV");
               cursor->OpenCursor();
               cursor->WriteLockTable();
               cursor->WriteUnlockTable();
               cursor->CloseCursor();
               return 0;
           }) == 0;
}

class TableReadHoldTest : public ::testing::Test {
  protected:
    TableReadHoldTest() : w(folder.Path(), NavSettings{.Exclusive = false}) { w.LoadMileages(40); }

    TempFolder folder;
    NavWorld w;
};

TEST_F(TableReadHoldTest, KeepsTheReadLockFromTheFirstCallToItsEnd) {
    TDataCursor& cursor = *w.cursor;
    std::vector<uint8_t> row(cursor.RecordSize());
    cursor.Refresh();
    ASSERT_EQ(cursor.GetNextRecord(row.data()), 0);
    EXPECT_FALSE(ReadLocked(cursor)); // each call lets go at its end
    {
        TTableReadHold hold;
        hold.Add(cursor);
        cursor.Refresh();
        EXPECT_TRUE(ReadLocked(cursor));
        ASSERT_EQ(cursor.GetNextRecord(row.data()), 0);
        cursor.SetToBegin();
        EXPECT_TRUE(ReadLocked(cursor));
        EXPECT_FALSE(ChildGetsTheWriteLock(folder.Path()));
    }
    EXPECT_FALSE(ReadLocked(cursor));
    EXPECT_TRUE(ChildGetsTheWriteLock(folder.Path()));
}

TEST_F(TableReadHoldTest, EndsAlsoWhenTheHoldingCodeFails) {
    TDataCursor& cursor = *w.cursor;
    EXPECT_THROW(
        {
            TTableReadHold hold;
            hold.Add(cursor);
            cursor.Refresh();
            throw std::runtime_error("the statement failed");
        },
        std::runtime_error);
    EXPECT_FALSE(ReadLocked(cursor));
    EXPECT_TRUE(ChildGetsTheWriteLock(folder.Path()));
}

TEST_F(TableReadHoldTest, HoldsNestAndEndWithTheirCursor) {
    TDataCursor& first = *w.cursor;
    auto second = testing::NewCursor(*w.world->directory, "T10_NAV", false);
    second->OpenCursor();
    ASSERT_EQ(first.DataTable(), second->DataTable());
    TTableReadHold outer;
    outer.Add(first);
    {
        TTableReadHold inner;
        inner.Add(*second);
        inner.Add(first);
        second->Refresh();
        EXPECT_TRUE(ReadLocked(first));
    }
    // The outer hold still keeps it, whichever cursor took it.
    EXPECT_TRUE(ReadLocked(first));
    second->SetToEnd();
    EXPECT_TRUE(ReadLocked(first));
    // A cursor that closes ends its holds: nothing keeps the lock then.
    first.CloseCursor();
    EXPECT_FALSE(ReadLocked(*second));
    EXPECT_TRUE(ChildGetsTheWriteLock(folder.Path()));
    second->CloseCursor();
}

TEST_F(TableReadHoldTest, ARecordChangeUnderAHoldTakesItsWriteLock) {
    TDataCursor& reader = *w.cursor;
    auto writer = testing::NewCursor(*w.world->directory, "T10_NAV", false);
    writer->OpenCursor();
    TTableReadHold hold;
    hold.Add(reader);
    reader.Refresh();
    ASSERT_TRUE(ReadLocked(reader));
    // The write lock covers this process's own read lock: it goes first.
    std::vector<uint8_t> row = testing::NavRow(*writer, "N9999", 9999);
    writer->AppendRecord(row.data(), true, true, false, false, false);
    EXPECT_EQ(writer->RecordCount(), 41);
    // Reads under the hold go on and see the change.
    reader.SetToEnd();
    std::vector<uint8_t> last(reader.RecordSize());
    ASSERT_EQ(reader.GetPriorRecord(last.data()), 0);
    EXPECT_EQ(testing::KmOf(reader, last.data()), 9999);
    writer->CloseCursor();
}

} // namespace
} // namespace velqor
