// Navigation over empty, one-record and 100-record tables in index and
// physical order, with and without a range and a filter; logical numbers;
// the block reads; the repositioning after another process deleted the
// current record, and what a cursor sees of another process's commit.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/current_record.h"
#include "engine/cursor/test_navigation_world.h"
#include "engine/cursor/view_upkeep.h"
#include "engine/storage/data_session.h"
#include "engine/support/engine_error.h"

namespace velqor {
namespace {

using testing::ByKm;
using testing::ByName;
using testing::ByNameKm;
using testing::KmOf;
using testing::NavRow;
using testing::NavSettings;
using testing::NavWorld;
using testing::TempFolder;
using testing::TestSlotFilter;

// Exercises a TDataCursor over small tables held in temporary folders and checks each position,
// count and block against mileages worked out by plain arithmetic. The parameterised walk takes
// its cases from a table, and the single tests after it share helpers that find slots, walk a view
// or wrap block buffers. For changes from outside, helpers start a child process that opens the
// same folder, edits the table under its write lock, flushes and exits before the parent's cursor
// moves on. A test that attaches a filter refreshes the view before reading it and detaches the
// filter before the filter object goes out of scope.
struct NavCase {
    const char* Name;
    int32_t Records;
    uint8_t IndexPos;
    bool Range;  // Km 10 .. 20
    bool Filter; // Km divisible by 3
};

class NavigationTable : public ::testing::TestWithParam<NavCase> {};

// The expected list comes from c.Records, the range and the filter rule alone, so it does not
// depend on the cursor under test. The same list then judges the forward walk, the record count,
// the logical numbers and the backward walk.
TEST_P(NavigationTable, WalksBothWaysAndCounts) {
    const NavCase& c = GetParam();
    TempFolder folder;
    NavWorld w(folder.Path());
    w.LoadMileages(c.Records);
    TDataCursor& cursor = *w.cursor;
    cursor.SetIndexPos(c.IndexPos);
    std::set<int32_t> passing;
    for (size_t i = 0; i < w.slots.size(); ++i) {
        std::vector<uint8_t> row(cursor.RecordSize());
        TRecord* record = nullptr;
        // Each record obtained here is handed back with PutDataRecord once its mileage has been
        // read; the filter needs slots, not mileages, so the slot is what gets collected.
        ASSERT_TRUE(cursor.GetDataRecord(w.slots[i], false, false, record));
        if (KmOf(cursor, record->Buffer()) % 3 == 0) passing.insert(w.slots[i]);
        cursor.PutDataRecord(record);
    }
    TestSlotFilter filter(passing);
    if (c.Filter) {
        cursor.Filters().AttachFilter(filter);
        // The attached filter has to be worked into the view first; SetToBegin then places the
        // cursor at the start of the filtered view instead of wherever it stood in the full table.
        cursor.RefreshRangeAndFilters();
        cursor.SetToBegin();
    }
    if (c.Range) {
        std::vector<uint8_t> low = NavRow(cursor, "x", 10), high = NavRow(cursor, "x", 20);
        // Just the first key field, Km, takes part in the bounds, so the name "x" has no effect.
        // Both ends belong to the range: 10 to 20 gives 11 records.
        cursor.SetRange(false, low.data(), 1, high.data(), 1);
        cursor.SetToBegin();
    }
    // What the view must show, in the order of the walk.
    std::vector<int32_t> expected;
    std::vector<int32_t> kmBySlot(w.slots.size() + 1);
    for (int32_t km = 1; km <= c.Records; ++km) {
        if (c.Range && (km < 10 || km > 20)) continue;
        if (c.Filter && km % 3 != 0) continue;
        expected.push_back(km);
    }
    std::vector<int32_t> seen;
    std::vector<int32_t> numbers;
    std::vector<uint8_t> row(cursor.RecordSize());
    EXPECT_TRUE(cursor.IsBOF());
    while (cursor.GetNextRecord(row.data()) == TDataCursor::NavOk) {
        seen.push_back(KmOf(cursor, row.data()));
        numbers.push_back(cursor.RecordNumber());
        // Stops a walk that fails to end. With 11 records expected, the 13th one aborts the test;
        // a single surplus record is let through so that the comparison below can print it.
        ASSERT_LE(seen.size(), expected.size() + 1);
    }
    // Reaching the end clears the caller's row, so the last record read does not linger in it. For
    // an empty view the row was zero from the start.
    EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](uint8_t b) { return b == 0; }));
    // Asking again at the end gives the end code once more and does not wrap round.
    EXPECT_EQ(cursor.GetNextRecord(row.data()), VELQOR_EOF);
    // Physical order follows the slots, which need not follow Km, so the walk is compared as a
    // sorted list there. In index order the sequence itself is checked.
    if (c.IndexPos == TDataCursor::PhysicalIndexPos) std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(cursor.RecordCount(), static_cast<int32_t>(expected.size()));
    // A logical number exists in index order, and physical order reports 0. With a range alone it
    // counts from the start of the range, so Km 10 is number 1 and Km 20 is number 11. With a
    // filter it is the place in the whole index, even if a range is set too: Km 12, 15 and 18 have
    // the numbers 12, 15 and 18.
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (c.IndexPos == TDataCursor::PhysicalIndexPos)
            EXPECT_EQ(numbers[i], 0);
        else if (c.Filter) // positions in the whole index
            EXPECT_EQ(numbers[i], expected[i]);
        else
            EXPECT_EQ(numbers[i], static_cast<int32_t>(i + 1));
    }
    // The forward walk left the cursor at the end, so the first step back returns the last record
    // itself and the backward list is as long as the forward one.
    std::vector<int32_t> back;
    while (cursor.GetPriorRecord(row.data()) == TDataCursor::NavOk)
        back.push_back(KmOf(cursor, row.data()));
    EXPECT_EQ(cursor.GetPriorRecord(row.data()), VELQOR_BOF);
    if (c.IndexPos == TDataCursor::PhysicalIndexPos)
        std::sort(back.begin(), back.end());
    else
        std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, expected);
    cursor.SetToEnd();
    EXPECT_EQ(cursor.IsEOF(), true);
    // After SetToEnd both ends are true together just when the view is empty; with one record or
    // more the beginning flag must be off.
    EXPECT_EQ(cursor.IsBOF(), expected.empty());
    // The filter is declared after the world and so is destroyed before it; it is detached while
    // both still exist.
    if (c.Filter) cursor.Filters().DetachFilter(filter);
}

