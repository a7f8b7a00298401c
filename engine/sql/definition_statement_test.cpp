/*
 * Runs the SQL statements that define, maintain, export and import tables, and checks what
 * preparing them builds, what running them leaves in the table, and which errors they raise. The
 * text helpers flatten field and index definitions into short strings, so a case is one line of
 * SQL beside one expected string. The fixture prepares a statement in a world that belongs to the
 * test alone, runs it, and reads the outcome back through a newly opened cursor instead of
 * trusting the statement. Tests that watch callbacks set them between preparing and running. The
 * derived fixture adds a temporary folder for text files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/test_sql_tables.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/index_header.h"
#include "engine/support/engine_error.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::TCell;
using testing::TRaised;
using testing::TRow;
using testing::TSqlTableWorld;

// Renders the keys as a bracketed list of field numbers in key order, so keys on fields 3 and 1
// with the second descending give "(3,1 desc)". The numbers are those of the fields, not their
// positions, which matters once ALTER TABLE has moved a column.
std::string ShowKeys(const TIndexDefinition& Index) {
    std::string text = "(";
    for (uint8_t k = 0; k < Index.KeyFieldCount; ++k) {
        if (k > 0) text += ",";
        const uint16_t key = Index.KeyFields[k];
        // Two reserved numbers stand for the record's id and hash instead of a column. They are
        // spelled out so that expected strings don't depend on their values.
        text += key == RecordIDFieldNum     ? std::string("id")
                : key == RecordHashFieldNum ? std::string("hash")
                                            : std::to_string(key);
        if (Index.KeyDescendingFields[k]) text += " desc";
    }
    return text + ")";
}

// Flags appear only when set, so an expected string without a word also asserts that the flag is
// off. A primary index shows an empty name between the quotes unless a UNIQUE column supplied it.
std::string ShowIndex(const TIndexDefinition& Index) {
    std::string text = "'" + Index.IndexName + "' " + ShowKeys(Index);
    if (Index.KeyUnique) text += " unique";
    if (Index.KeyCaseInsensitive) text += " nocase";
    // This flag belongs to the whole index, unlike the "desc" after a single key. One descending
    // key is enough to set it: "(3,1 desc)" is followed by "descending".
    if (Index.KeyDescending) text += " descending";
    if (Index.KeyCompressionType != 0) text += " compress " + std::to_string(Index.KeyCompressionType);
    if (Index.NoKeyStatistics) text += " nokeystats";
    return text;
}

// The prepared arrays as text: one line per field, then the used index
// slots.
std::string ShowArrays(TDataQuery& Query) {
    std::string text;
    for (const auto& field : Query.FieldDefinitions()) {
        text +=
            std::to_string(field->FieldNum) + " " + field->FieldName + " " + std::to_string(field->DataType);
        // Zero length is left out, so an integer prints as "1 a 6" and a varchar(20) as "2 b
        // 1(20)".
        if (field->Length != 0) text += "(" + std::to_string(field->Length) + ")";
        if (field->Required) text += " required";
        if (!field->Default.empty()) text += " default " + field->Default;
        text += "\n";
    }
    const auto& indexes = Query.IndexDefinitions();
    // The slot number is printed because it carries meaning: 0 is the primary index, the secondary
    // ones follow, and the text index has a slot of its own. Empty slots are skipped, and so is a
    // text index definition without key fields, which means that the table has no text index.
    for (size_t slot = 0; slot < indexes.size(); ++slot)
        if (indexes[slot] && (slot != TextIndexPos || indexes[slot]->KeyFieldCount > 0))
            text += "[" + std::to_string(slot) + "] " + ShowIndex(*indexes[slot]) + "\n";
    return text;
}

class DefinitionStatementTest : public ::testing::Test {
  protected:
    // Prepares and runs the statement; its rows affected.
    int32_t Exec(const std::string& Text) {
        TQueryStatement& statement = world.Prepare(Text);
        return Run(statement);
    }
    // Takes a statement that is already prepared, so a test can attach callbacks first. Such
    // statements yield no result cursor, hence the check that the pointer stays null.
    static int32_t Run(TQueryStatement& Statement) {
        TDataCursor* result = nullptr;
        std::string plan;
        Statement.ExecuteStatement(result, {}, false, plan, false, false, false);
        EXPECT_EQ(result, nullptr);
        return Statement.RowsAffected();
    }
    // The code the statement raises while prepared or run; 0 when none.
    uint16_t ExecError(const std::string& Text) {
        try {
            // Only engine errors are turned into a code. Any other exception passes through and
            // fails the test, so a 0 really means that the statement went through.
            Exec(Text);
        } catch (const EVELQOREngineError& e) {
            return e.ErrorCode;
        }
        return 0;
    }
    std::string Arrays(const std::string& Text) { return ShowArrays(world.Query(Text)); }
    // Checks syntax errors, which share the code 11949. The column counts from 1 and points at the
    // offending word: in "alter table t drop zz" nineteen characters come before zz, so the column
    // is 20.
    void ExpectPrepareError(const std::string& Text, const std::string& Message, int32_t Column) {
        SCOPED_TRACE(Text);
        const TRaised raised = world.PrepareError(Text);
        EXPECT_EQ(raised.Code, 11949);
        EXPECT_EQ(raised.Message, Message);
        EXPECT_EQ(raised.Column, Column);
    }

    bool Exists(const std::string& Table) { return world.Database->DataTableExists(Table, false, false); }

    // The stored fields of the table: "name#num" in order, with the type
    // code after a colon.
    std::string Structure(const std::string& Table) {
        TDataCursor cursor(*world.Database);
        cursor.SetTableName(Table);
        cursor.OpenCursor();
        std::string text;
        // Walks positions from 1 in the table's current column order, so a column added or moved
        // with AT shows up in its new place.
        for (uint16_t pos = 1; pos <= cursor.FieldCount(); ++pos) {
            const TFieldDefinition& field = cursor.Layout().GetFieldDefinitionByPos(pos);
            text += (pos > 1 ? " " : "") + field.FieldName + ":" + std::to_string(field.DataType);
        }
        cursor.CloseCursor();
        return text;
    }
    std::vector<std::string> IndexNames(const std::string& Table) {
        TDataCursor cursor(*world.Database);
        cursor.SetTableName(Table);
        cursor.OpenCursor();
        std::vector<std::string> names;
        // Position 0 is the primary index and IndexCount counts only the secondary ones, hence the
        // "<=". A table with 30 secondary indexes gives 31 entries. The text index is not listed.
        for (uint8_t pos = 0; pos <= cursor.IndexCount(); ++pos)
            names.push_back(cursor.GetIndexDefinition(pos).IndexName +
                            ShowKeys(cursor.GetIndexDefinition(pos)));
        cursor.CloseCursor();
        return names;
    }
    std::vector<TRow> Rows(const std::string& Table) {
        TDataCursor cursor(*world.Database);
        cursor.SetTableName(Table);
        cursor.OpenCursor();
        std::vector<TRow> rows = TSqlTableWorld::ReadRows(cursor);
        cursor.CloseCursor();
        return rows;
    }
    // Column a counts from 1 and b repeats every seven rows: row 8 gets "n1" again. Up to seven
    // rows b is free of duplicates, and from eight on a unique index over b must fail or give up
    // rows. The table needs exactly these two columns.
    void Fill(const std::string& Table, int32_t Count) {
        std::vector<TRow> rows;
        for (int32_t i = 1; i <= Count; ++i)
            rows.push_back({TCell::Of(i), TCell::Of("n" + std::to_string(i % 7))});
        world.Insert(Table, rows);
    }

    // googletest builds a new fixture for every test, so tables of one test can't meet those of
    // another and names such as t can be reused. Prepared statements stay in this world until its
    // Statements are cleared.
    TSqlTableWorld world;
};

TEST_F(DefinitionStatementTest, CreateTableBuildsTheDefinitionArraysInTheOrderWritten) {
    // A field line reads number, name, type code, then options. Without a declared key the primary
    // index in slot 0 falls back to the record id and is unique, as in the first case. COMPRESS
    // FULL comes out as type 3, and the text index in slot 31 gets that type and "nokeystats"
    // without asking for them. Column names in keys match in either letter case.
    const struct {
        const char* Text;
        const char* Arrays;
    } cases[] = {
        {"create table t (a integer not null default 0, b varchar(20))",
         "1 a 6 required default 0\n2 b 1(20)\n[0] '' (id) unique\n"},
        {"create table t (a integer primary key, b varchar(20) unique)",
         "1 a 6\n2 b 1(20)\n[0] '' (1)\n[1] 'b' (2) unique\n"},
        // The PRIMARY KEY is the primary index even after a UNIQUE column;
        // without one the first UNIQUE column is.
        {"create table t (a integer, b integer unique, primary key (a desc) compress full nokeystats)",
         "1 a 6\n2 b 6\n[0] '' (1 desc) descending compress 3 nokeystats\n[1] 'b' (2) unique\n"},
        {"create table t (a integer unique, b integer unique)",
         "1 a 6\n2 b 6\n[0] 'a' (1) unique\n[1] 'b' (2) unique\n"},
        {"create table t (a integer, unique nocase primary key (RecordID, A, recordhash desc))",
         "1 a 6\n[0] '' (id,1,hash desc) unique nocase descending\n"},
        {"create table t (a varchar(10), b memo, text index (b, a) stop words 'x y')",
         "1 a 1(10)\n2 b 3\n[0] '' (id) unique\n[31] 'Sys Text' (2,1) compress 3 nokeystats\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(Arrays(c.Text), c.Arrays);
    }
    // A key column must name a column of the table.
    ExpectPrepareError("create table t (a integer, primary key (a, zz))",
                       "Expected column name but instead found zz in CREATE TABLE SQL statement", 44);
}

TEST_F(DefinitionStatementTest, CreateTableMakesTheTableWithItsIndexes) {
    // The text index on c's neighbour b must not appear among the listed indexes, and the UNIQUE
    // column supplies both the index and its name.
    Exec("create table t (a integer primary key, b varchar(20) unique, c float, text index (b))");
    EXPECT_EQ(Structure("t"), "a:6 b:1 c:7");
    EXPECT_EQ(IndexNames("t"), (std::vector<std::string>{"(1)", "b(2)"}));
    // The row is a marker: if IF NOT EXISTS or the refused CREATE rebuilt the table, the row count
    // below would drop to 0.
    world.Insert("t", {{TCell::Of(1), TCell::Of("x"), TCell::Of(1.5)}});
    // An existing table is kept with IF NOT EXISTS and refused without.
    Exec("create table if not exists t (z integer)");
    EXPECT_EQ(Structure("t"), "a:6 b:1 c:7");
    EXPECT_EQ(Rows("t").size(), 1u);
    EXPECT_NE(ExecError("create table t (z integer)"), 0);
    EXPECT_EQ(Rows("t").size(), 1u);
    Exec("create table u (a integer, b integer unique, primary key (a))");
    EXPECT_EQ(IndexNames("u"), (std::vector<std::string>{"(1)", "b(2)"}));
}

TEST_F(DefinitionStatementTest, AlterTablePlacesAndNumbersTheFields) {
    Exec("create table t (a integer, b integer, c integer, primary key (a))");
    // Numbers identify fields, while the order of the lines is their position. A new field takes
    // the next number above the highest: dropping b and adding e and f gives 4 and 5, and b's
    // number 2 stays unused. AT past the end means last, so "at 9" puts d fourth. Moving a keeps
    // its number 1, which is why the key "(1)" still points to it. A key may also name a column
    // added earlier in the same statement.
    const struct {
        const char* Text;
        const char* Arrays;
    } cases[] = {
        {"alter table t add d varchar(4) at 1", "4 d 1(4)\n1 a 6\n2 b 6\n3 c 6\n[0] '' (1) unique\n"},
        {"alter table t add d integer at 9", "1 a 6\n2 b 6\n3 c 6\n4 d 6\n[0] '' (1) unique\n"},
        {"alter table t redefine b bb varchar(5)", "1 a 6\n2 bb 1(5)\n3 c 6\n[0] '' (1) unique\n"},
        {"alter table t redefine c at 1", "3 c 6\n1 a 6\n2 b 6\n[0] '' (1) unique\n"},
        {"alter table t redefine a at 7", "2 b 6\n3 c 6\n1 a 6\n[0] '' (1) unique\n"},
        {"alter table t drop b, add e integer at 2, add f integer",
         "1 a 6\n4 e 6\n3 c 6\n5 f 6\n[0] '' (1) unique\n"},
        {"alter table t drop primary key, add primary key (c, a desc)",
         "1 a 6\n2 b 6\n3 c 6\n[0] '' (3,1 desc) descending\n"},
        {"alter table t add x integer, redefine primary key (x)", "1 a 6\n2 b 6\n3 c 6\n4 x 6\n[0] '' (4)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // The statement is prepared but not run, so t keeps its three columns and every case
        // starts from the same table. Running one would spoil the numbers expected by the next.
        TDataQuery& query = world.Query(c.Text);
        EXPECT_EQ(ShowArrays(query), c.Arrays);
        EXPECT_TRUE(query.StructureAltered());
    }
    // Changes that change nothing leave the table alone.
    for (const char* text : {"alter table t", "alter table t add if not exists A integer",
                             "alter table t redefine if exists zz integer, drop column if exists yy"}) {
        SCOPED_TRACE(text);
        // The first text names no change at all. In the second, A matches the existing column a
        // despite the letter case, and in the third neither column exists, so the IF clauses
        // cancel both changes.
        EXPECT_FALSE(world.Query(text).StructureAltered());
    }
    // An error points at the part that is wrong: the unknown key column zz at 37, but the word
    // PRIMARY at 19 when ADD meets an existing primary index, because there the clause itself is
    // refused.
    const struct {
        const char* Text;
        const char* Message;
        int32_t Column;
    } faults[] = {
        {"alter table t add b integer", "Duplicate b column not allowed in ALTER TABLE SQL statement", 19},
        {"alter table t drop zz", "Expected column name but instead found zz in ALTER TABLE SQL statement",
         20},
        {"alter table t redefine zz integer",
         "Expected column name but instead found zz in ALTER TABLE SQL statement", 24},
        {"alter table t add primary key (b)",
         "Cannot REDEFINE an existing primary index using the ADD keyword in ALTER TABLE SQL statement", 19},
        {"alter table t redefine primary key (zz)",
         "Expected column name but instead found zz in ALTER TABLE SQL statement", 37},
    };
    for (const auto& f : faults)
        ExpectPrepareError(f.Text, f.Message, f.Column);
    // With the own primary index dropped first, ADD may give a new one.
    EXPECT_EQ(world.PrepareError("alter table t drop primary key, add primary key (b)").Code, 0);
}

TEST_F(DefinitionStatementTest, AlterTableRunsTheChangesAndKeepsTheValues) {
    Exec("create table t (a integer, b varchar(10))");
    Fill("t", 3);
    Exec("alter table t add c integer at 1, redefine b bb varchar(12) at 3, add primary key (a)");
    EXPECT_EQ(Structure("t"), "c:6 a:6 bb:1");
    // Running the change numbers the stored fields by position. During preparation a was still
    // field 1, but with c placed in front it is stored as field 2, and the new key follows it.
    EXPECT_EQ(IndexNames("t"), (std::vector<std::string>{"(2)"}));
    const std::vector<TRow> rows = Rows("t");
    ASSERT_EQ(rows.size(), 3u);
    // Rows from before the change hold NULL in the added column c, while b's value survives its
    // new name and length.
    EXPECT_EQ(rows[1], (TRow{TCell{}, TCell::Of(2), TCell::Of("n2")}));
    Exec("alter table t drop c, drop primary key");
    EXPECT_EQ(Structure("t"), "a:6 bb:1");
    // With its own primary key dropped, the table falls back to the automatic index on the record
    // id.
    EXPECT_EQ(IndexNames("t"), (std::vector<std::string>{"(id)"}));
    EXPECT_EQ(Rows("t")[2], (TRow{TCell::Of(3), TCell::Of("n3")}));
}

TEST_F(DefinitionStatementTest, AnAlterThatChangesNothingDoesNotTouchTheTable) {
    Exec("create table t (a integer)");
    // A table in use cannot be restructured, so only an alter that runs
    // no restructure can succeed here.
    TDataCursor user(*world.Database);
    user.SetTableName("t");
    user.OpenCursor();
    EXPECT_EQ(ExecError("alter table t add if not exists a integer"), 0);
    EXPECT_EQ(ExecError("alter table if exists missing add z integer"), 0);
    // This is the control: the same open cursor makes a real change fail, so the two zeros above
    // show that no restructure was attempted.
    EXPECT_NE(ExecError("alter table t add z integer"), 0);
    user.CloseCursor();
    EXPECT_EQ(Structure("t"), "a:6");
}

TEST_F(DefinitionStatementTest, AlterTableCountsTheColumnsTheTableAlreadyHas) {
    std::string create = "create table t (";
    // Builds 1023 columns, one below the limit of 1024, so one more column fits and a second
    // doesn't.
    for (int i = 1; i <= 1023; ++i)
        create += (i > 1 ? ", c" : "c") + std::to_string(i) + " smallint";
    Exec(create + ")");
    // Only prepared, so t still has 1023 columns for the next check. There d makes 1024 and e
    // would be 1025, which is why the error points at e in column 35.
    EXPECT_EQ(world.PrepareError("alter table t add d smallint").Code, 0);
    ExpectPrepareError("alter table t add d smallint, add e smallint",
                       "Maximum number of columns (1024) exceeded in ALTER TABLE SQL statement", 35);
}

TEST_F(DefinitionStatementTest, IndexStatementsHonourIfExistsAndIfNotExists) {
    Exec("create table t (a integer, b varchar(10))");
    Fill("t", 20);
    Exec("create index ib on t (b desc)");
    EXPECT_EQ(IndexNames("t"), (std::vector<std::string>{"(id)", "ib(2 desc)"}));
    // Only the name decides. The existing ib is on b and this text asks for a, yet the statement
    // does nothing and the old index stays.
    EXPECT_EQ(ExecError("create index if not exists ib on t (a)"), 0);
    EXPECT_NE(ExecError("create index ib on t (a)"), 0);
    // A unique index over duplicate values is refused and leaves no index.
    EXPECT_NE(ExecError("create unique index ub on t (b)"), 0);
    EXPECT_EQ(IndexNames("t"), (std::vector<std::string>{"(id)", "ib(2 desc)"}));
    EXPECT_EQ(world.PrepareError("create index ic on t (zz)").Message,
              "Expected column name but instead found zz in CREATE INDEX SQL statement");

    EXPECT_EQ(ExecError("drop index if exists t.nothing"), 0);
    // Unlike the syntax errors above, a missing index has a code of its own, 10022.
    EXPECT_EQ(ExecError("drop index t.nothing"), 10022);
    // The automatic primary index is dropped by nothing.
    EXPECT_EQ(ExecError("drop index if exists t.PRIMARY"), 0);
    EXPECT_EQ(IndexNames("t"), (std::vector<std::string>{"(id)", "ib(2 desc)"}));
    Exec("alter table t add primary key (a)");
    // Here the primary index was declared, so the drop takes effect and the automatic index on the
    // record id replaces it. The word PRIMARY addresses it in either letter case, since the index
    // itself has no name.
    Exec("drop index if exists t.primary");
    Exec("drop index t.ib");
    EXPECT_EQ(IndexNames("t"), (std::vector<std::string>{"(id)"}));
    EXPECT_EQ(Rows("t").size(), 20u);
}

TEST_F(DefinitionStatementTest, TableStatementsActOrDoNothingWithIfExists) {
    Exec("create table t (a integer, b varchar(10))");
    Fill("t", 500);
    // Rows affected is the number of records handled: OPTIMIZE reports the 500 it kept, EMPTY the
    // 500 it removed.
    EXPECT_EQ(Exec("optimize table t nobackup"), 500);
    EXPECT_EQ(Exec("empty table t"), 500);
    EXPECT_TRUE(Rows("t").empty());
    Fill("t", 5);
    Exec("verify table t");
    Exec("repair table t forceindexrebuild");
    Exec("upgrade table t");
    EXPECT_EQ(Rows("t").size(), 5u);
    Exec("rename table t to u");
    EXPECT_FALSE(Exists("t"));
    EXPECT_EQ(Rows("u").size(), 5u);
    Exec("drop table u");
    EXPECT_FALSE(Exists("u"));
    // Each verb runs twice on a table that doesn't exist, so IF EXISTS is shown to be what turns
    // the error into a silent no-op.
    for (const char* verb : {"empty", "optimize", "verify", "repair", "upgrade", "drop"}) {
        SCOPED_TRACE(verb);
        EXPECT_EQ(ExecError(std::string(verb) + " table if exists missing"), 0);
        EXPECT_NE(ExecError(std::string(verb) + " table missing"), 0);
    }
    Exec("create table r (a integer)");
    // A table name must not carry a path: a subfolder and a parent folder are both refused with
    // 11950, and r keeps its name.
    EXPECT_EQ(ExecError("rename table r to \"sub/x\""), 11950);
    EXPECT_EQ(ExecError("rename table r to \"../x\""), 11950);
    EXPECT_TRUE(Exists("r"));
    // A name longer than a table name can be would reach another table.
    const std::string name60(60, 'r');
    Exec("create table " + name60 + " (a integer)");
    for (const std::string& text : {"drop table " + name60 + "x", "rename table r to " + name60 + "x",
                                    "create table " + name60 + "x (a integer)"}) {
        SCOPED_TRACE(text);
        const TRaised raised = world.PrepareError(text);
        EXPECT_EQ(raised.Code, 11949);
        // Compares only the first 40 characters, through the blank after "exceeded", so one
        // expectation serves three kinds of statement.
        EXPECT_EQ(raised.Message.substr(0, 40), "Maximum table name length (60) exceeded ");
    }
    EXPECT_TRUE(Exists(name60));
    EXPECT_EQ(ExecError("rename table if exists missing to other"), 0);
    EXPECT_NE(ExecError("rename table missing to other"), 0);
    EXPECT_EQ(ExecError("alter table if exists missing add b integer"), 0);
    EXPECT_NE(ExecError("alter table missing add b integer"), 0);
    EXPECT_FALSE(Exists("other"));
}

TEST_F(DefinitionStatementTest, OnAServerEachStatementNeedsTheRightOfItsKind) {
    Exec("create table t (a integer)");
    // Switched on after the table exists, so the setup runs without server rules.
    world.Engine.SetIsServer(true);
    std::vector<TDatabaseRight> checked;
    // Records which rights are asked for and grants them by returning true, so that the statements
    // go on to do their work.
    world.Session.SetCheckRightsCallback(&checked, [](void* Data, TDataDirectory*, TDatabaseRight Right) {
        static_cast<std::vector<TDatabaseRight>*>(Data)->push_back(Right);
        return true;
    });
    // The order matters, because each statement works on what the earlier ones left: the index
    // must exist before it is dropped, and after the rename the table is called u. EMPTY TABLE
    // asks for the delete right, not the one for maintenance.
    const struct {
        const char* Text;
        TDatabaseRight Right;
    } cases[] = {
        {"create index i on t (a)", drCreate},
        {"drop index t.i", drDrop},
        {"alter table t add b integer", drAlter},
        {"verify table t", drMaintain},
        {"rename table t to u", drRename},
        {"empty table u", drDelete},
        {"drop table u", drDrop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // Cleared for each case so that the comparison is exact: one check of the expected right
        // and no second one.
        checked.clear();
        Exec(c.Text);
        EXPECT_EQ(checked, std::vector<TDatabaseRight>{c.Right});
    }
    world.Engine.SetIsServer(false);
}

// Collects what a statement reports while it runs. The callbacks are plain functions with a data
// pointer, so the members are static and find their collector through Data. It must outlive the
// run of the statement it is attached to.
struct TReports {
    std::vector<std::string> Log;
    std::vector<std::string> Steps;
    std::vector<uint16_t> Percents;

    static bool OnLog(void* Data, const std::string& Message) {
        static_cast<TReports*>(Data)->Log.push_back(Message);
        return true;
    }
    static bool OnStep(void* Data, const std::string& Step, uint16_t Percent) {
        static_cast<TReports*>(Data)->Steps.push_back(Step);
        static_cast<TReports*>(Data)->Percents.push_back(Percent);
        return true;
    }
    // Shares Percents with OnStep but leaves Steps alone, as this callback carries no step name.
    static bool OnProgress(void* Data, uint16_t Percent) {
        static_cast<TReports*>(Data)->Percents.push_back(Percent);
        return true;
    }
};

TEST_F(DefinitionStatementTest, MaintenanceReportsReachTheStatementsCallbacks) {
    Exec("create table t (a integer, b varchar(10))");
    Fill("t", 50);
    for (const char* text : {"verify table t", "repair table t"}) {
        SCOPED_TRACE(text);
        TReports reports;
        TQueryStatement& statement = world.Prepare(text);
        // Callbacks are set on the prepared statement, before Run starts the work, which is why
        // Exec can't be used here.
        statement.SetLogCallback(&reports, &TReports::OnLog);
        statement.SetSteppedProgressCallback(&reports, &TReports::OnStep);
        Run(statement);
        // Two messages at least, so that the first and last looked at below are different ones.
        // ASSERT stops the test before front() or back() is called on an empty log.
        ASSERT_GE(reports.Log.size(), 2u);
        EXPECT_NE(reports.Log.front().find("of table t started at"), std::string::npos);
        EXPECT_NE(reports.Log.back().find("of table t completed at"), std::string::npos);
        EXPECT_FALSE(reports.Steps.empty());
        EXPECT_EQ(reports.Percents.back(), 100);
    }
    TReports reports;
    TQueryStatement& statement = world.Prepare("create index ia on t (a)");
    // CREATE INDEX is watched through the plain progress callback, where only percentages arrive.
    statement.SetProgressCallback(&reports, &TReports::OnProgress);
    Run(statement);
    ASSERT_FALSE(reports.Percents.empty());
    EXPECT_EQ(reports.Percents.back(), 100);
}

// Agrees to every loss it is asked about and notes the context of each question. Setting Continue
// tells the engine to give up the row and go on, and StopAsking is left as it came, so further
// losses are asked about too.
struct TLossAgreement {
    std::vector<std::string> Contexts;
    static bool Agree(void* Data, uint8_t /*Cause*/, const std::string& ContextInfo, bool& Continue,
                      bool& /*StopAsking*/) {
        static_cast<TLossAgreement*>(Data)->Contexts.push_back(ContextInfo);
        Continue = true;
        return true;
    }
};

