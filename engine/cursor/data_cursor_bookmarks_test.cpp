// Bookmarks in index and physical order, the cursor's record, table and
// semaphore locks, the information of open and closed cursors, and the
// hooks.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/bookmarks.h"
#include "engine/cursor/change_detection.h"
#include "engine/cursor/read_ahead.h"
#include "engine/cursor/table_sizes.h"
#include "engine/cursor/test_navigation_world.h"
#include "engine/support/engine_error.h"

namespace velqor {
namespace {

using testing::ByKm;
using testing::ByName;
using testing::KmOf;
using testing::NavRow;
using testing::NavSettings;
using testing::NavWorld;
using testing::TempFolder;
using testing::TestSlotFilter;

// The buffer holds at least 4 bytes, the room a physical bookmark needs, even if the active key is
// shorter.
std::vector<uint8_t> Bookmark(TDataCursor& Cursor) {
    std::vector<uint8_t> mark(std::max<size_t>(Cursor.BookmarkSize(), 4));
    Cursor.GetBookmark(mark.data());
    return mark;
}

TEST(Bookmarks, RoundTripAndCompareInEveryOrder) {
    TempFolder folder;
    NavWorld w(folder.Path());
    w.LoadMileages(40);
    TDataCursor& cursor = *w.cursor;
    // Every round takes new bookmarks, because their size and meaning change with the index order
    // set here.
    for (uint8_t pos : {ByKm, ByName, TDataCursor::PhysicalIndexPos}) {
        cursor.SetIndexPos(pos);
        EXPECT_EQ(cursor.BookmarkSize(), pos == TDataCursor::PhysicalIndexPos ? 4 : cursor.KeySize());
        ASSERT_TRUE(cursor.SetToRecordNumber(11));
        // Record 11 comes before record 25 in the order under test, so the first mark must compare
        // lower, whether it holds a slot number or a key.
        const std::vector<uint8_t> first = Bookmark(cursor);
        const int32_t km = KmOf(cursor, cursor.CurrentRecordBuffer());
        ASSERT_TRUE(cursor.SetToRecordNumber(25));
        const std::vector<uint8_t> second = Bookmark(cursor);
        EXPECT_EQ(cursor.CompareBookmarks(first.data(), second.data()), -1) << int(pos);
        EXPECT_EQ(cursor.CompareBookmarks(second.data(), first.data()), 1);
        EXPECT_EQ(cursor.CompareBookmarks(first.data(), first.data()), 0);
        EXPECT_EQ(cursor.CompareBookmarks(first.data(), nullptr), 2);
        EXPECT_EQ(cursor.CompareBookmarks(nullptr, second.data()), 2);
        // The cursor stands on record 25 here, so an exact match has to move it back. The mileage
        // read at record 11 proves that it reached the same row.
        EXPECT_TRUE(cursor.SetToBookmark(first.data(), false, false));
        EXPECT_EQ(KmOf(cursor, cursor.CurrentRecordBuffer()), km);
        std::vector<uint8_t> cleared = first;
        TBookmarks::ClearBookmark(cursor, cleared.data());
        // Only the first BookmarkSize bytes are checked, since that is all ClearBookmark writes
        // and the vector may be longer than the key.
        EXPECT_TRUE(std::all_of(cleared.begin(), cleared.begin() + cursor.BookmarkSize(),
                                [](uint8_t b) { return b == 0; }));
    }
}

TEST(Bookmarks, EqualValuesOfANonUniqueIndexDiffer) {
    TempFolder folder;
    NavWorld w(folder.Path());
    // The names are equal and only the mileages differ, so in name order nothing but the record ID
    // at the end of the key can tell the two bookmarks apart.
    w.Load({NavRow(*w.cursor, "Igual", 1), NavRow(*w.cursor, "Igual", 2)});
    TDataCursor& cursor = *w.cursor;
    cursor.SetIndexPos(ByName);
    ASSERT_TRUE(cursor.SetToRecordNumber(1));
    const std::vector<uint8_t> first = Bookmark(cursor);
    ASSERT_TRUE(cursor.SetToRecordNumber(2));
    EXPECT_NE(cursor.CompareBookmarks(first.data(), Bookmark(cursor).data()), 0);
}

TEST(Bookmarks, ADeletedRecordLeavesTheCursorOnTheNext) {
    TempFolder folder;
    NavWorld w(folder.Path());
    w.LoadMileages(10);
    TDataCursor& cursor = *w.cursor;
    ASSERT_TRUE(cursor.SetToRecordNumber(4));
    const std::vector<uint8_t> mark = Bookmark(cursor);
    // The slot is noted before the removal because the cursor moves off the record afterwards. It
    // is read from the cursor, so the test does not rely on mileage 4 being stored in a particular
    // slot.
    const int32_t gone = cursor.PhysicalRecordNumber();
    testing::RemoveNavRecord(cursor, gone);
    cursor.RefreshRangeAndFilters();
    // Exact and near positioning land on the same record, mileage 5. They differ only in the
    // result: exact reports that the marked record was not found, near accepts its neighbour.
    EXPECT_FALSE(cursor.SetToBookmark(mark.data(), false, false));
    EXPECT_EQ(KmOf(cursor, cursor.CurrentRecordBuffer()), 5);
    EXPECT_TRUE(cursor.SetToBookmark(mark.data(), true, false));
    EXPECT_EQ(KmOf(cursor, cursor.CurrentRecordBuffer()), 5);

    // In physical order: the next live slot, or the last before the end.
    cursor.SetIndexPos(TDataCursor::PhysicalIndexPos);
    std::vector<uint8_t> slot(4);
    PutLE<int32_t>(slot.data(), gone);
    EXPECT_FALSE(cursor.SetToBookmark(slot.data(), false, false));
    // Ten slots are in use. A removed slot below 10 has a live one after it; if it were slot 10,
    // nothing would follow and the cursor would fall back to slot 9.
    EXPECT_EQ(cursor.PhysicalRecordNumber(), gone < 10 ? gone + 1 : gone - 1);
}

TEST(Bookmarks, TheServerAlignsWithTheClient) {
    TempFolder folder;
    NavWorld w(folder.Path());
    w.LoadMileages(10);
    TDataCursor& cursor = *w.cursor;
    ASSERT_TRUE(cursor.SetToRecordNumber(7));
    const std::vector<uint8_t> mark = Bookmark(cursor);
    // Puts the cursor at BOF, away from the mark. The next call passes false for WasBOF, so a BOF
    // flag that survives it shows that the call returned before touching anything.
    cursor.SetToBegin();
    cursor.VerifyBookmarkPosition(mark.data(), false, false);
    EXPECT_TRUE(cursor.IsBOF()); // synched: nothing moves
    // With the flag cleared the same call compares bookmarks, finds the beginning instead of
    // record 7, moves there and sets the flag again.
    cursor.SetServerSynched(false);
    cursor.VerifyBookmarkPosition(mark.data(), false, false);
    EXPECT_EQ(KmOf(cursor, cursor.CurrentRecordBuffer()), 7);
    EXPECT_TRUE(cursor.ServerSynched());
}

TEST(CursorLocks, RecordTableAndSemaphores) {
    TempFolder folder;
    // The table is opened shared because an exclusive cursor takes no record or table locks, as
    // the next test shows.
    NavWorld w(folder.Path(), NavSettings{.Exclusive = false});
    w.LoadMileages(5);
    TDataCursor& cursor = *w.cursor;
    ASSERT_TRUE(cursor.SetToRecordNumber(2));
    cursor.LockRecord(0);
    EXPECT_TRUE(cursor.RecordIsLocked());
    // A second lock on a record already locked fails even from the same cursor, so record locks do
    // not nest.
    EXPECT_EQ(testing::CodeOf([&] { cursor.LockRecord(0); }), VELQOR_RECLOCKFAILED);
    cursor.UnlockRecord(0);
    EXPECT_FALSE(cursor.RecordIsLocked());
    cursor.LockTable();
    EXPECT_TRUE(cursor.TableIsLocked());
    cursor.UnlockTable();
    EXPECT_FALSE(cursor.TableIsLocked());
    // Semaphore numbers run from 1 to 1024. Those just outside, 0 and 1025, and a negative one are
    // refused with false and no exception, while 1024 itself is accepted.
    for (int32_t bad : {0, -1, 1025})
        EXPECT_FALSE(cursor.LockSemaphore(bad)) << bad;
    EXPECT_TRUE(cursor.LockSemaphore(1024));
    EXPECT_TRUE(cursor.UnlockSemaphore(1024));
}

TEST(CursorLocks, AnExclusiveCursorTakesNoRecordLocksButSemaphores) {
    TempFolder folder;
    NavWorld w(folder.Path());
    w.LoadMileages(3);
    TDataCursor& cursor = *w.cursor;
    ASSERT_TRUE(cursor.SetToRecordNumber(1));
    // On an exclusive cursor the record and table lock calls succeed without locking anything, so
    // the state queries stay false. Semaphores are still taken.
    cursor.LockRecord(0);
    EXPECT_FALSE(cursor.RecordIsLocked());
    cursor.LockTable();
    EXPECT_FALSE(cursor.TableIsLocked());
    EXPECT_TRUE(cursor.LockSemaphore(3));
}

TEST(CursorLocks, ALockThatSeesAChangeRefreshesTheView) {
    TempFolder folder;
    NavWorld w(folder.Path(), NavSettings{.Exclusive = false});
    w.LoadMileages(5);
    TDataCursor& cursor = *w.cursor;
    ASSERT_TRUE(cursor.SetToRecordNumber(3));
    // The count goes up with each forced refresh, so comparing it later shows that the lock itself
    // caused one.
    const int32_t before = TChangeDetection::RefreshCount(cursor);
    // The row is added by a separate process with its own cursor on the same folder, so this
    // cursor can learn of it only through what reaches the files. The child flushes before it
    // releases its write lock, so the row is written out by the time the lock is free.
    const int status = testing::InChildProcess([&] {
        testing::TableWorld world(folder.Path());
        auto other = testing::NewCursor(*world.directory, "T10_NAV");
        other->OpenCursor();
        other->WriteLockTable();
        testing::AddNavRecord(*other, NavRow(*other, "Novo", 100));
        other->FlushBuffers(true, false, false, false, false);
        other->WriteUnlockTable();
        other->CloseCursor();
        return 0;
    });
    ASSERT_EQ(status, 0);
    // Taking the lock detects the other process's change and refreshes: 5 rows plus the new one
    // make 6. The refresh repositions on the current record, so the cursor still stands on mileage
    // 3.
    cursor.LockTable();
    EXPECT_GT(TChangeDetection::RefreshCount(cursor), before);
    EXPECT_EQ(cursor.RecordCount(), 6);
    EXPECT_EQ(KmOf(cursor, cursor.CurrentRecordBuffer()), 3);
    cursor.UnlockTable();
}

TEST(CursorInformation, OpenAndClosed) {
    TempFolder folder;
    NavWorld w(folder.Path());
    w.LoadMileages(3);
    TDataCursor& cursor = *w.cursor;
    EXPECT_EQ(cursor.IndexPageSize(), 1024);
    // Both buffer sizes are the full page or block less a fixed number of bytes. For the index
    // page that leaves 1024 - 13 = 1011.
    EXPECT_EQ(TTableSizes::IndexPageBufferSize(cursor), 1024 - 13);
    EXPECT_EQ(TTableSizes::BlobBlockBufferSize(cursor), cursor.BlobBlockSize() - 18);
    EXPECT_EQ(cursor.VersionNum(), "4.00");
    EXPECT_GT(cursor.TableSize(), 0);
    // The total is the data and index files alone here, because the rows store no blobs and the
    // blob file counts 0.
    EXPECT_EQ(cursor.TableSize(), TTableSizes::DataFileSize(cursor) + TTableSizes::IndexFileSize(cursor));
    EXPECT_EQ(TTableSizes::BlobFileSize(cursor), 0);
    EXPECT_TRUE(cursor.IndexExists("BYNAME"));
    EXPECT_FALSE(cursor.IndexExists("Nenhum"));
    EXPECT_FALSE(cursor.InTransaction());
    // Both values are read while the cursor is open, to be compared with what it reports once
    // closed.
    const std::string description = cursor.Description();
    const int32_t locale = cursor.LocaleID();
    cursor.CloseCursor();
    // Closing drops the file sizes to 0, but the description, locale, page size and version remain
    // readable.
    EXPECT_EQ(cursor.TableSize(), 0);
    EXPECT_EQ(cursor.Description(), description);
    EXPECT_EQ(cursor.LocaleID(), locale);
    EXPECT_EQ(cursor.IndexPageSize(), 1024);
    EXPECT_EQ(cursor.VersionNum(), "4.00");
}

TEST(CursorInformation, ReadAheadCounts) {
    TempFolder folder;
    NavWorld w(folder.Path());
    w.LoadMileages(40);
    TDataCursor& cursor = *w.cursor;
    // The arguments are a length and a starting offset, and the answer is never below one block
    // here, even with nothing left to read, as for 0 from 0 or 100 from 100.
    EXPECT_EQ(TReadAhead::BlobBlocksNeeded(cursor, 0, 0), 1);
    EXPECT_EQ(TReadAhead::BlobBlocksNeeded(cursor, 100, 100), 1);
    const int32_t block = TTableSizes::BlobBlockBufferSize(cursor);
    // A length one byte over three blocks needs a fourth. Three full blocks read from an offset of
    // one block leave two.
    EXPECT_EQ(TReadAhead::BlobBlocksNeeded(cursor, block * 3 + 1, 0), 4);
    EXPECT_EQ(TReadAhead::BlobBlocksNeeded(cursor, block * 3, block), 2);
    EXPECT_EQ(TReadAhead::BlobReadAheadCount(cursor, 1000), TReadAhead::ReadAheadBlocks(cursor));
    // Physical order: the slots that follow, crossing small gaps.
    cursor.SetIndexPos(TDataCursor::PhysicalIndexPos);
    cursor.SetToBegin();
    std::vector<uint8_t> row(cursor.RecordSize());
    ASSERT_EQ(cursor.GetNextRecord(row.data()), 0);
    EXPECT_EQ(TReadAhead::ReadAheadCount(cursor, 8, TDataCursor::DirectionForward), 8);
    EXPECT_EQ(TReadAhead::ReadAheadCount(cursor, 8, TDataCursor::DirectionBackward), 1);
    // Once set, the fixed number replaces the computed one: 12 comes back although the count
    // passed is 8 and the same backward read gave 1 before.
    cursor.SetReadAheadRecords(12);
    EXPECT_EQ(TReadAhead::ReadAheadCount(cursor, 8, TDataCursor::DirectionBackward), 12);
    // The totals cover the three ReadAheadCount calls above, 8 + 1 + 12 = 21 records. The blob
    // counts and the plain GetNextRecord add nothing to them.
    EXPECT_EQ(TReadAhead::TotalReadAheads(cursor), 3);
    EXPECT_EQ(TReadAhead::TotalSizeReadAheads(cursor), 8 + 1 + 12);
}

// In index order the records read ahead on a miss are those whose keys
// follow in the leaf with the next slots: within a range, only up to its end.
TEST(CursorInformation, IndexReadAheadStaysInsideTheRange) {
    TempFolder folder;
    NavWorld w(folder.Path());
    TDataCursor& cursor = *w.cursor;
    std::vector<std::vector<uint8_t>> rows;
    // The rows are loaded in mileage order, so the next keys of the index also lead to the next
    // slots and only the range can cut the read short.
    for (int32_t km = 1; km <= 40; ++km)
        rows.push_back(NavRow(cursor, "N" + std::to_string(km), km));
    w.Load(rows);
    std::vector<uint8_t> row(cursor.RecordSize());
    ASSERT_EQ(cursor.GetNextRecord(row.data()), 0);
    EXPECT_EQ(TReadAhead::ReadAheadCount(cursor, 8, TDataCursor::DirectionForward), 8);

    // Low and High bound the range, EdgeKm is the first record read from the chosen end, and
    // Expected is the read-ahead count from there.
    struct Case {
        int32_t Low, High;
        bool Forward;
        int32_t EdgeKm, Expected;
    };
    // The range 10..12 holds three records, so 3 is expected from either end, and 7..7 holds one.
    // The range 5..30 holds 26, so there the requested count of 8 is the limit.
    for (const Case& c : {Case{10, 12, true, 10, 3}, Case{10, 12, false, 12, 3}, Case{7, 7, true, 7, 1},
                          Case{7, 7, false, 7, 1}, Case{5, 30, true, 5, 8}}) {
        SCOPED_TRACE(::testing::Message()
                     << c.Low << ".." << c.High << (c.Forward ? " forward" : " backward"));
        const std::vector<uint8_t> low = NavRow(cursor, "x", c.Low), high = NavRow(cursor, "x", c.High);
        // Both bounds are named x while the rows are named N1 to N40, so only the mileage can be
        // limiting the range.
        cursor.SetRange(false, low.data(), 1, high.data(), 1);
        if (c.Forward) {
            cursor.SetToBegin();
            ASSERT_EQ(cursor.GetNextRecord(row.data()), 0);
        } else {
            cursor.SetToEnd();
            ASSERT_EQ(cursor.GetPriorRecord(row.data()), 0);
        }
        EXPECT_EQ(KmOf(cursor, row.data()), c.EdgeKm);
        EXPECT_EQ(TReadAhead::ReadAheadCount(
                      cursor, 8, c.Forward ? TDataCursor::DirectionForward : TDataCursor::DirectionBackward),
                  c.Expected);
        // Gives the next case the whole index to start from.
        cursor.ResetRange();
    }
}

// Attaches Filter, reads in physical order and moves to its first visible
// record.
void ReadFirstInPhysicalOrder(TDataCursor& Cursor, TestSlotFilter& Filter) {
    Cursor.Filters().AttachFilter(Filter);
    Cursor.SetIndexPos(TDataCursor::PhysicalIndexPos);
    // The filter and the order have just changed, so the view is rebuilt before the cursor goes to
    // its beginning.
    Cursor.RefreshRangeAndFilters();
    Cursor.SetToBegin();
    std::vector<uint8_t> row(Cursor.RecordSize());
    // A failed ASSERT leaves only this helper, not the test that calls it, which is why callers
    // wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(Cursor.GetNextRecord(row.data()), 0);
}

// A filtered physical read counts the slots it spans, hidden ones between
// included, so that it reaches the visible records ahead; a wide hole ends it.
TEST(CursorInformation, PhysicalReadAheadSpansTheHiddenSlotsBetween) {
    TempFolder folder;
    NavWorld w(folder.Path());
    w.LoadMileages(40);
    TDataCursor& cursor = *w.cursor;
    // With count 8, slots 1, 4, 7, 10 reach 7, since going on to 10 would span 10 slots. Slots 1
    // to 9 are cut at 8. After slot 1 the hole 2 to 6 is 5 wide, so the reach stays 1. From slot
    // 2, slots 6 and 9 are taken across holes of 3 and 2, spanning 2 to 9, which is 8.
    struct Case {
        std::set<int32_t> Visible;
        int32_t From, Expected;
    };
    // Count 8 allows holes of up to 4 slots.
    for (const Case& c : {Case{{1, 4, 7, 10}, 1, 7}, Case{{1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, 8},
                          Case{{1, 7, 8}, 1, 1}, Case{{2, 6, 9, 30}, 2, 8}}) {
        SCOPED_TRACE(::testing::Message() << "from slot " << c.From);
        TestSlotFilter filter(c.Visible);
        ASSERT_NO_FATAL_FAILURE(ReadFirstInPhysicalOrder(cursor, filter));
        ASSERT_EQ(cursor.PhysicalRecordNumber(), c.From);
        EXPECT_EQ(TReadAhead::ReadAheadCount(cursor, 8, TDataCursor::DirectionForward), c.Expected);
        // The filter is local to this round, so it is detached and the view rebuilt before it is
        // destroyed.
        cursor.Filters().DetachFilter(filter);
        cursor.RefreshRangeAndFilters();
    }
}

// The reach of a forward physical read taken slot by slot over Visible,
// as the read-ahead counts it: the next visible slot while the hole before
// it is small and the reach within Count and the slots in use.
int32_t ReachSlotBySlot(const std::set<int32_t>& Visible, int32_t From, int32_t Count, int32_t Used) {
    // The widest hole that may be crossed grows with the count: 2 slots for count 1, 4 for count 8
    // and 64 for count 250.
    const int32_t gap = Count / 4 + 2;
    int32_t at = From, result = 1;
    // upper_bound looks for a slot strictly after the current one, so each step moves forward and
    // the loop ends at the last visible slot at the latest.
    for (auto next = Visible.upper_bound(at); next != Visible.end(); next = Visible.upper_bound(at)) {
        // The hole is the number of slots strictly between the two, and the reach counts both
        // ends. Going from slot 1 to slot 4 crosses a hole of 2 and gives a reach of 4.
        if (*next > Used || *next - at - 1 > gap || *next - From + 1 > Count) break;
        at = *next;
        result = at - From + 1;
    }
    return result;
}

// Long runs of visible slots are crossed at once: the reach is the one a
// walk slot by slot finds, for counts below, near and beyond the table.
TEST(CursorInformation, PhysicalReadAheadOverLongRunsReachesAsSlotBySlot) {
    TempFolder folder;
    NavWorld w(folder.Path());
    // The table size lies between the tested counts 250 and 1000, so some reads are limited by the
    // count and others by the end of the table.
    const int32_t Slots = 300;
    w.LoadMileages(Slots);
    TDataCursor& cursor = *w.cursor;
    const auto Between = [](std::set<int32_t>& Set, int32_t First, int32_t Last) {
        for (int32_t slot = First; slot <= Last; ++slot)
            Set.insert(slot);
    };
    std::vector<std::set<int32_t>> patterns(6);
    Between(patterns[0], 1, Slots); // every slot
    // Slots 50, 100 and so on up to 300 are hidden. The last slot in use is thus invisible, and a
    // count of 1000 reaches 299.
    for (int32_t slot = 1; slot <= Slots; ++slot)
        if (slot % 50 != 0) patterns[1].insert(slot); // holes of one slot
    Between(patterns[2], 1, 100);                     // a hole of 9
    Between(patterns[2], 110, Slots);
    // Slots 61 to 199 form a hole of 139. Count 250 crosses at most 64, so from slot 5 it stops at
    // 60 with a reach of 56. Count 1000 crosses up to 252 and reaches slot 300, a span of 296.
    Between(patterns[3], 5, 60); // a wide hole, the rest up to the end
    Between(patterns[3], 200, Slots);
    Between(patterns[4], 1, 20); // short runs, then one to the end
    Between(patterns[4], 23, 25);
    Between(patterns[4], 27, Slots);
    // The fixed seed yields the same sequence on every run, so a failure can be repeated. About
    // one slot in ten is hidden.
    std::mt19937 random(7);
    for (int32_t slot = 1; slot <= Slots; ++slot)
        if (random() % 10 != 0) patterns[5].insert(slot);
    for (size_t p = 0; p < patterns.size(); ++p) {
        TestSlotFilter filter(patterns[p]);
        ASSERT_NO_FATAL_FAILURE(ReadFirstInPhysicalOrder(cursor, filter));
        const int32_t from = cursor.PhysicalRecordNumber();
        // The slot-by-slot walk counts from this slot, so the cursor must stand on the first
        // visible one for the two results to be comparable.
        ASSERT_EQ(from, *patterns[p].begin());
        for (const int32_t count : {1, 8, 64, 250, 1000}) {
            SCOPED_TRACE(::testing::Message() << "pattern " << p << ", count " << count);
            EXPECT_EQ(TReadAhead::ReadAheadCount(cursor, count, TDataCursor::DirectionForward),
                      ReachSlotBySlot(patterns[p], from, count, Slots));
        }
        cursor.Filters().DetachFilter(filter);
        cursor.RefreshRangeAndFilters();
    }
}

// Rows stored in two runs whose keys interleave (odd mileages in slots
// 1-20, even ones in 21-40): a read in key order takes with each record
// the ones after it that the next keys of the leaf will ask for.
TEST(CursorInformation, IndexReadAheadTakesTheRecordsTheNextKeysNeed) {
    TempFolder folder;
    NavWorld w(folder.Path());
    TDataCursor& cursor = *w.cursor;
    std::vector<std::vector<uint8_t>> rows;
    // An odd mileage k ends up in slot (k + 1) / 2 and an even one in slot 20 + k / 2, so
    // neighbouring keys lie about 20 slots apart.
    for (int32_t km = 1; km <= 39; km += 2)
        rows.push_back(NavRow(cursor, "N" + std::to_string(km), km));
    for (int32_t km = 2; km <= 40; km += 2)
        rows.push_back(NavRow(cursor, "N" + std::to_string(km), km));
    w.Load(rows);
    std::vector<uint8_t> row(cursor.RecordSize());
    ASSERT_EQ(cursor.GetNextRecord(row.data()), 0);
    ASSERT_EQ(KmOf(cursor, row.data()), 1);
    // The next 8 keys point at slots 21, 2, 22, 3, 23, 4, 24, 5.
    EXPECT_EQ(TReadAhead::ReadAheadCount(cursor, 8, TDataCursor::DirectionForward), 5);
    ASSERT_EQ(cursor.GetNextRecord(row.data()), 0);
    ASSERT_EQ(KmOf(cursor, row.data()), 2);
    // Mileage 2 is in slot 21, and the next 8 keys point at slots 2, 22, 3, 23, 4, 24, 5 and 25.
    // Those that continue from 21 are 22 to 25, which makes 5 records with the current one.
    EXPECT_EQ(TReadAhead::ReadAheadCount(cursor, 8, TDataCursor::DirectionForward), 5);
    // Keys in the range 1..4 only: slots 21, 2 and 22 follow slot 1.
    const std::vector<uint8_t> low = NavRow(cursor, "x", 1), high = NavRow(cursor, "x", 4);
    cursor.SetRange(false, low.data(), 1, high.data(), 1);
    cursor.SetToBegin();
    ASSERT_EQ(cursor.GetNextRecord(row.data()), 0);
    // Slot 2 directly follows slot 1, while 21 and 22 lie far beyond it, so the read covers slots
    // 1 and 2.
    EXPECT_EQ(TReadAhead::ReadAheadCount(cursor, 8, TDataCursor::DirectionForward), 2);
    cursor.ResetRange();
    // Backward from the last key: slots 40, 20, 39, 19, ... lie behind.
    cursor.SetToEnd();
    ASSERT_EQ(cursor.GetPriorRecord(row.data()), 0);
    ASSERT_EQ(KmOf(cursor, row.data()), 40);
    // The 8 keys before mileage 40 point at slots 20, 39, 19, 38, 18, 37, 17 and 36. Slots 36 to
    // 39 adjoin slot 40, so the read covers 5.
    EXPECT_EQ(TReadAhead::ReadAheadCount(cursor, 8, TDataCursor::DirectionBackward), 5);
    // Every record read in key order is the record the key points at.
    cursor.SetToBegin();
    int32_t km = 0;
    while (cursor.GetNextRecord(row.data()) == 0)
        ASSERT_EQ(KmOf(cursor, row.data()), ++km);
    // The loop ends on any nonzero result, so the final value is checked to prove that all 40
    // records were read and not just a correct first part.
    EXPECT_EQ(km, 40);
}

// Passed to the hooks as their Data pointer. With two of them, the test can tell which target a
// call reached.
struct HookLog {
    std::vector<std::string> Lines;
    void* Seen = nullptr;
};

TEST(CursorHooks, CalledWhenSetAndRetargeted) {
    TempFolder folder;
    NavWorld w(folder.Path());
    TDataCursor& cursor = *w.cursor;
    bool go = false, stop = false;
    // With no hook set, the calls return false and leave the caller's flags as they were.
    EXPECT_FALSE(cursor.DoLog("nothing"));
    EXPECT_FALSE(cursor.DoDataLost(1, "x", go, stop));
    EXPECT_FALSE(go);
    HookLog first, second;
    // The lambdas capture nothing, so the Data pointer is their only way to the log they write to.
    cursor.SetLogCallback(&first, [](void* Data, const std::string& Line) {
        static_cast<HookLog*>(Data)->Lines.push_back(Line);
        return true;
    });
    cursor.SetDataLostCallback(&first, [](void* Data, uint8_t, const std::string&, bool& Continue, bool&) {
        static_cast<HookLog*>(Data)->Seen = Data;
        Continue = true;
        return true;
    });
    EXPECT_TRUE(cursor.DoLog("um"));
    EXPECT_TRUE(cursor.DoDataLost(1, "x", go, stop));
    EXPECT_TRUE(go);
    // Points the hooks already set at another Data pointer while keeping their functions, so the
    // next line goes to the second log and the first keeps its single entry.
    cursor.CheckCallbacks(&second);
    EXPECT_TRUE(cursor.DoLog("dois"));
    EXPECT_FALSE(cursor.DoProgress(50)); // never set: still none
    EXPECT_EQ(first.Lines, (std::vector<std::string>{"um"}));
    EXPECT_EQ(second.Lines, (std::vector<std::string>{"dois"}));
}

} // namespace
} // namespace velqor