// Zero, one and 100 records cover the view with no position, the view whose first record is also
// its last, and an ordinary one. OneRangeOutside has a record, Km 1, but the range 10 to 20 leaves
// the view empty. HundredRangeFilter leaves Km 12, 15 and 18.
const NavCase kNavCases[] = {
    {"EmptyIndex", 0, ByKm, false, false},
    {"EmptyPhysical", 0, TDataCursor::PhysicalIndexPos, false, false},
    {"OneIndex", 1, ByKm, false, false},
    {"OnePhysical", 1, TDataCursor::PhysicalIndexPos, false, false},
    {"HundredIndex", 100, ByKm, false, false},
    {"HundredPhysical", 100, TDataCursor::PhysicalIndexPos, false, false},
    {"HundredRange", 100, ByKm, true, false},
    {"HundredFilter", 100, ByKm, false, true},
    {"HundredRangeFilter", 100, ByKm, true, true},
    {"HundredPhysicalFilter", 100, TDataCursor::PhysicalIndexPos, false, true},
    {"OneRangeOutside", 1, ByKm, true, false},
};

// The case name becomes part of the test name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, NavigationTable, ::testing::ValuesIn(kNavCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Being at the end is a state beside the current record, not a place after it: the cursor keeps
// the slot of the last record while IsEOF is true.
TEST(Navigation, OneRecordStaysOnItAtTheEnd) {
    TempFolder folder;
    NavWorld w(folder.Path());
    w.Load({NavRow(*w.cursor, "A", 5)});
    TDataCursor& cursor = *w.cursor;
    std::vector<uint8_t> row(cursor.RecordSize());
    ASSERT_EQ(cursor.GetNextRecord(row.data()), 0);
    EXPECT_EQ(cursor.GetNextRecord(row.data()), VELQOR_EOF);
    EXPECT_TRUE(cursor.IsEOF());
    EXPECT_EQ(cursor.PhysicalRecordNumber(), w.slots[0]);
    // Stepping back from the end returns the record the cursor already stands on. If it moved
    // first, the one record would be skipped and the beginning reported.
    ASSERT_EQ(cursor.GetPriorRecord(row.data()), 0);
    EXPECT_EQ(KmOf(cursor, row.data()), 5);
}

// The mileages run from 1 to 100 without gaps, so in Km order the logical number of a record
// equals its Km and either can check the other.
TEST(Navigation, RecordNumbersInIndexOrder) {
    TempFolder folder;
    NavWorld w(folder.Path());
    w.LoadMileages(100);
    TDataCursor& cursor = *w.cursor;
    // A number outside the view returns false yet still moves the cursor to the nearer end: 0 goes
    // to Km 1 and 101 goes to Km 100.
    EXPECT_FALSE(cursor.SetToRecordNumber(0));
    EXPECT_TRUE(cursor.IsBOF());
    EXPECT_EQ(KmOf(cursor, cursor.CurrentRecordBuffer()), 1);
    EXPECT_FALSE(cursor.SetToRecordNumber(101));
    EXPECT_TRUE(cursor.IsEOF());
    EXPECT_EQ(KmOf(cursor, cursor.CurrentRecordBuffer()), 100);
    for (int32_t n : {1, 37, 64, 100}) {
        EXPECT_TRUE(cursor.SetToRecordNumber(n));
        EXPECT_EQ(KmOf(cursor, cursor.CurrentRecordBuffer()), n);
    }
    std::vector<uint8_t> low = NavRow(cursor, "x", 10), high = NavRow(cursor, "x", 20);
    cursor.SetRange(false, low.data(), 1, high.data(), 1);
    EXPECT_EQ(cursor.RecordCount(), 11);
    // Numbers restart at the lower bound once a range is set, so 11 means Km 20 here, while
    // without the range it would be Km 11.
    EXPECT_TRUE(cursor.SetToRecordNumber(11));
    EXPECT_EQ(KmOf(cursor, cursor.CurrentRecordBuffer()), 20);
}

