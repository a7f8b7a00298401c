// The join tree that preparation builds from FROM, JOIN ... ON and WHERE:
// which table drives, which joins remain with which conditions, what moves
// to WHERE or the scan conditions, and the messages of bad join clauses.

#include <gtest/gtest.h>

#include "engine/expr/expression_text.h"
#include "engine/sql/test_join_tables.h"

namespace velqor {
namespace {

constexpr const char* kContext = " in SELECT SQL statement";
const std::string kBreak = "\r\n\r\n";

class JoinPreparationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"a", "b", "c"})
            world.IntegerTable(name, {"id", "x", "y"}, {{1, 1, 1}, {2, 2, 2}}, {{1}});
    }
    TDataQuery& Prepared(const std::string& Text) { return world.Query(Text); }
    testing::TJoinWorld world;
};

std::string Joined(const std::string& From, const std::string& To, const std::string& Type,
                   const std::string& Condition) {
    return kBreak + "The " + From + " table (" + From + ") is joined to the " + To + " table (" + To +
           ") with the " + Type + " expression:" + kBreak + Condition;
}

std::string Cartesian(const std::string& From, const std::string& To) {
    return kBreak + "The " + From + " table (" + From + ") is joined to the " + To + " table (" + To +
           ") with a CARTESIAN JOIN";
}

std::string Driver(const std::string& Table) {
    return "The driver table is the " + Table + " table (" + Table + ")";
}

TEST_F(JoinPreparationTest, TheJoinTreeOfEachShapeOfQuery) {
    struct TCase {
        const char* Text;
        std::string Tree;
        const char* Where;
        const char* Scan;
    };
    const TCase cases[] = {
        {"select a.id from a, b", Driver("a") + Cartesian("a", "b"), "", ""},
        {"select a.id from a, b where a.id = b.id and a.x = 5",
         Driver("a") + Joined("a", "b", "INNER JOIN", "a.id = b.id"), "a.x = 5", ""},
        // The later table's column is brought to the right.
        {"select a.id from a, b where b.id = a.id",
         Driver("a") + Joined("a", "b", "INNER JOIN", "a.id = b.id"), "", ""},
        {"select a.id from a, b where a.id = b.id or a.x = 5", Driver("a") + Cartesian("a", "b"), "",
         "a.id = b.id or a.x = 5"},
        {"select a.id from a, b where a.x = b.y + 1", Driver("a") + Cartesian("a", "b"), "", "a.x = b.y + 1"},
        // The single-table part of an INNER JOIN condition moves to WHERE;
        // a LEFT OUTER JOIN keeps it.
        {"select a.id from a inner join b on a.x = b.x and b.y = 5",
         Driver("a") + Joined("a", "b", "INNER JOIN", "a.x = b.x"), "b.y = 5", ""},
        {"select a.id from a left outer join b on a.x = b.x and b.y = 5",
         Driver("a") + Joined("a", "b", "LEFT OUTER JOIN", "a.x = b.x and b.y = 5"), "", ""},
        // A RIGHT OUTER JOIN runs as the other table driving a LEFT OUTER one.
        {"select a.id from a right outer join b on a.id = b.id",
         Driver("b") + Joined("b", "a", "LEFT OUTER JOIN", "b.id = a.id"), "", ""},
        // A condition naming the later table first is mirrored.
        {"select a.id from a join b on a.x = b.x join c on c.y = b.y",
         Driver("a") + Joined("a", "b", "INNER JOIN", "a.x = b.x") +
             Joined("b", "c", "INNER JOIN", "b.y = c.y"),
         "", ""},
        // b moves after c, which it joins; both placeholders go.
        {"select a.id from a, b, c where a.x = c.x and b.y = c.y",
         Driver("a") + Joined("a", "c", "INNER JOIN", "a.x = c.x") +
             Joined("c", "b", "INNER JOIN", "c.y = b.y"),
         "", ""},
        // A WHERE comparison between tables of a LEFT OUTER JOIN is judged
        // on the joined rows.
        {"select a.id from a left join b on a.x = b.x where a.y = b.y",
         Driver("a") + Joined("a", "b", "LEFT OUTER JOIN", "a.x = b.x"), "", "a.y = b.y"},
        // A comparison mixing the tables inside a join is read with the target.
        {"select a.id from a join b on a.x = b.x and a.y + b.y = 3",
         Driver("a") + Joined("a", "b", "INNER JOIN", "a.x = b.x AND a.y + b.y = 3"), "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TDataQuery& query = Prepared(c.Text);
        EXPECT_TRUE(query.JoinedResult());
        EXPECT_FALSE(query.LiveResult());
        EXPECT_EQ(query.JoinOrderText(), c.Tree);
        EXPECT_EQ(ExpressionToText(query.WhereExpressionTokens()), c.Where);
        EXPECT_EQ(ExpressionToText(query.ScanExpressionTokens()), c.Scan);
        for (size_t i = 0; i < query.SourceTables().size(); ++i)
            EXPECT_EQ(query.SourceTables()[i]->JoinOrder(), i + 1);
    }
}

TEST_F(JoinPreparationTest, BadJoinClausesAreReportedAtTheirCondition) {
    struct TCase {
        const char* Text;
        std::string Message;
        int32_t Line;
        int32_t Column;
    };
    const TCase cases[] = {
        {"select a.id from a join b on b.x = 5", "JOIN clause expression for table b is invalid", 1, 36},
        {"select a.id from a join b on b.x = b.y", "JOIN clause expression for table b is invalid", 1, 36},
        {"select a.id from a join b on b.x = c.x join c on c.y = a.y",
         "Table correlation name c in JOIN clause expression is invalid", 1, 36},
        {"select a.id from a join b on a.x = b.x and b.y = c.y join c on c.y = a.y",
         "Table correlation name c in JOIN clause expression is invalid", 1, 50},
        // Two right outer joins from a leave a the target of both reversed joins.
        {"select a.id from a right join b on a.x = b.x right join c on a.y = c.y",
         "Table correlation name a is the target of multiple join conditions in the WHERE or JOIN clause", 1,
         42},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const testing::TRaised raised = world.PrepareError(c.Text);
        EXPECT_EQ(raised.Code, 11949);
        EXPECT_EQ(raised.Message, c.Message + kContext);
        EXPECT_EQ(raised.Line, c.Line);
        EXPECT_EQ(raised.Column, c.Column);
    }
}

} // namespace
} // namespace velqor
