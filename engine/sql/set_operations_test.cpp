// UNION, INTERSECT and EXCEPT as statements run them: the combined rows,
// chains, operands of other types, the refusals of preparation, the plan
// lines, and the result table's indexes after each.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/cursor/data_cursor.h"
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

// Each test gets a fresh world with three small tables of the same two columns and an empty table
// f for floats and blobs. A test passes statement text to Run, which prepares and executes it,
// checks the result table's indexes and row count, and hands back the visible rows. Most
// expectations go through Sorted, because without an ORDER BY only the set of rows and their
// number of copies matter. The statement stays in world.Statements, so a test can inspect its
// result table afterwards.
class SetOperationsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world.CreateTable("t1", {{"a", dtInteger}, {"s", dtString, 10}});
        world.CreateTable("t2", {{"a", dtInteger}, {"s", dtString, 10}});
        world.CreateTable("t3", {{"a", dtInteger}, {"s", dtString, 10}});
        world.CreateTable("f", {{"x", dtFloat}, {"note", dtBlob}});
        // The repeated (1, one) is what tells ALL from the plain operations: t1 holds 1 twice in
        // column a, t3 holds it three times, and t2 shares only the 2 with t1.
        world.Insert("t1", {{N(1), S("one")}, {N(1), S("one")}, {N(2), S("two")}});
        world.Insert("t2", {{N(2), S("two")}, {N(3), S("three")}});
        world.Insert("t3", {{N(1), S("one")}, {N(1), S("uno")}, {N(1), S("one")}});
    }

    // The rows of the statement (without hidden columns), after checking
    // that every index of the result agrees with its records and that no
    // record ID repeats.
    std::vector<TRow> Run(const std::string& Text, std::string* Plan = nullptr) {
        // The reference is to a statement held by the world, so it is good only until
        // world.Statements is cleared.
        TQueryStatement& statement = world.Prepare(Text);
        std::vector<TRow> rows =
            testing::VisibleRows(statement, world.Run(statement, {}, Plan != nullptr, Plan));
        testing::CheckResultTable(*statement.ResultTable());
        // Rows that the merging drops must leave the affected count as well, so it is compared
        // with the rows actually read.
        EXPECT_EQ(statement.RowsAffected(), static_cast<int32_t>(rows.size()));
        return rows;
    }

    // A row of f with a note.
    void InsertNote(double X, const std::string& Note) {
        TDataCursor cursor(*world.Database);
        cursor.SetTableName("f");
        cursor.OpenCursor();
        // The buffer has to be initialized as an empty record before fields 1 (x) and 2 (note) are
        // put into it.
        std::vector<uint8_t> record(cursor.RecordSize());
        cursor.Layout().InitRecord(record.data());
        cursor.Layout().PutField(1, record.data(), reinterpret_cast<const uint8_t*>(&X));
        // The blob goes in through the record buffer before the append, so the record is complete
        // when it is added; the cursor's blobs are freed only after that.
        cursor.WriteWholeBlob(2, record.data(), reinterpret_cast<const uint8_t*>(Note.data()), Note.size());
        cursor.AppendRecord(record.data(), false, true, false, false, false);
        cursor.FreeAllBlobs();
        cursor.CloseCursor();
    }

    testing::TSqlTableWorld world;
};

