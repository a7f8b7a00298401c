// Where the conditions of a WHERE clause go: which tables a condition
// refers to, what the split at preparation moves to the scan condition,
// and the plan text that execution writes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/expr/expression_text.h"
#include "engine/sql/data_query.h"
#include "engine/sql/execution_plan.h"
#include "engine/sql/test_sql_tables.h"

namespace velqor {
namespace {

class WherePlacementTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world.CreateTable("t", {{"a", dtInteger}, {"b", dtString, 10}}, {{1}});
        world.Insert("t", {{testing::TCell::Of(1), testing::TCell::Of("x")},
                           {testing::TCell::Of(2), testing::TCell::Of("y")},
                           {testing::TCell::Of(3), testing::TCell::Of("x")}});
        world.CreateTable("u", {{"x", dtInteger}, {"a", dtInteger}});
    }
    // The query of a text over both tables, prepared up to the WHERE split
    // (a HAVING without GROUP BY stops it there).
    TDataQuery& TwoTableQuery(const std::string& Where) {
        EXPECT_EQ(world.PrepareError("select t.a from u, t where " + Where + " having t.a = 1").Code, 11949);
        return *world.Statements.back()->DataQuery();
    }
    testing::TSqlTableWorld world;
};

TEST_F(WherePlacementTest, TheTablesAConditionRefersTo) {
    struct TCase {
        const char* Where;
        bool Several;
        const char* Alias;
    };
    const TCase cases[] = {
        {"t.a = 1", false, "t"},
        {"1 = 0", false, ""},
        {"t.a = u.x", false, "t;u"},
        {"t.a = 1 and t.b = 'x'", false, "t"},
        {"t.a = 1 and u.x = 2", true, ""},
        {"t.a + u.x = 3", true, ""},
        {"T.a = U.x and u.x = t.a", false, "t;u"},
        {"a = x", false, "u"}, // both unqualified columns are u's, the first table of the text
        {"t.b like 'x%' or t.a between 1 and 2", false, "t"},
        {"upper(t.b) = 'X' and t.a in (1, u.x)", true, ""},
        {"not (t.a = u.x)", false, "t;u"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Where);
        TDataQuery& query = TwoTableQuery(c.Where);
        std::string alias;
        EXPECT_EQ(query.TableAliasOf(query.WhereExpressionTokens(), alias), c.Several);
        if (!c.Several) {
            EXPECT_EQ(alias, c.Alias);
        }
    }
}

TEST_F(WherePlacementTest, TheSplitMovesWhatSpansTablesToTheScanCondition) {
    struct TCase {
        const char* Where;
        const char* Remaining; // "" when nothing stays
        const char* Scan;
    };
    const TCase cases[] = {
        {"t.a = 1 and u.x = 2", "t.a = 1 and u.x = 2", ""},
        {"t.a = 1 or u.x = 2", "", "t.a = 1 or u.x = 2"},
        {"t.a = 1 and (t.b = 'x' or u.x = 2)", "t.a = 1", "t.b = 'x' or u.x = 2"},
        {"(t.b = 'x' or u.x = 2) and t.a = 1", "t.a = 1", "t.b = 'x' or u.x = 2"},
        {"1 < t.a", "t.a > 1", ""},
        {"t.a + u.x = 3 and t.a = 1", "t.a = 1", "t.a + u.x = 3"},
        {"not (t.a = u.x) and u.x = 1", "u.x = 1", "not t.a = u.x"},
        {"t.a = u.x", "", ""}, // the inner join u -> t takes it
        {"u.x in (1, 2) and t.b like 'a%'", "u.x in (1 , 2) and t.b like 'a%'", ""},
        {"(t.a = 1 or u.x = 1) and (t.a = 2 or u.x = 2)", "", "t.a = 1 or u.x = 1 AND t.a = 2 or u.x = 2"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Where);
        TDataQuery& query = TwoTableQuery(c.Where);
        query.SplitWhereExpression();
        EXPECT_EQ(ExpressionToText(query.WhereExpressionTokens()), c.Remaining);
        EXPECT_EQ(query.HasWhereExpression(), std::string(c.Remaining) != "");
        EXPECT_EQ(ExpressionToText(query.ScanExpressionTokens()), c.Scan);
        EXPECT_EQ(query.HasScanExpressions(), std::string(c.Scan) != "");
    }
}

