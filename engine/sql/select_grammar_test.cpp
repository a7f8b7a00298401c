/*
 * Fixes how the SQL parser reads statements, by comparing texts with the model or the fault they
 * must give. A well-formed text goes through TSqlWorld::Query, and the resulting TDataQuery is
 * checked part by part: tables, result fields, joins, sub-queries and merged queries. A faulty
 * text goes through PrepareError, and its code, message, line and column are compared exactly, so
 * rewording a message or moving its position breaks a case here. The two case tables build a new
 * TSqlWorld for each text, so that no case depends on the one before. The remaining tests cover
 * aggregates nested in expressions, positions inside a script, and very long or deeply nested
 * texts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/sql/test_sql_world.h"

namespace velqor {
namespace {

using testing::TSqlWorld;

// Starts with a space because it is appended straight after the message's last word. Being a plain
// char pointer, it needs a std::string to its left: adding it to a string literal would not
// compile, which is why the cases below wrap their text in std::string first.
const char* const kContext = " in SELECT SQL statement";

struct TModelCase {
    std::string Text;
    // Returns void, which the ASSERT_ macros need. A failed ASSERT_ leaves just this function, so
    // the loop over the cases still goes on to the next text.
    std::function<void(const TDataQuery&)> Check;
};

TEST(SelectGrammarTest, TextsParseToTheirModel) {
    const std::vector<TModelCase> cases = {
        {"select a from t x where a = 1",
         [](const TDataQuery& q) {
             // The correlation name replaces the table's own name here; the next case, without
             // one, expects AliasName to fall back to the table name t.
             EXPECT_EQ(q.SourceTables().front()->AliasName(), "x");
             EXPECT_TRUE(q.HasWhereExpression());
             EXPECT_NE(q.WhereExpressionTokens(), nullptr);
         }},
        {"select a from t where a = 1",
         [](const TDataQuery& q) { EXPECT_EQ(q.SourceTables().front()->AliasName(), "t"); }},
        {"select a from t top 5", [](const TDataQuery& q) { EXPECT_EQ(q.TopRows(), 5); }},
        {"SeLeCt a FrOm t x ToP 5", [](const TDataQuery& q) { EXPECT_EQ(q.TopRows(), 5); }},
        {"select * from t", [](const TDataQuery& q) { EXPECT_TRUE(q.SelectAllColumns()); }},
        {"select a from t", [](const TDataQuery& q) { EXPECT_FALSE(q.SelectAllColumns()); }},
        {"select all distinct a, t.b as c, b d, a + 1 from t",
         [](const TDataQuery& q) {
             // ALL before DISTINCT is accepted and does not cancel it.
             EXPECT_TRUE(q.DistinctResult());
             // Asserted rather than expected, because the lines below index the list and would
             // read past its end if an item were lost.
             ASSERT_EQ(q.ResultFields().size(), 4u);
             const TResultField& a = *q.ResultFields()[0];
             EXPECT_EQ(a.FieldName(), "a");
             EXPECT_EQ(a.ResultName(), "a");
             // Tells a name taken over from the column from one written in the statement: true for
             // plain a, false for t.b as c.
             EXPECT_TRUE(a.AutoResultName());
             EXPECT_FALSE(a.IsExpression());
             const TResultField& c = *q.ResultFields()[1];
             // On a result field, AliasName is the table qualifier before the dot, not the name
             // after AS, which is ResultName.
             EXPECT_EQ(c.AliasName(), "t");
             EXPECT_EQ(c.FieldName(), "b");
             EXPECT_EQ(c.ResultName(), "c");
             EXPECT_FALSE(c.AutoResultName());
             // The literal covers the whole item as written, qualifier and AS part included.
             EXPECT_EQ(c.ExpressionLiteral(), "t.b as c");
             EXPECT_EQ(q.ResultFields()[2]->ResultName(), "d");
             EXPECT_TRUE(q.ResultFields()[3]->IsExpression());
             EXPECT_EQ(q.ResultFields()[3]->ResultName(), "");
             EXPECT_TRUE(q.HasExpressions());
         }},
        {"select sum(a) + 1, avg(b) total, count(*), stddev(c), runsum(d), list(e, ';'), list(f) from t",
         [](const TDataQuery& q) {
             const auto& items = q.ResultFields();
             ASSERT_EQ(items.size(), 7u);
             // An aggregate with arithmetic around it, sum(a) + 1, counts as an aggregate
             // expression, whereas the plain avg(b) of the next item is described by its
             // CalculationType and FieldName.
             EXPECT_TRUE(items[0]->IsAggregateExpression());
             EXPECT_EQ(items[1]->CalculationType(), rcAvg);
             EXPECT_EQ(items[1]->FieldName(), "b");
             EXPECT_EQ(items[1]->ResultName(), "total");
             EXPECT_TRUE(items[2]->CountAll());
             EXPECT_EQ(items[2]->ResultName(), "");
             EXPECT_EQ(items[3]->CalculationType(), rcStdDev);
             EXPECT_EQ(items[4]->CalculationType(), rcRunSum);
             EXPECT_EQ(items[5]->ListSeparator(), ";");
             // LIST without a second argument falls back to a comma; the item before it sets a
             // semicolon of its own.
             EXPECT_EQ(items[6]->ListSeparator(), ",");
             EXPECT_TRUE(q.HasAggregateCalcs() && q.HasAvgs() && q.HasStdDevs() && q.HasRunSums());
         }},
        {"select count(*) from t where a in (select b from u)",
         [](const TDataQuery& q) {
             ASSERT_EQ(q.SubQueries().size(), 1u);
             const TDataQuery& sub = *q.SubQueries().front();
             // Compares addresses: the sub-query must point back to the very query object that
             // holds it.
             EXPECT_EQ(sub.ParentQuery(), &q);
             EXPECT_EQ(sub.SubSelectType(), stSubSelect);
             EXPECT_TRUE(sub.WantLiveResult());
             // An IN sub-query without an ORDER BY is given one by the parser, on its first
             // column. AutoOrderedResult marks the order as added, so that it can be told from one
             // the statement asked for, as the next two cases show.
             EXPECT_TRUE(sub.OrderedResult() && sub.AutoOrderedResult());
             ASSERT_EQ(sub.OrderByFields().size(), 1u);
             EXPECT_EQ(sub.OrderByFields().front()->FieldNum(), 1);
             // The added field looks just like a written "order by 1": position 1 with the literal
             // "1".
             EXPECT_EQ(sub.OrderByFields().front()->ExpressionLiteral(), "1");
             // The added order does not show up in the text, which stays what the statement said.
             EXPECT_EQ(sub.StatementText(), "select b from u");
             EXPECT_EQ(q.StatementText(), "select count(*) from t where a in (select b from u)");
             // The automatic order belongs to the sub-query alone and does not spread to the outer
             // query.
             EXPECT_FALSE(q.OrderedResult());
         }},
        {"select a from t where a in (select b from u order by b desc)",
         [](const TDataQuery& q) {
             const TDataQuery& sub = *q.SubQueries().front();
             EXPECT_FALSE(sub.AutoOrderedResult());
             EXPECT_TRUE(sub.OrderByFields().front()->Descending());
         }},
        {"select a from t where a in (select b from u union select c from v order by 1)",
         [](const TDataQuery& q) {
             const TDataQuery& sub = *q.SubQueries().front();
             EXPECT_EQ(sub.MergeQueries().size(), 1u);
             // The ORDER BY after the last operand belongs to the sub-query that owns the union,
             // so no automatic order is added to it.
             EXPECT_FALSE(sub.AutoOrderedResult());
             EXPECT_EQ(sub.OrderByFields().size(), 1u);
         }},
        {"select a from t union select a from u order by 1 top 3",
         [](const TDataQuery& q) {
             ASSERT_EQ(q.MergeQueries().size(), 1u);
             EXPECT_EQ(q.MergeQueries().front()->MergeType(), mtUnion);
             // ORDER BY and TOP at the end of a chain apply to the whole chain, so they are stored
             // on the first query and not on the operand they follow.
             EXPECT_EQ(q.OrderByFields().size(), 1u);
             EXPECT_EQ(q.TopRows(), 3);
             // For the same reason the operand's text stops before the ORDER BY.
             EXPECT_EQ(q.MergeQueries().front()->StatementText(), "select a from u");
         }},
        {"select a from t union all select a from u intersect distinct select a from v "
         "except all (select a from w) except select a from x",
         [](const TDataQuery& q) {
             std::vector<TMergeType> types;
             for (const auto& m : q.MergeQueries())
                 types.push_back(m->MergeType());
             // The chain is kept as a flat list in the order written, each operand carrying the
             // operator in front of it. DISTINCT after INTERSECT adds nothing, so it gives the
             // same type as INTERSECT alone.
             EXPECT_EQ(types, (std::vector<TMergeType>{mtUnionAll, mtIntersect, mtExceptAll, mtExcept}));
             // Index 2 is the third merged query, (select a from w); the first SELECT is the owner
             // and not in this list.
             EXPECT_TRUE(q.MergeQueries()[2]->UsingParentheses());
         }},
        {"(select a from t) union (select b from u)",
         [](const TDataQuery& q) {
             // The parentheses around the first operand are recorded on the owning query itself,
             // which is that operand.
             EXPECT_TRUE(q.UsingParentheses());
             EXPECT_EQ(q.MergeQueries().size(), 1u);
         }},
        {"select @@identity;", [](const TDataQuery& q) { EXPECT_TRUE(q.IdentityOnly()); }},
        {"select a from t inner join u on t.a = u.a left outer join v on u.b = v.b right join w on w.c = v.c",
         [](const TDataQuery& q) {
             ASSERT_EQ(q.JoinExpressions().size(), 3u);
             EXPECT_EQ(q.JoinExpressions()[0]->JoinType(), jtInner);
             EXPECT_EQ(q.JoinExpressions()[1]->JoinType(), jtLeftOuter);
             EXPECT_EQ(q.JoinExpressions()[2]->JoinType(), jtRightOuter);
             // Three joins link four tables, so the join at index 2 brings in the table at index
             // 3, which is w. For this RIGHT JOIN the target is w, the table named after JOIN.
             EXPECT_EQ(q.JoinExpressions()[2]->TargetTable(), q.SourceTables()[3].get());
             // OutputOrder counts from 1 while the list counts from 0, so w at index 3 has 4.
             EXPECT_EQ(q.SourceTables()[3]->OutputOrder(), 4);
             EXPECT_TRUE(q.JoinedResult());
         }},
        {"select a from ((t join u on t.a = u.a) join v on v.a = u.a), w",
         [](const TDataQuery& q) {
             EXPECT_EQ(q.SourceTables().size(), 4u);
             // The parentheses only group: t, u and v give two joins, and w after the comma adds a
             // fourth table without a join expression.
             EXPECT_EQ(q.JoinExpressions().size(), 2u);
         }},
        {"select a from t x, u as y exclusive",
         [](const TDataQuery& q) {
             // A comma list counts as a joined result too, even with no JOIN written.
             EXPECT_TRUE(q.JoinedResult());
             EXPECT_EQ(q.SourceTables()[1]->AliasName(), "y");
             // EXCLUSIVE applies to the table it follows, not to the whole list.
             EXPECT_TRUE(q.SourceTables()[1]->Exclusive());
             EXPECT_FALSE(q.SourceTables()[0]->Exclusive());
         }},
        {"select a into r from t",
         [](const TDataQuery& q) {
             EXPECT_EQ(q.ResultTableName(), "r");
             // Writing the rows into a named table rules out a live result.
             EXPECT_FALSE(q.WantLiveResult());
         }},
        {"select a from [data\\orders.dat] o, memory\\tmp",
         [](const TDataQuery& q) {
             EXPECT_EQ(q.SourceTables()[0]->DirectoryName(), "data");
             // The file extension inside the brackets is dropped, and the directory before the
             // backslash is split off. The doubled backslash is C++ escaping; the statement has
             // one.
             EXPECT_EQ(q.SourceTables()[0]->TableName(), "orders");
             EXPECT_EQ(q.SourceTables()[0]->AliasName(), "o");
             // The directory comes back spelled Memory although the statement says memory, so code
             // comparing this name sees one spelling.
             EXPECT_EQ(q.SourceTables()[1]->DirectoryName(), "Memory");
             EXPECT_EQ(q.SourceTables()[1]->TableName(), "tmp");
         }},
        {"select a, count(*) from t group by a, 2 having count(*) > 1 order by a desc, 1 ascending nocase",
         [](const TDataQuery& q) {
             EXPECT_TRUE(q.GroupedResult());
             ASSERT_EQ(q.GroupByFields().size(), 2u);
             EXPECT_EQ(q.GroupByFields()[0]->FieldName(), "a");
             // A number in GROUP BY or ORDER BY is a position in the select list, counted from 1,
             // and is kept in FieldNum.
             EXPECT_EQ(q.GroupByFields()[1]->FieldNum(), 2);
             EXPECT_TRUE(q.HavingResult() && q.HasHavingExpression());
             ASSERT_EQ(q.OrderByFields().size(), 2u);
             EXPECT_TRUE(q.OrderByFields()[0]->Descending());
             // The direction word is part of the literal.
             EXPECT_EQ(q.OrderByFields()[0]->ExpressionLiteral(), "a desc");
             EXPECT_EQ(q.OrderByFields()[1]->FieldNum(), 1);
             EXPECT_TRUE(q.OrderByCaseInsensitive());
             EXPECT_EQ(q.OrderByLine(), 1);
             // The column of the word ORDER itself: "select a, count(*) from t group by a, 2
             // having count(*) > 1 " is 60 characters long, so ORDER starts at 61.
             EXPECT_EQ(q.OrderByColumn(), 61);
         }},
        {"select a from t locale code 0 encrypted with 'pw' nojoinoptimize joinoptimizecosts",
         [](const TDataQuery& q) {
             // The separate flag is needed because 0 is a locale code that can be chosen, so
             // LocaleID alone cannot show whether the clause was given.
             EXPECT_TRUE(q.LocaleIDSet());
             EXPECT_EQ(q.LocaleID(), 0);
             EXPECT_TRUE(q.Encrypted() && q.EncryptedSet());
             EXPECT_EQ(q.EncryptionPassword(), "pw");
             EXPECT_TRUE(q.NoJoinOptimizations() && q.JoinOptimizeCosts());
         }},
        {"select a from t locale \"ANSI Standard\" encrypted with ''",
         [](const TDataQuery& q) {
             EXPECT_TRUE(q.LocaleIDSet());
             EXPECT_FALSE(q.Encrypted());
             // Encrypted and EncryptedSet can differ: here the clause counts as given although it
             // turns no encryption on.
             EXPECT_TRUE(q.EncryptedSet());
         }},
        {"select a from t joinoptimizecosts",
         [](const TDataQuery& q) {
             // The option word right after the table must not be taken for its correlation name,
             // so the alias stays t.
             EXPECT_EQ(q.SourceTables()[0]->AliasName(), "t");
             EXPECT_TRUE(q.JoinOptimizeCosts());
         }},
        // Bracketed and quoted names are never keywords.
        {"select [select], \"from\" from [from] [where] where [order] = 1",
         [](const TDataQuery& q) {
             EXPECT_EQ(q.ResultFields()[0]->FieldName(), "select");
             EXPECT_EQ(q.ResultFields()[1]->FieldName(), "from");
             EXPECT_EQ(q.SourceTables()[0]->TableName(), "from");
             EXPECT_EQ(q.SourceTables()[0]->AliasName(), "where");
         }},
        {"select a from t -- comment\n/* more */ ;",
         [](const TDataQuery& q) {
             // Comments and the closing semicolon stay in the text, character for character.
             EXPECT_EQ(q.StatementText(), "select a from t -- comment\n/* more */ ;");
         }},
    };
    for (const TModelCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TSqlWorld world;
        // The check runs while the world is still in scope, as it works on a reference that Query
        // returns.
        c.Check(world.Query(c.Text));
    }
}