TEST_F(SetOperationsTest, EachOperationCombinesTheRowsOfItsOperands) {
    struct TCase {
        const char* Text;
        std::vector<TRow> Rows;
    };
    // Column a is {1, 1, 2} in t1, {2, 3} in t2 and {1, 1, 1} in t3. INTERSECT ALL keeps the
    // smaller number of copies, min(2, 3) = 2 ones; EXCEPT ALL subtracts copies, so one 'uno' row
    // leaves 2 - 1 = 1 one, while plain EXCEPT removes both. The cases with a > 10 have an empty
    // operand: UNION and EXCEPT must still fold t1's own duplicate 1. Expected rows are written in
    // sorted order.
    const TCase cases[] = {
        {"select a from t1 union select a from t2", {{N(1)}, {N(2)}, {N(3)}}},
        {"select a from t1 union all select a from t2", {{N(1)}, {N(1)}, {N(2)}, {N(2)}, {N(3)}}},
        {"select a from t1 intersect select a from t2", {{N(2)}}},
        {"select a from t1 intersect select a from t3", {{N(1)}}},
        {"select a from t1 intersect all select a from t3", {{N(1)}, {N(1)}}},
        {"select a from t1 except all select a from t3 where s = 'uno'", {{N(1)}, {N(2)}}},
        {"select a from t1 except select a from t3 where s = 'uno'", {{N(2)}}},
        {"select a, s from t1 union select a, s from t3",
         {{N(1), S("one")}, {N(1), S("uno")}, {N(2), S("two")}}},
        {"select a, s from t1 intersect all select a, s from t3", {{N(1), S("one")}, {N(1), S("one")}}},
        {"select a from t1 union select a from t2 where a > 10", {{N(1)}, {N(2)}}},
        {"select a from t1 intersect select a from t2 where a > 10", {}},
        {"select a from t1 except select a from t2 where a > 10", {{N(1)}, {N(2)}}},
        {"select a from t1 where a > 10 union all select a from t2", {{N(2)}, {N(3)}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        // The message after << is evaluated only when the comparison fails, so the statement runs
        // a second time only then.
        EXPECT_EQ(Sorted(Run(c.Text)), c.Rows) << testing::ShowRows(Sorted(Run(c.Text)));
        world.Statements.clear();
    }
}

// Each operation takes everything before it; an INTERSECT after a UNION
// that follows an INTERSECT judges by its own operand only.
TEST_F(SetOperationsTest, ChainsRunLeftToRight) {
    // From left to right: {1, 2, 3} after the first UNION, {1} after INTERSECT with t3, {1, 3} at
    // the end. Were INTERSECT to bind tighter, t2 and t3 would share nothing and the 2 would
    // survive.
    EXPECT_EQ(Sorted(Run("select a from t1 union select a from t2 intersect select a from t3 union "
                         "select a from t2 where a = 3")),
              (std::vector<TRow>{{N(1)}, {N(3)}}));
    // The first INTERSECT leaves {2}, the UNION makes {1, 2}, and the second INTERSECT leaves {1}.
    // The 2 matched the first operand, which must not count as a match with the last.
    EXPECT_EQ(Sorted(Run("select a from t1 intersect select a from t2 union select a from t3 intersect "
                         "select a from t3")),
              (std::vector<TRow>{{N(1)}}));
    // UNION ALL gives five ones and a 2; EXCEPT ALL takes the 2 away, its 3 meeting nothing; the
    // last UNION ALL adds 2 and 3 again.
    EXPECT_EQ(Sorted(Run("select a from t1 union all select a from t3 except all select a from t2 union all "
                         "select a from t2")),
              (std::vector<TRow>{{N(1)}, {N(1)}, {N(1)}, {N(1)}, {N(1)}, {N(2)}, {N(3)}}));
}

// After grouping the owner's rows carry hidden counts and bytes their
// values do not show; equal rows meet all the same.
TEST_F(SetOperationsTest, AggregatedRowsMeetEqualRowsOfTheOperands) {
    // The longer string is inserted before zz, and zz is the maximum of group 4, so bytes of the
    // longer one may linger behind it. They must not keep the row from equalling (4, zz) of g.
    world.Insert("t1", {{N(4), S("a-much-longer")}, {N(4), S("zz")}});
    world.CreateTable("g", {{"a", dtInteger}, {"s", dtString, 10}, {"v", dtInteger}});
    world.Insert("g", {{N(4), S("zz"), N(2)}, {N(2), S("two"), N(3)}});
    EXPECT_EQ(Sorted(Run("select a, max(s) from t1 group by a intersect select a, s from g")),
              (std::vector<TRow>{{N(2), S("two")}, {N(4), S("zz")}}));
    // The groups give (1, 1), (2, 2) and (4, 4); g supplies (2, 2) and (3, 3), so only the middle
    // group goes. The averages have to compare equal to the integers of v.
    EXPECT_EQ(Sorted(Run("select a, avg(a) from t1 group by a except select v, v from g")),
              (std::vector<TRow>{{N(1), N(1)}, {N(4), N(4)}}));
    EXPECT_EQ(Sorted(Run("select distinct a from t1 union select a from g")),
              (std::vector<TRow>{{N(1)}, {N(2)}, {N(4)}}));
}

// Rows are equal byte for byte: strings that differ only by case or accent
// (Windows-1252 e acute, E acute) stay apart in every operation, whatever
// the ORDER BY's collation puts next to each other.
TEST_F(SetOperationsTest, StringsDifferingByCaseOrAccentAreDifferentRows) {
    world.Insert("t1", {{N(5), S("e")}, {N(5), S("\xE9")}, {N(5), S("E")}});
    world.Insert("t2", {{N(5), S("\xC9")}, {N(5), S("e")}, {N(5), S("e")}});
    struct TCase {
        const char* Text;
        std::vector<TRow> Rows;
    };
    // Expected rows stand in byte order, E, e, \xC9, \xE9, since Sorted is applied even to the
    // case with an ORDER BY. The e occurs once in t1 and twice in t2: INTERSECT ALL keeps min(2,
    // 1) = 1, and EXCEPT ALL leaves 2 - 1 = 1.
    const TCase cases[] = {
        {"select s from t1 where a = 5 union select s from t2 where a = 5 order by s",
         {{S("E")}, {S("e")}, {S("\xC9")}, {S("\xE9")}}},
        {"select s from t1 where a = 5 union all select s from t2 where a = 5",
         {{S("E")}, {S("e")}, {S("e")}, {S("e")}, {S("\xC9")}, {S("\xE9")}}},
        {"select s from t1 where a = 5 intersect select s from t2 where a = 5", {{S("e")}}},
        {"select s from t2 where a = 5 intersect all select s from t1 where a = 5", {{S("e")}}},
        {"select s from t1 where a = 5 except select s from t2 where a = 5", {{S("E")}, {S("\xE9")}}},
        {"select s from t2 where a = 5 except all select s from t1 where a = 5", {{S("e")}, {S("\xC9")}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const std::vector<TRow> rows = Run(c.Text);
        EXPECT_EQ(Sorted(rows), c.Rows) << testing::ShowRows(rows);
        world.Statements.clear();
    }
}

TEST_F(SetOperationsTest, ValuesOfAnotherTypeTakeTheFirstQuerysType) {
    // The 2.0 equals the 2 of t1 once both have one type, so the UNION must convert before it
    // looks for duplicates; 7.0 has no partner and is simply added.
    world.Insert("f", {{N(2.0), Null}, {N(7.0), Null}});
    EXPECT_EQ(Sorted(Run("select a from t1 union select x from f")),
              (std::vector<TRow>{{N(1)}, {N(2)}, {N(7)}}));
    // The statement just run is still the last in the list, which is why this test does not clear
    // it between runs.
    EXPECT_EQ(world.Statements.back()->ResultTable()->Layout().GetFieldDefinitionByPos(1).DataType,
              dtInteger);
    EXPECT_EQ(Sorted(Run("select x from f union select a from t1")),
              (std::vector<TRow>{{N(1.0)}, {N(2.0)}, {N(7.0)}}));
    EXPECT_EQ(world.Statements.back()->ResultTable()->Layout().GetFieldDefinitionByPos(1).DataType, dtFloat);
}

TEST_F(SetOperationsTest, TopAndOrderByApplyToTheCombinedRows) {
    // The rows are compared unsorted here, as their order is under test. The combined {1, 2, 3}
    // gives 3 and 2; t1 alone would give 2 and 1.
    EXPECT_EQ(Run("select a from t1 union select a from t2 order by a desc top 2"),
              (std::vector<TRow>{{N(3)}, {N(2)}}));
    EXPECT_EQ(Run("select a from t1 union all select a from t2 order by a top 3"),
              (std::vector<TRow>{{N(1)}, {N(1)}, {N(2)}}));
}

// TOP trims the combined rows however few rows came before the last
// UNION ALL.
TEST_F(SetOperationsTest, TopTrimsAUnionAllAfterEmptyRows) {
    world.CreateTable("t", {{"id", dtInteger}, {"k", dtInteger}});
    world.Insert("t", {{N(1), N(10)}, {N(2), N(20)}, {N(3), N(30)}, {N(4), N(40)}, {N(5), N(50)}});
    const std::vector<TRow> first3 = {{N(10)}, {N(20)}, {N(30)}};
    // The rows before the last UNION ALL are emptied in four ways: by a condition, by an INTERSECT
    // with nothing, by an EXCEPT of the same rows, and by two empty operands. The five rows of t
    // then arrive through the last operand alone, and TOP 3 must still cut them to 10, 20, 30.
    for (const char* text : {
             "SELECT k FROM t WHERE id > 10 UNION ALL SELECT k FROM t ORDER BY 1 TOP 3",
             "SELECT k FROM t INTERSECT SELECT k FROM t WHERE id > 10 UNION ALL SELECT k FROM t ORDER BY 1 "
             "TOP 3",
             "SELECT k FROM t EXCEPT SELECT k FROM t UNION ALL SELECT k FROM t ORDER BY 1 TOP 3",
             "SELECT k FROM t WHERE id > 10 UNION ALL SELECT k FROM t WHERE id > 10 UNION ALL SELECT k FROM "
             "t "
             "ORDER BY 1 TOP 3",
         }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Run(text), first3);
        world.Statements.clear();
    }
}

TEST_F(SetOperationsTest, BlobColumnsMergeOnlyWithAll) {
    InsertNote(1.5, "first note");
    TQueryStatement& all = world.Prepare("select note from f union all select note from f");
    TDataCursor* result = nullptr;
    std::string plan;
    // The statement is executed directly and the result's record count is checked: the one row of
    // f comes once from each operand, so 2.
    all.ExecuteStatement(result, {}, false, plan, false, false, false);
    EXPECT_EQ(result->RecordCount(), 2);
    testing::CheckResultTable(*result);
    for (const char* text : {"select note from f union select note from f",
                             "select x, note from f intersect select x, note from f",
                             "select note from f except select note from f"}) {
        SCOPED_TRACE(text);
        // The refusal comes while preparing, before any row is read. The second text shows that
        // one blob column beside an ordinary one is enough.
        const testing::TRaised raised = world.PrepareError(text);
        EXPECT_EQ(raised.Code, 11949);
        EXPECT_NE(
            raised.Message.find("You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL "
                                "clause on queries containing BLOB columns"),
            std::string::npos)
            << raised.Message;
    }
    const testing::TRaised raised = world.PrepareError("select a from t1 union select a, s from t2");
    EXPECT_NE(
        raised.Message.find("The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT "
                            "operation must match"),
        std::string::npos)
        << raised.Message;
}

TEST_F(SetOperationsTest, ThePlanShowsEachOperandAndTheMerging) {
    std::string plan;
    Run("select a from t1 union select a from t2 intersect all select a from t3", &plan);
    const std::string dashes(80, '-');
    // An operand's section opens with a banner naming its operation between two lines of 80
    // dashes, followed by the operand's own text.
    const size_t first = plan.find(dashes + "\r\nUNION query\r\n" + dashes + "\r\n\r\nselect a from t2\r\n");
    const size_t second =
        plan.find(dashes + "\r\nINTERSECT ALL query\r\n" + dashes + "\r\n\r\nselect a from t3\r\n");
    // The owner's own sections come after its operands'.
    const size_t tables = plan.rfind("Tables Involved");
    const size_t merging =
        plan.find("Result set will be merged with another result set by the UNION, INTERSECT, or");
    EXPECT_NE(first, std::string::npos) << plan;
    EXPECT_LT(first, second);
    EXPECT_LT(second, tables);
    EXPECT_LT(tables, merging) << plan;
    // Two operations are merged, yet the note about merging must not appear a second time.
    EXPECT_EQ(plan.find("Result set will be merged", merging + 1), std::string::npos);
}

} // namespace
} // namespace velqor
