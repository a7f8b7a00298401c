// Canned single-table SELECTs against SQLite on the same random tables
// (grouping with aggregates and HAVING, DISTINCT, ORDER BY, TOP), and every
// query that can be live run both live and canned with the same rows.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/sql/data_query.h"
#include "engine/sql/test_canned_select_generator.h"
#include "engine/sql/test_live_table_generator.h"
#include "engine/sql/test_sql_tables.h"
#include "engine/sql/test_sqlite_peer.h"
#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

using testing::TRow;

// The rows without the hidden working columns, which follow the visible
// ones.
std::vector<TRow> VisibleColumns(const TQueryStatement& Statement, std::vector<TRow> Rows) {
    size_t visible = 0;
    for (const auto& field : Statement.DataQuery()->ResultFields())
        if (!field->IsHidden()) ++visible;
    for (TRow& row : Rows)
        row.resize(std::min(row.size(), visible));
    return Rows;
}

std::vector<TRow> SortedRows(std::vector<TRow> Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
}

TEST(CannedSelectDifferentialTest, RandomSelectsAgreeWithSqlite) {
    const int count = testing::RandomCaseCount("VELQOR_CANNED_SELECT_COUNT", 300);
    const int perTable = 50;
    for (int done = 0, seed = 1; done < count; ++seed) {
        testing::TLiveTableGenerator table(static_cast<uint32_t>(7000 + seed));
        testing::TCannedSelectGenerator generator(table, static_cast<uint32_t>(17000 + seed));
        testing::TSqlTableWorld world;
        world.WantLiveResult = false;
        testing::TSqliteTable peer;
        const std::vector<TRow> rows = table.Rows(60 + seed % 50);
        world.CreateTable("r", table.Specs(), table.Indexes());
        world.Insert("r", rows);
        peer.Run(table.SqliteCreate("r"));
        peer.Insert("r", rows);
        for (int i = 0; i < perTable && done < count; ++i, ++done) {
            bool ordered = false;
            const testing::TSelectPair pair = generator.Next("r", ordered);
            SCOPED_TRACE(pair.Velqor + "\n" + pair.Sqlite);
            const testing::TRaised raised = world.PrepareError(pair.Velqor);
            ASSERT_EQ(raised.Code, 0) << raised.Message;
            TQueryStatement& statement = *world.Statements.back();
            ASSERT_FALSE(statement.IsLiveResult());
            const std::vector<TRow> ours = VisibleColumns(statement, world.Run(statement, {}));
            const std::vector<TRow> theirs = peer.Select(pair.Sqlite);
            if (ordered)
                ASSERT_TRUE(ours == theirs) << "velqor:\n"
                                            << testing::ShowRows(ours) << "sqlite:\n"
                                            << testing::ShowRows(theirs);
            else
                ASSERT_TRUE(SortedRows(ours) == SortedRows(theirs))
                    << "velqor:\n"
                    << testing::ShowRows(SortedRows(ours)) << "sqlite:\n"
                    << testing::ShowRows(SortedRows(theirs));
            world.Statements.clear();
        }
    }
}

TEST(CannedSelectMetamorphicTest, GroupsKeyedInOneBuildMatchGroupsKeyedOneByOne) {
    // Grouped rows of a run that holds every group in memory are appended
    // and keyed in one build at the end; with one group in memory at a time
    // every group is keyed as it is written and then found and changed.
    // Both give the same rows in the same order.
    const int count = testing::RandomCaseCount("VELQOR_CANNED_SELECT_COUNT", 300);
    const int perTable = 50;
    int grouped = 0;
    for (int done = 0, seed = 1; done < count; ++seed) {
        testing::TLiveTableGenerator table(static_cast<uint32_t>(5000 + seed));
        testing::TCannedSelectGenerator generator(table, static_cast<uint32_t>(15000 + seed));
        testing::TSqlTableWorld world;
        world.WantLiveResult = false;
        // Enough rows for many groups, so that the build takes most runs.
        world.CreateTable("r", table.Specs(), table.Indexes());
        world.Insert("r", table.Rows(150 + seed % 200));
        for (int i = 0; i < perTable && done < count; ++i) {
            bool ordered = false;
            const std::string text = generator.Next("r", ordered).Velqor;
            if (text.find(" group by ") == std::string::npos) continue;
            ++done;
            SCOPED_TRACE(text);
            TQueryStatement& built = world.Prepare(text);
            TQueryStatement& oneByOne = world.Prepare(text);
            oneByOne.DataQuery()->SetGroupCacheLimit(1);
            const std::vector<TRow> builtRows = world.Run(built, {});
            const std::vector<TRow> oneByOneRows = world.Run(oneByOne, {});
            if (builtRows.size() >= 32) ++grouped;
            ASSERT_TRUE(builtRows == oneByOneRows) << "built:\n"
                                                   << testing::ShowRows(builtRows) << "one by one:\n"
                                                   << testing::ShowRows(oneByOneRows);
            // A second run of the same statement starts from an empty table.
            ASSERT_TRUE(world.Run(built, {}) == builtRows);
            world.Statements.clear();
        }
    }
    // The build path was taken.
    EXPECT_GT(grouped, 0);
}

TEST(CannedSelectMetamorphicTest, LiveAndCannedRunsGiveTheSameRows) {
    const int count = testing::RandomCaseCount("VELQOR_CANNED_SELECT_COUNT", 300);
    const int perTable = 50;
    for (int done = 0, seed = 1; done < count; ++seed) {
        testing::TLiveTableGenerator generator(static_cast<uint32_t>(3000 + seed));
        testing::TSqlTableWorld world;
        world.CreateTable("r", generator.Specs(), generator.Indexes());
        world.Insert("r", generator.Rows(60 + seed % 50));
        for (int i = 0; i < perTable && done < count; ++i, ++done) {
            std::string orderColumn;
            const std::string text = generator.Next("r", &orderColumn).Velqor;
            SCOPED_TRACE(text);
            world.WantLiveResult = true;
            TQueryStatement& live = world.Prepare(text);
            ASSERT_TRUE(live.IsLiveResult());
            world.WantLiveResult = false;
            TQueryStatement& canned = world.Prepare(text);
            ASSERT_FALSE(canned.IsLiveResult());
            const std::vector<TRow> liveRows = world.Run(live, {});
            const std::vector<TRow> cannedRows = world.Run(canned, {});
            // Unordered, both give the table's primary-key order.
            EXPECT_TRUE(liveRows == cannedRows) << "live:\n"
                                                << testing::ShowRows(liveRows) << "canned:\n"
                                                << testing::ShowRows(cannedRows);
            world.Statements.clear();
        }
    }
}

} // namespace
} // namespace velqor
