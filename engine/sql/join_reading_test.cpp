// The rows a join tree gives: inner and outer joins with and without
// matches, the order of the combinations, NULL columns of an outer join's
// missing rows wherever they are read, join filters recomputed for every
// source row, and the driver chosen by record counts.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/sql/test_integer_parameter.h"
#include "engine/sql/test_join_tables.h"

namespace velqor {
namespace {

using testing::TJoinWorld;
constexpr int N = TJoinWorld::kNull;

class JoinReadingTest : public ::testing::Test {
  protected:
    std::vector<testing::TRow> Rows(const std::string& Text) {
        return TJoinWorld::Candidates(world.Query(Text));
    }
    // Reading Query's rows backward, and selecting Text, give the rows read
    // forward.
    void ExpectBackwardAndSelectGive(TDataQuery& Query, const std::string& Text,
                                     const std::vector<testing::TRow>& Forward) {
        std::vector<testing::TRow> backward;
        for (bool more = Query.MasterSourceTable()->LastRecordRead(); more;
             more = Query.MasterSourceTable()->PriorRecordRead())
            backward.push_back(TJoinWorld::CurrentRow(Query));
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, Forward);
        EXPECT_EQ(world.Select(Text), Forward);
    }
    TJoinWorld world;
};

TEST_F(JoinReadingTest, InnerJoinsSkipAndLeftOuterJoinsKeepRowsWithoutMatch) {
    world.IntegerTable("a", {"id", "x"}, {{1, 10}, {2, 20}, {3, 30}}, {{1}});
    world.IntegerTable("b", {"id", "y"}, {{1, 100}, {3, 300}, {3, 301}}, {{1}});
    world.IntegerTable("e", {"id"}, {});
    struct TCase {
        const char* Text;
        std::vector<std::vector<int>> Expected;
    };
    const TCase cases[] = {
        {"select a.id, b.y from a join b on a.id = b.id", {{1, 100}, {3, 300}, {3, 301}}},
        {"select a.id, b.y from a, b where a.id = b.id", {{1, 100}, {3, 300}, {3, 301}}},
        {"select a.id, b.y from a left join b on a.id = b.id", {{1, 100}, {2, N}, {3, 300}, {3, 301}}},
        {"select a.id, b.y from b right join a on a.id = b.id", {{1, 100}, {2, N}, {3, 300}, {3, 301}}},
        // The anti-join: only the row without a match.
        {"select a.id, b.y from a left join b on a.id = b.id where b.id is null", {{2, N}}},
        // A WHERE condition on the outer side judges the joined rows.
        {"select a.id, b.y from a left join b on a.id = b.id where b.y = 300", {{3, 300}}},
        {"select a.id, b.y from a left join b on a.id = b.id and b.y = 300", {{1, N}, {2, N}, {3, 300}}},
        {"select a.id, e.id from a left join e on a.id = e.id", {{1, N}, {2, N}, {3, N}}},
        {"select a.id, e.id from a join e on a.id = e.id", {}},
        {"select a.id, b.id from a, b where a.x < 20", {{1, 1}, {1, 3}, {1, 3}}},
        {"select a.id, b.y from a, b where a.id = b.id and b.y > 300", {{3, 301}}},
        {"select a.id, b.y from a, b where a.id = b.id or b.y = 100",
         {{1, 100}, {2, 100}, {3, 100}, {3, 300}, {3, 301}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(TJoinWorld::Sorted(Rows(c.Text)), TJoinWorld::Sorted(TJoinWorld::IntRows(c.Expected)));
    }
}

TEST_F(JoinReadingTest, TheLastJoinOfATableRunsFastest) {
    world.IntegerTable("a", {"id"}, {{1}});
    world.IntegerTable("b", {"id", "v"}, {{1, 1}, {1, 2}}, {{1}});
    world.IntegerTable("c", {"id", "v"}, {{1, 1}, {1, 2}}, {{1}});
    EXPECT_EQ(Rows("select b.v, c.v from a, b, c where a.id = b.id and a.id = c.id NOJOINOPTIMIZE"),
              TJoinWorld::IntRows({{1, 1}, {1, 2}, {2, 1}, {2, 2}}));
}

TEST_F(JoinReadingTest, AMissingOuterRowReadsNullEverywhereNeverTheRowReadLast) {
    world.IntegerTable("a", {"id"}, {{1}, {2}, {3}});
    world.IntegerTable("b", {"id", "k"}, {{1, 10}, {3, 30}}, {{1}});
    world.IntegerTable("c", {"k", "z"}, {{10, 7}, {30, 9}}, {{1}});
    // a = 2 has no b, so neither b nor c (joined below b) may show the
    // values of a = 1's rows: not in the select list, WHERE, nor the scan
    // condition.
    const auto expected = TJoinWorld::IntRows({{1, 1, 7}, {2, N, N}, {3, 3, 9}});
    EXPECT_EQ(Rows("select a.id, b.id, c.z from a left join b on a.id = b.id left join c on b.k = c.k"),
              expected);
    EXPECT_EQ(Rows("select a.id, b.id, c.z from a left join b on a.id = b.id left join c on b.k = c.k "
                   "where c.z is null"),
              TJoinWorld::IntRows({{2, N, N}}));
    EXPECT_EQ(Rows("select a.id, b.id, c.z from a left join b on a.id = b.id left join c on b.k = c.k "
                   "where a.id + c.z > 0 or b.id is null"),
              expected);
    // a = 1 reads b and c, then fails on e; for a = 2 b finds nothing and c
    // still stands on the row read for a = 1.
    world.IntegerTable("e", {"id"}, {{2}}, {{1}});
    EXPECT_EQ(Rows("select a.id, b.id, c.z, e.id from a left join b on a.id = b.id left join c on b.k = c.k "
                   "join e on a.id = e.id NOJOINOPTIMIZE"),
              TJoinWorld::IntRows({{2, N, N, 2}}));
    // A row of c whose own join finds nothing also clears what is below it.
    world.IntegerTable("d", {"z", "w"}, {{7, 70}}, {{1}});
    EXPECT_EQ(Rows("select a.id, c.z, d.w from a left join b on a.id = b.id left join c on b.k = c.k "
                   "left join d on c.z = d.z"),
              TJoinWorld::IntRows({{1, 7, 70}, {2, N, N}, {3, 9, N}}));
}

TEST_F(JoinReadingTest, JoinFiltersTakeEverySourceRowsValuesAfresh) {
    // The case-insensitive comparison becomes a rewritten text comparison
    // whose constant must follow each row of a, not keep the first one.
    world.CreateTable("a", {{"id", dtInteger}, {"s", dtString, 10}});
    world.CreateTable("b", {{"s", dtString, 10}, {"v", dtInteger}}, {{1}});
    using testing::TCell;
    world.Insert(
        "a",
        {{TCell::Of(1), TCell::Of("x")}, {TCell::Of(2), TCell::Of("Y")}, {TCell::Of(3), TCell::Of("z")}});
    world.Insert(
        "b",
        {{TCell::Of("X"), TCell::Of(10)}, {TCell::Of("y"), TCell::Of(20)}, {TCell::Of("q"), TCell::Of(30)}});
    EXPECT_EQ(Rows("select a.id, b.v from a join b on upper(a.s) = upper(b.s)"),
              TJoinWorld::IntRows({{1, 10}, {2, 20}}));
    EXPECT_EQ(Rows("select a.id, b.v from a left join b on lower(a.s) = lower(b.s)"),
              TJoinWorld::IntRows({{1, 10}, {2, 20}, {3, N}}));
    // A second execution of the same statement starts from fresh filters.
    TDataQuery& query = world.Query("select a.id, b.v from a join b on a.s = b.s");
    EXPECT_EQ(TJoinWorld::Candidates(query), TJoinWorld::IntRows({}));
    EXPECT_EQ(TJoinWorld::Candidates(query), TJoinWorld::IntRows({}));
}

// Each source row's text replaces the join filter's constant whole: a
// longer text than the first row's is never cut to that one's length. The
// joined table is read through a filter (t2) or through an index (u2).
TEST_F(JoinReadingTest, ALaterSourceRowsLongerTextMatchesOnlyItsEqual) {
    using testing::TCell;
    for (const std::string target : {"t2", "u2"}) {
        world.CreateTable(target, {{"id", dtInteger}, {"s", dtString, 8}},
                          target == "u2" ? std::vector<std::vector<int>>{{2}}
                                         : std::vector<std::vector<int>>{});
        world.Insert(target, {{TCell::Of(100), TCell::Of("xyz")},
                              {TCell::Of(200), TCell::Of("q")},
                              {TCell::Of(300), TCell::Of("xyzw")}});
    }
    world.CreateTable("t1", {{"id", dtInteger}, {"s", dtString, 8}});
    world.Insert("t1", {{TCell::Of(2), TCell::Of("abc")}, {TCell::Of(4), TCell::Of("xyzw")}});
    struct TCase {
        const char* From;
        std::vector<std::vector<int>> Expected;
    };
    const TCase cases[] = {
        {"t1 a, %s b WHERE a.s = b.s", {{4, 300}}},
        {"t1 a INNER JOIN %s b ON a.s = b.s", {{4, 300}}},
        {"t1 a LEFT JOIN %s b ON a.s = b.s", {{2, N}, {4, 300}}},
        {"t1 a LEFT JOIN %s b ON b.s = a.s", {{2, N}, {4, 300}}},
    };
    for (const std::string target : {"t2", "u2"})
        for (const TCase& c : cases) {
            std::string from = c.From;
            from.replace(from.find("%s"), 2, target);
            const std::string text = "SELECT a.id, b.id FROM " + from;
            SCOPED_TRACE(text);
            EXPECT_EQ(TJoinWorld::Sorted(world.Select(text)), TJoinWorld::IntRows(c.Expected));
        }
}

TEST_F(JoinReadingTest, ARunWithNewParameterValuesNeverKeepsTheOldOnes) {
    world.IntegerTable("a", {"id"}, {{1}, {2}, {3}});
    world.IntegerTable("b", {"id", "v"}, {{1, 10}, {2, 20}, {3, 10}}, {{1}, {2}});
    TQueryStatement& statement =
        world.Prepare("select a.id, b.v from a left join b on a.id = b.id and b.v = ?");
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(TJoinWorld::Sorted(world.Run(statement, testing::TIntegerParameter(10).Params)),
                  TJoinWorld::IntRows({{1, 10}, {2, N}, {3, 10}}));
        EXPECT_EQ(TJoinWorld::Sorted(world.Run(statement, testing::TIntegerParameter(20).Params)),
                  TJoinWorld::IntRows({{1, N}, {2, 20}, {3, N}}));
    }
    // The same through a join made in WHERE, read as a key range.
    TQueryStatement& inner =
        world.Prepare("select a.id, b.v from a, b where a.id = b.id and a.id <> ? NOJOINOPTIMIZE");
    EXPECT_EQ(TJoinWorld::Sorted(world.Run(inner, testing::TIntegerParameter(2).Params)),
              TJoinWorld::IntRows({{1, 10}, {3, 10}}));
    EXPECT_EQ(TJoinWorld::Sorted(world.Run(inner, testing::TIntegerParameter(3).Params)),
              TJoinWorld::IntRows({{1, 10}, {2, 20}}));
}

TEST_F(JoinReadingTest, BackwardReadingGivesTheSameCombinationsReversed) {
    world.IntegerTable("a", {"id"}, {{1}, {2}, {3}});
    world.IntegerTable("b", {"id", "v"}, {{1, 1}, {1, 2}, {3, 3}}, {{1}});
    world.IntegerTable("c", {"id", "w"}, {{1, 5}, {2, 6}, {3, 7}, {3, 8}});
    for (const char* text : {"select a.id, b.v, c.w from a left join b on a.id = b.id join c on a.id = c.id",
                             "select a.id, b.v, c.w from a, b, c where a.id = b.id and b.id = c.id"}) {
        SCOPED_TRACE(text);
        TDataQuery& query = world.Query(text);
        std::vector<testing::TRow> forward = TJoinWorld::Candidates(query);
        std::vector<testing::TRow> backward;
        for (bool more = query.MasterSourceTable()->LastRecordRead(); more;
             more = query.MasterSourceTable()->PriorRecordRead())
            backward.push_back(TJoinWorld::CurrentRow(query));
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, forward);
        EXPECT_FALSE(forward.empty());
    }
}

// A target read by a key range whose edge rows the scan condition refuses
// goes on to the next row of the range in either direction, and a range all
// refused leaves a LEFT OUTER join's NULL row.
TEST_F(JoinReadingTest, AKeyRangeSkipsTheRowsItsScanConditionRefusesAtEitherEdge) {
    world.IntegerTable("a", {"id"}, {{1}, {2}, {3}});
    world.IntegerTable("b", {"id", "v"}, {{1, 1}, {1, 2}, {1, 3}, {3, 3}, {3, 4}}, {{1}});
    struct TCase {
        const char* Refused;
        std::vector<std::vector<int>> Expected;
    };
    // A condition on both tables inside one side of a comparison is the
    // target's scan condition; the key range stays a.id = b.id.
    const TCase cases[] = {
        {"a.id + b.v = 2", {{1, 2}, {1, 3}, {2, N}, {3, 3}, {3, 4}}},
        {"a.id + b.v = 4", {{1, 1}, {1, 2}, {2, N}, {3, 3}, {3, 4}}},
        {"a.id + b.v = 6", {{1, 1}, {1, 2}, {1, 3}, {2, N}, {3, 4}}},
        {"a.id + b.v >= 4", {{1, 1}, {1, 2}, {2, N}, {3, N}}},
        {"a.id + b.v > 0", {{1, N}, {2, N}, {3, N}}},
    };
    for (const TCase& c : cases) {
        const std::string text =
            std::string("select a.id, b.v from a left join b on a.id = b.id and not (") + c.Refused + ")";
        SCOPED_TRACE(text);
        TDataQuery& query = world.Query(text);
        const std::vector<testing::TRow> forward = TJoinWorld::Candidates(query);
        EXPECT_EQ(TJoinWorld::Sorted(forward), TJoinWorld::Sorted(TJoinWorld::IntRows(c.Expected)));
        std::vector<testing::TRow> backward;
        for (bool more = query.MasterSourceTable()->LastRecordRead(); more;
             more = query.MasterSourceTable()->PriorRecordRead())
            backward.push_back(TJoinWorld::CurrentRow(query));
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, forward);
    }
}

