// Results saved as tables: a live result (the table seen through its
// filters and column mapping) and a canned one, each reopened from the
// saved files and compared with the result.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/test_result_rows.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::N;
using testing::Null;
using testing::S;
using testing::Sorted;
using testing::TCell;
using testing::TRow;

class SavedResultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Canned results, and what is saved beside them, stay in here.
        world.Session.SetPrivateDirectory(privateFolder.Path());
        world.CreateTable("t", {{"a", dtInteger}, {"s", dtString, 10}, {"c", dtFloat}}, {{1}});
        world.Insert("t", {{N(3), S("three"), N(0.5)}, {N(1), S("one"), N(2.5)}, {N(2), S("two"), N(-1)}});
    }

    // The saved table's rows (a table of their own: in no particular
    // order) and its column names.
    std::vector<TRow> Reopened(TDataDirectory& Directory, const std::string& Name,
                               std::vector<std::string>* Columns = nullptr) {
        TDataCursor cursor(Directory);
        cursor.SetTableName(Name);
        cursor.OpenCursor();
        if (Columns != nullptr)
            for (uint16_t pos = 1; pos <= cursor.FieldCount(); ++pos)
                Columns->push_back(cursor.Layout().GetFieldDefinitionByPos(pos).FieldName);
        std::vector<TRow> rows = testing::TSqlTableWorld::ReadRows(cursor);
        cursor.CloseCursor();
        return Sorted(rows);
    }

    testing::TempFolder privateFolder;
    testing::TSqlTableWorld world;
};

TEST_F(SavedResultTest, ALiveAndACannedResultAreSavedAsTheyAreSeen) {
    testing::TempFolder folder;
    struct TCase {
        const char* Text;
        bool Live;
        std::vector<TRow> Rows;
        std::vector<std::string> Columns;
    };
    const TCase cases[] = {
        {"select a, c * 2 as d from t where a > 1 order by a",
         true,
         {{N(2), N(-2)}, {N(3), N(1)}},
         {"a", "d"}},
        {"select s, a from t order by s",
         false,
         {{S("one"), N(1)}, {S("three"), N(3)}, {S("two"), N(2)}},
         {"s", "a"}},
    };
    TDataDirectory* saved = world.Session.OpenDataDirectory("", folder.Path(), false, false, false);
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TQueryStatement& statement = world.Prepare(c.Text);
        EXPECT_EQ(statement.IsLiveResult(), c.Live);
        const std::vector<TRow> rows = world.Run(statement, {});
        EXPECT_EQ(rows, c.Rows);
        const std::string name = "saved" + std::to_string(++n);
        statement.SaveResultToTable(folder.Path(), name, true);
        std::vector<std::string> columns;
        EXPECT_EQ(Reopened(*saved, name, &columns), Sorted(c.Rows));
        EXPECT_EQ(columns, c.Columns);
        // The result's own database when no other is named.
        statement.SaveResultToTable("", name, false);
        EXPECT_EQ(Reopened(statement.ResultTable()->DataDirectory(), name), Sorted(c.Rows));
        // The result itself is still there to read.
        EXPECT_EQ(testing::TSqlTableWorld::ReadRows(*statement.ResultTable()), rows);
    }
    world.Session.CloseDataDirectory(saved, false);
}

} // namespace
} // namespace velqor
