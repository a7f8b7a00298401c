// Canned results of single-table SELECTs: the rows of grouping, aggregates,
// DISTINCT, ORDER BY, TOP and HAVING, the record IDs rows keep, the progress
// reports and an abort, and the canned branches of WHERE placement.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_buffer.h"
#include "engine/sql/data_query.h"
#include "engine/sql/test_sql_tables.h"
#include "engine/support/bcd.h"
#include "engine/support/bytes.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::N;
using testing::Null;
using testing::S;
using testing::TCell;
using testing::TRow;

// Each test prepares SELECT text in a world set to canned results, runs it and compares the
// decoded rows with rows worked out by hand or built alongside the data. The fixture fills the
// shared tables before every test, and the expected numbers depend on both their contents and
// their insertion order. Results pass from the executed statement to a cursor, which is walked
// record by record and turned into cells. Tests of hashes, record IDs, plans and progress look
// past the visible cells at the raw records, the plan text or a recording callback. A statement
// that writes an INTO table is reset before another cursor opens that table.
constexpr const char* kContext = " in SELECT SQL statement";

class CannedSelectTest : public ::testing::Test {
  protected:
    // Google Test builds a new fixture for each test, so several tests can create their own table
    // m with different columns. The canned setting comes first because it has to hold for every
    // statement a test prepares later.
    void SetUp() override {
        world.WantLiveResult = false;
        // t: g the group, x an integer, f a float, s a text, b a BCD.
        world.CreateTable(
            "t",
            {{"g", dtInteger}, {"x", dtInteger}, {"f", dtFloat}, {"s", dtString, 10}, {"b", dtBCD, 0, 2}});
        // Changing a row here shifts many expected results. Group 1 has texts that differ only in
        // case, group 3 is a single row, group 4 starts with a NULL and has only negative x, and
        // group 6 has equal x values. The rows go in by rising g, so the two rows of g = 2 are
        // records 3 and 4.
        world.Insert("t", {{N(1), N(5), N(1), S("x"), N(1.25)},
                           {N(1), Null, N(2), S("X"), N(2.5)},
                           {N(2), N(-3), N(4), S("a"), Null},
                           {N(2), N(-7), Null, S("b"), N(0.01)},
                           {N(3), N(10), N(8), Null, N(-3)},
                           {N(4), Null, Null, Null, Null},
                           {N(4), N(-5), N(1), S("c"), Null},
                           {N(4), N(-2), N(2), S("d"), Null},
                           {N(5), N(1), N(1), Null, N(0.01)},
                           {N(5), N(2), N(2), S("a"), N(0.02)},
                           {N(6), Null, Null, Null, Null},
                           {N(6), N(1), N(1), S("a"), Null},
                           {N(6), N(1), N(1), S("b"), Null}});
        world.CreateTable("e", {{"x", dtInteger}});
        // k: v indexed, w not.
        world.CreateTable("k", {{"v", dtInteger}, {"w", dtInteger}}, {{1}});
        // The rows arrive in neither v's order nor w's, so an ordered result can't come from
        // insertion order alone. w is ten times v, so sorting by the indexed or the unindexed
        // column gives the same sequence of rows.
        world.Insert("k", {{N(5), N(50)}, {N(3), N(30)}, {N(9), N(90)}, {N(1), N(10)}, {N(7), N(70)}});
    }

