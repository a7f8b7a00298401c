// The data cache of a table file under the engine's default budget: the
// records a report reads stay cached for its next pass, where the former
// budget of a few dozen kilobytes sent them back to the file.

#include <gtest/gtest.h>

#include <vector>

#include "engine/cursor/test_cursor_tables.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_table.h"

namespace velqor {
namespace {

// Reads every record of the cursor's table twice in physical order, from a
// cold cache; the file reads the second pass made.
int32_t ReadsOfSecondPass(testing::TableWorld& World, int32_t Records) {
    auto cursor = testing::NewCursor(*World.directory, "Leituras", true);
    cursor->OpenCursor();
    std::vector<uint8_t> record(cursor->RecordSize());
    if (cursor->RecordCount() == 0) {
        for (int32_t i = 1; i <= Records; ++i) {
            cursor->Layout().InitRecord(record.data());
            uint8_t km[4];
            PutLE<int32_t>(km, i);
            cursor->Layout().PutField(2, record.data(), km);
            cursor->AppendRecord(record.data(), false, true, false, false, false);
        }
        // Closed and opened again: the cache starts empty.
        cursor->CloseCursor();
        cursor->OpenCursor();
    }
    const auto pass = [&] {
        int32_t count = 0;
        cursor->SetToBegin();
        while (cursor->GetNextRecord(record.data()) == 0)
            ++count;
        EXPECT_EQ(count, Records);
    };
    pass();
    const int32_t before = cursor->DataTable()->DataFile().Reads();
    pass();
    const int32_t reads = cursor->DataTable()->DataFile().Reads() - before;
    cursor->CloseCursor();
    return reads;
}

TEST(DataCacheTest, DefaultBudgetKeepsAReportsRecordsForItsNextPass) {
    // 5,000 records of some 70 bytes with their buffers: far more than 32
    // KB, well inside 2 MB.
    constexpr int32_t Records = 5000;
    testing::TempFolder folder;
    testing::TableWorld world(folder.Path());
    EXPECT_EQ(world.engine.MaxDataBufferSize(), TDataEngine::DefaultMaxDataBufferSize);
    testing::CreateTable(*world.directory, "Leituras", testing::VehicleTable());
    EXPECT_EQ(ReadsOfSecondPass(world, Records), 0);
    // The former default: every pass reads the file again.
    world.engine.SetMaxDataBufferSize(32768);
    EXPECT_GT(ReadsOfSecondPass(world, Records), Records / 100);
}

} // namespace
} // namespace velqor