TEST(Navigation, FilterKeyListWalksTheSameRecords) {
    TempFolder folder;
    NavWorld w(folder.Path());
    // The threshold is set before the filter is attached and refreshed. With it at 10, three
    // passing records out of 100 are held as a list of keys, which the count asserted below
    // confirms.
    w.world->engine.SetFilterIndexThreshhold(10);
    w.LoadMileages(100);
    TDataCursor& cursor = *w.cursor;
    // Slots of Km 7, 42 and 99.
    std::set<int32_t> passing;
    std::vector<uint8_t> row(cursor.RecordSize());
    for (int32_t slot : w.slots) {
        // This moves the cursor to each slot in turn, which is why the walk below needs its own
        // SetToBegin.
        TCurrentRecord::SetCurrentRecord(cursor, slot);
        const int32_t km = KmOf(cursor, cursor.CurrentRecordBuffer());
        if (km == 7 || km == 42 || km == 99) passing.insert(slot);
    }
    TestSlotFilter filter(passing);
    cursor.Filters().AttachFilter(filter);
    cursor.RefreshRangeAndFilters();
    // Fatal on purpose: without the key list, the walks below would pass through the ordinary
    // filter path and prove nothing about the list.
    ASSERT_EQ(cursor.Filters().FilterKeyCount(), 3);
    cursor.SetToBegin();
    std::vector<int32_t> seen;
    while (cursor.GetNextRecord(row.data()) == 0)
        seen.push_back(KmOf(cursor, row.data()));
    EXPECT_EQ(seen, (std::vector<int32_t>{7, 42, 99}));
    EXPECT_EQ(cursor.RecordCount(), 3);
    std::vector<int32_t> back;
    while (cursor.GetPriorRecord(row.data()) == 0)
        back.push_back(KmOf(cursor, row.data()));
    EXPECT_EQ(back, (std::vector<int32_t>{99, 42, 7}));
    // Km 42 is the second record of the filtered view but the 42nd of the index, and the number is
    // taken as the place in the index.
    EXPECT_TRUE(cursor.SetToRecordNumber(42));
    EXPECT_EQ(KmOf(cursor, cursor.CurrentRecordBuffer()), 42);
    cursor.Filters().DetachFilter(filter);
}

// The slot of the record with each of these mileages.
std::vector<int32_t> SlotsOf(TDataCursor& Cursor, const std::vector<int32_t>& Slots,
                             std::vector<int32_t> Kms) {
    // The result follows the order of Kms, not of Slots, so callers can index it by the mileage
    // they asked for. A mileage that is not found leaves 0 in its place. The cursor ends on the
    // last slot looked at.
    std::vector<int32_t> result(Kms.size());
    for (int32_t slot : Slots) {
        TCurrentRecord::SetCurrentRecord(Cursor, slot);
        const auto at = std::find(Kms.begin(), Kms.end(), KmOf(Cursor, Cursor.CurrentRecordBuffer()));
        if (at != Kms.end()) result[size_t(at - Kms.begin())] = slot;
    }
    return result;
}

// Starts from the beginning whatever the position was and leaves the cursor at the end of the
// view, so callers must set the position again if they need it.
std::vector<int32_t> WalkKms(TDataCursor& Cursor) {
    std::vector<uint8_t> row(Cursor.RecordSize());
    std::vector<int32_t> seen;
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(row.data()) == 0)
        seen.push_back(KmOf(Cursor, row.data()));
    return seen;
}

