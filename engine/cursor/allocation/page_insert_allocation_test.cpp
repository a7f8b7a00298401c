// Keys inserted one by one into an index page move its slots a few times,
// not at every insert: an append to a table with indexes inserts a key into
// a leaf of each.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/cursor/allocation/allocation_count.h"
#include "engine/cursor/memory_index_pages.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/index_page.h"
#include "engine/storage/test_table_definitions.h"

namespace velqor {
namespace {

using testing::Allocations;
using testing::CountingAllocations;
using testing::Field;
using testing::Index;

TEST(PageInsertAllocation, AFillingLeafReallocatesItsSlotsAFewTimesNotPerKey) {
    TDataEngine engine;
    const std::vector<TFieldDefinition> stored = {Field(1, "Km", dtInteger, 0)};
    TMemoryIndexPages pages(engine, stored, Index("ByKm", true, {1}, 5, 0), 1, 4096);
    std::unique_ptr<TPage> page = pages.CreateIndexPage();
    page->Initialize(1);
    page->SetPageType(ptLeaf);
    const int32_t keys = page->MaximumKeys();
    ASSERT_GT(keys, 100);

    std::vector<uint8_t> key(static_cast<size_t>(page->KeySize()), 0);
    Allocations = 0;
    CountingAllocations = true;
    for (int32_t i = 0; i < keys; ++i) {
        key[0] = static_cast<uint8_t>(i);
        int32_t at = i;
        page->InsertKey(key.data(), at);
    }
    CountingAllocations = false;

    EXPECT_EQ(page->NumberOfKeys(), keys);
    EXPECT_LE(Allocations.load(), 16) << "inserts: " << keys;
}

} // namespace
} // namespace velqor
