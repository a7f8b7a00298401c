// The bridges from a cursor's hooks to a dataset's events: each passes the
// values on to its own event with the dataset as sender, answers that the
// operation goes on, and gives the Send flag of a handler being there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/test_fleet_table.h"
#include "engine/cursor/data_cursor.h"

namespace velqor {
namespace {

// Opens the bridges to the test.
class TBridgedTable : public TVELQORTable {
  public:
    using TVELQORDataSet::BridgeDataLost;
    using TVELQORDataSet::BridgeLog;
    using TVELQORDataSet::BridgeProgress;
    using TVELQORDataSet::BridgeSteppedProgress;
};

class DataSetCallbacksTest : public testing::FleetTableTest {
  protected:
    DataSetCallbacksTest() {
        bridged.SetDatabaseName("Frota");
        bridged.SetTableName("Veiculos");
        bridged.Open();
    }
    TDataCursor& Cursor() { return *bridged.Handle(); }

    TBridgedTable bridged;
};

TEST_F(DataSetCallbacksTest, EachHookReachesItsOwnEvent) {
    std::vector<std::string> heard;
    bridged.OnCopyProgress = [&](TComponent* Sender, uint16_t Percent) {
        EXPECT_EQ(Sender, &bridged);
        heard.push_back("copy " + std::to_string(Percent));
    };
    bridged.OnRepairProgress = [&](TComponent*, const std::string& Step, uint16_t Percent) {
        heard.push_back("repair " + Step + " " + std::to_string(Percent));
    };
    bridged.OnVerifyLog = [&](TComponent*, const std::string& Line) { heard.push_back("verify " + Line); };
    bridged.OnDataLost = [&](TComponent*, TDataLossCause Cause, const std::string& Context, bool& Continue,
                             bool& StopAsking) {
        heard.push_back("lost " + std::to_string(Cause) + " " + Context);
        Continue = false;
        StopAsking = true;
    };

    EXPECT_TRUE(bridged.BridgeProgress(Cursor(), &TVELQORDataSet::OnCopyProgress));
    EXPECT_TRUE(bridged.BridgeSteppedProgress(Cursor(), &TVELQORDataSet::OnRepairProgress));
    EXPECT_TRUE(bridged.BridgeLog(Cursor(), &TVELQORDataSet::OnVerifyLog));
    EXPECT_TRUE(bridged.BridgeDataLost(Cursor()));
    EXPECT_TRUE(Cursor().DoProgress(40));
    EXPECT_TRUE(Cursor().DoSteppedProgress("Indices", 70));
    EXPECT_TRUE(Cursor().DoLog("tudo certo"));
    bool goOn = true;
    bool stop = false;
    EXPECT_TRUE(Cursor().DoDataLost(1, "Codigo 3", goOn, stop));
    EXPECT_FALSE(goOn);
    EXPECT_TRUE(stop);
    EXPECT_EQ(heard, (std::vector<std::string>{"copy 40", "repair Indices 70", "verify tudo certo",
                                               "lost 1 Codigo 3"}));

    // Without a handler the engine is told not to send, and a call that
    // comes anyway is answered quietly.
    EXPECT_FALSE(bridged.BridgeProgress(Cursor(), &TVELQORDataSet::OnAlterProgress));
    EXPECT_FALSE(bridged.BridgeLog(Cursor(), &TVELQORDataSet::OnRepairLog));
    EXPECT_TRUE(Cursor().DoProgress(10));
    EXPECT_TRUE(Cursor().DoLog("ninguem ouve"));
    EXPECT_EQ(heard.size(), 4u);
    TVELQORDataSet::ReleaseBridges(Cursor());
    EXPECT_FALSE(Cursor().DoProgress(10));
}

} // namespace
} // namespace velqor