TEST(SelectGrammarTest, AggregatesInsideExpressionsBecomeHiddenItems) {
    TSqlWorld world;
    TDataQuery& q = world.Query("select sum(a) + max(b) * 2, count(*) from t");
    // Only the aggregates inside the larger expression are moved out, sum(a) and max(b), in the
    // order they occur. count(*) is an item of its own and adds no hidden one.
    ASSERT_EQ(q.HiddenResultFields().size(), 2u);
    const TResultField& sum = *q.HiddenResultFields()[0];
    EXPECT_TRUE(sum.IsHidden());
    EXPECT_EQ(sum.CalculationType(), rcSum);
    EXPECT_EQ(sum.FieldName(), "a");
    EXPECT_EQ(q.HiddenResultFields()[1]->CalculationType(), rcMax);
    // The function nodes of the item's tree name the hidden items.
    const TExpToken* plus = q.ResultFields()[0]->ExpressionTokens();
    // Multiplication binds tighter, so the root is the plus and its left side is the sum(a) node.
    // The pointer must be that of the hidden field itself, not of an equal copy.
    EXPECT_EQ(plus->LeftExpToken->DataSource, &sum);
}

// An empty Message stands for a text that must prepare without a fault; its Line and Column are
// then 0. The last case uses this for a second statement after a semicolon.
struct TErrorCase {
    std::string Text;
    std::string Message;
    int32_t Line;
    // Counted from 1. A fault about a wrong word points at its first character, while a "Missing"
    // fault points just past the end of the text: "select a from" has 13 characters, so the table
    // name is missed at 14.
    int32_t Column;
};