TEST(PlanLineTest, LongLinesBreakAfterBlanksCommasAndHyphensOutsideQuotes) {
    const std::string x70(70, 'x');
    const std::string x90(90, 'x');
    struct TCase {
        std::string Text;
        std::string Wrapped;
    };
    const TCase cases[] = {
        {"short line", "short line"},
        {"", ""},
        {x70 + " abcdefgh ijklmnop", x70 + " abcdefgh \r\nijklmnop"},
        {x70 + ",abcdefghi,jklmnop", x70 + ",abcdefghi,\r\njklmnop"},
        {x70 + "-abcdefghi-jklmnop", x70 + "-abcdefghi-\r\njklmnop"},
        // A quoted text is never broken, even when it is long.
        {x70 + " 'a b c d e f g h i j'", x70 + " \r\n'a b c d e f g h i j'"},
        {x70 + " \"a,b,c,d,e,f,g,h,i,j\" k", x70 + " \r\n\"a,b,c,d,e,f,g,h,i,j\" k"},
        // A piece without a break stays whole.
        {x90, x90},
        {x90 + " tail", x90 + " \r\ntail"},
        // Existing line breaks restart the count.
        {x70 + "\r\n" + x70 + " abc", x70 + "\r\n" + x70 + " abc"},
        {std::string(50, 'a') + " " + std::string(50, 'b') + " " + std::string(50, 'c'),
         std::string(50, 'a') + " \r\n" + std::string(50, 'b') + " \r\n" + std::string(50, 'c')},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(WrapPlanLine(c.Text), c.Wrapped);
    }
}

// The plan with the measured time replaced by "T".
std::string MaskTime(std::string Plan) {
    const std::string marker = " rows affected in ";
    const size_t at = Plan.find(marker);
    if (at == std::string::npos) return Plan;
    const size_t from = at + marker.size();
    const size_t to = Plan.find(" seconds", from);
    return Plan.replace(from, to - from, "T");
}

TEST_F(WherePlacementTest, ALiveSelectWritesItsPlan) {
    std::string plan;
    world.Select("select a, b from t where a >= 2 and b = 'x'  ", true, &plan);
    const std::string rule(80, '=');
    const std::string expected =
        rule +
        "\r\n"
        "SQL statement (Executed with 4.43 Build 1)\r\n" +
        rule +
        "\r\n"
        "\r\n"
        "select a, b from t where a >= 2 and b = 'x'\r\n"
        "\r\n"
        "Tables Involved\r\n"
        "---------------\r\n"
        "\r\n"
        "t (t) table opened shared, has 3 rows\r\n"
        "\r\n"
        "Result Set Generation\r\n"
        "---------------------\r\n"
        "\r\n"
        "Result set will be live\r\n"
        "\r\n"
        "Result set will consist of one or more rows\r\n"
        "\r\n"
        "Result set will be ordered by the primary index for the table t\r\n"
        "\r\n"
        "WHERE Clause Execution\r\n"
        "----------------------\r\n"
        "\r\n"
        "The expression:\r\n"
        "\r\n"
        "a >= 2 and b = 'x'\r\n"
        "\r\n"
        "is PARTIALLY-OPTIMIZED, covers 2 rows or index keys, costs 121 bytes, and will \r\n"
        "be applied to the t table (t) before any joins\r\n"
        "\r\n" +
        rule +
        "\r\n"
        ">>>>> 1 rows affected in T seconds\r\n" +
        rule + "\r\n";
    EXPECT_EQ(MaskTime(plan), expected);
    // Without a request nothing is written.
    world.Select("select a from t where a = 1", false, &plan);
    EXPECT_EQ(plan, "");
}

// A canned result of one table reads every candidate's record anyway: what
// no index answers is checked on it, the filter keeps the index's part.
TEST_F(WherePlacementTest, ACannedSelectChecksOnItsRecordsWhatNoIndexAnswers) {
    world.WantLiveResult = false;
    struct TCase {
        const char* Where;
        size_t Rows;
        std::vector<std::string> Lines;
    };
    const TCase cases[] = {
        {"a >= 2 and b = 'x'",
         1,
         {"is OPTIMIZED, covers 2 rows",
          "b = 'x'\r\n\r\nis UN-OPTIMIZED and will be applied to each candidate row in the t table (t)"}},
        // Only the index's part: one filter.
        {"a >= 2 and a < 3", 1, {"is OPTIMIZED, covers 2 rows"}},
        // Nothing an index answers: every condition on the records.
        {"b = 'x'", 2, {"is UN-OPTIMIZED and will be applied to each candidate row"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Where);
        std::string plan;
        EXPECT_EQ(world.Select(std::string("select a, b from t where ") + c.Where, true, &plan).size(),
                  c.Rows);
        for (const std::string& line : c.Lines)
            EXPECT_NE(plan.find(line), std::string::npos) << line << "\n" << plan;
        EXPECT_EQ(plan.find("PARTIALLY"), std::string::npos) << plan;
    }
}

} // namespace
} // namespace velqor