// A target joined by a unique key and filtered by WHERE conditions of its
// own is read by a seek per source row; its filters then judge the one
// record found. Rows come in the driver's order with only the matches that
// pass, NULL keys match nothing, and so on every execution.
TEST_F(JoinReadingTest, AUniqueKeyTargetWithFiltersOfItsOwnKeepsOnlyTheMatchesTheyPass) {
    // The driver d comes first in the text and keeps its order.
    world.IntegerTable("d", {"id", "vid"}, {{1, 3}, {2, 1}, {3, N}, {4, 2}, {5, 9}, {6, 3}, {7, 4}, {8, 1}});
    struct TCase {
        const char* Text; // v stands for the target's name
        std::vector<std::vector<int>> Expected;
    };
    const TCase cases[] = {
        {"select d.id, v.w from d, v where d.vid = v.id and v.off = 0 NOJOINOPTIMIZE",
         {{1, 30}, {2, 10}, {6, 30}, {7, 40}, {8, 10}}},
        {"select d.id, v.w from d, v where d.vid = v.id and v.off = 0 and v.w > 10 NOJOINOPTIMIZE",
         {{1, 30}, {6, 30}, {7, 40}}},
        // A filter that the key's own index answers.
        {"select d.id, v.w from d, v where d.vid = v.id and v.id >= 2 NOJOINOPTIMIZE",
         {{1, 30}, {4, 20}, {6, 30}, {7, 40}}},
        // The target's scan condition after its filters.
        {"select d.id, v.w from d join v on d.vid = v.id and d.id + v.w > 20 where v.off = 0 NOJOINOPTIMIZE",
         {{1, 30}, {6, 30}, {7, 40}}},
        {"select d.id, v.w from d, v where d.vid = v.id and v.off = 2 NOJOINOPTIMIZE", {}},
    };
    // The key's index ascending and descending.
    for (const std::string target : {"va", "vd"}) {
        world.IntegerTable(target, {"id", "off", "w"}, {{1, 0, 10}, {2, 1, 20}, {3, 0, 30}, {4, 0, 40}});
        TDataCursor* none = nullptr;
        std::string plan;
        world.Prepare("create unique index ByV on " + target + (target == "va" ? " (id)" : " (id desc)"))
            .ExecuteStatement(none, {}, false, plan, false, false, false);
        for (const TCase& c : cases) {
            std::string text = c.Text;
            for (size_t at = 0; (at = text.find(" v", at)) != std::string::npos; at += target.size() + 1)
                text.replace(at, 2, " " + target);
            SCOPED_TRACE(text);
            const std::vector<testing::TRow> expected = TJoinWorld::IntRows(c.Expected);
            TDataQuery& query = world.Query(text);
            EXPECT_EQ(TJoinWorld::Candidates(query), expected);
            EXPECT_EQ(TJoinWorld::Candidates(query), expected);
            EXPECT_EQ(world.Select(text), expected);
            EXPECT_EQ(world.Select(text), expected);
        }
    }
}