TEST(SelectGrammarTest, FaultsAreReportedWordForWordAtTheirPlace) {
    // Shared by two forms of message: "Expected" when another word stands at the start, "Missing"
    // when there is none.
    const std::string everyKeyword =
        "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, "
        "EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";
    const std::string integers = "NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression";
    // Some places are not where one might look. A duplicate correlation name is reported at the
    // first table of the list: in "select a from t x, u x" that is column 15, not the second x at
    // 22. FULL gives different messages depending on what precedes it: after a bare table name it
    // is an invalid expression, after a correlation name it is a word where the statement should
    // end. Found words keep their case, while the statement kind is printed in upper case with its
    // spacing kept, as in CREATE  UNIQUE.
    const std::vector<TErrorCase> cases = {
        {"select top 5 a from t", std::string("Expected FROM but instead found 5") + kContext, 1, 12},
        {"select a from t order by a union select a from u",
         std::string("Expected end of statement but instead found union") + kContext, 1, 28},
        {"select a from t x inner join u on x.a = u.a full join v on x.a = v.a",
         std::string("Invalid expression full found") + kContext, 1, 45},
        {"select a from t x full join u on x.a = u.a",
         std::string("Expected end of statement but instead found full") + kContext, 1, 19},
        {"select a from t full join u on t.a = u.a", std::string("Invalid expression full found") + kContext,
         1, 17},
        {"select a from t FULL outer join u on t.a = u.a",
         std::string("Invalid expression FULL found") + kContext, 1, 17},
        {"select sum(a) + b from t",
         std::string("Invalid use of non-aggregated column in expression") + kContext, 1, 17},
        {"select if(a > 1, sum(b), 0) from t",
         std::string("Invalid use of non-aggregated column in expression") + kContext, 1, 11},
        {"select sum(max(a)) from t", std::string("Invalid nesting of aggregate functions") + kContext, 1, 8},
        {"select a from t x, u x", std::string("Duplicate table or table correlation name x") + kContext, 1,
         15},
        {"select a from t, T", std::string("Duplicate table or table correlation name T") + kContext, 1, 15},
        {"select a from t join u t on t.a = 1",
         std::string("Duplicate table or table correlation name t") + kContext, 1, 15},
        {"select ? from t", std::string("Invalid expression ? found") + kContext, 1, 8},
        {"select a from t group by ?", std::string("Invalid expression ? found") + kContext, 1, 26},
        {"select a from t where a in (select b from u) having b in (select c from v)",
         std::string("Invalid expression select found") + kContext, 1, 59},
        {"select @@identity from t",
         std::string("Expected end of statement but instead found from") + kContext, 1, 19},
        {"select @identity", std::string("Expected @ but instead found identity") + kContext, 1, 9},
        {"select @@ident", std::string("Expected IDENTITY but instead found ident") + kContext, 1, 10},
        {"select list(a, b) from t", std::string("Expected constant value but instead found b") + kContext, 1,
         16},
        {"frobnicate", "Expected " + everyKeyword + " but instead found frobnicate in SQL statement", 1, 1},
        {"", "Missing " + everyKeyword + " in SQL statement", 1, 1},
        {"[select] a from t", "Expected " + everyKeyword + " but instead found [select] in SQL statement", 1,
         1},
        {"create view v", "Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found view in SQL statement",
         1, 8},
        {"drop view v", "Expected TABLE or INDEX but instead found view in SQL statement", 1, 6},
        {"alter index i", "Expected TABLE but instead found index in SQL statement", 1, 7},
        {"start work", "Expected TRANSACTION but instead found work in SQL statement", 1, 7},
        {"(insert into t values (1))", "Expected SELECT but instead found insert in SQL statement", 1, 2},
        {"insert into t values (1", "Missing ) in INSERT SQL statement", 1, 24},
        {"create  Unique index i on t (a", "Missing ) in CREATE  UNIQUE SQL statement", 1, 31},
        {"select a from", std::string("Missing table name") + kContext, 1, 14},
        {"select a t", std::string("Missing FROM") + kContext, 1, 11},
        {"select a as 'x' from t", std::string("Expected column name but instead found 'x'") + kContext, 1,
         13},
        {"select a from t group a", std::string("Expected BY but instead found a") + kContext, 1, 23},
        {"select a from t order by (a + 1)",
         std::string("Expected column name or constant value but instead found +") + kContext, 1, 29},
        {"select a from t order by 'x'", "Expected " + integers + " but instead found 'x'" + kContext, 1, 26},
        {"select a from t order by 1.5", "Expected " + integers + " but instead found 1.5" + kContext, 1, 26},
        {"select a from t order by 70000", std::string("Invalid select list position 70000") + kContext, 1,
         26},
        {"select a from t top x", std::string("Expected Integer but instead found x") + kContext, 1, 21},
        {"select a from t top 99999999999",
         std::string("Expected Integer but instead found 99999999999") + kContext, 1, 21},
        {"select a from t locale code 12345678",
         std::string("Expected locale code but instead found 12345678") + kContext, 1, 29},
        {"select a from t locale Klingon",
         std::string("Expected locale constant but instead found Klingon") + kContext, 1, 24},
        {"select a from t encrypted 'x'", std::string("Expected WITH but instead found 'x'") + kContext, 1,
         27},
        {"select a from t encrypted with x", std::string("Expected String but instead found x") + kContext, 1,
         32},
        {"select a from (t join u on t.a = u.a", std::string("Missing )") + kContext, 1, 37},
        {"select a from t join u", std::string("Missing ON") + kContext, 1, 23},
        {"select a from t inner u on t.a = u.a", std::string("Expected JOIN but instead found u") + kContext,
         1, 23},
        {"select a from t as", std::string("Missing table correlation name") + kContext, 1, 19},
        {"select a from t where b in (select c into z from u)",
         std::string("Invalid expression into found") + kContext, 1, 38},
        {"select a from t union select b into z from u",
         std::string("Invalid expression into found") + kContext, 1, 32},
        {"(select a from t", std::string("Missing )") + kContext, 1, 17},
        {"select a from t; select b from u", "", 0, 0},
    };
    for (const TErrorCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TSqlWorld world;
        const testing::TRaised raised = world.PrepareError(c.Text);
        // The same code is expected for every faulty text, so the message and position are what
        // tell the faults apart.
        EXPECT_EQ(raised.Code, c.Message.empty() ? 0 : 11949);
        EXPECT_EQ(raised.Message, c.Message);
        EXPECT_EQ(raised.Line, c.Line);
        EXPECT_EQ(raised.Column, c.Column);
    }
}

