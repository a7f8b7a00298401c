// The table a canned SELECT builds at preparation: its columns with the
// hidden working ones, its indexes, where it lives and when it goes, and
// the limits and faults that refuse a layout before anything is created.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/test_rights_fake.h"
#include "engine/sql/test_sql_tables.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/file_registry.h"
#include "engine/support/sql_names.h"

namespace velqor {
namespace {

constexpr const char* kContext = " in SELECT SQL statement";

using testing::TCell;
using testing::TRow;

class ResultTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(privateFolder);
        world.Session.SetPrivateDirectory(privateFolder.string());
        world.CreateTable("t", {{"a", dtInteger}, {"b", dtString, 10}, {"c", dtFloat}, {"m", dtBlob}}, {{1}});
        world.WantLiveResult = false;
    }
    void TearDown() override { std::filesystem::remove_all(privateFolder); }

    // One line per field and per used index slot of the result table.
    static std::string Layout(TDataCursor& Cursor) {
        std::string text;
        for (uint16_t pos = 1; pos <= Cursor.Layout().PhysicalFieldCount(); ++pos) {
            const TFieldDefinition& field = Cursor.Layout().GetPhysicalFieldDefinition(pos);
            text += std::to_string(field.FieldNum) + " " + field.FieldName + " " +
                    SQLTypeName(field.DataType, field.SubType, field.DataSize, field.Decimals) +
                    (field.Hidden ? " hidden" : "") + "\n";
        }
        for (uint8_t slot = 0; slot <= Cursor.IndexCount(); ++slot) {
            const TIndexDefinition& index = Cursor.GetIndexDefinition(slot);
            text += "[" + std::to_string(slot) + "] '" + index.IndexName + "'";
            for (uint8_t k = 0; k < index.KeyFieldCount; ++k) {
                const uint16_t key = index.KeyFields[k];
                text += key == RecordIDFieldNum     ? " id"
                        : key == RecordHashFieldNum ? " hash"
                                                    : " " + std::to_string(key);
                if (index.KeyDescendingFields[k]) text += "d";
            }
            text += std::string(index.KeyUnique ? " unique" : "") +
                    (index.KeyDescending ? " descending" : "") + " c" +
                    std::to_string(index.KeyCompressionType) + "\n";
        }
        return text;
    }
    std::string LayoutOf(const std::string& Text) { return Layout(*world.Query(Text).ResultTable()); }

    std::filesystem::path privateFolder =
        std::filesystem::temp_directory_path() / ("velqor-result-table-" + std::to_string(::getpid()));
    testing::TSqlTableWorld world;
};

TEST_F(ResultTableTest, ColumnsAndIndexesFollowTheSelect) {
    struct TCase {
        const char* Text;
        const char* Layout;
    };
    const TCase cases[] = {
        {"select b, avg(a), stddev(c), sum(a) from t group by b order by b desc",
         "1 b VARCHAR(10)\n2 Average Of a LARGEINT\n3 StdDev Of c FLOAT\n4 Sum Of a LARGEINT\n"
         "5 Sys__Avg__Count5 INTEGER hidden\n6 Sys__StdDev__Count6 INTEGER hidden\n"
         "7 Sys__StdDev__Sum7 FLOAT hidden\n"
         "[0] '' 1d id unique descending c3\n[1] 'GroupBy' 1 c3\n"},
        // Without ORDER BY the rows come out in grouping order.
        {"select b, a from t group by b, a",
         "1 b VARCHAR(10)\n2 a INTEGER\n[0] '' 1 2 id unique c3\n[1] 'GroupBy' 1 2 c3\n"},
        // The aggregate inside an expression has a hidden column of its own.
        {"select b, sum(a) * 2 from t group by b",
         "1 b VARCHAR(10)\n2 Expression LARGEINT\n3 Sum Of a LARGEINT hidden\n[0] '' 1 id unique c3\n"
         "[1] 'GroupBy' 1 c3\n"},
        {"select distinct a, b from t",
         "1 a INTEGER\n2 b VARCHAR(10)\n[0] '' id unique c3\n[1] 'Distinct' hash c1\n"},
        {"select c, a from t order by c, a desc", "1 c FLOAT\n2 a INTEGER\n[0] '' 1 2d id unique c3\n"},
        {"select count(*), max(a) from t", "1 Count Of * INTEGER\n2 Max Of a INTEGER\n[0] '' id unique c3\n"},
        {"select @@identity", "1 Identity INTEGER\n[0] '' id unique c3\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(LayoutOf(c.Text), c.Layout);
    }
}

TEST_F(ResultTableTest, AResultTableIsTemporaryInThePrivateFolderUnlessItIsAnIntoTable) {
    TQueryStatement& statement = world.Prepare("select distinct a from t");
    TDataCursor& cursor = *statement.DataQuery()->ResultTable();
    EXPECT_TRUE(cursor.Temporary());
    EXPECT_TRUE(cursor.ResultSet());
    EXPECT_TRUE(cursor.Exclusive());
    EXPECT_EQ(cursor.ErrorTableName(), "query (" + cursor.TableName() + ")");
    // Running fills the same table, which stays until the reset.
    EXPECT_TRUE(testing::TSqlTableWorld::Run(statement, {}).empty());
    EXPECT_EQ(statement.ResultTable(), &cursor);
    const auto files = [&] {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(privateFolder))
            ++count;
        return count;
    };
    // A small result's files are held in memory under their names in the
    // private folder, and go with the reset: only the folder's lock file is
    // ever on disk.
    const std::string stem = (privateFolder / cursor.TableName()).string();
    const auto known = [&] {
        TFileRegistry& registry = world.Engine.FileRegistry();
        return registry.FileExists(stem + world.Engine.DataExtension(), false, false) &&
               registry.FileExists(stem + world.Engine.IndexExtension(), false, false);
    };
    EXPECT_TRUE(known());
    EXPECT_EQ(files(), 1U);
    statement.Reset();
    EXPECT_EQ(files(), 1U);
    EXPECT_FALSE(known());

    // An INTO table stays, and an existing one is replaced.
    world.Prepare("select a, b into r from t").Reset();
    world.Prepare("select c into r from t").Reset();
    TDataCursor into(*world.Database);
    into.SetTableName("r");
    into.OpenCursor();
    EXPECT_EQ(into.Layout().PhysicalFieldCount(), 1);
    EXPECT_EQ(into.Layout().GetPhysicalFieldDefinition(1).FieldName, "c");
}

