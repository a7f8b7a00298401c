// A statement's result is held in memory while it is small and goes to disk
// once it grows. In a private folder that is the database's own (a program
// keeping its tables beside itself), alone and as one of the tables of a
// transaction that commits or rolls back, the rows read back whole, and once
// the statement is freed the folder holds no file of it.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/test_data_change_world.h"
#include "engine/storage/physical_file.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::TCell;
using testing::TRow;

// Rows of a + kColumns texts: all of them are more than a result's records
// keep in its cache before they are written to its file.
constexpr int32_t kRows = 4500;
constexpr int kColumns = 8;
constexpr int32_t kWidth = 500;

class HeldResultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world.Session.CloseDataDirectory(world.Database, false);
        world.Database = world.Session.OpenDataDirectory("Frota", folder.Path(), false, false, false);
        world.Session.SetPrivateDirectory(folder.Path());
        world.WantLiveResult = false;
        std::vector<testing::TColumnSpec> columns{{"a", dtInteger}};
        for (int k = 1; k <= kColumns; ++k)
            columns.push_back({"s" + std::to_string(k), dtString, kWidth});
        world.CreateTable("w", columns);
        for (int32_t a = 1; a <= kRows; ++a) {
            TRow row{TCell::Of(a)};
            for (int k = 1; k <= kColumns; ++k)
                row.push_back(TCell::Of(Text(a + k)));
            rows.push_back(std::move(row));
        }
        world.Insert("w", rows);
    }

    static std::string Text(int32_t A) { return std::string(kWidth - 10, static_cast<char>('a' + A % 26)); }

    // The folder's files but the journals, which the table's own commits
    // leave and take.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            if (entry.path().extension() != ".jnl") names.insert(entry.path().filename().string());
        return names;
    }

    testing::TempFolder folder;
    testing::TDataChangeWorld world;
    std::vector<TRow> rows;
};

TEST_F(HeldResultTest, ResultsReadBackWholeHeldOrOnDiskInAndOutOfTransactions) {
    enum TMode { Alone, Committed, RolledBack };
    struct TCase {
        int32_t Last;
        bool Spills;
    };
    // The larger result is well past what a file holds in memory.
    static_assert(int64_t{kRows} * kColumns * kWidth > 16 * TPhysicalFile::HeldLimit);
    const TCase cases[] = {{10, false}, {kRows, true}};
    for (const TCase& c : cases)
        for (const TMode mode : {Alone, Committed, RolledBack}) {
            SCOPED_TRACE("rows to " + std::to_string(c.Last) + ", mode " + std::to_string(mode));
            const std::set<std::string> before = Files();
            TQueryStatement& statement =
                world.Prepare("select * from w where a <= " + std::to_string(c.Last) + " order by a desc");
            TDataCursor* result = nullptr;
            std::string plan;
            statement.ExecuteStatement(result, {}, false, plan, false, false, false);
            ASSERT_NE(result, nullptr);
            // Nothing of a small result is on disk; a large one is.
            EXPECT_EQ(Files() != before, c.Spills);
            if (mode != Alone) {
                // The open result is one of the transaction's tables, which
                // writes to the table the result was read from.
                world.Database->StartTransaction(false);
                world.Execute("update w set s1 = 'changed' where a = 1");
                if (mode == Committed)
                    world.Database->CommitTransaction(true, true, false);
                else
                    world.Database->RollbackTransaction(false);
            }
            const std::vector<TRow> expected(rows.rend() - c.Last, rows.rend());
            const std::vector<TRow> got = testing::TSqlTableWorld::ReadRows(*result);
            ASSERT_EQ(got.size(), expected.size());
            EXPECT_TRUE(got == expected);
            statement.Reset();
            EXPECT_EQ(Files(), before);
            if (mode == Committed) world.Execute("update w set s1 = '" + Text(2) + "' where a = 1");
        }
}

} // namespace
} // namespace velqor
