// IN and NOT IN (SELECT ...): the rows of the owner that the sub-query's
// result answers, with a live sub-query (its table's cursor in physical
// order) and a canned one, and the plan sections they write.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/sql/data_query.h"
#include "engine/sql/test_set_operation_generator.h"

namespace velqor {
namespace {

using testing::N;
using testing::Null;
using testing::S;
using testing::Sorted;
using testing::TCell;
using testing::TRow;

class SubQueryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // u has an index on x, so a sub-query on x alone can be live; v
        // has none.
        world.CreateTable("t", {{"a", dtInteger}, {"s", dtString, 10}});
        world.CreateTable("u", {{"x", dtInteger}, {"s", dtString, 10}}, {{1}});
        world.CreateTable("v", {{"x", dtInteger}, {"s", dtString, 10}});
        world.Insert("t", {{N(1), S("ab")}, {N(2), S("Cd")}, {N(3), Null}, {Null, S("x")}});
        const std::vector<TRow> rows{{N(2), S("cD")}, {N(3), S("zz")}, {N(7), S("ab")}};
        world.Insert("u", rows);
        world.Insert("v", rows);
    }

    // The values of t.a the statement gives, in order (NULL as -1).
    std::vector<double> Values(TQueryStatement& Statement, std::string* Plan = nullptr) {
        std::vector<double> values;
        for (const TRow& row :
             testing::VisibleRows(Statement, world.Run(Statement, {}, Plan != nullptr, Plan)))
            values.push_back(row[0].Null ? -1 : row[0].Number);
        std::sort(values.begin(), values.end());
        return values;
    }

    testing::TSqlTableWorld world;
};

TEST_F(SubQueryTest, InAndNotInKeepTheRowsTheSubQueryAnswers) {
    struct TCase {
        const char* Text;
        bool LiveSubQuery;
        std::vector<double> Values;
    };
    const TCase cases[] = {
        {"select a from t where a in (select x from u)", true, {2, 3}},
        {"select a from t where a in (select x from v)", false, {2, 3}},
        {"select a from t where a not in (select x from u)", true, {-1, 1}},
        {"select a from t where a not in (select x from v)", false, {-1, 1}},
        {"select a from t where a in (select x from u where x > 2)", true, {3}},
        {"select a from t where a + 4 in (select x from v where x > 2)", false, {3}},
        {"select a from t where a in (select x from u where x > 100)", true, {}},
        {"select a from t where a not in (select x from u where x > 100)", true, {-1, 1, 2, 3}},
        {"select a from t where a in (select x from v where x > 100)", false, {}},
        {"select a from t where a not in (select x from v where x > 100)", false, {-1, 1, 2, 3}},
        {"select a from t where a in (select x from u) or a = 1", true, {1, 2, 3}},
        {"select a from t where s in (select s from v)", false, {1}},
        // Only the same case function on both sides compares without case.
        {"select a from t where upper(s) in (select upper(s) from v)", false, {1, 2}},
        {"select a from t where lower(s) in (select upper(s) from v)", false, {}},
        {"select a from t where upper(s) not in (select upper(s) from v where x < 7)", false, {1, 3, -1}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TQueryStatement& statement = world.Prepare(c.Text);
        ASSERT_EQ(statement.DataQuery()->SubQueries().size(), 1u);
        EXPECT_EQ(statement.DataQuery()->SubQueries().front()->LiveResult(), c.LiveSubQuery);
        std::vector<double> expected = c.Values;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Values(statement), expected);
        // A second run builds its filter anew.
        EXPECT_EQ(Values(statement), expected);
        world.Statements.clear();
    }
}

// The filter's constant is made from the first outer row; a longer value
// of a later row is compared whole, not cut to the first one's length.
TEST_F(SubQueryTest, LaterOuterValuesLongerThanTheFirstAreComparedWhole) {
    world.CreateTable("w", {{"a", dtInteger}, {"s", dtString, 10}});
    world.Insert("w", {{N(1), S("a")}, {N(2), S("abcd")}, {N(3), S("ab")}});
    world.Insert("u", {{N(8), S("abcd")}});
    world.Insert("v", {{N(8), S("abcd")}});
    for (const char* text :
         {"select a from w where s in (select s from v)", "select a from w where s in (select s from u)",
          "select a from w where upper(s) in (select upper(s) from v)"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Values(world.Prepare(text)), (std::vector<double>{2, 3}));
        world.Statements.clear();
    }
}

TEST_F(SubQueryTest, ThePlanShowsTheSubQueryBeforeTheTablesAndItsFilterOnce) {
    TQueryStatement& statement = world.Prepare("select a from t where a in (select x from u where x > 2)");
    std::string plan;
    Values(statement, &plan);
    const std::string dashes(80, '-');
    const size_t block =
        plan.find(dashes + "\r\nSub-query\r\n" + dashes + "\r\n\r\nselect x from u where x > 2\r\n");
    const size_t tables = plan.find("Tables Involved");
    const size_t section =
        plan.find("Sub-Query Execution\r\n-------------------\r\n\r\nThe expression:\r\n\r\n");
    EXPECT_NE(block, std::string::npos) << plan;
    EXPECT_LT(block, tables);
    EXPECT_NE(section, std::string::npos) << plan;
    EXPECT_EQ(plan.find("Sub-Query Execution", section + 1), std::string::npos) << plan;
    EXPECT_NE(plan.find("and is estimated to cost", section), std::string::npos) << plan;
}

} // namespace
} // namespace velqor