// A temporary result keeps a bounded number of rows in memory; wide rows
// beyond that wait in its file and still read back whole and in order, also
// when the next execution empties the result it spilled.
TEST_F(ResultTableTest, AResultLargerThanItsCacheReadsBackWholeAndInOrder) {
    constexpr int kColumns = 8;
    constexpr int32_t kRows = 5000; // about 20 MB of result records
    std::vector<testing::TColumnSpec> columns{{"a", dtInteger}};
    for (int k = 1; k <= kColumns; ++k)
        columns.push_back({"s" + std::to_string(k), dtString, 500});
    world.CreateTable("w", columns);
    std::vector<TRow> rows;
    for (int32_t i = 1; i <= kRows; ++i) {
        TRow row{TCell::Of(i)};
        for (int k = 1; k <= kColumns; ++k)
            row.push_back(TCell::Of(std::string(400, static_cast<char>('a' + k)) + std::to_string(i)));
        rows.push_back(std::move(row));
    }
    world.Insert("w", rows);
    const std::vector<TRow> expected(rows.rbegin(), rows.rend());
    TQueryStatement& statement = world.Prepare("select * from w order by a desc");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const std::vector<TRow> got = testing::TSqlTableWorld::Run(statement, {});
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
    }
}

TEST_F(ResultTableTest, LayoutsBeyondWhatAResultTableHoldsAreRefused) {
    const auto items = [](const std::string& Item, int Count) {
        std::string text;
        for (int i = 0; i < Count; ++i)
            text += (i > 0 ? ", " : "") + Item;
        return text;
    };
    // Named columns: numbering a thousand repeated names is slow.
    const auto named = [](int Count) {
        std::string text;
        for (int i = 0; i < Count; ++i)
            text += (i > 0 ? ", a as c" : "a as c") + std::to_string(i);
        return text;
    };
    struct TCase {
        std::string Text;
        std::string Message;
    };
    const TCase cases[] = {
        {"select a from t order by " + items("a", 127), ""},
        {"select a from t order by " + items("a", 128), "Maximum number of ORDER BY columns (127) exceeded"},
        {"select a from t group by " + items("a", 127), ""},
        {"select a from t group by " + items("a", 128), "Maximum number of GROUP BY columns (127) exceeded"},
        // 1024 visible columns leave no room for the average's count.
        {"select " + named(1023) + ", avg(a) from t group by a", "Maximum number of columns (1024) exceeded"},
        {"select " + named(1022) + ", avg(a) from t group by a", ""},
        // Numbers count the visible columns: the third is hidden.
        {"select b, sum(a) * 2 from t group by b order by 3", "Expected column number but instead found 3"},
        {"select b, sum(a) * 2 from t group by 3", "Expected column number but instead found 3"},
        {"select a, m from t group by m", "Invalid GROUP BY BLOB column name"},
        {"select a, m from t group by a, 2", "Invalid GROUP BY BLOB column number"},
        {"select distinct a, m from t", "Invalid DISTINCT BLOB column"},
        // The table would be replaced before it is read.
        {"select a into t from t", "The INTO table t cannot also be read by the same SELECT"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text.substr(0, 80));
        const testing::TRaised raised = world.PrepareError(c.Text);
        if (c.Message.empty()) {
            EXPECT_EQ(raised.Code, 0) << raised.Message;
        } else {
            EXPECT_EQ(raised.Code, 11949);
            EXPECT_EQ(raised.Message, c.Message + kContext);
        }
    }
    // The refused INTO left its table as it was.
    TDataCursor source(*world.Database);
    source.SetTableName("t");
    source.OpenCursor();
    EXPECT_EQ(source.Layout().PhysicalFieldCount(), 4);
}

TEST_F(ResultTableTest, OnAServerAnIntoTableNeedsTheCreateRight) {
    testing::TRightsFake fake;
    fake.Install(world);
    world.Prepare("select a into r from t").Reset();
    EXPECT_EQ(fake.Checked, (std::vector<TDatabaseRight>{drRead, drCreate}));
    fake.Refused = drCreate;
    EXPECT_EQ(world.PrepareError("select a into q from t").Code, 11288);
    world.Engine.SetIsServer(false);
    TDataCursor refused(*world.Database);
    refused.SetTableName("q");
    EXPECT_ANY_THROW(refused.OpenCursor());
}

} // namespace
} // namespace velqor