// A table with two key-range joins whose second target keeps few rows
// through its own filter: source values no kept row holds find nothing,
// NULL keys match nothing, the joins may run in either order, and each run
// takes the kept rows its own parameter leaves, forward and backward.
TEST_F(JoinReadingTest, AKeyRangeTargetKeepingFewRowsMatchesOnlyThoseInEveryRunAndOrder) {
    world.IntegerTable("d", {"id", "bid", "cid"},
                       {{1, 1, 3}, {2, 1, 1}, {3, 2, N}, {4, 2, 3}, {5, 3, 9}, {6, 1, 4}});
    world.IntegerTable("b", {"id", "v"}, {{1, 10}, {1, 11}, {2, 20}, {3, 30}}, {{1}});
    world.IntegerTable("c", {"id", "off", "w"},
                       {{1, 1, 100}, {3, 0, 300}, {3, 1, 301}, {3, 0, 302}, {4, 1, 400}}, {{1}, {2}});
    struct TCase {
        int Off;
        std::vector<std::vector<int>> Expected;
    };
    const TCase cases[] = {
        {0, {{1, 10, 300}, {1, 10, 302}, {1, 11, 300}, {1, 11, 302}, {4, 20, 300}, {4, 20, 302}}},
        {1,
         {{1, 10, 301}, {1, 11, 301}, {2, 10, 100}, {2, 11, 100}, {4, 20, 301}, {6, 10, 400}, {6, 11, 400}}},
        {2, {}},
    };
    for (const char* text :
         {"select d.id, b.v, c.w from d, b, c where d.bid = b.id and d.cid = c.id and c.off = ?",
          "select d.id, b.v, c.w from d, c, b where d.cid = c.id and d.bid = b.id and c.off = ?",
          "select d.id, b.v, c.w from d, b, c where d.bid = b.id and d.cid = c.id and c.off = ? "
          "NOJOINOPTIMIZE"}) {
        SCOPED_TRACE(text);
        TQueryStatement& statement = world.Prepare(text);
        for (int round = 0; round < 2; ++round)
            for (const TCase& c : cases) {
                SCOPED_TRACE(c.Off);
                EXPECT_EQ(TJoinWorld::Sorted(world.Run(statement, testing::TIntegerParameter(c.Off).Params)),
                          TJoinWorld::IntRows(c.Expected));
            }
        TDataQuery& query = world.Query(std::string(text).replace(std::string(text).find('?'), 1, "0"));
        const std::vector<testing::TRow> forward = TJoinWorld::Candidates(query);
        std::vector<testing::TRow> backward;
        for (bool more = query.MasterSourceTable()->LastRecordRead(); more;
             more = query.MasterSourceTable()->PriorRecordRead())
            backward.push_back(TJoinWorld::CurrentRow(query));
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, forward);
        EXPECT_EQ(TJoinWorld::Sorted(forward), TJoinWorld::IntRows(cases[0].Expected));
    }
}

