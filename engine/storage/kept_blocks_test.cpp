// The blocks a table keeps across a close: the next open of the same table
// reads none of them again, and nothing that changed the files since, in
// this process or another, leaves it reading the kept ones.
#include "engine/storage/kept_blocks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/storage/test_table_world.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::AppendRecord;
using testing::InChildProcess;
using testing::TableWorld;
using testing::TempFolder;

constexpr const char* Name = "T07_ABAS";
constexpr int32_t Records = 3000;

// The IDs of every record in slot order, read ahead as a scan reads.
std::vector<int32_t> ReadIds(TDataTable& Table) {
    std::vector<int32_t> ids;
    for (int32_t n = 1; n <= Table.DataFile().IOBlocksUsed(); ++n) {
        TBuffer* buffer = nullptr;
        EXPECT_TRUE(Table.GetRecord(nullptr, n, true, TBufferedFile::DirectionForward, buffer));
        if (buffer == nullptr) break;
        ids.push_back(static_cast<TRecord*>(buffer)->ID());
        Table.PutRecord(buffer);
    }
    Table.ReadUnlockTable();
    return ids;
}

// Opens the table, reads every record and closes it again: the IDs read, and
// the reads its data file made.
struct TScan {
    std::vector<int32_t> Ids;
    int32_t Reads = 0;
};
TScan Scan(TableWorld& World) {
    TDataTable& table = World.Open(Name);
    TScan scan{ReadIds(table), 0};
    scan.Reads = table.DataFile().Reads();
    World.Close(table);
    return scan;
}

// The table with Count records whose IDs start at First; the third record's
// ID is Third when that is given.
void MakeTable(TableWorld& World, int32_t First, int32_t Count, int32_t Third = 0) {
    World.Create(Name);
    TDataTable& table = World.Open(Name);
    table.WriteLockTable();
    for (int32_t id = First; id < First + Count; ++id)
        AppendRecord(table, id == First + 2 && Third != 0 ? Third : id);
    table.FlushBuffers(false, false, false, false, false);
    table.WriteUnlockTable();
    World.Close(table);
}

// Gives record Number the ID Id and writes it, as a shared writer commits.
void ChangeId(TableWorld& World, int32_t Number, int32_t Id) {
    TDataTable& table = World.Open(Name);
    table.WriteLockTable();
    TBuffer* buffer = nullptr;
    ASSERT_TRUE(table.GetRecord(nullptr, Number, false, 0, buffer));
    static_cast<TRecord*>(buffer)->SetID(Id);
    buffer->SetIsDirty(true);
    table.PutRecord(buffer);
    table.FlushBuffers(false, false, false, false, false);
    table.WriteUnlockTable();
    World.Close(table);
}

std::vector<int32_t> IdsFrom(int32_t First, int32_t Count) {
    std::vector<int32_t> ids;
    for (int32_t id = First; id < First + Count; ++id)
        ids.push_back(id);
    return ids;
}

class DataTableKeptBlocksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        world = std::make_unique<TableWorld>(folder.Path());
        MakeTable(*world, 1, Records);
    }
    // Runs Change in a forked child with an engine of its own, which shares
    // nothing kept with this one.
    void InOtherProcess(const std::function<void(TableWorld&)>& Change) {
        const std::string path = folder.Path();
        const bool failedBefore = HasFailure();
        ASSERT_EQ(InChildProcess([&] {
                      TableWorld other(path);
                      Change(other);
                      return HasFailure() && !failedBefore ? 1 : 0;
                  }),
                  0);
    }

    TempFolder folder;
    std::unique_ptr<TableWorld> world;
};

TEST_F(DataTableKeptBlocksTest, AReopenedTableReadsNoneOfTheBlocksKeptAtItsClose) {
    // The blocks the records were written through were kept as well.
    EXPECT_EQ(world->engine.KeptBlocks().Count(), 1u);
    world->engine.KeptBlocks().Clear();
    const TScan first = Scan(*world);
    EXPECT_EQ(first.Ids, IdsFrom(1, Records));
    EXPECT_GT(first.Reads, 0);
    EXPECT_EQ(world->engine.KeptBlocks().Count(), 1u);
    EXPECT_GT(world->engine.KeptBlocks().Bytes(), 0);

    const TScan again = Scan(*world);
    EXPECT_EQ(again.Ids, first.Ids);
    EXPECT_EQ(again.Reads, 0);

    // A change this process commits leaves the blocks clean and current.
    ChangeId(*world, 7, 70000);
    const TScan changed = Scan(*world);
    EXPECT_EQ(changed.Ids[6], 70000);
    EXPECT_EQ(changed.Reads, 0);

    // An exclusive open may change the files without a trace in their
    // headers: it takes the blocks away, and an exclusive close keeps none.
    TDataTable& exclusive = world->Open(Name, true);
    EXPECT_EQ(world->engine.KeptBlocks().Count(), 0u);
    EXPECT_EQ(ReadIds(exclusive)[6], 70000);
    world->Close(exclusive);
    EXPECT_EQ(world->engine.KeptBlocks().Count(), 0u);
    EXPECT_GT(Scan(*world).Reads, 0);
}

TEST_F(DataTableKeptBlocksTest, AChangeByAnotherProcessBetweenCloseAndReopenIsSeen) {
    Scan(*world);
    ASSERT_EQ(world->engine.KeptBlocks().Count(), 1u);
    // One record changed in place: the record count and the file's size stay.
    InOtherProcess([](TableWorld& Other) { ChangeId(Other, 1500, 150000); });
    const TScan after = Scan(*world);
    ASSERT_EQ(after.Ids.size(), static_cast<size_t>(Records));
    EXPECT_EQ(after.Ids[1499], 150000);
    EXPECT_GT(after.Reads, 0);
    // What the reopen read is kept in turn.
    EXPECT_EQ(Scan(*world).Reads, 0);
}

