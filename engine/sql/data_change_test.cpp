// INSERT, UPDATE and DELETE of one table: the rows they leave, the counts
// they report, the messages of their preparation and execution, the
// transaction statements and the rights a server checks.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/test_data_change_world.h"
#include "engine/sql/test_rights_fake.h"
#include "engine/storage/data_engine.h"

namespace velqor {
namespace {

using testing::N;
using testing::Null;
using testing::S;
using testing::TCell;
using testing::TRow;
using TRows = std::vector<TRow>;

// One parameter value handed over as the query component lays it out.
class TOneParameter {
  public:
    // DataSize counts the value's bytes alone, while the buffer also holds a leading byte of 1. A
    // 4-byte integer therefore gives DataSize 4 and RecordBufferSize 5. The size is narrowed to 16
    // bits, so Bytes must stay below 65536 characters.
    TOneParameter(uint8_t Type, const std::string& Bytes) {
        FDefinition.FieldNum = 1;
        FDefinition.DataType = Type;
        FDefinition.DataSize = static_cast<uint16_t>(Bytes.size());
        FDefinition.Offset = 0;
        FBuffer.push_back(1);
        FBuffer.insert(FBuffer.end(), Bytes.begin(), Bytes.end());
    }
    // Hands out pointers into this object and copies nothing, so the object must outlive the run
    // that reads them. In a call such as world.Run(insert, key(a).HandOver()) the temporary lives
    // until the whole expression ends, which is long enough. Storing the result of such a call for
    // later use would leave it dangling.
    TStatementParameters HandOver() const {
        TStatementParameters p;
        p.ParamCount = 1;
        p.ParamDefinitions = &FPointer;
        p.RecordBuffer = FBuffer.data();
        p.RecordBufferSize = FBuffer.size();
        return p;
    }

