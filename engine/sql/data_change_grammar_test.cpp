/*
 * Parses INSERT, UPDATE, DELETE and transaction statements from text and checks what the grammar
 * records or which error it raises. One test pairs each text with a callback that inspects the
 * resulting statement and its outermost query; the other pairs it with an exact message and
 * column. Small helpers flatten the query's fields, values and source tables into lists of
 * strings, so that a whole list, its order included, is compared at once. A further text needs
 * only another row in one of the two tables.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/sql/test_grammar_cases.h"

namespace velqor {
namespace {

// Gives the target columns in the order written, without their qualifiers. An INSERT without a
// column list yields the single name "*", because the real columns are filled in only at
// preparation.
std::vector<std::string> FieldNames(const TDataQuery& q) {
    std::vector<std::string> names;
    for (const auto& f : q.UpdateFields())
        names.push_back(f->FieldName());
    return names;
}

// Gives each value as its source text, not as a computed result, so a string keeps its quotes and
// a parameter shows as "?".
std::vector<std::string> ValueLiterals(const TDataQuery& q) {
    std::vector<std::string> values;
    for (const auto& v : q.UpdateValues())
        values.push_back(v->ExpressionLiteral());
    return values;
}

// A table without a correlation name is listed under its own name, so "from u" gives "u" and "from
// v, w" gives "v" and "w".
std::vector<std::string> Aliases(const TDataQuery& q) {
    std::vector<std::string> aliases;
    for (const auto& t : q.SourceTables())
        aliases.push_back(t->AliasName());
    return aliases;
}

using TNames = std::vector<std::string>;

// Each callback receives the statement and its outermost query. The SELECT of an INSERT and the
// subqueries of a WHERE are reached from there through SubQueries, and the operands of a UNION
// through MergeQueries.
TEST(DataChangeGrammarTest, TextsParseToTheirModel) {
    const std::vector<testing::TGrammarModelCase> cases = {
        {"insert into t values (1, 'a')",
         [](const TQueryStatement& s, const TDataQuery& q) {
             EXPECT_EQ(s.StatementType(), estInsert);
             EXPECT_EQ(FieldNames(q), TNames{"*"});
             EXPECT_EQ(q.UpdateFields()[0]->ExpressionTokens()->FieldName, "*");
             // The "*" has no text of its own, so it borrows the place of the next word: "insert
             // into t " takes 14 characters, which puts VALUES at column 15.
             EXPECT_EQ(q.UpdateFields()[0]->ExpressionTokens()->Column, 15);
             EXPECT_EQ(ValueLiterals(q), (TNames{"1", "'a'"}));
             EXPECT_TRUE(q.WantLiveResult());
             EXPECT_EQ(s.TableName(), "t");
         }},
        {"insert into t (a, x.b) values (?, ? + 1)",
         [](const TQueryStatement& s, const TDataQuery& q) {
             // The qualifier is split off: x.b is listed as b, with x kept as the alias and the
             // full text kept in the literal.
             EXPECT_EQ(FieldNames(q), (TNames{"a", "b"}));
             EXPECT_EQ(q.UpdateFields()[1]->AliasName(), "x");
             EXPECT_EQ(q.UpdateFields()[1]->ExpressionLiteral(), "x.b");
             EXPECT_EQ(ValueLiterals(q), (TNames{"?", "? + 1"}));
             // One parameter stands alone and the other sits inside "? + 1"; both are counted.
             EXPECT_EQ(s.ParametersCount(), 2);
         }},
        {"insert into t select * from u commit interval 100 flush",
         [](const TQueryStatement&, const TDataQuery& q) {
             // The clause follows the SELECT in the text but belongs to the INSERT, so it is read
             // from the outer query.
             EXPECT_EQ(q.CommitInterval(), 100);
             EXPECT_TRUE(q.CommitIntervalSet() && q.CommitFlush());
             EXPECT_EQ(FieldNames(q), TNames{"*"});
             ASSERT_EQ(q.SubQueries().size(), 1u);
             const TDataQuery& select = *q.SubQueries()[0];
             EXPECT_EQ(select.SubSelectType(), stInsertSelect);
             EXPECT_TRUE(select.WantLiveResult());
             EXPECT_EQ(select.ParentQuery(), &q);
             EXPECT_EQ(Aliases(select), TNames{"u"});
             // Parsing the inner SELECT must not cut the outer text short: it still runs from
             // INSERT to the final FLUSH.
             EXPECT_EQ(q.StatementText(), "insert into t select * from u commit interval 100 flush");
         }},
        // COMMIT is no alias anywhere in the SELECT of an INSERT, its set
        // operands and further FROM tables included.
        {"insert into t select a from u union select a from v, w commit flush",
         [](const TQueryStatement&, const TDataQuery& q) {
             const TDataQuery& select = *q.SubQueries()[0];
             // The operand after UNION hangs below the INSERT's SELECT. Had COMMIT been read as an
             // alias, the second name here would be "commit" instead of "w".
             EXPECT_EQ(Aliases(*select.MergeQueries()[0]), (TNames{"v", "w"}));
             EXPECT_TRUE(q.CommitFlush());
         }},
        {"insert into t select a from u order by a commit interval 0",
         [](const TQueryStatement&, const TDataQuery& q) {
             // ORDER BY ends before COMMIT, leaving one sort column and the clause for the INSERT.
             EXPECT_EQ(q.SubQueries()[0]->OrderByFields().size(), 1u);
             // An interval of 0 has to be told from a missing one, so the flag is checked as well
             // as the value.
             EXPECT_TRUE(q.CommitIntervalSet());
             EXPECT_EQ(q.CommitInterval(), 0);
         }},
        {"insert into t (select a from u)",
         [](const TQueryStatement&, const TDataQuery& q) {
             // The "(" opens a SELECT here, not a column list, so the target is still every
             // column.
             EXPECT_EQ(FieldNames(q), TNames{"*"});
             ASSERT_EQ(q.SubQueries().size(), 1u);
             EXPECT_TRUE(q.SubQueries()[0]->UsingParentheses());
         }},
        {"insert into t x values (1)",
         [](const TQueryStatement&, const TDataQuery& q) { EXPECT_EQ(Aliases(q), TNames{"x"}); }},
        {"insert into t as x exclusive (a) values (1);",
         [](const TQueryStatement&, const TDataQuery& q) {
             // The order is correlation name, EXCLUSIVE, then column list, and a closing semicolon
             // is accepted.
             EXPECT_EQ(Aliases(q), TNames{"x"});
             EXPECT_TRUE(q.MasterSourceTable()->Exclusive());
         }},
        {"update t set a = 1 from t inner join u on t.b = u.b",
         [](const TQueryStatement& s, const TDataQuery& q) {
             EXPECT_EQ(s.StatementType(), estUpdate);
             // The text names t twice but the list holds it once, since the mention in FROM is
             // matched with the target instead of being added.
             EXPECT_EQ(Aliases(q), (TNames{"t", "u"}));
             // The target takes output order 1, so the first table joined to it gets 2.
             EXPECT_EQ(q.SourceTables()[1]->OutputOrder(), 2);
             ASSERT_EQ(q.JoinExpressions().size(), 1u);
             EXPECT_EQ(q.JoinExpressions()[0]->TargetTable(), q.SourceTables()[1].get());
         }},
        {"update t x set a = x.a + 1, x.b = ? where c in (select d from u) commit interval 5 nojoinoptimize "
         "joinoptimizecosts",
         [](const TQueryStatement& s, const TDataQuery& q) {
             EXPECT_EQ(FieldNames(q), (TNames{"a", "b"}));
             // Only the right side of each assignment is recorded as its value; the comma between
             // assignments ends the first one after "x.a + 1".
             EXPECT_EQ(ValueLiterals(q), (TNames{"x.a + 1", "?"}));
             EXPECT_EQ(s.ParametersCount(), 1);
             EXPECT_EQ(q.SubQueries().size(), 1u);
             EXPECT_TRUE(q.HasWhereExpression());
             EXPECT_EQ(q.CommitInterval(), 5);
             EXPECT_FALSE(q.CommitFlush());
             // Both options are read after the commit clause, with NOJOINOPTIMIZE first; the
             // opposite order is among the error cases below.
             EXPECT_TRUE(q.NoJoinOptimizations() && q.JoinOptimizeCosts());
         }},
        // The target named again in FROM: its path and extension do not
        // count, and EXCLUSIVE there marks the target.
        {"update t set a = 1 from (Data\\[T.dat] AS t exclusive join u on t.a = u.a)",
         [](const TQueryStatement&, const TDataQuery& q) {
             EXPECT_EQ(Aliases(q), (TNames{"t", "u"}));
             EXPECT_TRUE(q.MasterSourceTable()->Exclusive());
             // The parentheses around the join change nothing in the model: it is still two tables
             // forming a joined result.
             EXPECT_TRUE(q.JoinedResult());
         }},
        {"update t x set a = 1 from t X where a = 2",
         [](const TQueryStatement&, const TDataQuery& q) { EXPECT_EQ(Aliases(q), TNames{"x"}); }},
        {"update t set a = 1 from t commit flush",
         [](const TQueryStatement&, const TDataQuery& q) { EXPECT_TRUE(q.CommitFlush()); }},
        {"delete from t where a in (select b from u)",
         [](const TQueryStatement& s, const TDataQuery& q) {
             EXPECT_EQ(s.StatementType(), estDelete);
             EXPECT_EQ(q.SubQueries().size(), 1u);
             EXPECT_TRUE(q.WantLiveResult());
         }},
        {"delete from t x, u y left outer join v on v.a = y.a where x.a = y.a commit flush",
         [](const TQueryStatement&, const TDataQuery& q) {
             // Tables separated by commas and tables brought in by JOIN end up in one list, in the
             // order written.
             EXPECT_EQ(Aliases(q), (TNames{"x", "y", "v"}));
             EXPECT_TRUE(q.JoinedResult());
             // The comma between t and u records no join ahead of this one, so the first join
             // expression is the LEFT OUTER JOIN with v.
             EXPECT_EQ(q.JoinExpressions()[0]->JoinType(), jtLeftOuter);
             EXPECT_TRUE(q.CommitFlush());
         }},
        {"delete from t commit interval 10",
         [](const TQueryStatement&, const TDataQuery& q) {
             // COMMIT directly after the table name must start the clause and not become the
             // table's correlation name.
             EXPECT_EQ(Aliases(q), TNames{"t"});
             EXPECT_EQ(q.CommitInterval(), 10);
         }},
        {"start transaction with t1, data\\t2",
         [](const TQueryStatement& s, const TDataQuery& q) {
             EXPECT_EQ(s.StatementType(), estStartTransaction);
             // Names are kept as written, path included, unlike the target repeated in an UPDATE's
             // FROM, which is compared without its path.
             EXPECT_EQ(q.TransactionTables(), (TNames{"t1", "data\\t2"}));
         }},
        {"START TRANSACTION;",
         [](const TQueryStatement&, const TDataQuery& q) { EXPECT_TRUE(q.TransactionTables().empty()); }},
        {"commit work flush",
         [](const TQueryStatement& s, const TDataQuery& q) {
             EXPECT_EQ(s.StatementType(), estCommit);
             // WORK is skipped without being recorded, and FLUSH after it still counts.
             EXPECT_TRUE(q.CommitFlush());
         }},
        {"commit", [](const TQueryStatement&, const TDataQuery& q) { EXPECT_FALSE(q.CommitFlush()); }},
        {"rollback work",
         [](const TQueryStatement& s, const TDataQuery&) { EXPECT_EQ(s.StatementType(), estRollback); }},
    };
    testing::ExpectModels(cases);
}

// The wording depends on where the parser stops. "Missing" is used when the text has run out, with
// the column just past its end: "delete from t commit" has 20 characters and reports 21. "Expected
// ... but instead found" is used when another token stands there, with that token's column: "work"
// in "delete from t commit work" is at 22.
TEST(DataChangeGrammarTest, FaultsAreReportedWordForWordAtTheirPlace) {
    // Each row holds the text, the full message and the column counted from 1. An empty message
    // with column 0 marks a text that must parse without error; such rows sit next to the faulty
    // ones they differ from only slightly.
    const std::vector<testing::TGrammarErrorCase> cases = {
        {"update t set a = 1 from u",
         "Expected UPDATE table name but instead found u in UPDATE SQL statement", 25},
        {"update t set a = 1 from [data\\u]",
         "Expected UPDATE table name but instead found [data\\u] in UPDATE SQL statement", 25},
        {"update t x set a = 1 from t y",
         "Expected UPDATE table correlation name but instead found y in UPDATE SQL statement", 29},
        {"update t set a = 1 from t as", "Missing table correlation name in UPDATE SQL statement", 29},
        {"update t set a = 1 from t, u t",
         "Duplicate table or table correlation name t in UPDATE SQL statement", 8},
        {"delete from t commit interval", "Missing Integer in DELETE SQL statement", 30},
        {"delete from t commit interval x", "Expected Integer but instead found x in DELETE SQL statement",
         31},
        {"delete from t commit interval 99999999999",
         "Expected Integer but instead found 99999999999 in DELETE SQL statement", 31},
        {"delete from t commit", "Missing INTERVAL and/or FLUSH in DELETE SQL statement", 21},
        {"delete from t commit work",
         "Expected INTERVAL and/or FLUSH but instead found work in DELETE SQL statement", 22},
        {"delete t", "Expected FROM but instead found t in DELETE SQL statement", 8},
        {"delete from t joinoptimizecosts nojoinoptimize",
         "Expected end of statement but instead found nojoinoptimize in DELETE SQL statement", 33},
        {"insert t values (1)", "Expected INTO but instead found t in INSERT SQL statement", 8},
        {"insert into values (1)", "Expected column name but instead found 1 in INSERT SQL statement", 21},
        {"insert into t values 1", "Expected ( but instead found 1 in INSERT SQL statement", 22},
        {"insert into t (a) (select b from u)",
         "Expected VALUES or SELECT but instead found ( in INSERT SQL statement", 19},
        {"insert into t (a)", "Missing VALUES or SELECT in INSERT SQL statement", 18},
        {"insert into t (1) values (1)", "Expected column name but instead found 1 in INSERT SQL statement",
         16},
        {"insert into t (a b) values (1)", "Expected ) but instead found b in INSERT SQL statement", 18},
        {"insert into t values (a in (select b from u))",
         "Invalid expression select found in INSERT SQL statement", 29},
        {"insert into t values (1) commit interval 5 flush nojoinoptimize",
         "Expected end of statement but instead found nojoinoptimize in INSERT SQL statement", 50},
        // After the SELECT of an INSERT, messages carry the context of the
        // last statement parsed.
        {"insert into t select * from u commit", "Missing INTERVAL and/or FLUSH in SELECT SQL statement", 37},
        {"insert into t select * from u;", "", 0},
        {"insert into t (select a from u", "Missing ) in SELECT SQL statement", 31},
        {"update t set a from u", "Expected = but instead found from in UPDATE SQL statement", 16},
        {"update t a = 1", "Expected SET but instead found = in UPDATE SQL statement", 12},
        {"update set a = 1", "Expected SET but instead found = in UPDATE SQL statement", 14},
        {"update 't' set a = 1", "Expected table name but instead found 't' in UPDATE SQL statement", 8},
        {"update t set t.* = 1", "Invalid expression * found in UPDATE SQL statement", 16},
        {"update t set a = sum(b)", "Invalid expression sum found in UPDATE SQL statement", 18},
        {"start transaction with", "Missing table name in START TRANSACTION SQL statement", 23},
        {"start transaction with t,", "Missing table name in START TRANSACTION SQL statement", 26},
        {"start transaction t",
         "Expected end of statement but instead found t in START TRANSACTION SQL statement", 19},
        {"commit work work", "Expected end of statement but instead found work in COMMIT SQL statement", 13},
        {"commit flush work", "Expected end of statement but instead found work in COMMIT SQL statement", 14},
        {"rollback flush", "Expected end of statement but instead found flush in ROLLBACK SQL statement", 10},
        {"insert into t as", "Missing table correlation name in INSERT SQL statement", 17},
        {"insert into t as 1 values (1)",
         "Expected table correlation name but instead found 1 in INSERT SQL statement", 18},
        {"insert into t exclusive values (1)", "", 0},
        {"insert into t x exclusive select * from u", "", 0},
        {"update t exclusive set a = 1", "", 0},
        {"update t set a = 1 from t x",
         "Expected UPDATE table correlation name but instead found x in UPDATE SQL statement", 27},
        {"update t set a = 1 from t as t exclusive where a = 1", "", 0},
        {"update t set a = 1 from t where", "Missing expression in UPDATE SQL statement", 32},
        {"delete from t x where x.a = 1 commit interval 5 flush", "", 0},
        {"delete from t where a = 1 commit flush joinoptimizecosts", "", 0},
        {"delete from t where", "Missing expression in DELETE SQL statement", 20},
    };
    // Some rows fail later than the mistake suggests, because a keyword is taken as a name. In
    // "update set a = 1", "set" is read as the table and "a" as its correlation name, so the error
    // falls on "=" at column 14. In "insert into values (1)", "values" is the table and "(1)" its
    // column list, so the 1 at column 21 is refused. A duplicate correlation name is reported at
    // the target, column 8, not where it is repeated.
    testing::ExpectParseErrors(cases);
}

} // namespace
} // namespace velqor
