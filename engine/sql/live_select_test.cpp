// Preparation and execution of single-table SELECTs as live results: the
// rows, the columns' names and types, the messages of preparation, the
// choice between live and canned, and the table's client count.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/test_sql_tables.h"
#include "engine/storage/data_table.h"

namespace velqor {
namespace {

using testing::N;
using testing::Null;
using testing::S;
using testing::TCell;
using testing::TRow;

// Ends each expected preparation message, so the test tables list only the part that differs.
constexpr const char* kContext = " in SELECT SQL statement";

// Googletest builds a new fixture for each test, so changes to the world, such as WantLiveResult
// or added tables, do not reach the next test.
class LiveSelectTest : public ::testing::Test {
  protected:
    // The tests lean on these indexes: a ascending, c descending, and a ascending with b
    // descending. Column b leads none of them. One row has NULL in b and another has it in both a
    // and c, so conditions and expressions on each column meet a NULL.
    void SetUp() override {
        // t: a indexed, b text, c float; u: the columns x, a of its own.
        world.CreateTable("t", {{"a", dtInteger}, {"b", dtString, 10}, {"c", dtFloat}}, {{1}, {-3}, {1, -2}});
        world.Insert("t", {{N(3), S("three"), N(0.5)},
                           {N(1), S("one"), N(2.5)},
                           {N(2), Null, N(-1)},
                           {Null, S("none"), Null}});
        // Table u stays empty; it serves tests that look at preparation. Its a is field 2, whereas
        // t's is field 1, which lets a field number tell the two apart.
        world.CreateTable("u", {{"x", dtInteger}, {"a", dtInteger}});
    }
    // Reads the names from the query's result fields, where a star has already been expanded to
    // one field per column.
    std::vector<std::string> ColumnNames(TQueryStatement& Statement) {
        std::vector<std::string> names;
        for (const auto& field : Statement.DataQuery()->ResultFields())
            names.push_back(field->ResultName());
        return names;
    }
    testing::TSqlTableWorld world;
};

TEST_F(LiveSelectTest, RowsComeThroughTheTablesOwnCursor) {
    struct TCase {
        const char* Text;
        std::vector<TRow> Rows;
    };
    // Rows are expected in insertion order, as no case has ORDER BY. For c < 1, a = 3 gives 3 * 10
    // + 1 = 31, and a = 2 gives 21 with a NULL b joined to '!' as just "!"; the row whose c is
    // NULL drops out. In contrast, NOT over BETWEEN lets the NULL a through.
    const TCase cases[] = {
        {"select a from t where a >= 2", {{N(3)}, {N(2)}}},
        {"select b, a from t where b like 'o%' or a = 2", {{S("one"), N(1)}, {Null, N(2)}}},
        {"select a * 10 + 1 as v, b + '!' from t where c < 1", {{N(31), S("three!")}, {N(21), S("!")}}},
        {"select * from t where a is null", {{Null, S("none"), Null}}},
        {"select a from t where not (a between 2 and 3)", {{N(1)}, {Null}}},
        {"select a from t where a in (1, 3) and c > 0", {{N(3)}, {N(1)}}},
        {"select a from t where 1 = 0", {}},
        {"select a from t where a = 1 + 1", {{N(2)}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TQueryStatement& statement = world.Prepare(c.Text);
        EXPECT_TRUE(statement.IsLiveResult());
        std::vector<TRow> rows = world.Run(statement, {});
        EXPECT_EQ(rows, c.Rows) << testing::ShowRows(rows);
        // A SELECT reports the number of rows it returned, 0 for the condition 1 = 0.
        EXPECT_EQ(statement.RowsAffected(), static_cast<int32_t>(c.Rows.size()));
        // A second run starts afresh.
        EXPECT_EQ(world.Run(statement, {}), c.Rows);
    }
}

TEST_F(LiveSelectTest, OrderByAnIndexReadsInThatIndexsOrder) {
    EXPECT_EQ(world.Select("select a from t where a > 0 order by a"),
              (std::vector<TRow>{{N(1)}, {N(2)}, {N(3)}}));
    EXPECT_EQ(world.Select("select c from t where c is not null order by c desc"),
              (std::vector<TRow>{{N(2.5)}, {N(0.5)}, {N(-1)}}));
    // One descending item among ascending ones is served by the index that
    // has exactly that mix; the index as a whole is not descending.
    EXPECT_EQ(world.Select("select a, b from t where a is not null order by a, b desc"),
              (std::vector<TRow>{{N(1), S("one")}, {N(2), Null}, {N(3), S("three")}}));
    // This order is the exact reverse of the index on a and b descending. Preparation succeeds,
    // but the result is not live.
    EXPECT_EQ(world.PrepareError("select a, b from t order by a desc, b").Code, 0);
    EXPECT_FALSE(world.Statements.back()->DataQuery()->LiveResult());
}

TEST_F(LiveSelectTest, ResultColumnsAreNamedOnceEach) {
    struct TCase {
        std::string Text;
        std::vector<std::string> Names;
    };
    const std::string sixty(60, 'n');
    // A clash adds _1, _2 and so on. RecordID and recordhash get a suffix on first use, whatever
    // their case. A name of 60 characters is cut to 58 before "_1", so it stays at 60. The
    // explicit alias Expression joins the numbering of the unnamed expressions and becomes
    // Expression_2.
    const TCase cases[] = {
        {"select a, a, t.a from t", {"a", "a_1", "a_2"}},
        {"select a as RecordID, b as recordhash from t", {"RecordID_1", "recordhash_1"}},
        {"select a as " + sixty + ", b as " + sixty + " from t", {sixty, sixty.substr(0, 58) + "_1"}},
        {"select a + 1, a - 1, b as Expression from t", {"Expression", "Expression_1", "Expression_2"}},
        {"select * from t", {"a", "b", "c"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TQueryStatement& statement = world.Prepare(c.Text);
        EXPECT_EQ(ColumnNames(statement), c.Names);
        // The cursor's own layout must carry the same names as the query's fields. Its positions
        // count from 1, hence i + 1.
        TDataCursor& cursor = *statement.DataQuery()->ResultTable();
        for (size_t i = 0; i < c.Names.size(); ++i)
            EXPECT_EQ(cursor.Layout().GetFieldDefinitionByPos(static_cast<uint16_t>(i + 1)).FieldName,
                      c.Names[i]);
    }
}

// An aggregate over a plain column is named after the column, and one over a calculation after
// Expr. The strings are compared exactly, including the small "of" in "List of Expr". A repeated
// runsum(a) is numbered like any other clash.
TEST_F(LiveSelectTest, AggregateAndExpressionNamesFollowTheirCalculation) {
    // Aggregates make a canned result.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"select count(*), count(a), sum(a), min(a), max(a), avg(a), stddev(c) from t",
         {"Count Of *", "Count Of a", "Sum Of a", "Min Of a", "Max Of a", "Average Of a", "StdDev Of c"}},
        {"select list(b), list(b + 'x'), sum(a * 2), runsum(a), runsum(a) from t",
         {"List Of b", "List of Expr", "Sum Of Expr", "Running Sum Of a", "Running Sum Of a_1"}},
    };
    for (const auto& [text, names] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(world.PrepareError(text).Code, 0);
        EXPECT_EQ(ColumnNames(*world.Statements.back()), names);
    }
}

// Lines and columns count from 1 and mostly give the start of the item at fault: x in "select t.*
// as x" is column 15. The HAVING fault is placed at the end of its condition instead, where column
// 28 is the final 1. The line break in the second case checks that the column starts over on a new
// line.
TEST_F(LiveSelectTest, PreparationFaultsAreReportedWordForWordAtTheirPlace) {
    struct TCase {
        std::string Text;
        std::string Message;
        int32_t Line, Column;
    };
    const std::string longText = "select b + b from t";
    const TCase cases[] = {
        {"select a from t having a > 1", "A GROUP BY clause must exist in order to use the HAVING clause", 1,
         28},
        {"select a,\n sum(a) from t",
         "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing", 2, 2},
        {"select t.* as x from t", "Invalid use of column correlation name x", 1, 15},
        {"select q.* from t", "Expected column name but instead found q.*", 1, 8},
        {"select z from t", "Expected column name but instead found z", 1, 8},
        {"select q.a from t", "Expected column name but instead found q.a", 1, 8},
        {"select a from t where q.a = 1", "Expected column name but instead found q.a", 1, 23},
        {"select a from t order by 2", "Expected column number but instead found 2", 1, 26},
        {"select a from t order by zz", "Expected column name but instead found zz", 1, 26},
        {"select null from t", "Invalid column expression", 1, 8},
        {"select a from t where b",
         "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found "
         "b",
         1, 23},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const testing::TRaised raised = world.PrepareError(c.Text);
        // These faults share one code, so only the message and position tell them apart. A table
        // that does not exist has a code of its own, checked at the end.
        EXPECT_EQ(raised.Code, 11949);
        EXPECT_EQ(raised.Message, c.Message + kContext);
        EXPECT_EQ(raised.Line, c.Line);
        EXPECT_EQ(raised.Column, c.Column);
    }
    // Two texts of 300 make 600, over the limit of 512. Column b of t, at 10, could not reach it.
    world.CreateTable("w", {{"s", dtString, 300}});
    const testing::TRaised tooLong = world.PrepareError("select s + s from w");
    EXPECT_EQ(tooLong.Message,
              std::string("Maximum field size (512) exceeded for column expression s + s") + kContext);
    EXPECT_EQ(world.PrepareError("select a from missing").Code, 11010);
}

TEST_F(LiveSelectTest, OnlyWhatTheTablesCursorCanShowIsLive) {
    // Whatever the cursor cannot show through filters and a mapping is canned.
    enum TOutcome { Live, Canned, Refused };
    // Canned is not a failure: both outcomes must prepare with code 0 and differ only in
    // LiveResult. SetUp's index on c runs descending, and the ascending ORDER BY c comes out
    // canned.
    const std::pair<const char*, TOutcome> cases[] = {
        {"select a, b from t where c > 0", Live},
        {"select a from t order by a", Live},
        {"select a, c from t order by c", Canned},       // no index on c
        {"select a + 1 as x from t order by x", Canned}, // not a column
        {"select a from t order by a top 2", Canned},    // TOP
        {"select distinct a from t", Canned},
        {"select a from t, u", Canned},
        {"select a from t join u on t.a = u.x", Canned},
        {"select count(*) from t", Canned},
        {"select a from t group by a", Canned},
        {"select a into r from t", Canned},
        {"select a from t where a in (select x from u)", Canned},
        {"select a from t union select x from u", Canned},
    };
    for (const auto& [text, outcome] : cases) {
        SCOPED_TRACE(text);
        const testing::TRaised raised = world.PrepareError(text);
        EXPECT_EQ(raised.Code, outcome == Refused ? 11949 : 0) << raised.Message;
        if (outcome != Refused) {
            EXPECT_EQ(world.Statements.back()->DataQuery()->LiveResult(), outcome == Live);
        }
    }
    // Being live takes both a query that fits and a caller that asks for it; with the wish off,
    // even the plainest SELECT is canned.
    world.WantLiveResult = false;
    EXPECT_EQ(world.PrepareError("select a from t").Code, 0);
    EXPECT_FALSE(world.Statements.back()->DataQuery()->LiveResult());
}

// An index leads with a, so max(a) qualifies. Column b is only the second field of an index, which
// is not enough, and count(*) needs no column at all.
TEST_F(LiveSelectTest, ASingleAggregateOfAnIndexedColumnTakesTheShortCut) {
    EXPECT_EQ(world.PrepareError("select max(a) from t").Code, 0);
    EXPECT_TRUE(world.Statements.back()->DataQuery()->SimpleFunctionResult());
    EXPECT_EQ(world.PrepareError("select max(b) from t").Code, 0);
    EXPECT_FALSE(world.Statements.back()->DataQuery()->SimpleFunctionResult());
    EXPECT_EQ(world.PrepareError("select count(*) from t").Code, 0);
    EXPECT_TRUE(world.Statements.back()->DataQuery()->SimpleFunctionResult());
}

TEST_F(LiveSelectTest, TheLiveResultGivesItsClientUseBack) {
    // Another cursor keeps the table object open, so its count is seen.
    TDataCursor other(*world.Database);
    other.SetTableName("t");
    other.OpenCursor();
    TDataTable& table = *other.DataTable();
    // The other cursor's own use is already in this number, so the checks compare against it and
    // not against zero.
    const uint16_t before = table.ClientUseCount();
    TQueryStatement& statement = world.Prepare("select a from t");
    // The use is taken by preparation alone, before the statement has run.
    EXPECT_EQ(table.ClientUseCount(), before + 1);
    statement.Reset();
    EXPECT_EQ(table.ClientUseCount(), before);

    TQueryStatement& closed = world.Prepare("select a from t");
    world.Run(closed, {});
    // Closing the cursor gives the use back early. The Reset that follows must not give it back a
    // second time, or the count would fall below the other cursor's share.
    closed.DataQuery()->ResultTable()->CloseCursor();
    EXPECT_EQ(table.ClientUseCount(), before);
    closed.Reset();
    EXPECT_EQ(table.ClientUseCount(), before);
}

TEST_F(LiveSelectTest, AnUnqualifiedColumnBelongsToTheEarliestTableOfTheText) {
    // u and t both have a; u is first in the text.
    // The HAVING without GROUP BY stops preparation before the WHERE split.
    EXPECT_EQ(world.PrepareError("select a from u, t where a = 1 having a = 1").Code, 11949);
    // A statement that failed to prepare stays in the list, so its half-prepared query can be
    // examined.
    TDataQuery& query = *world.Statements.back()->DataQuery();
    const TSourceTable* u = query.SourceTables()[0].get();
    EXPECT_EQ(query.ResultFields()[0]->SourceTable(), u);
    TExpToken* where = query.WhereExpressionTokens();
    std::string alias;
    // The alias arrives through the second argument, filled in even though the call returns false.
    EXPECT_FALSE(query.TableAliasOf(where, alias));
    EXPECT_EQ(alias, "u");
    // Joins reorder the tables; neither the bound column nor a new look-up
    // moves to t.
    auto& tables = const_cast<std::vector<std::unique_ptr<TSourceTable>>&>(query.SourceTables());
    // Swapping moves only the owning pointers, not the tables they own, so u still points to the
    // same table although it is now second in the list.
    std::swap(tables[0], tables[1]);
    EXPECT_FALSE(query.TableAliasOf(where, alias));
    EXPECT_EQ(alias, "u");
    uint16_t field = 0;
    EXPECT_EQ(query.FindSourceTable("", "a", field), u);
    // Field 2 confirms the table: a is second in u but first in t.
    EXPECT_EQ(field, 2);
}

// A database server's look-ups, as its sessions would answer them.
struct TServerFake {
    std::vector<std::string> PathAsked;
    std::vector<TDatabaseRight> RightsChecked;
    bool RefuseRead = false;
    static std::string Path(void* Self, const std::string& Name) {
        static_cast<TServerFake*>(Self)->PathAsked.push_back(Name);
        return {};
    }
    // Rights are a mask with one bit for each right; only the read bit is set here.
    static int32_t Rights(void*, TDataDirectory*) { return 1 << drRead; }
    static bool Check(void* Self, TDataDirectory* Database, TDatabaseRight Right) {
        auto* fake = static_cast<TServerFake*>(Self);
        fake->RightsChecked.push_back(Right);
        // A refusal is raised as an error and not returned as false, so it reaches the caller of
        // the preparation.
        if (fake->RefuseRead && Right == drRead) {
            TErrorContext context;
            context.DatabaseName = Database->Name();
            Database->DataEngine().RaiseError(VELQOR_REMOTENOTAUTH, context);
        }
        return true;
    }
};

// The callbacks are set before Prepare because that is when the path is looked up and the right
// checked. Comparing whole lists also shows that each is asked exactly once.
TEST_F(LiveSelectTest, OnAServerTheTablesDatabaseIsLookedUpAndItsReadRightChecked) {
    world.Engine.SetIsServer(true);
    TServerFake fake;
    world.Session.SetGetPathCallback(&fake, &TServerFake::Path);
    world.Session.SetGetRightsCallback(&fake, &TServerFake::Rights);
    world.Session.SetCheckRightsCallback(&fake, &TServerFake::Check);
    TQueryStatement& statement = world.Prepare("select a from t where a = 1");
    EXPECT_EQ(fake.PathAsked, std::vector<std::string>{"Memory"});
    EXPECT_EQ(fake.RightsChecked, std::vector<TDatabaseRight>{drRead});
    EXPECT_EQ(statement.DataQuery()->SourceTables()[0]->DataDirectory()->ServerRights(), 1 << drRead);
    EXPECT_EQ(world.Run(statement, {}), (std::vector<TRow>{{N(1)}}));
    // The first statement had already passed its check; the refusal shows when a new one is
    // prepared.
    fake.RefuseRead = true;
    EXPECT_EQ(world.PrepareError("select a from t").Code, 11288);
    world.Engine.SetIsServer(false);
}

} // namespace
} // namespace velqor