  private:
    TFieldDefinition FDefinition;
    // ParamDefinitions takes the address of a pointer to a definition, so this member stands in as
    // an array of one such pointer. It points into its own object, and a copy made by the default
    // copy constructor would still point at the source's FDefinition.
    const TFieldDefinition* FPointer = &FDefinition;
    std::vector<uint8_t> FBuffer;
};

class DataChangeTest : public ::testing::Test {
  protected:
    // googletest builds a new fixture for each test, so every test starts from these rows. The
    // third row of both tables holds a NULL text, which the tests use for IS NULL conditions and
    // for NULLs carried from one table to the other.
    void SetUp() override {
        world.CreateTable("t", {{"a", dtInteger}, {"b", dtString, 10}, {"c", dtFloat}}, {{1}});
        world.Insert("t", {{N(1), S("one"), N(1.5)}, {N(2), S("two"), N(2.5)}, {N(3), Null, N(3.5)}});
        world.CreateTable("u", {{"x", dtInteger}, {"y", dtString, 20}});
        world.Insert("u", {{N(7), S("seven")}, {N(8), S("eight")}, {N(9), Null}});
    }
    std::string DatabaseName() const { return world.Database->ProperDataDirectoryName(); }
    testing::TDataChangeWorld world;
};

TEST_F(DataChangeTest, InsertValuesAddsOneRowWithItsValuesConverted) {
    EXPECT_EQ(world.Execute("insert into t values (4, 'four', 4.5)"), 1);
    EXPECT_EQ(world.Execute("insert into t (c, a) values (5.5, 5)"), 1);
    // A float goes into an integer column cut toward zero; a text longer
    // than its column is cut to it.
    EXPECT_EQ(world.Execute("insert into t (a, b, c) values (6.9, 'a long text here', null)"), 1);
    // Column b is not listed and the parameter for a has no value, so both end as NULL and only c
    // is set.
    EXPECT_EQ(world.Execute("insert into t (a, c) values (?, 7)"), 1); // an unbound parameter is NULL
    // The row with the NULL key comes first although it went in last: the comparison relies on the
    // order in which Rows gives them, not on insertion order.
    EXPECT_EQ(world.Rows("t"), (TRows{{Null, Null, N(7)},
                                      {N(1), S("one"), N(1.5)},
                                      {N(2), S("two"), N(2.5)},
                                      {N(3), Null, N(3.5)},
                                      {N(4), S("four"), N(4.5)},
                                      {N(5), Null, N(5.5)},
                                      {N(6), S("a long tex"), Null}}));
}

// A prepared INSERT run again and again leaves its cursor unrefreshed after
// each row; every row it added and every change other statements made
// between its runs must still be read, by it and by the others.
TEST_F(DataChangeTest, APreparedInsertRunAgainKeepsEveryRowBesideOtherStatementsChanges) {
    TQueryStatement& insert = world.Prepare("insert into t (a, b) values (?, 'new')");
    // Copies the integer's four bytes in the machine's own byte order. The returned object is
    // built directly in the caller's place, so its inner pointer stays valid.
    const auto key = [](int32_t Value) {
        std::string bytes(4, '\0');
        std::memcpy(bytes.data(), &Value, 4);
        return TOneParameter(dtInteger, bytes);
    };
    // With 1, 2 and 3 at the start: after 11 goes in, 10 and 2 are deleted; after 12, the keys 11
    // and 12 become 111 and 112; after 13, the copies 1111 and 1112 are added. The last pass
    // inserts 14 with nothing following it.
    for (int32_t a = 10; a < 15; ++a) {
        EXPECT_EQ(world.Run(insert, key(a).HandOver()), 1);
        const char* between = a == 11   ? "delete from t where a = 10 or a = 2"
                              : a == 12 ? "update t set a = a + 100 where a >= 11"
                              : a == 13 ? "insert into t (a) select a + 1000 from t where a > 100"
                                        : nullptr;
        // Every statement in between is built to touch exactly two rows. A row of the prepared
        // INSERT that the other statement could not see would lower that count.
        if (between != nullptr) {
            EXPECT_EQ(world.Execute(between), 2) << between;
        }
    }
    EXPECT_EQ(world.Select("select a, b from t order by a"), (TRows{{N(1), S("one")},
                                                                    {N(3), Null},
                                                                    {N(13), S("new")},
                                                                    {N(14), S("new")},
                                                                    {N(111), S("new")},
                                                                    {N(112), S("new")},
                                                                    {N(1111), Null},
                                                                    {N(1112), Null}}));
    // The four are 13, 14, 111 and 112. The rows 1111 and 1112 came from an INSERT that names only
    // a, so their b is NULL.
    EXPECT_EQ(world.Select("select count(*) from t where b = 'new'"), (TRows{{N(4)}}));
}

TEST_F(DataChangeTest, UpdateChangesTheRowsTheWhereChoosesEachValueReadingTheOldRow) {
    EXPECT_EQ(world.Execute("update t set c = c * 2, b = 'big' where a >= 2"), 2);
    // This swaps two columns. For the row with a = 3 and c = 7 the result is c = 3 and a = 7; if
    // the second assignment read the new c, a would stay 3. For a = 1 the old c of 1.5 is cut to 1
    // on its way into the integer column.
    EXPECT_EQ(world.Execute("update t set c = a, a = c where a = 3 or a = 1"), 2);
    EXPECT_EQ(world.Rows("t"),
              (TRows{{N(1), S("one"), N(1)}, {N(2), S("big"), N(5)}, {N(7), S("big"), N(3)}}));
    EXPECT_EQ(world.Execute("update t set b = null where a > 100"), 0);
}

// A change that moves a record ahead in the order of the index that the
// WHERE condition uses must not meet the record again.
TEST_F(DataChangeTest, UpdateChangesEachRecordOnceWhateverKeyItChanges) {
    // The index is on the very column that the following updates change, so each new key moves its
    // record within that index.
    world.AddIndex("t", 1, true, true);
    EXPECT_EQ(world.Execute("update t set a = a + 1000"), 3);
    // The new keys still satisfy the condition: 1001 becomes 2001, which is also at least 1000.
    // Meeting moved records again would raise the count above 3 and add 1000 more than once.
    EXPECT_EQ(world.Execute("update t set a = a + 1000 where a >= 1000"), 3);
    // Here the changed keys leave the range instead, 2001 becoming -2001, and the walk must still
    // reach the remaining records.
    EXPECT_EQ(world.Execute("update t set a = 0 - a where a > 0"), 3);
    EXPECT_EQ(world.Rows("t"),
              (TRows{{N(-2003), Null, N(3.5)}, {N(-2002), S("two"), N(2.5)}, {N(-2001), S("one"), N(1.5)}}));
}

TEST_F(DataChangeTest, UpdateFromAndDeleteOverJoinsChangeTheTargetsJoinedRows) {
    world.CreateTable("w", {{"k", dtInteger}, {"v", dtString, 10}}, {{1}});
    world.Insert("w", {{N(1), S("w1")}, {N(3), S("w3")}, {N(4), S("w4")}});
    std::string plan;
    // Keys 1 and 3 have partners in w, so a becomes 1 + 1 = 2 and 3 + 3 = 6. The row with a = 2
    // has no partner and keeps its values, which leaves two rows with key 2.
    EXPECT_EQ(world.Run(world.Prepare("update t set b = w.v, a = a + w.k from t inner join w on t.a = w.k"),
                        {}, &plan),
              2);
    EXPECT_NE(plan.find("Join Ordering"), std::string::npos) << plan;
    EXPECT_EQ(world.Rows("t"),
              (TRows{{N(2), S("two"), N(2.5)}, {N(2), S("w1"), N(1.5)}, {N(6), S("w3"), N(3.5)}}));
    // The first FROM table is the one whose rows go.
    EXPECT_EQ(world.Execute("delete from t, w where t.b = w.v and w.k > 1"), 1);
    // Of the two rows left, 'w1' finds its partner in w and 'two' does not. The outer join fills
    // w.k with NULL for the latter, so that row is the one deleted.
    EXPECT_EQ(world.Execute("delete from t left outer join w on t.b = w.v where w.k is null"), 1);
    EXPECT_EQ(world.Rows("t"), (TRows{{N(2), S("w1"), N(1.5)}}));
    // The joined table only helps to choose rows; neither DELETE may remove any of its own.
    EXPECT_EQ(world.Rows("w").size(), 3u);
}

// An IN sub-query that reads the table being changed is a copy made before
// the first change, so no row is chosen by what the statement just did.
TEST_F(DataChangeTest, InSubQueriesDecideByTheRowsAsTheyWereBefore) {
    // The sub-query yields 8 - 6 = 2 and 9 - 6 = 3, so only the row with a = 1 remains.
    EXPECT_EQ(world.Execute("delete from t where a in (select x - 6 from u where x > 7)"), 2);
    EXPECT_EQ(world.Rows("t"), (TRows{{N(1), S("one"), N(1.5)}}));
    world.Insert("t", {{N(2), S("two"), N(2.5)}, {N(3), Null, N(3.5)}});
    TQueryStatement& update =
        world.Prepare("update t set a = a + 1 where a in (select a from t where a < 3)");
    EXPECT_FALSE(update.DataQuery()->SubQueries()[0]->LiveResult());
    // The copied set is 1 and 2, so those rows become 2 and 3. The row that already had a = 3 is
    // not in the set and stays as it is.
    EXPECT_EQ(world.Run(update), 2);
    EXPECT_EQ(world.Rows("t"),
              (TRows{{N(2), S("one"), N(1.5)}, {N(3), Null, N(3.5)}, {N(3), S("two"), N(2.5)}}));
    // The sub-query picks the rows with c of 1.5 and 2.5, whose keys are 2 and 3. The row with c =
    // 3.5 goes as well, because it shares the key 3.
    EXPECT_EQ(world.Execute("delete from t where a in (select a from t where c < 3)"), 3);
    // The first change puts 2 into the column the sub-query reads; the
    // second record must not be chosen by it.
    world.CreateTable("k", {{"a", dtInteger}, {"b", dtInteger}});
    // The copied set is 9 and 7. The record with a = 9 matches and gets b = 2, but the record with
    // a = 2 must not match, so the count is 1; reading b live would make it 2.
    world.Insert("k", {{N(9), N(9)}, {N(2), N(7)}});
    EXPECT_EQ(world.Execute("update k set b = 2 where a in (select b from k)"), 1);
    // The record with a = 9 was inserted first but is expected second, so this list follows the
    // order of values.
    EXPECT_EQ(world.Rows("k"), (TRows{{N(2), N(7)}, {N(9), N(2)}}));
}

TEST_F(DataChangeTest, DeleteRemovesTheRowsTheWhereChooses) {
    EXPECT_EQ(world.Execute("delete from t where b is null or a = 1"), 2);
    EXPECT_EQ(world.Rows("t"), (TRows{{N(2), S("two"), N(2.5)}}));
    EXPECT_EQ(world.Execute("delete from t where a = 5"), 0);
    // Without a WHERE every remaining row goes, and the count reported is the number of rows there
    // were.
    EXPECT_EQ(world.Execute("delete from t"), 1);
    EXPECT_EQ(world.Rows("t"), TRows{});
}

TEST_F(DataChangeTest, InsertSelectAddsTheRowsOfALiveSelect) {
    EXPECT_EQ(world.Execute("insert into t (a, b) select x, y from u where x > 7"), 2);
    // Without a column list the SELECT's columns fill a, b and c by position. Dividing the integer
    // x by 2 keeps the fraction: 7 / 2 goes into the float column as 3.5.
    EXPECT_EQ(world.Execute("insert into t (select x + 100, y, x / 2 from u)"), 3);
    EXPECT_EQ(world.Execute("insert into t select x, y, 0 from u where x = 100"), 0);
    EXPECT_EQ(world.Rows("t"), (TRows{{N(1), S("one"), N(1.5)},
                                      {N(2), S("two"), N(2.5)},
                                      {N(3), Null, N(3.5)},
                                      {N(8), S("eight"), Null},
                                      {N(9), Null, Null},
                                      {N(107), S("seven"), N(3.5)},
                                      {N(108), S("eight"), N(4)},
                                      {N(109), Null, N(4.5)}}));
}

// A SELECT that reads the table the INSERT fills is a copy made before the
// first row goes in, so no inserted row is read again.
TEST_F(DataChangeTest, InsertSelectFromItsOwnTableDoublesItOnce) {
    TQueryStatement& statement = world.Prepare("insert into t select * from t");
    EXPECT_FALSE(statement.DataQuery()->SubQueries()[0]->LiveResult());
    EXPECT_EQ(world.Run(statement), 3);
    EXPECT_EQ(world.Rows("t"), (TRows{{N(1), S("one"), N(1.5)},
                                      {N(1), S("one"), N(1.5)},
                                      {N(2), S("two"), N(2.5)},
                                      {N(2), S("two"), N(2.5)},
                                      {N(3), Null, N(3.5)},
                                      {N(3), Null, N(3.5)}}));
    // A second run of the same prepared statement must copy the table anew. It adds the 6 rows now
    // present, giving 12; a copy kept from the first run would add only 3.
    EXPECT_EQ(world.Run(statement), 6);
    EXPECT_EQ(world.Rows("t").size(), 12u);
    // A canned SELECT of another table: its columns' values go in.
    EXPECT_EQ(world.Execute("insert into t (a, b) select distinct x, upper(y) from u where x > 7 order by x"),
              2);
    EXPECT_EQ(world.Select("select a, b from t where a > 7"), (TRows{{N(8), S("EIGHT")}, {N(9), Null}}));
}

TEST_F(DataChangeTest, PreparationFaultsAreReportedWordForWordAtTheirPlace) {
    world.CreateTable("w", {{"k", dtInteger}});
    // The part shared by the count mismatches. Each case appends the statement type, which is
    // SELECT rather than INSERT when the values come from a sub-query.
    const std::string count = "The number of columns must match match the number of values";
    // Column counts characters from 1: in "update t set zz = 1" the name zz starts at character
    // 14. When the counts differ and a column list is given, the place is that of the last listed
    // column, as with b at 19 in the first case.
    const struct {
        std::string Text;
        std::string Message;
        int32_t Column;
    } cases[] = {
        {"insert into t (a, b) values (1)", count + " in INSERT SQL statement", 19},
        {"insert into t (a) values (1, 2)", count + " in INSERT SQL statement", 16},
        // Without a column list the columns stand where the list would.
        {"insert into t values (1, 'x', 2, 3)", count + " in INSERT SQL statement", 15},
        {"insert into t values (1)", count + " in INSERT SQL statement", 15},
        {"insert into t (a, b) select x from u", count + " in SELECT SQL statement", 19},
        {"insert into t (zz) values (1)", "Expected column name but instead found zz in INSERT SQL statement",
         16},
        {"insert into t x (t.a) values (1)",
         "Expected column name but instead found t.a in INSERT SQL statement", 18},
        // VALUES has no row to read a column from.
        {"insert into t (a) values (b)", "Expected column name but instead found b in INSERT SQL statement",
         27},
        {"update t set zz = 1", "Expected column name but instead found zz in UPDATE SQL statement", 14},
        {"update t set a = zz", "Expected column name but instead found zz in UPDATE SQL statement", 18},
        {"delete from t where zz = 1", "Expected column name but instead found zz in DELETE SQL statement",
         21},
        {"update t set a = 1 from t right outer join w on t.a = w.k",
         "w table cannot be the target of a RIGHT OUTER JOIN in UPDATE SQL statement", 44},
        {"delete from t x right outer join w on x.a = w.k",
         "w table cannot be the target of a RIGHT OUTER JOIN in DELETE SQL statement", 34},
        {"update t set w.k = 1 from t, w",
         "Only columns from the table being updated can be assigned a value in UPDATE SQL statement", 14},
    };
    for (const auto& c : cases) {
        // Adds the statement's text to any failure message, since all the cases share the same
        // expectations below.
        SCOPED_TRACE(c.Text);
        const testing::TRaised raised = world.PrepareError(c.Text);
        EXPECT_EQ(raised.Code, 11949);
        EXPECT_EQ(raised.Message, c.Message);
        EXPECT_EQ(raised.Column, c.Column);
    }
    // A value of another type fails as a comparison of the two would.
    EXPECT_EQ(world.PrepareError("insert into t (a) values ('abc')").Code, 11949);
    EXPECT_EQ(world.PrepareError("update t set c = 'abc'").Code, 11949);
    // None of the statements got past preparation, so the table still holds the fixture's three
    // rows.
    EXPECT_EQ(world.Rows("t").size(), 3u);
}

TEST_F(DataChangeTest, AValueThatDoesNotConvertNamesItsColumnAndLiteral) {
    // The length of 4 takes in the terminating zero byte after the three letters; the text "42"
    // further down is passed with length 3 for the same reason.
    const TOneParameter text(dtString, std::string("abc", 4));
    // Preparation succeeds because the parameter has no value yet. The mismatch shows up only when
    // the statement runs, hence a different error code from that of a wrong literal, and the
    // message quotes the ? instead of the value.
    TQueryStatement& insert = world.Prepare("insert into t (a) values (?)");
    try {
        world.Run(insert, text.HandOver());
        // Ends the test here if the run throws nothing; otherwise the checks in the handler would
        // be skipped without a failure.
        FAIL() << "no error";
    } catch (const EVELQOREngineError& e) {
        EXPECT_EQ(e.ErrorCode, 11950);
        EXPECT_EQ(e.ErrorMessage,
                  "Internal error: type mismatch between column a and constant value ? in INSERT "
                  "statement");
    }
    TQueryStatement& update = world.Prepare("update t set a = ? where a = 1");
    try {
        world.Run(update, text.HandOver());
        FAIL() << "no error";
    } catch (const EVELQOREngineError& e) {
        EXPECT_EQ(e.ErrorMessage,
                  "Internal error: type mismatch between column a and constant value ? in UPDATE "
                  "statement");
    }
    // The failed UPDATE changed nothing; a text that converts goes in.
    EXPECT_EQ(world.Run(insert, TOneParameter(dtString, std::string("42", 3)).HandOver()), 1);
    EXPECT_EQ(world.Rows("t").size(), 4u);
    // The new row has the highest key and so comes fourth. The INSERT that ran here is the one
    // that failed before, which shows that a failed run leaves a prepared statement usable.
    EXPECT_EQ(world.Rows("t")[3], (TRow{N(42), Null, Null}));
}

TEST_F(DataChangeTest, TransactionStatementsCheckTheStateOfTheDatabase) {
    const std::string none = "No transaction in progress for " + DatabaseName() + " database";
    EXPECT_EQ(world.ExecuteError("commit").Message, none);
    EXPECT_EQ(world.ExecuteError("commit").Code, 11950);
    EXPECT_EQ(world.ExecuteError("rollback work").Message, none);
    // Transaction statements touch no rows, so the count they report is 0.
    EXPECT_EQ(world.Execute("start transaction"), 0);
    EXPECT_TRUE(world.Database->InTransaction());
    // Naming a table makes no difference while a transaction is open; the error is the same and
    // the open transaction goes on, as the DELETE and ROLLBACK after it show.
    EXPECT_EQ(world.ExecuteError("start transaction with t").Message,
              "Transaction already in progress for " + DatabaseName() + " database");
    world.Execute("delete from t where a = 1");
    world.Execute("rollback");
    EXPECT_FALSE(world.Database->InTransaction());
    EXPECT_EQ(world.Rows("t").size(), 3u);
    world.Execute("start transaction with t");
    world.Execute("delete from t where a = 1");
    world.Execute("commit work flush");
    EXPECT_FALSE(world.Database->InTransaction());
    // The same DELETE as before the rollback, but committed this time, so the row with a = 1 stays
    // gone.
    EXPECT_EQ(world.Rows("t").size(), 2u);
}

TEST_F(DataChangeTest, OnAServerTheTargetsRightIsCheckedForTheStatementType) {
    testing::TRightsFake fake;
    fake.Granted = -1;
    fake.Install(world);
    const std::pair<std::string, TDatabaseRight> statements[] = {
        {"insert into t (a) values (9)", drInsert},
        {"update t set a = 9", drUpdate},
        {"delete from t where a = 9", drDelete},
    };
    for (const auto& [text, right] : statements) {
        SCOPED_TRACE(text);
        // Emptied for each statement, so that the list compared below holds only the checks made
        // by this one preparation.
        fake.Checked.clear();
        // A right that none of the three statements asks for, so the preparation goes through and
        // the fake records the full sequence: first the read right, then the one of the statement
        // type.
        fake.Refused = drRestore;
        world.Prepare(text);
        EXPECT_EQ(fake.Checked, (std::vector<TDatabaseRight>{drRead, right}));
        // Now the statement's own right is refused, and the same text must fail while it is being
        // prepared, before any row is touched.
        fake.Refused = right;
        EXPECT_EQ(world.PrepareError(text).Code, 11288);
    }
    fake.Checked.clear();
    // COMMIT has no target table, so there is no right to ask for.
    world.Prepare("commit");
    EXPECT_TRUE(fake.Checked.empty());
    // The fake is a local variable and is destroyed before the fixture's world, so the server flag
    // is turned off while the fake still exists.
    world.Engine.SetIsServer(false);
}

TEST_F(DataChangeTest, ThePlanOfAnUpdateShowsItsTablesConditionsAndCount) {
    std::string plan;
    // Of the rows with a of at least 2, c + 1 gives 3.5 and 4.5, so only the row with a = 3 passes
    // both conditions.
    EXPECT_EQ(world.Run(world.Prepare("update t set b = 'x' where a >= 2 and c + 1 > 4"), {}, &plan), 1);
    EXPECT_NE(plan.find("t (t) table opened shared, has 3 rows"), std::string::npos) << plan;
    EXPECT_NE(plan.find("WHERE Clause Execution"), std::string::npos) << plan;
    EXPECT_NE(plan.find(">>>>> 1 rows affected in "), std::string::npos) << plan;
    world.Run(world.Prepare("insert into t (a) values (5)"), {}, &plan);
    // An INSERT with VALUES reads no table, so its plan has no such section, yet it still ends
    // with the count.
    EXPECT_EQ(plan.find("Tables Involved"), std::string::npos) << plan;
    EXPECT_NE(plan.find(">>>>> 1 rows affected in "), std::string::npos) << plan;
    world.Run(world.Prepare("insert into t (a) select x from u"), {}, &plan);
    const size_t sub = plan.find("Sub-query");
    const size_t tables = plan.find("Tables Involved");
    // The SELECT that feeds the INSERT appears as a sub-query, and its part must stand ahead of
    // the list of tables.
    EXPECT_NE(sub, std::string::npos) << plan;
    EXPECT_LT(sub, tables) << plan;
    EXPECT_NE(plan.find(">>>>> 3 rows affected in "), std::string::npos) << plan;
}

} // namespace
} // namespace velqor
