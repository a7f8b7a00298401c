// Rows read from index keys: a cursor whose reader needs only key fields
// takes its records from the key where the key holds their exact values
// (and reads the records where it does not), and a canned SELECT that
// reads only key fields gives the rows the records give, a changed row
// included.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/source_table.h"
#include "engine/sql/test_sql_tables.h"
#include "engine/storage/field_definition_format.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"

namespace velqor {
namespace {

using testing::N;
using testing::Null;
using testing::S;
using testing::TCell;
using testing::TRow;

// k: i an integer, s a text, d a date, o a boolean, f a float, b a BCD and
// w an integer no index holds. Index positions: 1 (i), 2 (i descending),
// 3 (s), 4 (d, o), 5 (f), 6 (b).
class KeyReadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world.CreateTable("k",
                          {{"i", dtInteger},
                           {"s", dtString, 10},
                           {"d", dtDate},
                           {"o", dtBoolean},
                           {"f", dtFloat},
                           {"b", dtBCD, 0, 2},
                           {"w", dtInteger}},
                          {{1}, {-1}, {2}, {3, 4}, {5}, {6}});
        world.Insert("k", {{N(5), S("beta"), N(44000), N(1), N(-0.5), N(1.25), N(50)},
                           {N(-3), S("Alpha"), N(43000), N(0), N(2.5), N(-2.5), N(-30)},
                           {Null, S("alpha"), Null, Null, Null, Null, N(0)},
                           {N(12), Null, N(44001), N(1), N(7), N(0.01), N(120)},
                           {N(-2147483647), S("ZETA"), N(1), N(0), N(-7), N(-3), N(1)},
                           {N(2147483647), S("zeta"), N(80000), N(1), N(1e9), N(99.99), N(2)},
                           {N(5), S("Beta"), N(44000), N(0), N(0.25), N(1.25), N(51)},
                           {N(0), S("b"), N(0), N(0), N(0), N(0), N(3)}});
    }

    void Execute(const std::string& Text) {
        TDataCursor* result = nullptr;
        std::string plan;
        world.Prepare(Text).ExecuteStatement(result, {}, false, plan, false, false, false);
    }

    // The stored fields Fields of each record in the order of index
    // IndexPos, read from the keys when KeyRead; whether the cursor read them
    // from the keys.
    std::vector<TRow> ReadInIndexOrder(uint8_t IndexPos, const std::vector<uint16_t>& Fields, bool KeyRead,
                                       bool& FromKey) {
        TDataCursor cursor(*world.Database);
        cursor.SetTableName("k");
        cursor.OpenCursor();
        cursor.SetIndexPos(IndexPos);
        if (KeyRead) cursor.SetKeyReadFields(Fields, nullptr);
        std::vector<TRow> rows;
        std::vector<uint8_t> record(cursor.RecordSize());
        FromKey = false;
        cursor.SetToBegin();
        while (cursor.GetNextRecord(record.data()) == 0) {
            FromKey = cursor.ReadsFromKey();
            TRow row{N(cursor.RecordNumber())};
            const TRow all = Cells(cursor, record);
            for (uint16_t field : Fields)
                row.push_back(field == RecordIDFieldNum ? N(GetLE<int32_t>(record.data() + 5))
                                                        : all[field - 1]);
            rows.push_back(std::move(row));
        }
        cursor.CloseCursor();
        return rows;
    }

    static TRow Cells(TDataCursor& Cursor, const std::vector<uint8_t>& Record) {
        TRow row;
        for (uint16_t field = 1; field <= Cursor.Layout().PhysicalFieldCount(); ++field) {
            const TFieldDefinition& definition = Cursor.Layout().GetPhysicalFieldDefinition(field);
            row.push_back(Decode(definition, Record.data()));
        }
        return row;
    }

    static TCell Decode(const TFieldDefinition& Field, const uint8_t* Record) {
        if (Record[Field.Offset] == 0) return Null;
        const uint8_t* value = Record + Field.Offset + 1;
        switch (Field.DataType) {
        case dtString:
            return S(reinterpret_cast<const char*>(value));
        case dtInteger:
        case dtDate:
            return N(GetLE<int32_t>(value));
        case dtBoolean:
            return N(GetLE<uint16_t>(value));
        case dtFloat: {
            double number = 0;
            std::memcpy(&number, value, 8);
            return N(number);
        }
        case dtBCD: {
            TBcd bcd{};
            ReadBcd(value, bcd);
            return N(static_cast<double>(BCDValueToCurrency(bcd)) / 10000);
        }
        default:
            return S("type " + std::to_string(Field.DataType));
        }
    }