// Files put in the table's place, with records of other IDs, by this process
// or by another: the kept blocks are never read for them. (This process
// keeps the blocks it wrote them through in turn.)
TEST_F(DataTableKeptBlocksTest, FilesPutInTheTablesPlaceAreReadAnew) {
    const std::string backup = folder / "kept.bkp";
    {
        // A backup of the table with IDs from 500000.
        TableWorld maker(folder.Path());
        maker.directory->DeleteDataTable(Name);
        MakeTable(maker, 500000, Records);
        ASSERT_TRUE(maker.directory->Backup(backup, "", 0, {Name}, false, false));
        maker.directory->DeleteDataTable(Name);
        MakeTable(maker, 1, Records);
    }
    struct TCase {
        const char* What;
        std::function<void(TableWorld&)> Replace;
        int32_t FirstId;
    };
    const std::vector<TCase> cases = {
        {"deleted and made anew",
         [](TableWorld& W) {
             W.directory->DeleteDataTable(Name);
             MakeTable(W, 900000, Records);
         },
         900000},
        {"restored from a backup",
         [&](TableWorld& W) { ASSERT_TRUE(W.directory->Restore(backup, {Name}, false, false)); }, 500000},
        // The same steps as the table kept went through, and so the same
        // update stamps and counts, with one record of another ID.
        {"made anew the same way",
         [](TableWorld& W) {
             W.directory->DeleteDataTable(Name);
             MakeTable(W, 1, Records, 30000);
         },
         1},
    };
    for (const bool otherProcess : {false, true}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.What) + (otherProcess ? " by another process" : " by this one"));
            // The table as it stands, read and kept.
            world->directory->DeleteDataTable(Name);
            MakeTable(*world, 1, Records);
            ASSERT_EQ(Scan(*world).Ids, IdsFrom(1, Records));
            ASSERT_EQ(world->engine.KeptBlocks().Count(), 1u);
            if (otherProcess)
                InOtherProcess(c.Replace);
            else
                c.Replace(*world);
            const TScan after = Scan(*world);
            std::vector<int32_t> expected = IdsFrom(c.FirstId, Records);
            if (c.FirstId == 1) expected[2] = 30000;
            EXPECT_EQ(after.Ids, expected);
            if (otherProcess) {
                EXPECT_GT(after.Reads, 0);
            }
        }
    }
}

// A cache's budget bounds what it may hold, not what it takes: a small
// table read whole under the program's large budget keeps about what it
// keeps under the default one.
TEST_F(DataTableKeptBlocksTest, ALargeBudgetCostsASmallTableNothing) {
    const auto keptBytes = [&](int32_t Budget) {
        world->engine.SetMaxDataBufferSize(Budget);
        world->engine.SetMaxDataBufferCount(Budget / 64);
        world->engine.KeptBlocks().Clear();
        TDataTable& table = world->Open(Name);
        EXPECT_EQ(ReadIds(table).size(), static_cast<size_t>(Records));
        world->Close(table);
        return world->engine.KeptBlocks().Bytes();
    };
    const int64_t small = keptBytes(TDataEngine::DefaultMaxDataBufferSize);
    const int64_t large = keptBytes(128 << 20);
    ASSERT_GT(small, 0);
    EXPECT_LE(large, small + small / 4);
}

TEST_F(DataTableKeptBlocksTest, TheBudgetBoundsTheMemoryKept) {
    const std::vector<std::string> names = {"T04_VEIC", "T05_COMB", "T06_DESP"};
    for (const std::string& name : names) {
        world->Create(name);
        TDataTable& table = world->Open(name);
        table.WriteLockTable();
        for (int32_t id = 1; id <= Records; ++id)
            AppendRecord(table, id);
        table.FlushBuffers(false, false, false, false, false);
        table.WriteUnlockTable();
        world->Close(table);
    }
    // What one table's blocks take.
    world->engine.KeptBlocks().Clear();
    TDataTable& one = world->Open(names[0]);
    ReadIds(one);
    world->Close(one);
    const int64_t tableBytes = world->engine.KeptBlocks().Bytes();
    ASSERT_GT(tableBytes, 0);

    // Room for two: the one closed first goes.
    world->engine.SetKeptBlocksSize(tableBytes * 2 + tableBytes / 2);
    world->engine.KeptBlocks().Clear();
    for (const std::string& name : names) {
        TDataTable& table = world->Open(name);
        ReadIds(table);
        world->Close(table);
        EXPECT_LE(world->engine.KeptBlocks().Bytes(), world->engine.KeptBlocksSize());
    }
    EXPECT_EQ(world->engine.KeptBlocks().Count(), 2u);
    auto readsOf = [&](const std::string& name) {
        TDataTable& table = world->Open(name);
        ReadIds(table);
        const int32_t reads = table.DataFile().Reads();
        world->Close(table);
        return reads;
    };
    EXPECT_GT(readsOf(names[0]), 0);
    EXPECT_EQ(readsOf(names[2]), 0);

    // A lower limit lets go at once; none keeps nothing.
    world->engine.SetKeptBlocksSize(tableBytes + tableBytes / 2);
    EXPECT_EQ(world->engine.KeptBlocks().Count(), 1u);
    world->engine.SetKeptBlocksSize(0);
    EXPECT_EQ(world->engine.KeptBlocks().Count(), 0u);
    EXPECT_EQ(world->engine.KeptBlocks().Bytes(), 0);
    EXPECT_GT(readsOf(names[1]), 0);
    EXPECT_EQ(world->engine.KeptBlocks().Count(), 0u);
    EXPECT_GT(readsOf(names[1]), 0);
}

} // namespace
} // namespace velqor