// The filter is refreshed in full once. After that each change is reported to TViewUpkeep by slot
// and old row, and the passing count and the key list must follow without another full refresh.
TEST(FilterBits, DeletedAndChangedRecordsKeepBitsCountAndKeyList) {
    TempFolder folder;
    NavWorld w(folder.Path());
    w.world->engine.SetFilterIndexThreshhold(10);
    w.LoadMileages(100);
    TDataCursor& cursor = *w.cursor;
    const std::vector<int32_t> slots = SlotsOf(cursor, w.slots, {7, 42, 99});
    TestSlotFilter filter({slots.begin(), slots.end()});
    cursor.Filters().AttachFilter(filter);
    cursor.RefreshRangeAndFilters();
    ASSERT_EQ(cursor.Filters().FilterKeyCount(), 3);

    TCurrentRecord::SetCurrentRecord(cursor, slots[1]);
    // The row is copied before the record is removed, because the upkeep call below is given the
    // old contents and the current buffer cannot be relied on to hold them after the removal.
    const std::vector<uint8_t> gone(cursor.CurrentRecordBuffer(),
                                    cursor.CurrentRecordBuffer() + cursor.RecordSize());
    testing::RemoveNavRecord(cursor, slots[1]);
    TViewUpkeep::RefreshRangeAndFilterDelete(cursor, slots[1], gone.data());
    EXPECT_EQ(cursor.RecordCount(), 2);
    EXPECT_EQ(cursor.Filters().FilterKeyCount(), 2);
    EXPECT_EQ(WalkKms(cursor), (std::vector<int32_t>{7, 99}));

    // Km 99 becomes Km 0 in the same slot: its entry moves in the list.
    TCurrentRecord::SetCurrentRecord(cursor, slots[2]);
    // Copied ahead of the removal for the same reason: the old row, Km 99, is needed to find the
    // list entry that has to move.
    const std::vector<uint8_t> before(cursor.CurrentRecordBuffer(),
                                      cursor.CurrentRecordBuffer() + cursor.RecordSize());
    testing::RemoveNavRecord(cursor, slots[2]);
    const std::vector<uint8_t> after = NavRow(cursor, "N0000", 0);
    // The new record must land in the slot just freed. The filter passes slots, so this makes the
    // pair of calls look like an update of a passing record; in another slot the record would not
    // pass.
    ASSERT_EQ(testing::AddNavRecord(cursor, after), slots[2]);
    TCurrentRecord::SetCurrentRecord(cursor, slots[2]);
    const std::vector<uint8_t> stored(cursor.CurrentRecordBuffer(),
                                      cursor.CurrentRecordBuffer() + cursor.RecordSize());
    // The new row comes first and the old one second. The list goes from 7, 99 to 0, 7: the count
    // stays at 2 while the changed record moves from last to first.
    TViewUpkeep::RefreshRangeAndFilterUpdate(cursor, slots[2], stored.data(), before.data());
    EXPECT_EQ(cursor.Filters().FilterKeyCount(), 2);
    EXPECT_EQ(WalkKms(cursor), (std::vector<int32_t>{0, 7}));
    cursor.Filters().DetachFilter(filter);
    // Detaching the sole filter drops the key list as well, so the count returns to 0 without a
    // refresh.
    EXPECT_FALSE(cursor.FiltersInEffect());
    EXPECT_EQ(cursor.Filters().FilterKeyCount(), 0);
}

TEST(Navigation, PhysicalOrderSkipsDeletedSlots) {
    TempFolder folder;
    NavWorld w(folder.Path());
    w.LoadMileages(5);
    TDataCursor& cursor = *w.cursor;
    // Indexes 0 and 3 are the first and fourth slots loaded, so one gap lies at the very start of
    // the table and one between live records. The walk must step over both, and the count drops
    // from 5 to 3.
    testing::RemoveNavRecord(cursor, w.slots[0]);
    testing::RemoveNavRecord(cursor, w.slots[3]);
    cursor.SetIndexPos(TDataCursor::PhysicalIndexPos);
    cursor.SetToBegin();
    std::vector<uint8_t> row(cursor.RecordSize());
    std::vector<int32_t> slots;
    while (cursor.GetNextRecord(row.data()) == 0)
        slots.push_back(cursor.PhysicalRecordNumber());
    EXPECT_EQ(slots, (std::vector<int32_t>{w.slots[1], w.slots[2], w.slots[4]}));
    EXPECT_EQ(cursor.RecordCount(), 3);
}

TEST(Navigation, IndexSettersKeepTheCurrentRecordAndRejectUnknownNames) {
    TempFolder folder;
    NavWorld w(folder.Path());
    w.LoadMileages(30);
    TDataCursor& cursor = *w.cursor;
    ASSERT_TRUE(cursor.SetToRecordNumber(17));
    // Index names are matched without regard to case: "bynamekm" selects ByNameKm. The cursor
    // stays on Km 17 through each change of order, and back in Km order its number is 17 again.
    cursor.SetIndexName("bynamekm");
    EXPECT_EQ(cursor.IndexPos(), testing::ByNameKm);
    EXPECT_EQ(KmOf(cursor, cursor.CurrentRecordBuffer()), 17);
    cursor.SetIndexPos(TDataCursor::PhysicalIndexPos);
    EXPECT_EQ(KmOf(cursor, cursor.CurrentRecordBuffer()), 17);
    cursor.SetIndexPos(ByKm);
    EXPECT_EQ(cursor.RecordNumber(), 17);
    EXPECT_EQ(testing::CodeOf([&] { cursor.SetIndexName("Nenhum"); }), VELQOR_INVALIDINDEXNAME);
    // A position with no index behind it fails with the same code as an unknown name.
    EXPECT_EQ(testing::CodeOf([&] { cursor.SetIndexPos(9); }), VELQOR_INVALIDINDEXNAME);
    EXPECT_EQ(testing::CodeOf([&] { cursor.CheckError(VELQOR_RECNOTFOUND, "x"); }), VELQOR_RECNOTFOUND);
    // Code 0 means no error, so this call must return normally; an exception here would fail the
    // test.
    cursor.CheckError(0, "nothing");
}

TEST(Navigation, SetToDataCursorFollowsAnotherCursor) {
    TempFolder folder;
    // The table is opened shared because a second cursor opens it beside the first.
    NavWorld w(folder.Path(), NavSettings{.Exclusive = false});
    w.LoadMileages(20);
    auto other = testing::NewCursor(*w.world->directory, "T10_NAV");
    other->OpenCursor();
    other->SetIndexName("ByName");
    ASSERT_TRUE(w.cursor->SetToRecordNumber(12));
    // The two cursors use different indexes, so what carries over is the record itself and not its
    // place in an order.
    other->SetToDataCursor(*w.cursor);
    EXPECT_EQ(KmOf(*other, other->CurrentRecordBuffer()), 12);
    std::vector<uint8_t> low = NavRow(*other, "N1001", 0), high = NavRow(*other, "N1005", 0);
    other->SetRange(false, low.data(), 1, high.data(), 1);
    // The range on names N1001 to N1005 leaves out the record of Km 12, so the other cursor cannot
    // stand on it and reports that it was not found.
    EXPECT_EQ(testing::CodeOf([&] { other->SetToDataCursor(*w.cursor); }), VELQOR_RECNOTFOUND);
}