    // The rows of a canned SELECT, and whether k's rows came from the keys.
    std::vector<TRow> Select(const std::string& Text, bool& FromKey) {
        world.WantLiveResult = false;
        TQueryStatement& statement = world.Prepare(Text);
        std::vector<TRow> rows = world.Run(statement, {});
        FromKey = KCursor(statement).ReadsFromKey();
        return rows;
    }
    static TDataCursor& KCursor(TQueryStatement& Statement) {
        for (const auto& table : Statement.DataQuery()->SourceTables())
            if (table->AliasName() == "k") return *table->DataCursor();
        throw std::runtime_error("no table k");
    }

    testing::TSqlTableWorld world;
};

TEST_F(KeyReadsTest, CursorTakesTheKeyOnlyWhereItHoldsTheExactValues) {
    Execute("create nocase index kci on k (s)");
    struct TCase {
        uint8_t IndexPos;
        std::vector<uint16_t> Fields;
        bool FromKey;
    };
    const TCase cases[] = {
        {1, {1}, true},                   // integers at both ends of their range, NULL
        {2, {1}, true},                   // descending
        {3, {2}, true},                   // texts compared with their case
        {4, {3, 4}, true},                // two fields: a date and a boolean
        {4, {3, RecordIDFieldNum}, true}, // a non-unique key ends with the record ID
        {1, {1, 7}, false},               // w is in no key
        {5, {5}, false},                  // a float keys -0 as +0
        {6, {6}, false},                  // a BCD keys as a currency
        {7, {2}, false},                  // upper-cased (kci)
        {0, {RecordIDFieldNum}, false},   // the automatic primary key holds the ID as a pseudo field
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("index " + std::to_string(c.IndexPos) + ", first field " + std::to_string(c.Fields[0]));
        bool fromKey = false, fromRecord = true;
        const std::vector<TRow> keyed = ReadInIndexOrder(c.IndexPos, c.Fields, true, fromKey);
        const std::vector<TRow> read = ReadInIndexOrder(c.IndexPos, c.Fields, false, fromRecord);
        EXPECT_EQ(fromKey, c.FromKey);
        EXPECT_FALSE(fromRecord);
        EXPECT_EQ(keyed.size(), 8u);
        EXPECT_EQ(keyed, read) << testing::ShowRows(keyed) << "----\n" << testing::ShowRows(read);
    }
}

TEST_F(KeyReadsTest, FilterChangesDecideAgainWhetherTheKeyServes) {
    // Whether the filters read only key fields is kept between reads: a
    // filter on w (in no key) added, deactivated, activated again or
    // dropped must each change the answer. Were the key still taken under
    // the filter on w, w would read NULL and no row would pass.
    TDataCursor cursor(*world.Database);
    cursor.SetTableName("k");
    cursor.OpenCursor();
    cursor.SetIndexPos(1);
    cursor.SetKeyReadFields({1}, nullptr);
    const auto read = [&](bool FromKey, std::vector<double> Expected) {
        std::vector<uint8_t> record(cursor.RecordSize());
        std::vector<double> values;
        cursor.SetToBegin();
        while (cursor.GetNextRecord(record.data()) == 0) {
            EXPECT_EQ(cursor.ReadsFromKey(), FromKey);
            values.push_back(record[cursor.Layout().GetPhysicalFieldDefinition(1).Offset] == 0
                                 ? -1
                                 : GetLE<int32_t>(record.data() +
                                                  cursor.Layout().GetPhysicalFieldDefinition(1).Offset + 1));
        }
        EXPECT_EQ(values, Expected);
    };
    const std::vector<double> all{-1, -2147483647, -3, 0, 5, 5, 12, 2147483647};
    read(true, all);
    int32_t onW = 0;
    cursor.AddFilter(nullptr, "w > 10", nullptr, true, nullptr, false, false, false, false, onW);
    cursor.ActivateFilter(onW);
    {
        SCOPED_TRACE("filter on w");
        read(false, {5, 5, 12});
    }
    cursor.DeactivateFilter(onW);
    {
        SCOPED_TRACE("deactivated");
        read(true, all);
    }
    cursor.ActivateFilter(onW);
    {
        SCOPED_TRACE("activated again");
        read(false, {5, 5, 12});
    }
    cursor.DropFilter(onW);
    int32_t onI = 0;
    cursor.AddFilter(nullptr, "i > 0", nullptr, true, nullptr, false, false, false, false, onI);
    cursor.ActivateFilter(onI);
    {
        SCOPED_TRACE("dropped, a filter on i instead");
        read(true, {5, 5, 12, 2147483647});
    }
    cursor.CloseCursor();
}

