// Joined SELECTs over random tables against SQLite, and the relations that
// must hold between forms of one query: with and without join reordering,
// with join costs considered, the FROM list permuted, and a RIGHT OUTER
// JOIN against its mirrored LEFT OUTER JOIN; over small tables and over
// tables of a few hundred rows.

#include <gtest/gtest.h>

#include "engine/sql/test_join_generator.h"
#include "engine/sql/test_join_tables.h"
#include "engine/sql/test_sqlite_peer.h"
#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

using testing::TJoinWorld;
using testing::TRow;

// The rows of the executed statement, and the same rows as the join
// readers give them.
std::vector<TRow> RunJoin(TJoinWorld& World, const std::string& Text) {
    std::vector<TRow> rows = TJoinWorld::Sorted(World.Select(Text));
    EXPECT_EQ(TJoinWorld::Sorted(TJoinWorld::Candidates(*World.Statements.back()->DataQuery())), rows);
    return rows;
}

// Count queries over tables of Scale (see TJoinGenerator), each against
// SQLite and against its other forms.
void CheckRandomJoins(int Count, int Scale, uint32_t FirstSeed) {
    const int count = Count;
    const int perWorld = 25;
    int refused = 0;
    int withRows = 0;
    for (int done = 0, seed = 1; done < count; ++seed) {
        testing::TJoinGenerator generator(FirstSeed + static_cast<uint32_t>(seed), Scale);
        TJoinWorld world;
        testing::TSqliteTable peer;
        for (int table = 0; table < testing::TJoinGenerator::kTableCount; ++table) {
            const std::string name = testing::TJoinGenerator::TableName(table);
            const std::vector<TRow> rows = generator.Rows();
            world.CreateTable(name, testing::TJoinGenerator::Specs(), generator.Indexes());
            world.Insert(name, rows);
            if (generator.UniqueIdIndex()) {
                TDataCursor* none = nullptr;
                std::string plan;
                world.Prepare("create unique index ById on " + name + " (id)")
                    .ExecuteStatement(none, {}, false, plan, false, false, false);
            }
            peer.Run(testing::TJoinGenerator::SqliteCreate(table));
            peer.Insert(name, rows);
        }
        for (int i = 0; i < perWorld && done < count; ++i, ++done) {
            const testing::TJoinGenerator::TJoinQuery query = generator.Next();
            SCOPED_TRACE(query.Velqor + "\n" + query.Sqlite);
            const testing::TRaised raised = world.PrepareError(query.Velqor);
            // A WHERE comparison may make a second join to an outer join's
            // target, which the engine refuses.
            if (raised.Code == 11949 &&
                raised.Message.find("is the target of multiple join conditions") != std::string::npos) {
                ++refused;
                continue;
            }
            ASSERT_EQ(raised.Code, 0) << raised.Message;
            const std::vector<TRow> ours = RunJoin(world, query.Velqor);
            ASSERT_EQ(ours, TJoinWorld::Sorted(peer.Select(query.Sqlite)));
            EXPECT_EQ(RunJoin(world, query.Velqor + " NOJOINOPTIMIZE"), ours);
            EXPECT_EQ(RunJoin(world, query.Velqor + " JOINOPTIMIZECOSTS"), ours);
            if (!query.Variant.empty()) {
                EXPECT_EQ(RunJoin(world, query.Variant), ours) << query.Variant;
            }
            if (!ours.empty()) ++withRows;
            world.Statements.clear();
        }
    }
    EXPECT_LT(refused * 5, count);
    // Most queries must give rows, or the comparison shows little.
    EXPECT_GT(withRows * 3, count) << withRows << " of " << count << " gave rows, " << refused << " refused";
}

TEST(JoinDifferentialTest, RandomJoinsAgreeWithSqliteAndWithTheirOtherForms) {
    CheckRandomJoins(testing::RandomCaseCount("VELQOR_JOIN_SELECT_COUNT", 200), 1, 4100);
}

// Tables of up to a few hundred rows, where conditions on one table leave
// it few rows and others many: the driver, the joins' order and the reads
// that skip a seek all change with the data, and the rows must not.
TEST(JoinDifferentialTest, RandomJoinsOverTablesOfDifferentSizesAgreeInEveryOrder) {
    CheckRandomJoins(testing::RandomCaseCount("VELQOR_JOIN_ORDER_COUNT", 50), 20, 8300);
}

} // namespace
} // namespace velqor