TEST(SelectGrammarTest, PositionsCountFromTheStatementsPlaceInItsScript) {
    TSqlWorld world;
    // The first line starts at the given column, later lines at column 1.
    testing::TRaised first = world.PrepareError("select top 5 a from t", 3, 5);
    EXPECT_EQ(first.Line, 3);
    // The 5 is at column 12 of the text, and the text starts at column 5 of its line: 12 + 5 - 1 =
    // 16.
    EXPECT_EQ(first.Column, 16);
    testing::TRaised later = world.PrepareError("select a\r\n  from t x, u x\n", 3, 5);
    EXPECT_EQ(later.Line, 4);
    // Two spaces and FROM put the first table, t, at column 8; the starting column 5 no longer
    // counts on this line.
    EXPECT_EQ(later.Column, 8);
    EXPECT_EQ(later.Message, std::string("Duplicate table or table correlation name x") + kContext);
}

TEST(SelectGrammarTest, LongSelectListsAndDeepParenthesesParse) {
    TSqlWorld world;
    std::string items;
    // Builds "c0, c1, ..., c999", with no comma before the first name.
    for (int i = 0; i < 1000; ++i)
        items += (i == 0 ? "" : ", ") + std::string("c") + std::to_string(i);
    EXPECT_EQ(world.Query("select " + items + " from t").ResultFields().size(), 1000u);
    // Two hundred nested pairs must still parse, while the 5000 further down must be refused, so
    // the parser's limit has to lie between the two.
    const std::string deep = std::string(200, '(') + "a" + std::string(200, ')');
    EXPECT_EQ(world.Query("select a from t where " + deep + " = 1").ResultFields().size(), 1u);
    // Nesting the parser refuses is an error, not a crash.
    const std::string tooDeep = std::string(5000, '(') + "a" + std::string(5000, ')');
    // Only the code is checked, which leaves the message and the depth at which the parser gives
    // up free to change.
    EXPECT_EQ(world.PrepareError("select a from t where " + tooDeep + " = 1").Code, 11949);
}

} // namespace
} // namespace velqor