// --- Block reads ---

struct Blocks {
    // Buffers start as 0xEE so that bytes a read leaves alone do not look like zeros. The sizes
    // are taken from the parameter, not from the member cursor, which is declared last and
    // therefore initialised after both vectors.
    explicit Blocks(TDataCursor& Cursor, int32_t Entries)
        : records(size_t(Entries) * Cursor.RecordSize(), 0xEE),
          bookmarks(size_t(Entries) * Cursor.BookmarkSize(), 0xEE), cursor(Cursor) {}
    // Hands out raw pointers with their sizes in bytes, so the block must not be used after this
    // object is gone. The sizes are what lets a read stop at the end of the buffers.
    TDataCursor::TRecordBlock Block() {
        return {records.data(), records.size(), bookmarks.data(), bookmarks.size()};
    }
    // Entries count from 0 and the index is not checked, so it must lie below the number the
    // object was built for.
    int32_t Km(int32_t Entry) { return KmOf(cursor, records.data() + size_t(Entry) * cursor.RecordSize()); }
    std::vector<uint8_t> records, bookmarks;
    TDataCursor& cursor;
};

TEST(BlockReads, FillWhatIsLeftAndNeverPastTheBuffers) {
    TempFolder folder;
    NavWorld w(folder.Path());
    w.LoadMileages(30);
    TDataCursor& cursor = *w.cursor;
    ASSERT_TRUE(cursor.SetToRecordNumber(10));
    Blocks b(cursor, 50);
    int32_t n = 50;
    // The count goes in as the entries wanted and comes out as the entries filled. From Km 10, 20
    // records are left of the 50 asked for, and running short is reported as the end of the table.
    EXPECT_EQ(cursor.ReadNextRecordBlock(n, b.Block()), VELQOR_EOF);
    EXPECT_EQ(n, 20);
    EXPECT_EQ(b.Km(0), 11);
    EXPECT_EQ(b.Km(19), 30);

    // A count from the wire far above what the buffers hold.
    Blocks small(cursor, 4);
    n = 1000000;
    // The buffers hold 4 entries, so the count is cut from 1000000 to 4. The result is 0, as the
    // block was filled and the end was not met.
    EXPECT_EQ(cursor.ReadFirstRecordBlock(n, small.Block()), 0);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(small.Km(3), 4);
    n = -5;
    // A negative count is treated as zero entries, and a block with no buffers at all likewise
    // gives 0 entries. Neither counts as an error or as the end.
    EXPECT_EQ(cursor.ReadNextRecordBlock(n, small.Block()), 0);
    EXPECT_EQ(n, 0);
    TDataCursor::TRecordBlock none{};
    n = 10;
    EXPECT_EQ(cursor.ReadNextRecordBlock(n, none), 0);
    EXPECT_EQ(n, 0);
}

