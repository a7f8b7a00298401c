// Seeks and ranges on a warm cursor allocate nothing: a lookup made for
// every row (a dataset's FindKey, the inner table of a join) stays off the
// heap. Counts the allocations of this test binary while the seeks run.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/allocation/allocation_count.h"
#include "engine/cursor/index_navigation.h"
#include "engine/cursor/test_navigation_world.h"

namespace velqor {
namespace {

using testing::Allocations;
using testing::CountingAllocations;
using testing::KmOf;
using testing::NavRow;
using testing::NavWorld;
using testing::TempFolder;
using testing::WarmAllocations;

TEST(SearchAllocation, SeeksAndRangesOnAWarmCursorAllocateNothing) {
    TempFolder folder;
    NavWorld w(folder.Path());
    w.LoadMileages(300);
    TDataCursor& cursor = *w.cursor;
    const std::vector<int32_t> kms = {1, 150, 151, 299, 300, 77};
    std::vector<std::vector<uint8_t>> rows;
    for (int32_t km : kms)
        rows.push_back(NavRow(cursor, "x", km));
    const std::vector<uint8_t> low = NavRow(cursor, "x", 40), high = NavRow(cursor, "x", 60);
    std::vector<uint8_t> found(cursor.RecordSize());
    std::vector<int32_t> seen;
    seen.reserve(4 * kms.size() + 2);

    struct Case {
        const char* Name;
        std::function<void()> Run;
    } cases[] = {
        {"Find",
         [&] {
             for (const auto& row : rows)
                 if (cursor.Find(false, row.data(), 0, false, 0, found.data()))
                     seen.push_back(KmOf(cursor, found.data()));
         }},
        {"ExactFind",
         [&] {
             for (const auto& row : rows)
                 if (cursor.ExactFind(row.data(), found.data())) seen.push_back(KmOf(cursor, found.data()));
         }},
        {"CompareFind",
         [&] {
             for (const auto& row : rows)
                 if (cursor.CompareFind(row.data(), 1))
                     seen.push_back(KmOf(cursor, cursor.CurrentRecordBuffer()));
         }},
        {"SetRange",
         [&] {
             cursor.SetRange(false, low.data(), 1, high.data(), 1);
             seen.push_back(cursor.RecordCount());
             TIndexNavigation::ClearRange(cursor);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        seen.clear();
        EXPECT_EQ(WarmAllocations(c.Run), 0);
        // What the second run saw is what a seek must see.
        if (std::string(c.Name) == "SetRange")
            EXPECT_EQ(seen, (std::vector<int32_t>{21, 21}));
        else
            EXPECT_EQ(seen.size(), 2 * kms.size());
    }
}

// Records read into an empty cache are placed without a heap allocation
// each: the cache's buffers and their bytes come from its pools, so that
// a report reading a large table for the first time does not pay the
// allocator once per record.
TEST(SearchAllocation, FillingTheRecordCacheAllocatesPerChunkNotPerRecord) {
    TempFolder folder;
    NavWorld w(folder.Path());
    constexpr int32_t Records = 4000;
    w.LoadMileages(Records);
    TDataCursor& cursor = *w.cursor;
    cursor.SetIndexPos(TDataCursor::PhysicalIndexPos);
    std::vector<uint8_t> row(cursor.RecordSize());
    // A cache that holds every record, as the program gives its tables, read
    // from the file, not from the cache the appends filled.
    w.world->engine.SetMaxDataBufferSize(16 << 20);
    w.world->engine.SetMaxDataBufferCount(1 << 20);
    cursor.FreeBuffers(true, false, false);
    cursor.SetToBegin();
    int32_t read = 0;
    Allocations = 0;
    CountingAllocations = true;
    while (cursor.GetNextRecord(row.data()) == TDataCursor::NavOk)
        ++read;
    CountingAllocations = false;
    EXPECT_EQ(read, Records);
    EXPECT_LT(Allocations.load(), Records / 20);
}

} // namespace
} // namespace velqor
