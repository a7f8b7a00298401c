// The driver a joined SELECT runs from, chosen by the rows each order would
// read: orders that differ from the one written (and from the smallest
// table first) give SQLite's rows, keep outer joins in their place, and a
// join whose target carries its own WHERE filters reads it through a key
// range per row with those filters still applied, execution after
// execution.

#include <gtest/gtest.h>

#include "engine/sql/test_join_tables.h"
#include "engine/sql/test_sqlite_peer.h"

namespace velqor {
namespace {

using testing::TJoinWorld;
using testing::TRow;

// huge: 3000 rows, grp 1..50 and a day 0..364, both indexed; mid: 50 rows,
// tiny: 5 rows (one id, 99, matches no grp) and two twins of 20 rows, each
// with a unique index on id.
class JoinCostOrderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<std::vector<int>> huge, mid, tiny, twin;
        for (int i = 1; i <= 3000; ++i)
            huge.push_back({i, i % 50 + 1, i * 7 % 365});
        for (int i = 1; i <= 50; ++i)
            mid.push_back({i, i % 3});
        for (int id : {1, 2, 3, 4, 99})
            tiny.push_back({id, id * 10});
        for (int i = 1; i <= 20; ++i)
            twin.push_back({i, i % 4});
        Table("huge", {"id", "grp", "d"}, huge, {{2}, {3}});
        Table("mid", {"id", "flag"}, mid, {});
        Table("tiny", {"id", "v"}, tiny, {});
        Table("twin1", {"id", "k"}, twin, {});
        Table("twin2", {"id", "k"}, twin, {});
        for (const char* name : {"huge", "mid", "tiny", "twin1", "twin2"})
            Execute(std::string("create unique index ById on ") + name + " (id)");
    }

    void Execute(const std::string& Text) {
        TDataCursor* none = nullptr;
        std::string plan;
        world.Prepare(Text).ExecuteStatement(none, {}, false, plan, false, false, false);
    }

    void Table(const std::string& Name, const std::vector<std::string>& Columns,
               const std::vector<std::vector<int>>& Rows, const std::vector<std::vector<int>>& Indexes) {
        world.IntegerTable(Name, Columns, Rows, Indexes);
        std::string create = "CREATE TABLE " + Name + " (";
        for (size_t i = 0; i < Columns.size(); ++i)
            create += (i > 0 ? ", " : "") + Columns[i] + " INTEGER";
        peer.Run(create + ")");
        peer.Insert(Name, TJoinWorld::IntRows(Rows));
    }

    testing::TJoinWorld world;
    testing::TSqliteTable peer;
};

TEST_F(JoinCostOrderTest, TheOrderReadingFewestRowsDrivesAndTheRowsAreSqlites) {
    struct TCase {
        const char* Sql;
        const char* Driver;
    };
    const TCase cases[] = {
        // A tiny table joined to a huge one by its unique key drives it.
        {"select h.id, t.v from huge h, tiny t where h.grp = t.id", "tiny"},
        // A range of 30 days leaves ~250 rows of huge, more than mid's 50,
        // yet each mid row would read 60 keys of huge: huge keeps driving.
        {"select h.id, m.flag from huge h, mid m where h.grp = m.id and h.d between 10 and 40", "huge"},
        // The same with a filter on the joined table, read per row through
        // its unique key with that filter kept.
        {"select h.id, m.flag from huge h, mid m where h.grp = m.id and h.d between 10 and 40 and m.flag = 1",
         "huge"},
        // A narrow range on the inner table makes it the driver though
        // the written driver has five rows.
        {"select t.v, h.id from tiny t, huge h where t.id = h.grp and h.d < 5", "huge"},
        {"select t.v, h.id from tiny t, huge h where t.id = h.grp and h.d < 5 and t.v <> 20", "huge"},
        // A wider one leaves more rows of huge than tiny's seeks read.
        {"select t.v, h.id from tiny t, huge h where t.id = h.grp and h.d < 30", "tiny"},
        // Eight days leave 66 rows of huge, and tiny's five seeks read
        // ~150 keys; but each of huge's rows costs a descent of tiny's
        // index as well: the seeks make tiny the driver.
        {"select t.v, h.id from tiny t, huge h where t.id = h.grp and h.d < 8", "tiny"},
        // The LEFT OUTER JOIN stays below mid, whose inner partner drives.
        {"select m.id, h.id, t.v from mid m left outer join huge h on m.id = h.grp, tiny t where m.id = t.id",
         "tiny"},
        // A RIGHT OUTER JOIN runs from its preserved side.
        {"select t.id, h.id from huge h right outer join tiny t on h.grp = t.id", "tiny"},
        // Equal estimates keep the order written.
        {"select a.id, b.k from twin1 a, twin2 b where a.id = b.id", "twin1"},
        {"select b.id, a.k from twin2 b, twin1 a where a.id = b.id", "twin2"},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Sql);
        std::string plan;
        const std::vector<TRow> rows = TJoinWorld::Sorted(world.Select(test.Sql, true, &plan));
        EXPECT_EQ(testing::PlanDriver(plan), test.Driver) << plan;
        const std::vector<TRow> expected = TJoinWorld::Sorted(peer.Select(test.Sql));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(TJoinWorld::Sorted(world.Select(std::string(test.Sql) + " NOJOINOPTIMIZE")), expected);
        // Run again: the key ranges and the filters they put aside start afresh.
        EXPECT_EQ(TJoinWorld::Sorted(world.Select(test.Sql)), expected);
    }
}

TEST_F(JoinCostOrderTest, ChangedRowsOfAFilteredTargetShowInTheNextExecution) {
    const std::string sql =
        "select h.id, m.flag from huge h, mid m where h.grp = m.id and h.d < 5 and m.flag = 2";
    const std::vector<TRow> before = TJoinWorld::Sorted(world.Select(sql));
    ASSERT_EQ(before, TJoinWorld::Sorted(peer.Select(sql)));
    const std::string change = "update mid set flag = 2 where id <= 10";
    Execute(change);
    peer.Run(change);
    const std::vector<TRow> after = TJoinWorld::Sorted(world.Select(sql));
    EXPECT_NE(after, before);
    EXPECT_EQ(after, TJoinWorld::Sorted(peer.Select(sql)));
}

} // namespace
} // namespace velqor