TEST(BlockReads, LastBlockOfASmallTableIsAscendingAtTheFront) {
    TempFolder folder;
    NavWorld w(folder.Path());
    w.LoadMileages(4);
    TDataCursor& cursor = *w.cursor;
    Blocks b(cursor, 10);
    int32_t n = 10;
    // Ten entries are asked for and four exist, so reading back from the end meets the beginning.
    // The four must still start at entry 0 in rising order, with no gap in front.
    EXPECT_EQ(cursor.ReadLastRecordBlock(n, b.Block()), VELQOR_BOF);
    ASSERT_EQ(n, 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(b.Km(i), i + 1);
    n = 3;
    cursor.SetToEnd();
    // Three entries back from the end are Km 4, 3 and 2, stored as 2, 3, 4. One record remains in
    // front of them, so the beginning is not reported.
    EXPECT_EQ(cursor.ReadPriorRecordBlock(n, b.Block()), 0);
    EXPECT_EQ(b.Km(0), 2);
    EXPECT_EQ(b.Km(2), 4);
}

TEST(BlockReads, AbsoluteBlockStartsAtTheOffsetInEveryCursor) {
    TempFolder folder;
    NavWorld w(folder.Path());
    w.LoadMileages(30);
    for (bool sourceTable : {false, true}) {
        TDataCursor& cursor = *w.cursor;
        cursor.SetSourceTable(sourceTable);
        Blocks b(cursor, 5);
        // The offset is a logical number counted from 1, which equals Km here. From 29 just two
        // records are left for five entries, so the test asks for at least one entry and leaves
        // the return value unchecked.
        for (int32_t offset : {1, 7, 16, 29}) {
            int32_t n = 5;
            cursor.ReadAbsoluteRecordBlock(offset, n, b.Block());
            ASSERT_GE(n, 1);
            EXPECT_EQ(b.Km(0), offset) << sourceTable;
        }
    }
}

TEST(BlockReads, BookmarkBlockAndRefresh) {
    TempFolder folder;
    NavWorld w(folder.Path());
    w.LoadMileages(10);
    TDataCursor& cursor = *w.cursor;
    ASSERT_TRUE(cursor.SetToRecordNumber(3));
    std::vector<uint8_t> mark(cursor.BookmarkSize());
    cursor.GetBookmark(mark.data());
    Blocks b(cursor, 3);
    int32_t n = 3;
    // The offset 1 counts from the bookmarked record, so the block begins with the one after Km 3.
    // The cursor itself must still stand on Km 3 afterwards.
    EXPECT_EQ(cursor.ReadBookmarkRecordBlock(1, mark.data(), true, n, b.Block()), 0);
    EXPECT_EQ(b.Km(0), 4);
    EXPECT_EQ(KmOf(cursor, cursor.CurrentRecordBuffer()), 3);

    // Entries 0..2 hold Km 4, 5, 6; the record of Km 5 goes.
    ASSERT_TRUE(cursor.SetToRecordNumber(5));
    testing::RemoveNavRecord(cursor, cursor.PhysicalRecordNumber());
    cursor.RefreshRangeAndFilters();
    cursor.RefreshRecordBlock(3, b.Block());
    EXPECT_EQ(b.records[0], 0);
    EXPECT_EQ(b.Km(0), 4);
    // A refreshed entry starts with a status byte: 0 for a good record, 1 for an error, followed
    // by the error code as four little-endian bytes. The entry of the deleted record keeps its
    // place, so Km 6 stays at entry 2.
    EXPECT_EQ(b.records[cursor.RecordSize()], 1);
    EXPECT_EQ(GetLE<int32_t>(b.records.data() + cursor.RecordSize() + 1), VELQOR_KEYORRECDELETED);
    EXPECT_EQ(b.Km(2), 6);
}

// --- Another process deletes the current record ---

void DeleteInChild(const std::string& Folder, int32_t Km) {
    // The child builds its own world on the folder and shares no cursor or cache with the parent.
    // The value the lambda returns becomes the status checked below: 0 for done, 2 for a record
    // not found.
    const int status = testing::InChildProcess([&] {
        testing::TableWorld world(Folder);
        auto cursor = testing::NewCursor(*world.directory, "T10_NAV");
        cursor->OpenCursor();
        cursor->WriteLockTable();
        std::vector<uint8_t> row = NavRow(*cursor, "x", Km);
        if (!cursor->Find(false, row.data(), 1, false, 0, nullptr)) return 2;
        testing::RemoveNavRecord(*cursor, cursor->PhysicalRecordNumber());
        // The change is flushed while the write lock is still held, so that another process taking
        // its lock next finds it complete.
        cursor->FlushBuffers(true, false, false, false, false);
        cursor->WriteUnlockTable();
        cursor->CloseCursor();
        return 0;
    });
    ASSERT_EQ(status, 0);
}

TEST(Navigation, AnotherProcessDeletesTheCurrentRecord) {
    TempFolder folder;
    NavWorld w(folder.Path(), NavSettings{.Exclusive = false});
    w.LoadMileages(10);
    TDataCursor& cursor = *w.cursor;
    ASSERT_TRUE(cursor.SetToRecordNumber(4));
    DeleteInChild(folder.Path(), 4);
    cursor.Refresh();
    // The deleted record's successor takes its place: Km 4 is gone, so the refresh lands on Km 5
    // without setting the end flag.
    EXPECT_EQ(KmOf(cursor, cursor.CurrentRecordBuffer()), 5);
    EXPECT_FALSE(cursor.IsEOF());
    EXPECT_EQ(cursor.RecordCount(), 9);

    // With Km 4 deleted, number 9 is now Km 10, the last record. When that goes too there is no
    // successor, so the cursor falls back to Km 9 and reports the end.
    ASSERT_TRUE(cursor.SetToRecordNumber(9));
    ASSERT_EQ(KmOf(cursor, cursor.CurrentRecordBuffer()), 10);
    DeleteInChild(folder.Path(), 10);
    // With strict change detection the read itself sees the change.
    w.world->session.SetStrictChangeDetection(true);
    std::vector<uint8_t> row(cursor.RecordSize());
    EXPECT_EQ(cursor.GetNextRecord(row.data()), VELQOR_EOF);
    EXPECT_EQ(KmOf(cursor, cursor.CurrentRecordBuffer()), 9);
    EXPECT_TRUE(cursor.IsEOF());
}

// In a child: the day of the records with these mileages becomes Day, and a
// record of mileage Added is stored; one commit of the write lock.
void ChangeDaysAndAddInChild(const std::string& Folder, const std::vector<int32_t>& Kms, int32_t Day,
                             int32_t Added) {
    const int status = testing::InChildProcess([&] {
        testing::TableWorld world(Folder);
        auto cursor = testing::NewCursor(*world.directory, "T10_NAV");
        cursor->OpenCursor();
        cursor->WriteLockTable();
        for (int32_t km : Kms) {
            std::vector<uint8_t> row = NavRow(*cursor, "x", km);
            if (!cursor->Find(false, row.data(), 1, false, 0, nullptr)) return 2;
            TRecord* record = nullptr;
            if (!cursor->GetDataRecord(cursor->PhysicalRecordNumber(), false, false, record)) return 3;
            uint8_t number[4];
            PutLE<int32_t>(number, Day);
            // Field 3 holds the day, which DayOf reads back. The key trees are left alone here,
            // unlike in MoveKmsInChild, where the changed field is part of the keys.
            cursor->Layout().PutPhysicalField(3, record->Buffer(), number);
            // The record is marked as changed before it is handed back, since the pointer should
            // not be used after PutDataRecord.
            record->SetIsDirty(true);
            cursor->PutDataRecord(record);
        }
        testing::AddNavRecord(*cursor, NavRow(*cursor, "N" + std::to_string(1000 + Added), Added, Day));
        cursor->FlushBuffers(true, false, false, false, false);
        cursor->WriteUnlockTable();
        cursor->CloseCursor();
        return 0;
    });
    ASSERT_EQ(status, 0);
}

// The reverse of the write in ChangeDaysAndAddInChild. The blank flag is asked for by the call but
// not passed on, so callers cannot tell a blank day from its number.
int32_t DayOf(TDataCursor& Cursor, const uint8_t* Row) {
    uint8_t number[4] = {};
    bool blank = false;
    Cursor.Layout().GetPhysicalField(3, Row, number, blank);
    return GetLE<int32_t>(number);
}

// Records the cache read ahead of the position are not served stale after
// another process committed a change to them: with strict change detection
// the next step sees the whole commit, in index and in physical order.
// (Without it a cursor may go on from its cache until its next miss.)
TEST(Navigation, RecordsReadAheadShowAnotherProcessCommitAtTheNextStep) {
    for (const uint8_t order : {ByKm, TDataCursor::PhysicalIndexPos}) {
        SCOPED_TRACE(order == ByKm ? "index order" : "physical order");
        TempFolder folder;
        NavWorld w(folder.Path(), NavSettings{.Exclusive = false});
        w.LoadMileages(60);
        w.world->session.SetStrictChangeDetection(true);
        TDataCursor& cursor = *w.cursor;
        cursor.SetIndexPos(order);
        cursor.SetToBegin();
        std::vector<uint8_t> row(cursor.RecordSize());
        std::set<int32_t> seen;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(cursor.GetNextRecord(row.data()), 0);
            seen.insert(KmOf(cursor, row.data()));
        }
        // Every record not yet visited gets day 99, and one more is added.
        std::vector<int32_t> rest;
        // The rest is derived from what was really seen, since in physical order the first three
        // records need not be Km 1 to 3.
        for (int32_t km = 1; km <= 60; ++km)
            if (seen.count(km) == 0) rest.push_back(km);
        ChangeDaysAndAddInChild(folder.Path(), rest, 99, 61);

        int32_t visited = 0;
        while (cursor.GetNextRecord(row.data()) == 0) {
            ++visited;
            const int32_t km = KmOf(cursor, row.data());
            // Meeting a mileage again would mean that the reload after the commit put the cursor
            // back at an earlier place.
            EXPECT_EQ(seen.count(km), 0u) << km;
            EXPECT_EQ(DayOf(cursor, row.data()), 99) << km;
            seen.insert(km);
        }
        // Three of the 60 were read before the commit, which leaves 57, and the added Km 61 makes
        // 58. It was stored with day 99 too, so the check on the day holds for it as well.
        EXPECT_EQ(visited, 58);
        EXPECT_EQ(seen.size(), 61u);
        EXPECT_EQ(cursor.RecordCount(), 61);
    }
}