// Of a table's inner joins, the one whose target's filter keeps fewest rows
// runs first, so that a row it refuses seeks nothing in the others; with
// NOJOINOPTIMIZE the joins stay in the order they were made.
TEST_F(JoinReadingTest, TheJoinLettingFewestRowsThroughRunsFirst) {
    std::vector<std::vector<int>> details, all, few;
    for (int i = 1; i <= 400; ++i)
        details.push_back({i, 1 + i % 40, 1 + i % 30});
    for (int i = 1; i <= 40; ++i)
        all.push_back({i, 0});
    for (int i = 1; i <= 30; ++i)
        few.push_back({i, i == 7 ? 1 : 0});
    world.IntegerTable("m", {"id", "aid", "fid"}, details);
    world.IntegerTable("a", {"id", "x"}, all, {{1}});
    world.IntegerTable("f", {"id", "x"}, few, {{1}, {2}});
    struct TCase {
        std::string Text;
        const char* FirstTarget;
    };
    const std::string af =
        "select m.id from m, f, a where m.aid = a.id and m.fid = f.id and f.x = 1 and a.x = 0";
    const std::string fa =
        "select m.id from m, f, a where m.fid = f.id and m.aid = a.id and f.x = 1 and a.x = 0";
    // Written with a first, the joins are made a first.
    const auto aFirst = [](std::string Text) { return Text.replace(Text.find("m, f, a"), 7, "m, a, f"); };
    const TCase cases[] = {
        {af, "f"}, {fa, "f"}, {aFirst(af) + " NOJOINOPTIMIZE", "a"}, {aFirst(fa) + " NOJOINOPTIMIZE", "a"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TDataQuery& query = world.Query(c.Text);
        EXPECT_EQ(TJoinWorld::Candidates(query).size(), 14u);
        const TSourceTable& driver = *query.SourceTables().front();
        ASSERT_EQ(driver.TableName(), "m");
        ASSERT_EQ(driver.Joins().size(), 2u);
        EXPECT_EQ(driver.Joins().front()->TargetTable()->TableName(), c.FirstTarget);
    }
}

TEST_F(JoinReadingTest, TheSmallerTableDrivesUnlessTheJoinsMustKeepTheirOrder) {
    std::vector<std::vector<int>> large, small;
    for (int i = 1; i <= 10000; ++i)
        large.push_back({i, i % 100});
    for (int i = 1; i <= 10; ++i)
        small.push_back({i * 7});
    world.IntegerTable("big", {"id", "x"}, large, {{1}, {2}});
    world.IntegerTable("few", {"id"}, small, {{1}});
    struct TCase {
        const char* Text;
        const char* Driver;
        size_t RowCount;
    };
    const TCase cases[] = {
        {"select big.id from big, few where big.id = few.id", "few", 10},
        {"select big.id from big, few where big.id = few.id NOJOINOPTIMIZE", "big", 10},
        // The indexed filter leaves big 5 rows, fewer than few's 10.
        {"select big.id from big, few where big.id = few.id and big.id between 1 and 5", "big", 0},
        {"select big.id from big, few where big.id = few.id and big.id between 1 and 14", "few", 2},
        // The outer join keeps its order.
        {"select big.id from big left join few on big.id = few.id where big.x = 7", "big", 100},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TDataQuery& query = world.Query(c.Text);
        EXPECT_EQ(Rows(c.Text).size(), c.RowCount);
        EXPECT_EQ(TJoinWorld::Candidates(query).size(), c.RowCount);
        EXPECT_EQ(query.SourceTables().front()->TableName(), c.Driver);
        // The kept order stays for the next execution.
        EXPECT_EQ(TJoinWorld::Candidates(query).size(), c.RowCount);
        EXPECT_EQ(query.SourceTables().front()->TableName(), c.Driver);
    }
}

// A small target of a key-range join is read once per execution and its
// rows kept; a target too large to keep is sought per source row. Both give
// the same rows in the same order, forward and backward: duplicates of a
// key in the index's order, a NULL key matching the NULL keys, the target's
// filters and scan condition applied, over an ascending and a descending
// index.
TEST_F(JoinReadingTest, AKeptSmallTargetGivesTheRowsAndOrderOfItsSeeks) {
    // N is NULL here, stored as such.
    const auto table = [&](const std::string& Name, const std::vector<std::vector<int>>& Rows,
                           std::vector<std::vector<int>> Indexes) {
        world.CreateTable(Name, {{"id", dtInteger}, {"v", dtInteger}}, Indexes);
        world.Insert(Name, TJoinWorld::IntRows(Rows));
    };
    table("d",
          {{1, 3}, {2, 1}, {3, N}, {4, 2}, {5, 9}, {6, 3}, {7, 1}, {8, N}, {9, 2}, {10, 3}, {11, 4}, {12, 3}},
          {});
    const std::vector<std::vector<int>> targetRows = {{3, 30}, {1, 10}, {N, 99}, {3, 31}, {2, 20},
                                                      {1, 11}, {N, 98}, {3, 32}, {4, 5}};
    // More rows than any target is kept for, none of them matching.
    std::vector<std::vector<int>> paddedRows = targetRows;
    for (int i = 0; i < 5000; ++i)
        paddedRows.push_back({1000 + i % 7, 50});
    struct TCase {
        const char* Text; // b stands for the target's name
        std::vector<std::vector<int>> Expected;
    };
    const TCase cases[] = {
        {"select d.id, b.v from d, b where d.v = b.id NOJOINOPTIMIZE",
         {{1, 30},  {1, 31},  {1, 32},  {2, 10}, {2, 11},  {3, 99},  {3, 98}, {4, 20},
          {6, 30},  {6, 31},  {6, 32},  {7, 10}, {7, 11},  {8, 99},  {8, 98}, {9, 20},
          {10, 30}, {10, 31}, {10, 32}, {11, 5}, {12, 30}, {12, 31}, {12, 32}}},
        {"select d.id, b.v from d, b where d.v = b.id and b.v > 10 and b.v <> 31 and b.v <> 98 "
         "NOJOINOPTIMIZE",
         {{1, 30},
          {1, 32},
          {2, 11},
          {3, 99},
          {4, 20},
          {6, 30},
          {6, 32},
          {7, 11},
          {8, 99},
          {9, 20},
          {10, 30},
          {10, 32},
          {12, 30},
          {12, 32}}},
        {"select d.id, b.v from d left join b on d.v = b.id and b.v <> 99",
         {{1, 30},  {1, 31},  {1, 32}, {2, 10},  {2, 11},  {3, 98}, {4, 20}, {5, N},
          {6, 30},  {6, 31},  {6, 32}, {7, 10},  {7, 11},  {8, 98}, {9, 20}, {10, 30},
          {10, 31}, {10, 32}, {11, 5}, {12, 30}, {12, 31}, {12, 32}}},
        // The target's scan condition refuses rows at both edges of a run.
        {"select d.id, b.v from d left join b on d.v = b.id and not (d.id + b.v in (31, 33, 42, 13, 44, "
         "102))",
         {{1, 31},
          {2, 10},
          {3, 98},
          {4, 20},
          {5, N},
          {6, 30},
          {6, 31},
          {6, 32},
          {7, 10},
          {7, 11},
          {8, 99},
          {8, 98},
          {9, 20},
          {10, 30},
          {10, 31},
          {11, 5},
          {12, 31}}},
    };
    for (const int column : {1, -1}) {
        const std::string suffix = column > 0 ? "a" : "d";
        table("kept" + suffix, targetRows, {{column}});
        table("sought" + suffix, paddedRows, {{column}});
        for (const TCase& c : cases) {
            std::vector<std::vector<testing::TRow>> orders;
            for (const std::string& target : {"kept" + suffix, "sought" + suffix}) {
                std::string text = c.Text;
                for (const std::string from : {" b", "+ b."})
                    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += target.size())
                        text.replace(at + from.find('b'), 1, target);
                SCOPED_TRACE(text);
                TDataQuery& query = world.Query(text);
                const std::vector<testing::TRow> forward = TJoinWorld::Candidates(query);
                EXPECT_EQ(TJoinWorld::Sorted(forward), TJoinWorld::Sorted(TJoinWorld::IntRows(c.Expected)));
                if (column > 0) {
                    EXPECT_EQ(forward, TJoinWorld::IntRows(c.Expected));
                }
                ExpectBackwardAndSelectGive(query, text, forward);
                orders.push_back(forward);
            }
            EXPECT_EQ(orders[0], orders[1]) << c.Text;
        }
    }
}