TEST_F(DefinitionStatementTest, RowsAreGivenUpOnlyWhenTheDataLostCallbackAgrees) {
    Exec("create table t (a integer, b varchar(10))");
    Fill("t", 14); // b takes seven values, each twice
    // No callback is set, so nobody agrees to losing rows. The duplicates raise 9729, and the old
    // index and all 14 rows remain.
    EXPECT_EQ(ExecError("alter table t add primary key (b)"), 9729);
    EXPECT_EQ(IndexNames("t"), (std::vector<std::string>{"(id)"}));
    EXPECT_EQ(Rows("t").size(), 14u);

    TLossAgreement agreement;
    TQueryStatement& statement = world.Prepare("create unique index ub on t (b)");
    statement.SetDataLostCallback(&agreement, &TLossAgreement::Agree);
    Run(statement);
    // The callback is asked once for each row given up, with the name of the index as context.
    // Fourteen rows over seven values leave one row per value, so 14 - 7 = 7 questions.
    EXPECT_EQ(agreement.Contexts, std::vector<std::string>(7, "ub"));
    EXPECT_EQ(Rows("t").size(), 7u);
    EXPECT_EQ(IndexNames("t"), (std::vector<std::string>{"(id)", "ub(2)"}));
}

TEST_F(DefinitionStatementTest, CreateIndexStopsAtTheLastSecondarySlot) {
    Exec("create table t (a integer, b varchar(10))");
    // Fills slots 1 to 30. Slot 0 belongs to the primary index and 31 to the text index, so i31
    // has nowhere to go and must not spill into the text slot.
    for (int i = 1; i <= 30; ++i)
        Exec("create index i" + std::to_string(i) + " on t (a, b)");
    EXPECT_NE(ExecError("create index i31 on t (b)"), 0);
    // The text index in the slot after the secondary ones is untouched.
    Exec("alter table t text index (b)");
    const std::vector<std::string> names = IndexNames("t");
    ASSERT_EQ(names.size(), 31u);
    EXPECT_EQ(names.back(), "i30(1,2)");
    // Inserts with every slot in use, so each new row has to be entered in the 30 secondary
    // indexes and the text index as well.
    Fill("t", 3);
    EXPECT_EQ(Rows("t").size(), 3u);
    Exec("verify table t");
}

