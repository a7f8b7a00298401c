// An index added to and dropped from a temporary table (an SQL result
// table): the table's files are deleted only when its cursor closes, never
// by the rebuild that swaps the index file (which puts the index file on
// disk where the table's files were held in memory).

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/test_record_changes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/file_registry.h"

namespace velqor {
namespace {

namespace fs = std::filesystem;

TEST(TemporaryTableIndexTest, AddingAndDroppingAnIndexKeepsATemporaryTablesFiles) {
    testing::TempFolder folder;
    testing::TableWorld world(folder.Path());
    auto cursor = testing::NewCursor(*world.directory, "Result", true);
    cursor->SetTemporary(true);
    TCursorCreateParams params = testing::FuellingTable();
    params.LeaveOpen = true;
    cursor->CreateTable(params);
    for (int32_t km = 1; km <= 40; ++km)
        testing::Append(*cursor, "P" + std::to_string(km), km, km % 5);
    const auto filesNow = [&] {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.Path()))
            ++count;
        return count;
    };
    const size_t files = filesNow();
    const std::string stem = world.directory->Directory() + cursor->TableName();
    const auto known = [&] {
        TFileRegistry& registry = world.engine.FileRegistry();
        return registry.FileExists(stem + world.engine.DataExtension(), false, false) &&
               registry.FileExists(stem + world.engine.IndexExtension(), false, false);
    };
    EXPECT_TRUE(known());

    TIndexDefinition byLitres = testing::Index("Extra", false, {3, 2}, 0);
    cursor->AddSecondaryIndex(byLitres, true);
    cursor->SetIndexName("Extra");
    testing::VerifyTable(*cursor);
    EXPECT_EQ(cursor->TotalRecordCount(), 40);
    cursor->DeleteIndex("Extra");
    testing::VerifyTable(*cursor);
    EXPECT_EQ(cursor->TotalRecordCount(), 40);
    EXPECT_TRUE(known());

    cursor->CloseCursor();
    EXPECT_FALSE(world.directory->DataTableExists("Result", false, true));
    EXPECT_FALSE(known());
    EXPECT_EQ(filesNow(), files);
}

} // namespace
} // namespace velqor
