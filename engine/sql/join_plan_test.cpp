// The plan sections of joined SELECTs: the join descriptions before and
// after reordering, the join execution notes and the lines each join filter
// and join scan condition writes when it is first built.

#include <gtest/gtest.h>

#include "engine/sql/test_join_tables.h"

namespace velqor {
namespace {

// Elapsed time differs from run to run, so "10 rows affected in 0.02 seconds" becomes "10 rows
// affected in T seconds", the form Footer expects. A plan without the marker comes back unchanged,
// and one without " seconds" is cut after the marker.
std::string MaskTime(std::string Plan) {
    const std::string marker = " rows affected in ";
    const size_t at = Plan.find(marker);
    if (at == std::string::npos) return Plan;
    const size_t from = at + marker.size();
    return Plan.replace(from, Plan.find(" seconds", from) - from, "T");
}

// Gives all tests the same two tables, whose sizes and values the expected numbers below are
// worked out from.
class JoinPlanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<std::vector<int>> large, small;
        // Values of x run from 0 to 99 and each has exactly 100 rows, so an estimate for a range
        // of x is 100 times the number of values in it.
        for (int i = 1; i <= 10000; ++i)
            large.push_back({i, i % 100});
        // The ids are 7, 14 and so on up to 70. Each meets exactly one row of big, and in that row
        // x equals id.
        for (int i = 1; i <= 10; ++i)
            small.push_back({i * 7});
        world.IntegerTable("big", {"id", "x"}, large, {{1}, {2}});
        world.IntegerTable("few", {"id"}, small, {{1}});
    }
    // Runs the statement with a plan requested. Rows may be null when the caller does not need the
    // row count.
    std::string Plan(const std::string& Text, size_t* Rows = nullptr) {
        std::string plan;
        const auto rows = world.Select(Text, true, &plan);
        if (Rows != nullptr) *Rows = rows.size();
        return MaskTime(plan);
    }
    testing::TJoinWorld world;
};