class DefinitionTextTransferTest : public DefinitionStatementTest {
  protected:
    // Binary mode keeps the "\r\n" line ends as written, so tests can compare exact bytes. A file
    // that can't be opened reads as an empty string.
    std::string Read(const std::string& Name) const {
        std::ifstream in(folder / Name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string Quoted(const std::string& Name) const { return "\"" + (folder / Name) + "\""; }

    // A member of the derived class is destroyed before the inherited world. A test that opens a
    // database in this folder therefore has to close it before it ends.
    testing::TempFolder folder;
};

TEST_F(DefinitionTextTransferTest, ExportThenImportGivesTheRowsBack) {
    // Both tables have the same columns in different orders, and the file uses a third. The values
    // only land correctly if the import matches columns by the header names and not by position.
    Exec("create table t (a integer, d date, v decimal(10,2), s varchar(10))");
    Exec("create table u (s varchar(10), v decimal(10,2), d date, a integer)");
    // 2024-01-31 and 1999-12-01 as day numbers.
    world.Insert("t", {{TCell::Of(1), TCell::Of(738916), TCell::Of(12.5), TCell::Of("x")},
                       {TCell::Of(2), TCell::Of(730089), TCell::Of(-0.25), TCell{}}});
    EXPECT_EQ(Exec("export table t to " + Quoted("t.txt") +
                   " delimiter ';' with headers columns (s, a, d, v) date 'dd/mm/yyyy' decimal ','"),
              2);
    // Strings are quoted and NULL is an empty field without quotes. The decimal sign is a comma
    // here, so the delimiter must be something else, or "12,5" would read as two fields.
    EXPECT_EQ(Read("t.txt"), "s;a;d;v\r\n\"x\";1;31/01/2024;12,5\r\n;2;01/12/1999;-0,25\r\n");
    EXPECT_EQ(Exec("import table u from " + Quoted("t.txt") +
                   " delimiter ';' with headers date 'dd/mm/yyyy' decimal ','"),
              2);
    const std::vector<TRow> rows = Rows("u");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (TRow{TCell::Of("x"), TCell::Of(12.5), TCell::Of(738916), TCell::Of(1)}));
    EXPECT_EQ(rows[1], (TRow{TCell{}, TCell::Of(-0.25), TCell::Of(730089), TCell::Of(2)}));
    // Without COLUMNS every field goes out in field order.
    EXPECT_EQ(Exec("export table u to " + Quoted("u.txt")), 2);
    // The defaults are a comma between fields, no header line, a decimal point and dates as
    // yyyy-mm-dd. The 20 characters compared reach the comma before a's value.
    EXPECT_EQ(Read("u.txt").substr(0, 20), "\"x\",12.5,2024-01-31,");
    // An unknown column in an export list raises 9985, not the 11949 that an unknown key column
    // gives in CREATE TABLE.
    EXPECT_EQ(ExecError("export table t to " + Quoted("bad.txt") + " columns (a, zz)"), 9985);
    EXPECT_EQ(ExecError("export table if exists missing to " + Quoted("m.txt")), 0);
}

TEST_F(DefinitionTextTransferTest, OnAServerTheFileStaysInsideTheDatabaseFolder) {
    Exec("create table t (a integer)");
    world.Engine.SetIsServer(true);
    // Covers the ways out of a folder: an absolute path, a parent step, a drive prefix and a
    // network path. In "sub/../../t.txt" the first ".." only undoes sub and the second one leaves
    // the folder, so looking at the start of the name is not enough.
    for (const std::string& file : {folder / "t.txt", std::string("../t.txt"), std::string("sub/../../t.txt"),
                                    std::string("c:t.txt"), std::string("\\\\host\\t.txt")}) {
        SCOPED_TRACE(file);
        for (const char* statement : {"export table t to \"", "import table t from \""}) {
            // Caught here instead of through ExecError because the message is checked too, and it
            // must quote the file name as it was given.
            try {
                Exec(statement + file + "\"");
                ADD_FAILURE() << "no error";
            } catch (const EVELQOREngineError& e) {
                EXPECT_EQ(e.ErrorCode, 11950);
                EXPECT_EQ(e.ErrorMessage, "The file " + file + " must lie inside the folder of the database");
            }
        }
    }
    world.Engine.SetIsServer(false);
    EXPECT_FALSE(std::ifstream(folder / "t.txt").good());
}

TEST_F(DefinitionTextTransferTest, AnExportNeverWritesOverAFileOfTheTablesOrLocksOfTheDatabase) {
    // The database is the folder the files are named in; outra, closed
    // while the exports run, is the table they aim at.
    world.Session.CloseDataDirectory(world.Database, false);
    world.Database = world.Session.OpenDataDirectory("Frota", folder.Path(), false, false, false);
    Exec("create table t (a integer)");
    Exec("create table outra (a integer, s varchar(10), m memo)");
    world.Insert("t", {{TCell::Of(1)}});
    Exec("insert into outra (a, s, m) values (7, 'x', 'nota')");
    // The statements let their tables go.
    world.Statements.clear();
    // Takes a snapshot of the folder as file name and bytes. Only out.csv is left out, the one
    // file the test is meant to create, so comparing two snapshots reveals any changed, new or
    // missing file.
    const auto files = [&] {
        std::map<std::string, std::string> bytes;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            if (entry.is_regular_file() && entry.path().filename() != "out.csv")
                bytes[entry.path().filename().string()] = Read(entry.path().filename().string());
        return bytes;
    };
    const auto before = files();
    // Makes sure that the memo column and the index really produced these files. Otherwise the
    // refusals below would be tested on names that don't exist.
    ASSERT_TRUE(before.contains("outra.blb") && before.contains("outra.idx"));
    // The names differ in letter case on purpose, since on some file systems "OUTRA.DAT" opens the
    // same file as "outra.dat". The exported table's own file and names of lock and journal files
    // are covered as well.
    for (const std::string name :
         {"outra.dat", "OUTRA.DAT", "outra.idx", "Outra.Blb", "t.dat", "velqor.lck", "velqor.5.6.jnl"}) {
        SCOPED_TRACE(name);
        try {
            Exec("export table t to " + Quoted(name));
            ADD_FAILURE() << "no error";
        } catch (const EVELQOREngineError& e) {
            EXPECT_EQ(e.ErrorCode, 11950);
            EXPECT_EQ(e.ErrorMessage, "The file " + (folder / name) +
                                          " is one of the database's own files and cannot take an export");
        }
    }
    // An ordinary name in the same folder is accepted, so the refusals depend on the file and not
    // on the folder.
    EXPECT_EQ(Exec("export table t to " + Quoted("out.csv")), 1);
    EXPECT_EQ(Read("out.csv"), "1\r\n");
    EXPECT_EQ(files(), before);
    {
        // The inner block ends the exclusive cursor before the SELECT below needs the same table.
        TDataCursor cursor(*world.Database);
        cursor.SetTableName("outra");
        cursor.SetExclusive(true);
        EXPECT_TRUE(cursor.RepairTable(true, false, false, false, false, false));
    }
    // Searching by the memo text shows that the stored memo can still be read, not just that the
    // row is there.
    EXPECT_EQ(world.Select("select a, s from outra where m = 'nota'"),
              (std::vector<TRow>{{TCell::Of(7), TCell::Of("x")}}));
    // The folder goes before the world.
    world.Statements.clear();
    world.Session.CloseDataDirectory(world.Database, false);
    // Gives the world an open directory again, so its pointer doesn't refer to the one just closed
    // when the fixture is torn down.
    world.Database = world.Session.OpenDataDirectory("Memory", "", false, false, false);
}

} // namespace
} // namespace velqor