// The kept rows of a small target are those of the execution: rows added,
// changed and deleted between two runs of one prepared statement, and a new
// value of its filter's parameter, show in the next run, whether the kept
// values lie close together or far apart.
TEST_F(JoinReadingTest, AKeptSmallTargetIsReadAgainForEveryExecution) {
    world.IntegerTable("d", {"id", "bid"}, {{1, 1}, {2, 2}, {3, 3}, {4, 1}, {5, 2}, {6, 3}, {7, 4}, {8, 5}});
    world.IntegerTable("b", {"id", "v"}, {{1, 10}, {2, 20}, {3, 30}}, {{1}});
    TQueryStatement& statement =
        world.Prepare("select d.id, b.v from d, b where d.bid = b.id and b.v >= ? NOJOINOPTIMIZE");
    const auto run = [&](int Least) {
        return world.Run(statement, testing::TIntegerParameter(Least).Params);
    };
    EXPECT_EQ(run(0), TJoinWorld::IntRows({{1, 10}, {2, 20}, {3, 30}, {4, 10}, {5, 20}, {6, 30}}));
    EXPECT_EQ(run(20), TJoinWorld::IntRows({{2, 20}, {3, 30}, {5, 20}, {6, 30}}));
    world.Insert("b", {{testing::TCell::Of(4), testing::TCell::Of(40)},
                       {testing::TCell::Of(1), testing::TCell::Of(11)}});
    for (const char* change : {"delete from b where id = 2", "update b set id = 5 where v = 30"}) {
        TDataCursor* none = nullptr;
        std::string plan;
        world.Prepare(change).ExecuteStatement(none, {}, false, plan, false, false, false);
    }
    EXPECT_EQ(run(0), TJoinWorld::IntRows({{1, 10}, {1, 11}, {4, 10}, {4, 11}, {7, 40}, {8, 30}}));
    EXPECT_EQ(run(11), TJoinWorld::IntRows({{1, 11}, {4, 11}, {7, 40}, {8, 30}}));
    // Values far apart, a negative one among them, are found as well.
    world.Insert("b", TJoinWorld::IntRows({{-5, 50}, {1000000, 60}}));
    world.Insert("d", TJoinWorld::IntRows({{9, -5}, {10, 1000000}, {11, 999999}, {12, -4}}));
    EXPECT_EQ(run(40), TJoinWorld::IntRows({{7, 40}, {9, 50}, {10, 60}}));
}

