// The hooks from a cursor to a dataset's events for one operation: each
// passes the values on to its own event with the dataset as sender,
// answers that the operation goes on, gives the Send flag of a handler
// being there, and is taken back when the operation ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/dataset_cursor_events.h"
#include "components/test_fleet_table.h"
#include "engine/cursor/data_cursor.h"

namespace velqor {
namespace {

class DataSetCallbacksTest : public testing::FleetTableTest {
  protected:
    DataSetCallbacksTest() {
        table.SetDatabaseName("Frota");
        table.SetTableName("Veiculos");
        table.Open();
    }
    TDataCursor& Cursor() { return *table.Handle(); }

    TVELQORTable table;
};

TEST_F(DataSetCallbacksTest, EachHookReachesItsOwnEventUntilTheOperationEnds) {
    std::vector<std::string> heard;
    table.OnCopyProgress = [&](TComponent* Sender, uint16_t Percent) {
        EXPECT_EQ(Sender, &table);
        heard.push_back("copy " + std::to_string(Percent));
    };
    table.OnRepairProgress = [&](TComponent*, const std::string& Step, uint16_t Percent) {
        heard.push_back("repair " + Step + " " + std::to_string(Percent));
    };
    table.OnVerifyLog = [&](TComponent*, const std::string& Line) { heard.push_back("verify " + Line); };
    table.OnDataLost = [&](TComponent*, TDataLossCause Cause, const std::string& Context, bool& Continue,
                           bool& StopAsking) {
        heard.push_back("lost " + std::to_string(Cause) + " " + Context);
        Continue = false;
        StopAsking = true;
    };
    {
        TCursorEventHooks hooks(Cursor(), &table);
        EXPECT_TRUE(hooks.Progress(table.OnCopyProgress));
        EXPECT_TRUE(hooks.SteppedProgress(table.OnRepairProgress));
        EXPECT_TRUE(hooks.Log(table.OnVerifyLog));
        EXPECT_TRUE(hooks.DataLost(table.OnDataLost));
        EXPECT_TRUE(Cursor().DoProgress(40));
        EXPECT_TRUE(Cursor().DoSteppedProgress("Indices", 70));
        EXPECT_TRUE(Cursor().DoLog("tudo certo"));
        bool goOn = true;
        bool stop = false;
        EXPECT_TRUE(Cursor().DoDataLost(1, "Codigo 3", goOn, stop));
        EXPECT_FALSE(goOn);
        EXPECT_TRUE(stop);
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"copy 40", "repair Indices 70", "verify tudo certo",
                                               "lost 1 Codigo 3"}));
    // Once the operation is over the cursor reaches no event.
    EXPECT_FALSE(Cursor().DoProgress(10));

    // Without a handler the engine is told not to send.
    TCursorEventHooks hooks(Cursor(), &table);
    EXPECT_FALSE(hooks.Progress(table.OnAlterProgress));
    EXPECT_FALSE(hooks.Log(table.OnRepairLog));
    EXPECT_EQ(heard.size(), 4u);
}

} // namespace
} // namespace velqor
