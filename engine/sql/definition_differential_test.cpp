// Definition statements against SQLite: random tables are created,
// altered, indexed, renamed and dropped by SQL in both engines, with rows
// added between through the cursor, and after every step both tables must
// hold the same columns and the same rows at the same positions. And the
// relation that must hold between two ways of reaching one table: indexes
// defined before the rows came and indexes built over the rows afterwards
// answer every query alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/test_definition_steps.h"
#include "engine/sql/test_live_table_generator.h"
#include "engine/sql/test_sql_tables.h"
#include "engine/support/field_types.h"
#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

using testing::TCell;
using testing::TRow;
using testing::TSqlTableWorld;

void Execute(TSqlTableWorld& World, const std::string& Text) {
    TQueryStatement& statement = World.Prepare(Text);
    TDataCursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, {}, false, plan, false, false, false);
}

TEST(DefinitionDifferentialTest, RandomDefinitionStepsAgreeWithSqlite) {
    const int count = testing::RandomCaseCount("VELQOR_DEFINITION_COUNT", 12);
    int refused = 0;
    for (int round = 0; round < count && !::testing::Test::HasFailure(); ++round) {
        SCOPED_TRACE("seed " + std::to_string(round));
        TSqlTableWorld world;
        testing::TVelqorDefinitionEngine velqor(*world.Database, true);
        testing::TSqliteDefinitionEngine sqlite;
        testing::TDefinitionSteps steps(static_cast<uint32_t>(round), velqor, sqlite, false);
        steps.Run(25);
        refused += steps.RefusedUniqueIndexes();
    }
    // The seeds meet duplicate keys, so the refusal was compared too.
    EXPECT_GT(refused, 0);
}

// One table gets its indexes before the rows (the primary key in CREATE
// TABLE, the others by CREATE INDEX), the other after them (ALTER TABLE
// ADD PRIMARY KEY and CREATE INDEX over the rows); both answer the same.
TEST(DefinitionDifferentialTest, IndexesMadeBeforeOrAfterTheRowsAnswerAlike) {
    const int count = testing::RandomCaseCount("VELQOR_DEFINITION_COUNT", 12);
    for (int round = 0; round < count && !::testing::Test::HasFailure(); ++round) {
        SCOPED_TRACE("seed " + std::to_string(round));
        testing::TLiveTableGenerator generator(static_cast<uint32_t>(1000 + round));
        TSqlTableWorld world;
        auto run = [&world](const std::string& Text) { Execute(world, Text); };
        std::string columns;
        std::vector<std::string> indexes;
        for (const auto& c : generator.Columns()) {
            columns += (columns.empty() ? "" : ", ") + c.Name + " " +
                       (c.Type == dtString    ? "varchar(8)"
                        : c.Type == dtBCD     ? "decimal(10,2)"
                        : c.Type == dtFloat   ? "float"
                        : c.Type == dtDate    ? "date"
                        : c.Type == dtBoolean ? "boolean"
                                              : "integer");
            if (c.Indexed) indexes.push_back(c.Name);
        }
        const std::vector<TRow> rows = generator.Rows(150);
        // The first column takes duplicates, the record ID keeps the key
        // unique.
        run("create table a (" + columns + ", primary key (c1, RecordID))");
        for (const std::string& column : indexes)
            run("create index i" + column + " on a (" + column + ")");
        world.Insert("a", rows);
        run("create table b (" + columns + ")");
        world.Insert("b", rows);
        run("alter table b add primary key (c1, recordid)");
        for (const std::string& column : indexes)
            run("create index i" + column + " on b (" + column + ")");

        for (int q = 0; q < 40; ++q) {
            std::string order;
            const testing::TSelectPair query = generator.Next("x", &order);
            const std::string text = query.Velqor;
            const size_t from = text.find(" from x");
            ASSERT_NE(from, std::string::npos);
            std::string onA = text, onB = text;
            onA.replace(from, 7, " from a");
            onB.replace(from, 7, " from b");
            SCOPED_TRACE(onA);
            std::vector<TRow> first = world.Select(onA);
            std::vector<TRow> second = world.Select(onB);
            if (!order.empty()) {
                ASSERT_EQ(first.size(), second.size());
                for (size_t r = 0; r < first.size(); ++r)
                    EXPECT_EQ(first[r][0], second[r][0]);
            }
            std::sort(first.begin(), first.end());
            std::sort(second.begin(), second.end());
            EXPECT_EQ(first, second);
        }
    }
}

} // namespace
} // namespace velqor