// The source row's value is read for the seek whatever its integer type:
// a column of the target's own type or of a narrower or wider one, for a
// target kept whole and for one sought row by row. A NULL meets the
// target's NULL, as in every join seek.
TEST_F(JoinReadingTest, SourceColumnsOfEveryIntegerTypeFindTheirTargetRows) {
    world.CreateTable("s", {{"id", dtInteger}, {"w", dtSmallInt}, {"l", dtLargeInt}});
    world.Insert("s", TJoinWorld::IntRows({{1, 2, 2}, {2, N, N}, {3, 1, 3}, {4, 3, 1}}));
    const std::vector<std::vector<int>> targetRows = {{1, 10, 3}, {2, 20, 1}, {N, 99, N}, {2, 21, 2}};
    std::vector<std::vector<int>> paddedRows = targetRows;
    for (int i = 0; i < 5000; ++i)
        paddedRows.push_back({1000 + i % 7, 50, 2000 + i % 7});
    for (const auto& [name, rows] : {std::pair{"kept", targetRows}, std::pair{"sought", paddedRows}}) {
        world.CreateTable(name, {{"id", dtInteger}, {"v", dtInteger}, {"l", dtLargeInt}}, {{1}, {3}});
        world.Insert(name, TJoinWorld::IntRows(rows));
    }
    struct TCase {
        const char* Condition; // @ stands for the target
        std::vector<std::vector<int>> Expected;
    };
    const TCase cases[] = {
        {"from s, @ where s.w = @.id", {{1, 20}, {1, 21}, {2, 99}, {3, 10}}},
        {"from s, @ where s.l = @.id", {{1, 20}, {1, 21}, {2, 99}, {4, 10}}},
        {"from s, @ where s.id = @.l", {{1, 20}, {2, 21}, {3, 10}}},
        {"from s, @ where s.l = @.l", {{1, 21}, {2, 99}, {3, 10}, {4, 20}}},
        {"from s left join @ on s.w = @.id", {{1, 20}, {1, 21}, {2, 99}, {3, 10}, {4, N}}},
        {"from s left join @ on s.l = @.l", {{1, 21}, {2, 99}, {3, 10}, {4, 20}}},
    };
    for (const std::string target : {"kept", "sought"})
        for (const TCase& c : cases) {
            std::string text = std::string("select s.id, @.v ") + c.Condition + " NOJOINOPTIMIZE";
            for (size_t at = 0; (at = text.find('@', at)) != std::string::npos; at += target.size())
                text.replace(at, 1, target);
            SCOPED_TRACE(text);
            EXPECT_EQ(TJoinWorld::Sorted(Rows(text)), TJoinWorld::Sorted(TJoinWorld::IntRows(c.Expected)));
        }
}