// In a child: the records with these mileages get Km + Offset, their keys
// moved in every index; one commit of the write lock.
void MoveKmsInChild(const std::string& Folder, const std::vector<int32_t>& Kms, int32_t Offset) {
    const int status = testing::InChildProcess([&] {
        testing::TableWorld world(Folder);
        auto cursor = testing::NewCursor(*world.directory, "T10_NAV");
        cursor->OpenCursor();
        cursor->WriteLockTable();
        std::vector<uint8_t> key(MaxKeyBufferSize);
        for (int32_t km : Kms) {
            std::vector<uint8_t> row = NavRow(*cursor, "x", km);
            // Find searches the selected index, and the loops below leave ByNameKm selected, so Km
            // order has to be chosen again for each record.
            cursor->SelectIndex(ByKm);
            if (!cursor->Find(false, row.data(), 1, false, 0, nullptr)) return 2;
            TRecord* record = nullptr;
            if (!cursor->GetDataRecord(cursor->PhysicalRecordNumber(), false, false, record)) return 3;
            // The old keys are built from the record buffer, so they must be deleted before the
            // new Km is written into it; afterwards they could no longer be derived from the
            // record.
            for (uint8_t pos : {ByKm, ByName, ByNameKm}) {
                cursor->SelectIndex(pos);
                cursor->GetKeyValues(record->Buffer(), key.data());
                cursor->Tree().DeleteIndexKey(key.data());
            }
            uint8_t number[4];
            PutLE<int32_t>(number, km + Offset);
            cursor->Layout().PutPhysicalField(2, record->Buffer(), number);
            // The keys are built again from the changed buffer and entered under the same record
            // number, so the record keeps its slot while its place in the indexes moves.
            for (uint8_t pos : {ByKm, ByName, ByNameKm}) {
                cursor->SelectIndex(pos);
                cursor->GetKeyValues(record->Buffer(), key.data());
                cursor->Tree().InsertIndexKey(key.data(), record->Number());
            }
            record->SetIsDirty(true);
            cursor->PutDataRecord(record);
        }
        cursor->FlushBuffers(true, false, false, false, false);
        cursor->WriteUnlockTable();
        cursor->CloseCursor();
        return 0;
    });
    ASSERT_EQ(status, 0);
}

