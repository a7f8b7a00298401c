// Seeks and ranges on a warm cursor allocate nothing: a lookup made for
// every row (a dataset's FindKey, the inner table of a join) stays off the
// heap. Counts the allocations of this test binary while the seeks run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "engine/cursor/test_navigation_world.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

} // namespace

// Every form of new that a plain delete may free takes its blocks from
// malloc (the library's temporary buffers use the nothrow form).
void* operator new(std::size_t Size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(Size == 0 ? 1 : Size)) return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t Size) {
    return operator new(Size);
}

void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
    if (counting) ++allocations;
    return std::malloc(Size == 0 ? 1 : Size);
}

void* operator new[](std::size_t Size, const std::nothrow_t& Tag) noexcept {
    return operator new(Size, Tag);
}

// The blocks above come from malloc, so free gives them back.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void operator delete(void* P) noexcept {
    std::free(P);
}

void operator delete(void* P, std::size_t) noexcept {
    std::free(P);
}

void operator delete[](void* P) noexcept {
    std::free(P);
}

void operator delete[](void* P, std::size_t) noexcept {
    std::free(P);
}

void operator delete(void* P, const std::nothrow_t&) noexcept {
    std::free(P);
}

void operator delete[](void* P, const std::nothrow_t&) noexcept {
    std::free(P);
}

namespace velqor {
namespace {

using testing::KmOf;
using testing::NavRow;
using testing::NavWorld;
using testing::TempFolder;

// The allocations of Run once the cursor has run it before: caches and
// buffers made on first use are not counted.
long WarmAllocations(const std::function<void()>& Run) {
    Run();
    allocations = 0;
    counting = true;
    Run();
    counting = false;
    return allocations.load();
}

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
             cursor.ClearRange();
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
    allocations = 0;
    counting = true;
    while (cursor.GetNextRecord(row.data()) == TDataCursor::NavOk)
        ++read;
    counting = false;
    EXPECT_EQ(read, Records);
    EXPECT_LT(allocations.load(), Records / 20);
}

} // namespace
} // namespace velqor
