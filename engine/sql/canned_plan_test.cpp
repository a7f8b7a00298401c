// The plan of a canned SELECT, line for line: how its result is generated,
// grouped, de-duplicated and ordered, and where its conditions apply.

#include <gtest/gtest.h>

#include "engine/sql/test_sql_tables.h"

namespace velqor {
namespace {

using testing::TCell;

// The plan without its closing time, which varies.
std::string Untimed(const std::string& Plan) {
    // This phrase anchors the search; a plan that lacks it is returned unchanged.
    const size_t at = Plan.find(" rows affected in ");
    if (at == std::string::npos) return Plan;
    // The search starts at the anchor, so the word "seconds" earlier in the plan, say in the
    // statement, cannot be taken for the end of the time.
    const size_t end = Plan.find(" seconds", at);
    // Only the time is replaced and the row count stays checked: "2 rows affected in 0.01 seconds"
    // becomes "2 rows affected in T seconds".
    return Plan.substr(0, at) + " rows affected in T" + Plan.substr(end);
}

// Gives each test its own table t with the same three rows, and PlanOf to run a SELECT and return
// its plan with the time masked. The row counts, key counts and costs in the expected plans depend
// on this data, so a change in SetUp means working them out again.
class CannedPlanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world.WantLiveResult = false;
        // The {{2}} puts an index on the second column, x. The tests rely on it for the optimized
        // condition on x and for the order by Index1, while s and g have none.
        world.CreateTable("t", {{"g", dtInteger}, {"x", dtInteger}, {"s", dtString, 8}}, {{2}});
        world.Insert("t", {{TCell::Of(1), TCell::Of(5), TCell::Of("a")},
                           {TCell::Of(1), TCell::Of(7), TCell::Of("b")},
                           {TCell::Of(2), TCell::Of(-1), TCell::Of("a")}});
    }
    std::string PlanOf(const std::string& Text) {
        std::string plan;
        // Select fills the plan through the pointer; the plan text is all that these tests look
        // at.
        world.Select(Text, true, &plan);
        return Untimed(plan);
    }
    testing::TSqlTableWorld world;
};

// The lines of a plan, each ended by CR LF.
std::string Lines(std::initializer_list<const char*> Items) {
    // Each item gets its own CR LF, so an empty item makes a blank line. A long plan line that
    // wraps is written as one item with "\r\n" inside it.
    std::string text;
    for (const char* item : Items)
        text += std::string(item) + "\r\n";
    return text;
}

const char* const kRule = "================================================================================";

// The whole plan of a canned SELECT of t: its statement (as wrapped), the
// lines from the kind of result on, and the rows it affected.
std::string CannedPlan(const char* Statement, std::initializer_list<const char*> Body, int Rows) {
    // The table line states 3 rows, matching SetUp, whatever the statement selects. The temporary
    // string behind c_str() lives until the end of the full expression, and Lines has copied it by
    // then.
    return Lines({kRule, "SQL statement (Executed with 4.43 Build 1)", kRule, "", Statement, "",
                  "Tables Involved", "---------------", "", "t (t) table opened shared, has 3 rows", "",
                  "Result Set Generation", "---------------------", "", "Result set will be canned", ""}) +
           Lines(Body) +
           Lines({kRule, (">>>>> " + std::to_string(Rows) + " rows affected in T seconds").c_str(), kRule});
}

// All three rows pass the WHERE: two have s = 'a' and the other has x = 7. Group 1 sums to 5 + 7 =
// 12 and group 2 to -1, so the HAVING keeps one group and the plan ends with 1 row. With no ORDER
// BY, the grouping index is named as the source of the order.
TEST_F(CannedPlanTest, AGroupedSelectShowsItsGroupingHavingAndPerRowCondition) {
    EXPECT_EQ(
        PlanOf("select g, sum(x) as total from t where s = 'a' or x > 6 group by g having sum(x) > 0"),
        CannedPlan("select g, sum(x) as total from t where s = 'a' or x > 6 group by g having sum(x) \r\n> 0",
                   {"Result set will consist of one or more grouped rows",
                    "",
                    "Result set will be grouped by the following column(s) using a temporary index:",
                    "",
                    "g",
                    "",
                    "The expression:",
                    "",
                    "sum(x) > 0",
                    "",
                    "will be applied to each grouped row in the result set after the result set is "
                    "\r\ngenerated",
                    "",
                    "Result set will be ordered by the temporary index created for the grouping",
                    "",
                    "WHERE Clause Execution",
                    "----------------------",
                    "",
                    "The expression:",
                    "",
                    "s = 'a' or x > 6",
                    "",
                    "is UN-OPTIMIZED and will be applied to each candidate row in the t table (t) as "
                    "\r\nthe result set is generated",
                    ""},
                   1));
}

// The condition x >= 5 matches the index keys 5 and 7, hence the 2 covered keys. Their s values
// 'a' and 'b' differ, so both rows remain after duplicates are removed. No ordering lines are
// expected, since the query is neither ordered nor grouped.
TEST_F(CannedPlanTest, ADistinctSelectShowsItsDuplicateIndex) {
    EXPECT_EQ(PlanOf("select distinct s from t where x >= 5"),
              CannedPlan("select distinct s from t where x >= 5",
                         {"Result set will consist of one or more distinct rows", "",
                          "Duplicate result set rows will be removed using a temporary index on all of the "
                          "\r\nresult set columns",
                          "", "WHERE Clause Execution", "----------------------", "", "The expression:", "",
                          "x >= 5", "",
                          "is OPTIMIZED, covers 2 rows or index keys, costs 25 bytes, and will be applied "
                          "\r\nto the t table (t) before any joins",
                          ""},
                         2));
}

// The first query sorts on s and g, which have no index, so the plan must list both columns of a
// temporary index with their directions. The later ones sort on the indexed x, with and without
// TOP.
TEST_F(CannedPlanTest, AnOrderedSelectShowsItsTemporaryIndexOrAnExistingOneWithTop) {
    EXPECT_EQ(PlanOf("select s, g from t order by s desc, g"),
              CannedPlan("select s, g from t order by s desc, g",
                         {"Result set will consist of one or more rows", "",
                          "Result set will be ordered by the following column(s) using a case-sensitive "
                          "\r\ntemporary index:",
                          "", "s DESC", "g ASC", ""},
                         3));
    // Without TOP a canned result never claims an existing index's order.
    EXPECT_EQ(PlanOf("select x from t order by x").find("ordered by the secondary index"), std::string::npos);
    // The search text includes the blank line after the sentence, so the spacing is checked along
    // with the index and table names.
    EXPECT_NE(PlanOf("select x from t order by x top 2")
                  .find("Result set will be ordered by the secondary index Index1 for the table t\r\n\r\n"),
              std::string::npos);
    // Finding the closing rule right after the single-row sentence proves that no ordering or
    // WHERE section comes between them. The whole plan is printed if the check fails.
    const std::string single = PlanOf("select count(*) from t");
    EXPECT_NE(single.find("Result set will consist of one grouped row\r\n\r\n" + std::string(kRule)),
              std::string::npos)
        << single;
}

} // namespace
} // namespace velqor