    // Runs the statement; the visible columns of its rows, a BLOB as its
    // text.
    static std::vector<TRow> Run(TQueryStatement& Statement) {
        // ExecuteStatement hands the result cursor back through this pointer, which is
        // dereferenced right after the call, so Run is meant for statements that yield a result.
        TDataCursor* result = nullptr;
        std::string plan;
        Statement.ExecuteStatement(result, {}, false, plan, false, false, false);
        return VisibleRows(*result);
    }
    // Rewinds first, so the cursor may stand anywhere when it is passed in. A nonzero return from
    // GetNextRecord ends the walk. Afterwards the cursor is at its end, and the next reader has to
    // rewind it again.
    static std::vector<TRow> VisibleRows(TDataCursor& Cursor) {
        std::vector<TRow> rows;
        std::vector<uint8_t> record(Cursor.RecordSize());
        Cursor.SetToBegin();
        while (Cursor.GetNextRecord(record.data()) == 0) {
            TRow row;
            for (uint16_t pos = 1; pos <= Cursor.FieldCount(); ++pos) {
                // Columns are taken by position, which gives the cells in the order of the select
                // list. Hidden working columns are dropped, so expected rows list only what the
                // query asked for.
                const TFieldDefinition& field = Cursor.Layout().GetFieldDefinitionByPos(pos);
                if (!field.Hidden) row.push_back(Decode(Cursor, field, record.data()));
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }
    static TCell Decode(TDataCursor& Cursor, const TFieldDefinition& Field, const uint8_t* Record) {
        // A field starts with a marker byte that is 0 for NULL, and the value follows it. The
        // default cell returned here is what the expected rows write as Null.
        if (Record[Field.Offset] == 0) return {};
        const uint8_t* value = Record + Field.Offset + 1;
        switch (Field.DataType) {
        case dtBlob: {
            const std::vector<uint8_t> bytes = Cursor.ReadWholeBlob(Field.FieldNum, Record, true);
            return S(std::string(bytes.begin(), bytes.end()));
        }
        case dtString:
            return S(reinterpret_cast<const char*>(value));
        case dtInteger:
            return N(GetLE<int32_t>(value));
        case dtLargeInt:
            return N(static_cast<double>(GetLE<int64_t>(value)));
        case dtFloat: {
            double number = 0;
            // The value follows a one-byte marker and may not be aligned for a double, so its
            // bytes are copied out instead of being read through a cast pointer.
            std::memcpy(&number, value, 8);
            return N(number);
        }
        case dtBCD: {
            TBcd bcd{};
            ReadBcd(value, bcd);
            // The currency value counts ten-thousandths: 3.75 arrives as 37500 and is divided back
            // to 3.75.
            return N(static_cast<double>(BCDValueToCurrency(bcd)) / 10000);
        }
        default:
            // A type without a case fails the test but lets it go on, with the cell reading as
            // NULL. A test that selects a column of another type needs a case added above.
            ADD_FAILURE() << "no decoding for type " << int(Field.DataType);
            return {};
        }
    }

    // Keeps the prepared statements, so a test can hold references to several of them at once.
    testing::TSqlTableWorld world;
};

// Runs each statement twice, because a result table that kept rows or totals from the first run
// would show only in the second.
TEST_F(CannedSelectTest, AggregatesGroupingDistinctOrderAndTopGiveTheirRows) {
    struct TCase {
        const char* Text;
        std::vector<TRow> Rows;
    };
    // For g = 1, sum(x) * 2 + count(*) is 5 * 2 + 2 = 12, as the NULL x is counted by count(*) but
    // adds nothing to the sum. The running sum carries on across groups: 5, then 5 - 10 = -5, then
    // -5 + 10 = 5. The average of b in group 5 is 0.015, which rounds to 0.02. Groups 4 and 6 tie
    // at three rows, so the last case needs g as its second key.
    const TCase cases[] = {
        // No row: a count is 0, anything else NULL, and there is one row.
        {"select count(x) from t where 1 = 0", {{N(0)}}},
        {"select count(*), max(x), sum(x) from e", {{N(0), Null, Null}}},
        {"select max(x) from e", {{Null}}},
        // The first row of group 4 is NULL, the others negative.
        {"select g, max(x), min(x) from t where g = 4 group by g", {{N(4), N(-2), N(-5)}}},
        // Integer averages truncate; float ones do not; BCD rounds halves to even.
        {"select avg(x), avg(f) from t where g = 5", {{N(1), N(1.5)}}},
        {"select avg(b) from t where g = 5", {{N(0.02)}}},
        {"select stddev(x) from t where g = 3", {{N(0)}}},
        {"select stddev(x) from t where g = 6", {{N(0)}}},
        {"select g, count(*), count(x), sum(x), sum(b) from t group by g",
         {{N(1), N(2), N(1), N(5), N(3.75)},
          {N(2), N(2), N(2), N(-10), N(0.01)},
          {N(3), N(1), N(1), N(10), N(-3)},
          {N(4), N(3), N(2), N(-7), Null},
          {N(5), N(2), N(2), N(3), N(0.03)},
          {N(6), N(3), N(2), N(2), Null}}},
        {"select g, sum(x) * 2 + count(*) from t where g < 3 group by g", {{N(1), N(12)}, {N(2), N(-18)}}},
        {"select g, sum(x) from t group by g having sum(x) > 4", {{N(1), N(5)}, {N(3), N(10)}}},
        {"select g, count(*) from t group by g having count(*) > 2 and g > 4", {{N(6), N(3)}}},
        {"select g, sum(x) from t group by g order by 2 desc",
         {{N(3), N(10)}, {N(1), N(5)}, {N(5), N(3)}, {N(6), N(2)}, {N(4), N(-7)}, {N(2), N(-10)}}},
        {"select g, runsum(x) from t where g < 4 group by g", {{N(1), N(5)}, {N(2), N(-5)}, {N(3), N(5)}}},
        // Equal texts in different case are different rows.
        {"select distinct s from t where g = 1", {{S("x")}, {S("X")}}},
        {"select distinct g from t where g > 3", {{N(4)}, {N(5)}, {N(6)}}},
        {"select x from t where g = 2 order by x", {{N(-7)}, {N(-3)}}},
        {"select w from k order by w top 3", {{N(10)}, {N(30)}, {N(50)}}},
        {"select w from k order by w desc top 2", {{N(90)}, {N(70)}}},
        {"select v, w from k order by v top 3", {{N(1), N(10)}, {N(3), N(30)}, {N(5), N(50)}}},
        {"select w from k order by w top 0", {}},
        {"select distinct g from t order by g desc top 2", {{N(6)}, {N(5)}}},
        {"select g, count(*) from t group by g order by 2 desc, g top 2", {{N(4), N(3)}, {N(6), N(3)}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TQueryStatement& statement = world.Prepare(c.Text);
        EXPECT_FALSE(statement.IsLiveResult());
        const std::vector<TRow> rows = Run(statement);
        EXPECT_EQ(rows, c.Rows) << testing::ShowRows(rows);
        // Checked after a single run, so the count is that of the rows delivered, after HAVING,
        // DISTINCT and TOP: 0 for TOP 0, and 2 for the last case although six groups were formed.
        EXPECT_EQ(statement.RowsAffected(), static_cast<int32_t>(c.Rows.size()));
        // Every run starts from an empty table.
        EXPECT_EQ(Run(statement), c.Rows);
    }
}

TEST_F(CannedSelectTest, BlobColumnsAreCopiedWholeAndCounted) {
    world.CreateTable("m", {{"k", dtInteger}, {"memo", dtBlob}});
    TDataCursor cursor(*world.Database);
    cursor.SetTableName("m");
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    for (int k = 1; k <= 3; ++k) {
        // The buffer is reused, so it is reset for each row. Without that, row 2, which writes no
        // memo, could carry over the field of row 1.
        cursor.Layout().InitRecord(record.data());
        uint8_t key[4];
        PutLE<int32_t>(key, k);
        cursor.Layout().PutField(1, record.data(), key);
        if (k != 2) {
            const std::string text(600 * k, static_cast<char>('a' + k));
            // The BLOB is attached to the record before the append and released after it, before
            // the buffer takes the next row. Row 1 gets 600 times b and row 3 gets 1800 times d,
            // so a cut or swapped memo shows in the comparison.
            cursor.WriteWholeBlob(2, record.data(), reinterpret_cast<const uint8_t*>(text.data()),
                                  text.size());
        }
        cursor.AppendRecord(record.data(), false, true, false, false, false);
        cursor.FreeAllBlobs();
    }
    cursor.CloseCursor();
    EXPECT_EQ(Run(world.Prepare("select k, memo from m order by k desc")),
              (std::vector<TRow>{
                  {N(3), S(std::string(1800, 'd'))}, {N(2), Null}, {N(1), S(std::string(600, 'b'))}}));
    // Row 2 has no memo, so count(memo) gives 2 while count(*) gives 3.
    EXPECT_EQ(Run(world.Prepare("select count(memo), count(*) from m")), (std::vector<TRow>{{N(2), N(3)}}));
}

// Fills m (k, s, memo) with Count rows: k = 1..Count, s NULL on every third
// row, memo NULL on every fourth and else a text of up to a few BLOB blocks.
// The rows as a result gives them, in k order.
std::vector<TRow> FillTextsAndMemos(testing::TSqlTableWorld& World, int Count) {
    World.CreateTable("m", {{"k", dtInteger}, {"s", dtString, 10}, {"memo", dtBlob}});
    TDataCursor cursor(*World.Database);
    cursor.SetTableName("m");
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    std::vector<TRow> rows;
    for (int k = 1; k <= Count; ++k) {
        cursor.Layout().InitRecord(record.data());
        uint8_t number[4];
        PutLE<int32_t>(number, k);
        cursor.Layout().PutField(1, record.data(), number);
        // Starts with NULL in both optional cells and is filled in step with the record, so the
        // returned rows follow what was written without reading the table back. Row 12 keeps both
        // NULLs.
        TRow row{N(k), Null, Null};
        if (k % 3 != 0) {
            const std::string text = "s" + std::to_string(k);
            cursor.Layout().PutField(2, record.data(), reinterpret_cast<const uint8_t*>(text.c_str()));
            row[1] = S(text);
        }
        if (k % 4 != 0) {
            // Lengths run from 1 to 1500 and are never 0, so a memo is either NULL or has text.
            // They rise and then wrap: row 39 gets 1444 characters and row 41 gets 18.
            // Neighbouring rows therefore differ in size, and the letter changes with k as well.
            const std::string text(static_cast<size_t>(1 + (k * 37) % 1500), static_cast<char>('a' + k % 26));
            cursor.WriteWholeBlob(3, record.data(), reinterpret_cast<const uint8_t*>(text.data()),
                                  text.size());
            row[2] = S(text);
        }
        cursor.AppendRecord(record.data(), false, true, false, false, false);
        cursor.FreeAllBlobs();
        rows.push_back(row);
    }
    cursor.CloseCursor();
    return rows;
}

TEST_F(CannedSelectTest, RowsAppendedStraightIntoTheResultAreAllReadBack) {
    const std::vector<TRow> all = FillTextsAndMemos(world, 300);
    std::vector<TRow> descending(all.rbegin(), all.rend());
    std::vector<TRow> texts, memosAfter100;
    for (const TRow& row : all) {
        texts.push_back({row[0], row[1]});
        // The cells are swapped to match the select list "memo, k", which puts the BLOB ahead of
        // the integer in the result. Rows 101 to 300 qualify, 200 in all.
        if (row[0].Number > 100) memosAfter100.push_back({row[2], row[0]});
    }
    struct TCase {
        const char* Text;
        // Refers to the vectors built above, which outlive the cases, so the long memo texts are
        // not copied again.
        const std::vector<TRow>& Rows;
    };
    const TCase cases[] = {
        {"select k, s, memo from m order by k desc", descending},
        {"select memo, k from m where k > 100", memosAfter100},
        {"select k, s from m", texts},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TQueryStatement& statement = world.Prepare(c.Text);
        EXPECT_EQ(Run(statement), c.Rows);
        // The second run writes over the slots and BLOB blocks of the first.
        EXPECT_EQ(Run(statement), c.Rows);
        // Read after the second run: a result that was added to instead of being refilled would
        // count 600 for the first case and not 300.
        EXPECT_EQ(statement.ResultTable()->RecordCount(), static_cast<int32_t>(c.Rows.size()));
    }
    // An INTO table holds them after it is closed and opened again.
    TQueryStatement& into = world.Prepare("select k, s, memo into copied from m order by k desc");
    Run(into);
    // Ends the statement's use of the table, so that the cursor below reads what was stored and
    // not a result still open.
    into.Reset();
    TDataCursor copied(*world.Database);
    copied.SetTableName("copied");
    copied.OpenCursor();
    EXPECT_EQ(VisibleRows(copied), descending);
}

TEST_F(CannedSelectTest, RowHashesAreStoredWhereSomethingReadsThem) {
    // Reads the raw records of the result, since the hash mark belongs to the record and appears
    // in no column.
    const auto hashed = [](TDataCursor& Cursor) {
        std::vector<bool> marks;
        std::vector<uint8_t> record(Cursor.RecordSize());
        Cursor.SetToBegin();
        while (Cursor.GetNextRecord(record.data()) == 0)
            marks.push_back(HasRecordHash(record.data()));
        return marks;
    };
    struct TCase {
        const char* Text;
        std::vector<bool> Hashed;
    };
    // v > 4 matches 5, 7 and 9. The plain UNION drops the second 9 and keeps three rows, while
    // UNION ALL keeps four. In the last case the three groups are joined by the row 1, 10, and the
    // rows from the grouped side need hashes too, although the same grouping alone stores none.
    const TCase cases[] = {
        // Nothing reads a plain result's hashes.
        {"select v, w from k where v > 4 order by w", {false, false, false}},
        {"select v, sum(w) from k where v > 4 group by v", {false, false, false}},
        // DISTINCT and the set operations match rows by them.
        {"select distinct v from k where v > 4", {true, true, true}},
        {"select v from k where v > 4 union select v from k where v = 9", {true, true, true}},
        {"select v from k where v > 4 union all select v from k where v = 9", {true, true, true, true}},
        {"select v, sum(w) from k where v > 4 group by v union select v, w from k where v = 1",
         {true, true, true, true}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TQueryStatement& statement = world.Prepare(c.Text);
        Run(statement);
        EXPECT_EQ(hashed(*statement.ResultTable()), c.Hashed);
    }
    // A table made of a result holds every row's hash, as any table does.
    testing::TempFolder folder;
    // Opened on the folder the result is saved to, so the saved table can be read back through a
    // cursor like the two INTO tables. It is closed only after the loop has closed its cursor.
    TDataDirectory* saved = world.Session.OpenDataDirectory("", folder.Path(), false, false, false);
    TQueryStatement& plain = world.Prepare(cases[0].Text);
    Run(plain);
    // The first case has just shown that this result holds no hashes, so any found in the saved
    // table were made while saving.
    plain.SaveResultToTable(folder.Path(), "saved", false);
    TQueryStatement& into = world.Prepare("select v, w into kept from k where v > 4");
    Run(into);
    into.Reset();
    TQueryStatement& grouped =
        world.Prepare("select v, sum(w) as s into groups from k where v > 4 group by v");
    Run(grouped);
    grouped.Reset();
    for (auto [directory, name] : {std::pair{saved, "saved"}, std::pair{world.Database, "kept"},
                                   std::pair{world.Database, "groups"}}) {
        SCOPED_TRACE(name);
        TDataCursor table(*directory);
        table.SetTableName(name);
        table.OpenCursor();
        std::vector<uint8_t> record(table.RecordSize());
        int rows = 0;
        table.SetToBegin();
        while (table.GetNextRecord(record.data()) == 0) {
            ++rows;
            EXPECT_TRUE(HasRecordHash(record.data()));
        }
        // Without the count, an empty table would pass, because the check inside the loop would
        // never run.
        EXPECT_EQ(rows, 3);
        table.CloseCursor();
    }
    world.Session.CloseDataDirectory(saved, false);
}

TEST_F(CannedSelectTest, RowsArrivingInTheirOrderComeOutAsSortedOnes) {
    // v with ties (w tells them apart), inserted in v's order, against it
    // and mixed: each order of arrival gives the rows sorted by v, equal v
    // in the order they were inserted.
    const std::vector<std::pair<int, int>> ascending = {{1, 1}, {2, 2}, {2, 3}, {3, 4},
                                                        {5, 5}, {5, 6}, {8, 7}};
    // The stable sort keeps ties in rising w, so the rows are 8/7, 5/5, 5/6, 3/4, 2/2, 2/3, 1/1.
    // That is not the plain reverse of the ascending list.
    std::vector<std::pair<int, int>> descending = ascending;
    std::stable_sort(descending.begin(), descending.end(),
                     [](const auto& A, const auto& B) { return A.first > B.first; });
    const std::vector<std::pair<int, int>> mixed = {{5, 1}, {1, 2}, {8, 3}, {2, 4}, {5, 5}, {3, 6}, {2, 7}};
    int table = 0;
    const std::vector<std::pair<int, int>>* const orders[] = {&ascending, &descending, &mixed};
    for (const auto* inserted : orders) {
        const std::string name = "o" + std::to_string(++table);
        SCOPED_TRACE(name);
        world.CreateTable(name, {{"v", dtInteger}, {"w", dtInteger}});
        std::vector<TRow> rows;
        for (const auto& [v, w] : *inserted)
            rows.push_back({N(v), N(w)});
        world.Insert(name, rows);
        std::vector<TRow> up = rows;
        std::stable_sort(up.begin(), up.end(),
                         [](const TRow& A, const TRow& B) { return A[0].Number < B[0].Number; });
        // Sorted from the inserted rows and not by reversing the ascending result, because equal
        // keys keep their insertion order in both directions. For the mixed table, 5/1 comes
        // before 5/5 whether v rises or falls.
        std::vector<TRow> down = rows;
        std::stable_sort(down.begin(), down.end(),
                         [](const TRow& A, const TRow& B) { return A[0].Number > B[0].Number; });
        EXPECT_EQ(Run(world.Prepare("select v, w from " + name + " order by v")), up);
        EXPECT_EQ(Run(world.Prepare("select v, w from " + name + " order by v desc")), down);
    }
}

TEST_F(CannedSelectTest, ListsJoinTheirValuesAndSkipNulls) {
    struct TCase {
        const char* Text;
        std::vector<TRow> Rows;
    };
    // Group 3 has only a NULL text, and its list is NULL, not an empty text.
    const TCase cases[] = {
        {"select list(s) from t where g = 2", {{S("a,b")}}},
        {"select list(s, ';') from t where g = 2", {{S("a;b")}}},
        // NULL, a and b in that order: no leading separator.
        {"select g, list(s) from t where g >= 5 group by g", {{N(5), S("a")}, {N(6), S("a,b")}}},
        {"select g, list(s) from t where g = 3 group by g", {{N(3), Null}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(Run(world.Prepare(c.Text)), c.Rows);
    }
}

TEST_F(CannedSelectTest, GroupsWrittenOutBeforeTheEndAreReadBackAndContinued) {
    // The NULL texts form one group of four rows: x gives 10 + 1 = 11, and f gives (8 + 1) / 2 =
    // 4.5, as the NULLs are left out of the divisor. The texts x, X, c and d occur once each and
    // fall to HAVING.
    const char* text = "select s, count(*), sum(x), list(s), avg(f) from t group by s having count(*) > 1";
    const std::vector<TRow> expected = Run(world.Prepare(text));
    EXPECT_EQ(expected, (std::vector<TRow>{{Null, N(4), N(11), Null, N(4.5)},
                                           {S("a"), N(3), N(0), S("a,a,a"), N(7.0 / 3)},
                                           {S("b"), N(2), N(-6), S("b,b"), N(1)}}));
    // Two groups in memory at a time: most groups are written out and read
    // back; the rows stay the same.
    TQueryStatement& statement = world.Prepare(text);
    // Set between preparation and the run. There are seven groups in all, and the text a turns up
    // in records 3, 10 and 12 with other groups in between. Its count, sum, list and average must
    // therefore all survive being written out and taken up again.
    statement.DataQuery()->SetGroupCacheLimit(2);
    EXPECT_EQ(Run(statement), expected);
}

TEST_F(CannedSelectTest, TextsALocaleFindsEqualFallIntoOneGroup) {
    world.CreateTable("w", {{"s", dtString, 4}, {"x", dtInteger}});
    world.Insert("w", {{S("a"), N(1)}, {S("\xE1"), N(2)}, {S("b"), N(4)}});
    // Under locale 0 the bytes differ; under a collation accents do not count.
    EXPECT_EQ(Run(world.Prepare("select s, sum(x) from w group by s")),
              (std::vector<TRow>{{S("a"), N(1)}, {S("b"), N(4)}, {S("\xE1"), N(2)}}));
    // The merged group sums 1 + 2 = 3 and shows the text of its first row, a.
    EXPECT_EQ(Run(world.Prepare("select s, sum(x) from w group by s locale code 1033")),
              (std::vector<TRow>{{S("a"), N(3)}, {S("b"), N(4)}}));
}

TEST_F(CannedSelectTest, TheRowLimitCountsCandidates) {
    // The caller's row limit counts candidate rows, grouped or not.
    TQueryStatement& grouped = world.NewStatement();
    // The limit is set before the statement is prepared, which is why the test takes a new
    // statement and prepares it itself. Three candidates are both rows of group 1 and the first of
    // group 2, hence the counts 2 and 1.
    grouped.SetMaxNumOfRows(3);
    grouped.PrepareStatement("select g, count(*) from t group by g", 1, 1);
    EXPECT_EQ(Run(grouped), (std::vector<TRow>{{N(1), N(2)}, {N(2), N(1)}}));
    TQueryStatement& ordered = world.NewStatement();
    // The NULL x in record 2 fails the WHERE and uses up none of the limit, so the candidates are
    // 5 and -3, sorted afterwards. A limit applied after the sort would give -7 and -5.
    ordered.SetMaxNumOfRows(2);
    ordered.PrepareStatement("select x from t where x is not null order by x", 1, 1);
    EXPECT_EQ(Run(ordered), (std::vector<TRow>{{N(-3)}, {N(5)}}));
}

TEST_F(CannedSelectTest, AnIntoTableHoldsTheRowsOfTheLastRun) {
    TQueryStatement& into =
        world.Prepare("select g, sum(x) as total into sums from t where g < 3 group by g");
    // Run twice on purpose: if the second run added to the table, it would hold four rows and not
    // two.
    Run(into);
    Run(into);
    into.Reset();
    TDataCursor sums(*world.Database);
    sums.SetTableName("sums");
    sums.OpenCursor();
    EXPECT_EQ(VisibleRows(sums), (std::vector<TRow>{{N(1), N(5)}, {N(2), N(-10)}}));
}

TEST_F(CannedSelectTest, IdentityGivesTheSessionsLastAutoIncrementValue) {
    world.Session.SetSessionLastAutoInc(42);
    TQueryStatement& identity = world.Prepare("select @@identity");
    EXPECT_EQ(Run(identity), std::vector<TRow>{{N(42)}});
    // The statement is not prepared again, so the new value shows that the identity is read at
    // each run and not fixed at preparation.
    world.Session.SetSessionLastAutoInc(43);
    EXPECT_EQ(Run(identity), std::vector<TRow>{{N(43)}});
}

TEST_F(CannedSelectTest, RowsOfOneTableKeepTheirSourceRecordIDs) {
    TQueryStatement& statement = world.Prepare("select x from t where g = 2");
    Run(statement);
    TDataCursor& result = *statement.ResultTable();
    std::vector<int32_t> ids;
    std::vector<uint8_t> record(result.RecordSize());
    result.SetToBegin();
    while (result.GetNextRecord(record.data()) == 0)
        ids.push_back(GetRecordID(record.data()));
    // The matching rows are the third and fourth of t. IDs given out afresh by the result would be
    // 1 and 2.
    EXPECT_EQ(ids, (std::vector<int32_t>{3, 4}));
}

TEST_F(CannedSelectTest, HavingIsCheckedAtPreparation) {
    struct TCase {
        const char* Text;
        const char* Message;
    };
    // Each text breaks one rule: an aggregate missing from the select list, a float sum where a
    // condition is needed, an unknown column, and HAVING without GROUP BY.
    const TCase cases[] = {
        {"select g, sum(x) from t group by g having max(x) > 1",
         "Expression in HAVING clause not found in source columns"},
        {"select g, sum(f) from t group by g having sum(f) + 1",
         "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found "
         "+"},
        {"select g, sum(x) from t group by g having q > 1", "Expected column name but instead found q"},
        {"select x from t having x > 1", "A GROUP BY clause must exist in order to use the HAVING clause"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const testing::TRaised raised = world.PrepareError(c.Text);
        // All the cases raise the same code, so only the message tells them apart. The closing
        // words shared by every message are appended from kContext.
        EXPECT_EQ(raised.Code, 11949);
        EXPECT_EQ(raised.Message, std::string(c.Message) + kContext);
    }
}

// Records every report and aborts at a given one.
struct TProgressRecorder {
    std::vector<uint16_t> Reports;
    // Counts reports from 1, since it is compared after the new report has been stored: 2 aborts
    // at the second report. The stored count is at least 1 by then, so 0 never matches.
    size_t AbortAt = 0; // 0: never
    // Static, with the recorder passed as Self, so it can serve as a plain callback. The
    // percentage is stored before the abort is decided, so the report that stops a run is in the
    // list too.
    static bool Report(void* Self, uint16_t PercentDone, bool& Abort) {
        auto* recorder = static_cast<TProgressRecorder*>(Self);
        recorder->Reports.push_back(PercentDone);
        if (recorder->Reports.size() == recorder->AbortAt) Abort = true;
        return true;
    }
};

TEST_F(CannedSelectTest, ProgressRisesToAHundredAndAnAbortKeepsTheRowsSoFar) {
    world.Session.SetProgress(4); // a report every 25 percent
    TQueryStatement& statement = world.Prepare("select w from k order by w");
    TProgressRecorder recorder;
    statement.SetAbortProgressCallback(&recorder, &TProgressRecorder::Report);
    EXPECT_EQ(Run(statement).size(), 5U);
    // Each of the five rows is 20 percent. 20 is short of the step of 25, 40 is reported, 60 is
    // only 20 further on, 80 is reported, and the end adds 100.
    EXPECT_EQ(recorder.Reports, (std::vector<uint16_t>{40, 80, 100}));

    recorder.Reports.clear();
    recorder.AbortAt = 2;
    TDataCursor* result = nullptr;
    // Calls ExecuteQuery directly because its return value tells an aborted run from a finished
    // one, which Run does not pass on. The abort comes with the report for the fourth record,
    // whose w is 10. That row is not in the result, and the three read before it come out sorted.
    EXPECT_FALSE(statement.DataQuery()->ExecuteQuery(result));
    EXPECT_EQ(recorder.Reports, (std::vector<uint16_t>{40, 80}));
    // The rows read before the abort stay.
    EXPECT_EQ(testing::TSqlTableWorld::ReadRows(*result), (std::vector<TRow>{{N(30)}, {N(50)}, {N(90)}}));
    // The next run starts empty and runs through.
    recorder.AbortAt = 0;
    EXPECT_TRUE(statement.DataQuery()->ExecuteQuery(result));
    EXPECT_EQ(testing::TSqlTableWorld::ReadRows(*result).size(), 5U);

    // An empty table reports its end once and never divides by its count.
    TQueryStatement& empty = world.Prepare("select x from e order by x");
    recorder.Reports.clear();
    empty.SetAbortProgressCallback(&recorder, &TProgressRecorder::Report);
    EXPECT_TRUE(Run(empty).empty());
    EXPECT_EQ(recorder.Reports, std::vector<uint16_t>{100});
}

TEST_F(CannedSelectTest, TopAlongAnIndexStopsReadingAndOtherwiseKeepsTheBestRows) {
    world.Session.SetProgress(100); // a report for every row read
    // Prepares a new statement with a recorder of its own on each call, so the two queries'
    // reports do not mix. The list of percentages shows how many of the five rows were read, at 20
    // percent a row.
    const auto reports = [&](const std::string& Text, std::vector<TRow>& Rows) {
        TQueryStatement& statement = world.Prepare(Text);
        TProgressRecorder recorder;
        statement.SetAbortProgressCallback(&recorder, &TProgressRecorder::Report);
        Rows = Run(statement);
        return recorder.Reports;
    };
    std::vector<TRow> rows;
    // v is indexed: the third row read ends the reading.
    EXPECT_EQ(reports("select v, w from k order by v top 2", rows), (std::vector<uint16_t>{20, 40, 60, 100}));
    EXPECT_EQ(rows, (std::vector<TRow>{{N(1), N(10)}, {N(3), N(30)}}));
    // w is not: every row is read, the result never holds more than two.
    EXPECT_EQ(reports("select w from k order by w desc top 2", rows),
              (std::vector<uint16_t>{20, 40, 60, 80, 100}));
    EXPECT_EQ(rows, (std::vector<TRow>{{N(90)}, {N(70)}}));
}

TEST_F(CannedSelectTest, ConditionsAnIndexCannotServeAreCheckedOnEachCandidate) {
    // Only v is indexed, so the ORDER BY can follow an index while the condition on w can't use
    // one. The row with v = 3 fails the condition, which leaves 2 and 1.
    world.CreateTable("m", {{"v", dtInteger}, {"w", dtInteger}}, {{1}});
    world.Insert("m", {{N(1), N(2)}, {N(2), N(2)}, {N(3), N(1)}});
    std::string plan;
    // w has no index: the condition is checked on each row read.
    const std::vector<TRow> rows = world.Select("select v from m where w = 2 order by v desc", true, &plan);
    EXPECT_EQ(rows, (std::vector<TRow>{{N(2)}, {N(1)}}));
    // The plan text is wrapped, and a line break falls inside the sentence, so the searched text
    // has to contain it at the same place.
    EXPECT_NE(plan.find("is UN-OPTIMIZED and will be applied to each candidate row in the m table (m) as \r\n"
                        "the result set is generated"),
              std::string::npos)
        << plan;
    // A false constant condition is decided before any row is read.
    TProgressRecorder recorder;
    // The constant part comes first and is joined by AND, so w = 2 can't change the outcome. The
    // single report of 100 is the same as an empty table gives.
    TQueryStatement& never = world.Prepare("select v from m where 1 = 0 and w = 2 order by v");
    never.SetAbortProgressCallback(&recorder, &TProgressRecorder::Report);
    EXPECT_TRUE(Run(never).empty());
    EXPECT_EQ(recorder.Reports, std::vector<uint16_t>{100});
}

} // namespace
} // namespace velqor
