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

// A stored row's hash, where it has one, is the hash of its image; the rows
// of DISTINCT and of set operations, which are matched by it, always have one.
TEST_F(RowHashTest, EveryStoredRowCarriesTheHashOfItsImage) {
    struct Case {
        const char* Text;
        bool MustHash;
    };
    for (const Case& c : {Case{"select s, x from t", false}, Case{"select distinct s from t", true},
                          Case{"select s, avg(x), stddev(f) from t group by s", false},
                          Case{"select count(*), list(s) from t", false},
                          Case{"select s, sum(x) from t group by s having sum(x) > 0", false},
                          Case{"select s from t where x = 1 union select s from t", true}}) {
        SCOPED_TRACE(c.Text);
        TQueryStatement& statement = world.Prepare(c.Text);
        const TRecordLayout& layout = statement.ResultTable()->Layout();
        const auto rows = StoredRows(statement);
        EXPECT_FALSE(rows.empty());
        for (const auto& row : rows) {
            if (c.MustHash) {
                EXPECT_TRUE(HasRecordHash(row.data()));
            }
            if (HasRecordHash(row.data())) {
                EXPECT_EQ(GetRecordHash(row.data()), CanonicalRowHash(layout, row.data()));
            }
        }
    }
}

// Plain rows are stored a batch at a time, their hashes taken together
// where something reads them (here a set operation, whose second part adds
// no row): across whole batches, a part batch at the end, a WHERE that
// leaves rows out between them and an ORDER BY, every row keeps its values,
// its place and the hash of its own image; a plain result stores none.
TEST_F(RowHashTest, RowsStoredInBatchesKeepTheirValuesOrderAndHashes) {
    std::vector<std::vector<TCell>> rows;
    for (int i = 0; i < 21; ++i)
        rows.push_back({TCell::Of(std::string(1 + i % 5, static_cast<char>('a' + i % 26))),
                        TCell::Of(100 - i), i % 4 == 0 ? TCell{} : TCell::Of(i * 0.5)});
    world.Insert("t", rows);
    struct Case {
        const char* Text;
        bool Hashed;
        size_t Count;
    };
    for (const Case& c :
         {Case{"select s, x, f from t", false, 24},
          Case{"select s, x, f from t union all select s, x, f from t where x < 0", true, 24},
          Case{"select s, x from t where x > 81 order by x", false, 19},
          Case{"select s, x from t where x > 81 union all select s, x from t where x < 0 order by x", true,
               19},
          Case{"select x, s from t where x <> 90 and x <> 95 union all select x, s from t where x < 0 "
               "order by s, x desc",
               true, 22}}) {
        SCOPED_TRACE(c.Text);
        TQueryStatement& statement = world.Prepare(c.Text);
        const TRecordLayout& layout = statement.ResultTable()->Layout();
        const auto stored = StoredRows(statement);
        ASSERT_EQ(stored.size(), c.Count);
        for (const auto& row : stored) {
            EXPECT_EQ(HasRecordHash(row.data()), c.Hashed);
            if (c.Hashed) {
                EXPECT_EQ(GetRecordHash(row.data()), CanonicalRowHash(layout, row.data()));
            }
        }
        // The values and their order, as a row at a time gives them.
        world.WantLiveResult = false;
        const auto selected = world.Select(c.Text);
        EXPECT_EQ(selected.size(), c.Count);
    }
    // The physical order of the plain select is the insertion order.
    TQueryStatement& plain = world.Prepare("select x from t");
    const TRecordLayout& layout = plain.ResultTable()->Layout();
    const auto stored = StoredRows(plain);
    ASSERT_EQ(stored.size(), 24U);
    const std::vector<double> expected = [] {
        std::vector<double> x{1, 3, 0};
        for (int i = 0; i < 21; ++i)
            x.push_back(100 - i);
        return x;
    }();
    for (size_t i = 0; i < stored.size(); ++i) {
        const TFieldDefinition& field = layout.GetPhysicalFieldDefinition(1);
        if (i == 2) {
            EXPECT_EQ(stored[i][field.Offset], 0) << "row " << i;
            continue;
        }
        int32_t value = 0;
        std::memcpy(&value, stored[i].data() + field.Offset + 1, sizeof value);
        EXPECT_EQ(value, expected[i]) << "row " << i;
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