// Plan texts are written with LF here; the plan's lines end in CR LF.
std::string Lines(const std::string& Text) {
    // Puts a CR before every LF, so the text passed in must not contain CR LF already, or the CR
    // would be doubled.
    std::string out;
    for (char c : Text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

const std::string kRule(80, '=');

// Statement is given as the plan prints it: a long one needs its line break already in place. The
// row counts are those of SetUp and must change with it.
std::string Header(const std::string& Statement) {
    return Lines(kRule + "\nSQL statement (Executed with 4.43 Build 1)\n" + kRule + "\n\n" + Statement +
                 "\n\nTables Involved\n---------------\n\n"
                 "big (big) table opened shared, has 10000 rows\n"
                 "few (few) table opened shared, has 10 rows\n\n"
                 "Result Set Generation\n---------------------\n\n"
                 "Result set will be canned\n\n"
                 "Result set will consist of one or more rows\n\n");
}

std::string Footer(int Rows) {
    return Lines(kRule + "\n>>>>> " + std::to_string(Rows) + " rows affected in T seconds\n" + kRule + "\n");
}

// Where the plan wraps a long line, the space before the break stays, so such lines end in a space
// ahead of the LF.
const char* const kAttempt = "Optimizer will attempt to re-order the joins to a more optimal order\n"
                             "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the \n"
                             "optimizer to leave the joins in their declared order\n\n";

// Compares the whole plan, so an added, missing or moved line fails the test. The reversed join
// also shows its condition with the sides exchanged.
TEST_F(JoinPlanTest, TheSmallTableDrivesAndThePlanShowsTheNewOrder) {
    size_t rows = 0;
    const std::string text = "select big.id from big, few where big.id = few.id";
    EXPECT_EQ(Plan(text, &rows),
              Header(text) +
                  Lines(std::string("Join Ordering\n-------------\n\n"
                                    "The driver table is the big table (big)\n\n"
                                    "The big table (big) is joined to the few table (few) with the INNER "
                                    "JOIN \nexpression:\n\nbig.id = few.id\n\n") +
                        kAttempt +
                        "Optimized Join Ordering\n-----------------------\n\n"
                        "The driver table is the few table (few)\n\n"
                        "The few table (few) is joined to the big table (big) with the INNER JOIN \n"
                        "expression:\n\nfew.id = big.id\n\n"
                        "Join Execution\n--------------\n\n"
                        "Costs ARE NOT being taken into account when executing this join\n"
                        "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the \n"
                        "optimizer to consider costs when optimizing this join\n\n"
                        "The expression:\n\nfew.id = big.id\n\nis OPTIMIZED\n\n") +
                  Footer(10));
    EXPECT_EQ(rows, 10u);
    // The reordering is visible in the query's own table list, not only in the plan text.
    EXPECT_EQ(world.Statements.back()->DataQuery()->SourceTables().front()->TableName(), "few");
}

// Rows with x = 7 have the ids 7, 107, 207 and so on, 100 in all, which is the count the plan
// reports. Below 500 there remain five, and only id 7 is also in few, hence one row.
TEST_F(JoinPlanTest, ASelectiveIndexedFilterKeepsTheLargeTableDriving) {
    size_t rows = 0;
    const std::string text =
        "select big.id from big, few where big.id = few.id and big.x = 7 and big.id < 500 JOINOPTIMIZECOSTS";
    EXPECT_EQ(Plan(text, &rows),
              Header("select big.id from big, few where big.id = few.id and big.x = 7 and big.id < 500 \n"
                     "JOINOPTIMIZECOSTS") +
                  Lines(std::string(
                            "WHERE Clause Execution\n----------------------\n\n"
                            "The expression:\n\nbig.x = 7 and big.id < 500\n\n"
                            "is PARTIALLY-OPTIMIZED, covers 100 rows or index keys, costs 5260 bytes, and \n"
                            "will be applied to the big table (big) before any joins\n\n"
                            "Join Ordering\n-------------\n\n"
                            "The driver table is the big table (big)\n\n"
                            "The big table (big) is joined to the few table (few) with the INNER JOIN \n"
                            "expression:\n\nbig.id = few.id\n\n") +
                        kAttempt +
                        "The joins are already in optimal order and cannot be optimized any further\n\n"
                        "Join Execution\n--------------\n\n"
                        "Costs ARE being taken into account when executing this join\n"
                        "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the \n"
                        "optimizer to stop considering costs when optimizing this join\n\n"
                        "The expression:\n\nbig.id = few.id\n\n"
                        "is OPTIMIZED and is estimated to cost 12 bytes per candidate row\n\n") +
                  Footer(1));
    EXPECT_EQ(rows, 1u);
}

TEST_F(JoinPlanTest, NoJoinOptimizeLeavesTheDeclaredOrder) {
    size_t rows = 0;
    const std::string plan = Plan("select big.id from big, few where big.id = few.id NOJOINOPTIMIZE", &rows);
    // The searched text runs from the condition to the next heading, which proves that no other
    // line stands between them.
    EXPECT_NE(
        plan.find(Lines("big.id = few.id\n\nThe joins have not been attempted to be optimized due to the "
                        "inclusion of the \nNOJOINOPTIMIZE clause\n\nJoin Execution\n")),
        std::string::npos)
        << plan;
    EXPECT_EQ(plan.find("Optimizer will attempt"), std::string::npos);
    EXPECT_EQ(rows, 10u);
}

// The ON clause is split: the equality seeks few and the rest is a scan condition. All ten matches
// pass it, the smallest sum being 7 + 7 = 14, so 10000 - 10 = 9990 rows of big have no partner.
TEST_F(JoinPlanTest, AnOuterJoinShowsItsScanConditionOnceAndItsOuterWhereCondition) {
    size_t rows = 0;
    const std::string plan =
        Plan("select big.id from big left join few on big.id = few.id and few.id + big.x > 3 "
             "where few.id is null",
             &rows);
    EXPECT_NE(
        plan.find(Lines("will be applied to each candidate row in the result set as the result set is \n"
                        "generated due to the few table (few) being the target of an OUTER join\n")),
        std::string::npos)
        << plan;
    EXPECT_NE(plan.find(Lines(
                  "with the LEFT OUTER JOIN \nexpression:\n\nbig.id = few.id AND few.id + big.x > 3\n")),
              std::string::npos)
        << plan;
    // The condition is judged for many rows but may write its plan lines only once, so a second
    // search from just past the first hit must find nothing.
    const std::string scanLines = Lines("The expression:\n\nfew.id + big.x > 3\n\nis UN-OPTIMIZED\n\n");
    const size_t scan = plan.find(scanLines);
    EXPECT_NE(scan, std::string::npos) << plan;
    EXPECT_EQ(plan.find(scanLines, scan + 1), std::string::npos);
    EXPECT_NE(plan.find("The joins are already in optimal order"), std::string::npos);
    EXPECT_EQ(rows, 9990u);
}

// Bounds of one column that the WHERE clause writes apart, around a join
// condition, form one filter (its estimate is that of the tighter of the
// merged range's two ends).
TEST_F(JoinPlanTest, BoundsOfOneColumnFormOneFilterOverTheirKeyRange) {
    struct TCase {
        const char* Bounds;
        const char* Shown;
        int Keys;
        size_t Rows;
    };
    // Keys is an estimate and not the number of rows in the range. For x >= 10 and x < 13 the
    // lower end alone covers 9000 rows and the upper one 1300, so 1300 is expected though only 300
    // rows lie between. A single equality counts exactly, 100. Contradictory bounds still get an
    // estimate but give no rows.
    const TCase cases[] = {
        {"big.x >= 10 and big.id = few.id and big.x < 13", "big.x >= 10 AND big.x < 13", 1300, 0},
        {"big.x > 6 and big.id = few.id and big.x <= 7", "big.x > 6 AND big.x <= 7", 800, 1},
        {"big.x = 7 and big.id = few.id and big.x <= 50", "big.x = 7 AND big.x <= 50", 100, 1},
        {"big.x between 5 and 20 and big.id = few.id and big.x >= 7 and big.x < 8",
         "big.x between 5 AND 20 AND big.x >= 7 AND big.x < 8", 800, 1},
        {"big.x >= 13 and big.id = few.id and big.x < 10", "big.x >= 13 AND big.x < 10", 1000, 0},
        {"big.x = 7 and big.id = few.id and big.x = 8", "big.x = 7 AND big.x = 8", 800, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Bounds);
        size_t rows = 0;
        const std::string plan = Plan(std::string("select big.id from big, few where ") + c.Bounds, &rows);
        // The match stops before the cost, so only the merged expression, its level and the key
        // count are pinned down.
        EXPECT_NE(plan.find(Lines(std::string("The expression:\n\n") + c.Shown + "\n\nis OPTIMIZED, covers " +
                                  std::to_string(c.Keys) + " rows or index keys")),
                  std::string::npos)
            << plan;
        EXPECT_EQ(rows, c.Rows);
    }
}

// A condition no index serves on a joined table becomes a filter on that
// table where the filter judges no more of its rows than the driver leaves
// candidates to be judged one by one, however its bytes compare with the
// driver's filters; else each candidate row is judged.
TEST_F(JoinPlanTest, AnUnoptimizedConditionOnASmallJoinedTableFiltersItWhileItHasFewerRowsThanCandidates) {
    struct TCase {
        const char* DriverBound;
        const char* Placed;
        size_t Rows;
    };
    // With big.id <= 24 there are 24 candidates against 10 rows of few, so few is filtered first;
    // id 21 alone passes both conditions. With big.id <= 9 there are 9 candidates, fewer than 10,
    // so each is judged, and id 7 fails the test for more than 20.
    const TCase cases[] = {
        {"big.id <= 24", "is UN-OPTIMIZED, covers 10 rows or index keys, costs 320 bytes, and will be", 1},
        {"big.id <= 9", "is UN-OPTIMIZED and will be applied to each candidate row in the few table (few)",
         0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.DriverBound);
        size_t rows = 0;
        // NOJOINOPTIMIZE keeps big as the driver, so that few stays the joined table whose
        // condition is being placed.
        const std::string plan = Plan(std::string("select big.id from big, few where big.id = few.id and ") +
                                          c.DriverBound + " and few.id + 0 > 20 NOJOINOPTIMIZE",
                                      &rows);
        EXPECT_NE(plan.find(Lines(std::string("few.id + 0 > 20\n\n") + c.Placed)), std::string::npos) << plan;
        EXPECT_EQ(rows, c.Rows);
    }
}

} // namespace
} // namespace velqor