// A range walked while another process moves the keys of the records ahead
// out of it: no record is shown with a key outside the range, whether the
// walk sees the commit at once (strict change detection) or goes on from
// its cache until its next miss.
TEST(Navigation, ARangeWalkShowsNoRecordAnotherProcessMovedOutOfIt) {
    // The range ends inside the table, at 3000 of 4000. Adding 10000 turns Km 4 to 3000 into 10004
    // to 13000, beyond the range and clear of the mileages already in use.
    constexpr int32_t kRecords = 4000, kEnd = 3000, kMoved = 10000;
    for (const bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "strict" : "at the next miss");
        TempFolder folder;
        NavWorld w(folder.Path(), NavSettings{.Exclusive = false});
        w.LoadMileages(kRecords);
        w.world->session.SetStrictChangeDetection(strict);
        TDataCursor& cursor = *w.cursor;
        // Opened again with nothing cached: the walk reads pages and
        // records as it goes.
        cursor.CloseCursor();
        cursor.OpenCursor();
        // The order is chosen anew after the reopening and before SetRange, because the bounds are
        // keys of the selected index.
        cursor.SetIndexPos(ByKm);
        std::vector<uint8_t> low = NavRow(cursor, "x", 1), high = NavRow(cursor, "x", kEnd);
        cursor.SetRange(false, low.data(), 1, high.data(), 1);
        cursor.SetToBegin();
        std::vector<uint8_t> row(cursor.RecordSize());
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(cursor.GetNextRecord(row.data()), 0);
        std::vector<int32_t> moved;
        for (int32_t km = 4; km <= kEnd; ++km)
            moved.push_back(km);
        MoveKmsInChild(folder.Path(), moved, kMoved);
        // No exact total is expected: without strict detection the walk may still show records
        // from its cache. Starting at the three already read, the count may not pass the 3000
        // records of the range, which also ends a walk that fails to stop.
        int32_t shown = 3;
        while (cursor.GetNextRecord(row.data()) == 0) {
            const int32_t km = KmOf(cursor, row.data());
            EXPECT_TRUE(km >= 1 && km <= kEnd) << km;
            ASSERT_LE(++shown, kEnd);
        }
    }
}

// A subclass that notes whether the table read lock was held at any page
// fetch.
class WatchedCursor : public TDataCursor {
  public:
    using TDataCursor::TDataCursor;
    // The base class does the fetch and the lock state is looked at afterwards, so a lock still
    // held when the fetch returns is counted. The table pointer is tested first, as there are no
    // lock states to ask without a table.
    bool GetIndexPage(uint8_t IndexPos, int32_t PageNum, TPage*& Page) override {
        const bool result = TDataCursor::GetIndexPage(IndexPos, PageNum, Page);
        if (DataTable() != nullptr && DataTable()->DataTableLocks()->LockStates().Contains(lsReadLocked))
            ++ReadLockedFetches;
        return result;
    }
    // Counts fetches, not distinct pages, and is reset by the test between phases.
    int32_t ReadLockedFetches = 0;
};

TEST(Navigation, CachedReadTakesNoLockFileLock) {
    TempFolder folder;
    NavWorld w(folder.Path(), NavSettings{.Exclusive = false});
    w.LoadMileages(50);
    WatchedCursor cursor(*w.world->directory);
    // This cursor is built directly and not through NewCursor, so it has to be given its table
    // before it is opened.
    cursor.SetTableName("T10_NAV");
    cursor.OpenCursor();
    std::vector<uint8_t> row(cursor.RecordSize());
    // The first walk fills the cache, and its own fetches may take the lock. The counter is
    // cleared after SetToBegin so that the second walk alone is measured.
    while (cursor.GetNextRecord(row.data()) == 0) {
    }
    cursor.SetToBegin();
    cursor.ReadLockedFetches = 0;
    while (cursor.GetNextRecord(row.data()) == 0) {
    }
    EXPECT_EQ(cursor.ReadLockedFetches, 0);
    // With strict change detection every operation holds it.
    w.world->session.SetStrictChangeDetection(true);
    cursor.SetToBegin();
    EXPECT_EQ(cursor.GetNextRecord(row.data()), 0);
    // Taken explicitly to show that the lock state watched above does report a read lock while one
    // is held; it is released again before the cursor closes.
    cursor.ReadLockTable();
    EXPECT_TRUE(cursor.DataTable()->DataTableLocks()->LockStates().Contains(lsReadLocked));
    cursor.ReadUnlockTable();
    cursor.CloseCursor();
}

} // namespace
} // namespace velqor
