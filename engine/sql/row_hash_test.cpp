// The hash of a result row: taken over its canonical image, so that what a
// buffer holds beyond its values never tells rows apart, and set on every
// row a canned SELECT stores.

#include <gtest/gtest.h>

#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_buffer.h"
#include "engine/sql/row_hash.h"
#include "engine/sql/test_sql_tables.h"

namespace velqor {
namespace {

using testing::TCell;

class RowHashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world.WantLiveResult = false;
        world.CreateTable("t", {{"s", dtString, 6}, {"x", dtInteger}, {"f", dtFloat}});
        world.Insert("t", {{TCell::Of("ab"), TCell::Of(1), TCell::Of(2)},
                           {TCell::Of("ab"), TCell::Of(3), TCell{}},
                           {TCell::Of("cd"), TCell{}, TCell::Of(1)}});
    }
    // Every stored row of the statement's result.
    static std::vector<std::vector<uint8_t>> StoredRows(TQueryStatement& Statement) {
        TDataCursor* result = nullptr;
        std::string plan;
        Statement.ExecuteStatement(result, {}, false, plan, false, false, false);
        std::vector<std::vector<uint8_t>> rows;
        std::vector<uint8_t> record(result->RecordSize());
        result->SetToBegin();
        while (result->GetNextRecord(record.data()) == 0)
            rows.push_back(record);
        return rows;
    }
    testing::TSqlTableWorld world;
};

TEST_F(RowHashTest, EveryStoredRowCarriesTheHashOfItsImage) {
    for (const char* text :
         {"select s, x from t", "select distinct s from t", "select s, avg(x), stddev(f) from t group by s",
          "select count(*), list(s) from t", "select s, sum(x) from t group by s having sum(x) > 0",
          "select s from t where x = 1 union select s from t"}) {
        SCOPED_TRACE(text);
        TQueryStatement& statement = world.Prepare(text);
        const TRecordLayout& layout = statement.ResultTable()->Layout();
        const auto rows = StoredRows(statement);
        EXPECT_FALSE(rows.empty());
        for (const auto& row : rows)
            EXPECT_EQ(GetRecordHash(row.data()), CanonicalRowHash(layout, row.data()));
    }
}

TEST_F(RowHashTest, BytesBeyondTheValuesAndWorkingColumnsNeverChangeIt) {
    TQueryStatement& statement = world.Prepare("select s, avg(x), max(f) from t group by s");
    const TRecordLayout& layout = statement.ResultTable()->Layout();
    const auto rows = StoredRows(statement);
    ASSERT_EQ(rows.size(), 2U);
    // The "cd" group: its average is NULL.
    std::vector<uint8_t> row = rows[1];
    const TMD5Digest hash = CanonicalRowHash(layout, row.data());
    const TFieldDefinition& text = layout.GetPhysicalFieldDefinition(1);
    const TFieldDefinition& average = layout.GetPhysicalFieldDefinition(2);
    const TFieldDefinition& count = layout.GetPhysicalFieldDefinition(4);
    ASSERT_TRUE(count.Hidden);
    ASSERT_EQ(row[average.Offset], 0);
    // Bytes after the text's end, in a NULL value, and a working count.
    row[text.Offset + 1 + 4] = 'z';
    std::memset(row.data() + average.Offset + 1, 0x5A, average.DataSize);
    row[count.Offset] = 1;
    row[count.Offset + 1] = 42;
    EXPECT_EQ(CanonicalRowHash(layout, row.data()), hash);
    // A value does.
    row[text.Offset + 1] = 'x';
    EXPECT_NE(CanonicalRowHash(layout, row.data()), hash);
}

} // namespace
} // namespace velqor