TEST_F(KeyReadsTest, JoinOnKeyFieldsGivesTheRowsTheRecordsGive) {
    // m's rows lead to k's through an index of k; each statement reads only
    // key fields of k, and the same with a condition on w, true for every
    // row, reads k's records and must give the same rows.
    world.CreateTable("m", {{"x", dtInteger}, {"t", dtString, 10}});
    world.Insert("m", {{N(5), S("beta")},
                       {N(-3), S("alpha")},
                       {N(12), S("zeta")},
                       {N(7), S("Beta")},
                       {Null, S("b")},
                       {N(2147483647), Null}});
    struct TCase {
        const char* Columns;
        const char* Join;
        bool FromKey;
    };
    const TCase cases[] = {
        {"m.x, k.i", "k.i = m.x", true},
        {"m.x, count(k.i)", "k.i = m.x group by m.x", true},
        // No index leads to k's rows: they are read.
        {"m.t, k.s", "upper(k.s) = upper(m.t)", false},
    };
    for (const TCase& c : cases) {
        const std::string columns = std::string("select ") + c.Columns + " from m inner join k on ";
        const std::string text = columns + c.Join;
        SCOPED_TRACE(text);
        bool fromKey = false, fromRecord = true;
        std::vector<TRow> keyed = Select(text, fromKey);
        std::vector<TRow> read = Select(columns + "(k.w is null or k.w = k.w) and " + c.Join, fromRecord);
        std::sort(keyed.begin(), keyed.end());
        std::sort(read.begin(), read.end());
        EXPECT_EQ(fromKey, c.FromKey);
        EXPECT_FALSE(fromRecord);
        EXPECT_FALSE(keyed.empty());
        EXPECT_EQ(keyed, read) << testing::ShowRows(keyed) << "----\n" << testing::ShowRows(read);
    }
}

TEST_F(KeyReadsTest, ChangedRowIsSeenThroughTheKey) {
    world.CreateTable("m", {{"x", dtInteger}});
    world.Insert("m", {{N(5)}, {N(12)}, {N(-3)}, {N(99)}, {N(1)}});
    world.WantLiveResult = false;
    TQueryStatement& statement = world.Prepare("select k.i from m inner join k on k.i = m.x order by k.i");
    const auto run = [&] {
        std::vector<TRow> rows = world.Run(statement, {});
        EXPECT_TRUE(KCursor(statement).ReadsFromKey());
        return rows;
    };
    EXPECT_EQ(run(), (std::vector<TRow>{{N(-3)}, {N(5)}, {N(5)}, {N(12)}}));
    Execute("update k set i = 99 where i = 12");
    Execute("delete from k where i = -3");
    Execute("insert into k (i, s) values (1, 'gamma')");
    EXPECT_EQ(run(), (std::vector<TRow>{{N(1)}, {N(5)}, {N(5)}, {N(99)}}));
}

TEST_F(KeyReadsTest, LiveRowReadFromTheKeyIsChangedWholeWhileItsKeyStands) {
    world.WantLiveResult = true;
    TQueryStatement& statement = world.Prepare("select i from k where i > 0 order by i");
    TDataCursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, {}, false, plan, false, false, false);
    std::vector<uint8_t> row(result->RecordSize());
    const auto first = [&] {
        result->SetToBegin();
        EXPECT_EQ(result->GetNextRecord(row.data()), 0);
        EXPECT_TRUE(result->ReadsFromKey());
    };
    const auto refused = [&] {
        try {
            result->GetCurrentRecord(row.data(), true);
            return false;
        } catch (const EVELQOREngineError& e) {
            return e.ErrorCode == 8708;
        }
    };
    // The first row (i 5, w 50): a field outside the key changed meanwhile
    // leaves the row the one read; the edit starts from the stored record.
    first();
    Execute("update k set w = 55 where w = 50");
    ASSERT_EQ(result->GetCurrentRecord(row.data(), true), 0);
    uint8_t seven[4];
    PutLE<int32_t>(seven, 7);
    result->Layout().PutField(1, row.data(), seven);
    result->ModifyRecord(row.data(), true, true, false);
    world.WantLiveResult = false;
    EXPECT_EQ(world.Select("select * from k where w = 55"),
              (std::vector<TRow>{{N(7), S("beta"), N(44000), N(1), N(-0.5), N(1.25), N(55)}}));
    // Now the other 5 (w 51) comes first: its key changed, then the record
    // deleted, by another cursor.
    first();
    Execute("update k set i = 6 where w = 51");
    EXPECT_TRUE(refused());
    first();
    Execute("delete from k where w = 51");
    EXPECT_TRUE(refused());
    // A delete through the result of the row read from the key.
    first();
    result->DeleteRecord(row.data(), true);
    EXPECT_EQ(world.Select("select i, w from k where i > 0 order by i"),
              (std::vector<TRow>{{N(12), N(120)}, {N(2147483647), N(2)}}));
}

} // namespace
} // namespace velqor