// A range longer than a join reads at once is read by steps, between ranges
// read at once: the rows and their order are those of the index, forward
// and backward, with the scan condition refusing rows at the edges of both
// kinds of range and a LEFT OUTER join's NULL row where it refuses all.
TEST_F(JoinReadingTest, LongAndShortKeyRangesGiveTheRowsOfTheIndexInItsOrder) {
    const std::vector<std::vector<int>> driver = {{1, 1}, {2, 2}, {3, 1}, {4, 3}, {5, 2}, {6, 4}};
    world.IntegerTable("d", {"id", "v"}, driver);
    // Value 1 holds more rows than any range read at once; 2 and 4 a few.
    std::vector<std::vector<int>> targetRows;
    for (int i = 0; i < 5000; ++i)
        targetRows.push_back({i % 2 == 0 ? 1 : 5, i});
    for (const std::vector<int>& row : {std::vector<int>{2, 7}, {4, 9}, {2, 3}, {2, 8}, {1, 5001}})
        targetRows.push_back(row);
    const std::vector<int> refusedSums = {1, 4999, 5002, 9, 10, 13};
    for (const int column : {1, -1}) {
        const std::string target = column > 0 ? "ba" : "bd";
        world.IntegerTable(target, {"id", "v"}, targetRows, {{column}});
        for (const bool refusing : {false, true}) {
            const std::string text = "select d.id, b.v from d left join " + target + " b on d.v = b.id" +
                                     (refusing ? " and not (d.id + b.v in (1, 4999, 5002, 9, 10, 13))" : "") +
                                     " NOJOINOPTIMIZE";
            SCOPED_TRACE(text);
            // The index keeps a value's rows in the order they were added.
            std::vector<std::vector<int>> expected;
            for (const std::vector<int>& source : driver) {
                const size_t before = expected.size();
                for (const std::vector<int>& row : targetRows) {
                    const bool refused = refusing && std::find(refusedSums.begin(), refusedSums.end(),
                                                               source[0] + row[1]) != refusedSums.end();
                    if (row[0] == source[1] && !refused) expected.push_back({source[0], row[1]});
                }
                if (expected.size() == before) expected.push_back({source[0], N});
            }
            TDataQuery& query = world.Query(text);
            const std::vector<testing::TRow> forward = TJoinWorld::Candidates(query);
            // A descending index orders the values, not the rows of one value.
            if (column > 0) {
                EXPECT_EQ(forward, TJoinWorld::IntRows(expected));
            } else {
                EXPECT_EQ(TJoinWorld::Sorted(forward), TJoinWorld::Sorted(TJoinWorld::IntRows(expected)));
            }
            ExpectBackwardAndSelectGive(query, text, forward);
        }
    }
}

} // namespace
} // namespace velqor
