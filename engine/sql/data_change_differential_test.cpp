// Random sequences of INSERT, UPDATE and DELETE against SQLite on the same
// tables, the tables compared as multisets after each statement; and the
// relations that must hold between ways of running one sequence: with
// COMMIT INTERVAL or without, in an implicit or in the caller's
// transaction, and a rolled back statement that leaves the rows as before.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/sql/test_data_change_generator.h"
#include "engine/sql/test_data_change_world.h"
#include "engine/sql/test_sqlite_peer.h"
#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

using testing::TRow;

constexpr int kStatementsPerTable = 40;

std::vector<TRow> Sorted(std::vector<TRow> Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
}

// The joined table: every key once, from -20 to 20, with a value of its own.
std::vector<TRow> JoinedRows(int Seed) {
    std::vector<TRow> rows;
    for (int k = -20; k <= 20; k += 1 + ((k + Seed) & 1))
        rows.push_back({testing::TCell::Of(k), testing::TCell::Of((k * 7 + Seed) % 61 - 30)});
    return rows;
}

TEST(DataChangeDifferentialTest, RandomChangesAgreeWithSqlite) {
    const int count = testing::RandomCaseCount("VELQOR_DATA_CHANGE_COUNT", 200);
    for (int done = 0, seed = 1; done < count; ++seed) {
        testing::TDataChangeGenerator generator(static_cast<uint32_t>(3000 + seed));
        testing::TLiveTableGenerator& table = generator.Table();
        const std::vector<TRow> rowsR = table.Rows(40 + seed % 30), rowsS = table.Rows(15);
        testing::TDataChangeWorld world;
        world.CreateTable("r", table.Specs(), table.Indexes());
        world.CreateTable("s", table.Specs(), table.Indexes());
        world.Insert("r", rowsR);
        world.Insert("s", rowsS);
        world.CreateTable("j", {{"k", dtInteger}, {"v", dtInteger}}, {{1}});
        world.Insert("j", JoinedRows(seed));
        testing::TSqliteTable peer;
        peer.Run(table.SqliteCreate("r"));
        peer.Run(table.SqliteCreate("s"));
        peer.Run("CREATE TABLE j (k NUMERIC, v NUMERIC)");
        peer.Insert("r", rowsR);
        peer.Insert("s", rowsS);
        peer.Insert("j", JoinedRows(seed));
        for (int i = 0; i < kStatementsPerTable && done < count; ++i, ++done) {
            const testing::TSelectPair pair = generator.Next("r", "s", "j");
            SCOPED_TRACE(pair.Velqor + "\n" + pair.Sqlite);
            try {
                world.Execute(pair.Velqor);
            } catch (const EVELQOREngineError& e) {
                FAIL() << e.what();
            }
            peer.Run(pair.Sqlite);
            const std::vector<TRow> ours = world.Rows("r");
            const std::vector<TRow> theirs = Sorted(peer.Select("SELECT * FROM r"));
            ASSERT_TRUE(ours == theirs) << "velqor:\n"
                                        << testing::ShowRows(ours) << "sqlite:\n"
                                        << testing::ShowRows(theirs);
            world.Statements.clear();
        }
    }
}

// One text for one of the three copies of the changed table.
std::string For(const std::string& Text, const std::string& Table) {
    std::string result = Text;
    for (size_t at = result.find("tgt"); at != std::string::npos; at = result.find("tgt", at))
        result.replace(at, 3, Table);
    return result;
}

TEST(DataChangeMetamorphicTest, IntervalsAndTransactionsNeverChangeTheRows) {
    const int count = std::max(testing::RandomCaseCount("VELQOR_DATA_CHANGE_COUNT", 200) / 4, 1);
    for (int done = 0, seed = 1; done < count; ++seed) {
        testing::TDataChangeGenerator generator(static_cast<uint32_t>(7000 + seed));
        testing::TLiveTableGenerator& table = generator.Table();
        const std::vector<TRow> rows = table.Rows(50);
        // The same rows changed the same way: in implicit transactions (i),
        // with COMMIT INTERVAL (n) and in the caller's transactions (e).
        testing::TDataChangeWorld world;
        for (const char* name : {"i", "n", "e", "s"}) {
            world.CreateTable(name, table.Specs(), table.Indexes());
            world.Insert(name, rows);
        }
        for (int k = 0; k < kStatementsPerTable && done < count; ++k, ++done) {
            const std::string text = generator.Next("tgt", "s").Velqor;
            SCOPED_TRACE(text);
            const std::vector<TRow> before = world.Rows("e");
            const int32_t changed = world.Execute(For(text, "i"));
            EXPECT_EQ(world.Execute(For(text, "n") + " commit interval " + std::to_string(1 + k % 3)),
                      changed);
            world.Execute("start transaction");
            world.Execute(For(text, "e"));
            world.Execute("rollback");
            ASSERT_EQ(world.Rows("e"), before);
            world.Execute("start transaction with e");
            EXPECT_EQ(world.Execute(For(text, "e")), changed);
            world.Execute("commit");
            const std::vector<TRow> expected = world.Rows("i");
            ASSERT_EQ(world.Rows("n"), expected);
            ASSERT_EQ(world.Rows("e"), expected);
            world.Statements.clear();
        }
    }
}

} // namespace
} // namespace velqor
