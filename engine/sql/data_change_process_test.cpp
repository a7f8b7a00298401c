// Data changes seen from another process: the rows an implicit transaction
// changed stay invisible until it commits them, and a process killed in
// the middle of a statement leaves the table as its last commit wrote it.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/test_data_change_world.h"
#include "engine/storage/test_lock_folder.h"
#include "engine/storage/test_table_world.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::TCell;
using testing::TRow;

constexpr int32_t kRows = 1000;

// In a forked child: a fresh engine on the folder; what Fn returns for the
// statement prepared on the text (the child's exit status).
int InChildStatement(const std::string& Folder, const std::string& Text,
                     const std::function<int(TQueryStatement&)>& Fn) {
    return testing::InChildProcess([&] {
        TDataEngine engine;
        engine.Initialize("velqor.lck");
        testing::UseQuickLockRetries(engine);
        TDataSession session{engine};
        session.SetProgress(100);
        TDataDirectory* database = session.OpenDataDirectory("Frota", Folder, false, false, false);
        int result = 0;
        {
            TQueryStatement statement(*database);
            statement.SetWantLiveResult(true);
            statement.PrepareStatement(Text, 1, 1);
            result = Fn(statement);
        }
        session.CloseDataDirectory(database, false);
        return result;
    });
}

// The rows the SELECT gives, divided by 10 to fit an exit status.
int TensOfRowsInChild(const std::string& Folder, const std::string& Text) {
    return InChildStatement(Folder, Text, [](TQueryStatement& Statement) {
        TDataCursor* result = nullptr;
        std::string plan;
        Statement.ExecuteStatement(result, {}, false, plan, false, false, false);
        return result->RecordCount() / 10;
    });
}

// A database folder with a table t of 1000 rows, a = 1 to 1000.
class DataChangeProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world.Session.CloseDataDirectory(world.Database, false);
        world.Database = world.Session.OpenDataDirectory("Frota", folder.Path(), false, false, false);
        testing::UseQuickLockRetries(world.Engine);
        world.Session.SetProgress(100);
        world.CreateTable("t", {{"a", dtInteger}, {"s", dtString, 20}});
        std::vector<TRow> rows;
        for (int32_t i = 1; i <= kRows; ++i)
            rows.push_back({TCell::Of(i), TCell::Of("row")});
        world.Insert("t", rows);
    }
    size_t Changed() { return world.Select("select a from t where a > 1000").size(); }

    testing::TempFolder folder;
    testing::TDataChangeWorld world;
};

TEST_F(DataChangeProcessTest, AnotherProcessSeesOnlyWhatTheImplicitTransactionCommitted) {
    struct TProbe {
        std::string Folder;
        std::vector<int> Seen; // tens of changed rows another process saw, at 50 and 90 percent
        static bool Report(void* Self, uint16_t Percent, bool&) {
            auto* probe = static_cast<TProbe*>(Self);
            if (Percent == 50 || Percent == 90)
                probe->Seen.push_back(TensOfRowsInChild(probe->Folder, "select a from t where a > 1000"));
            return true;
        }
    } probe{folder.Path(), {}};
    TQueryStatement& statement = world.Prepare("update t set a = a + 1000 commit interval 300");
    statement.SetAbortProgressCallback(&probe, &TProbe::Report);
    EXPECT_EQ(world.Run(statement), kRows);
    // After 500 rows the first 300 were committed; after 900, 900.
    EXPECT_EQ(probe.Seen, (std::vector<int>{30, 90}));
    EXPECT_EQ(TensOfRowsInChild(folder.Path(), "select a from t where a > 1000"), 100);
}

TEST_F(DataChangeProcessTest, AProcessKilledMidStatementLeavesTheLastCommit) {
    const int status = InChildStatement(
        folder.Path(), "update t set a = a + 1000 commit interval 300", [](TQueryStatement& S) {
            S.SetAbortProgressCallback(nullptr, [](void*, uint16_t Percent, bool&) {
                if (Percent >= 70) ::kill(::getpid(), SIGKILL);
                return true;
            });
            TDataCursor* result = nullptr;
            std::string plan;
            S.ExecuteStatement(result, {}, false, plan, false, false, false);
            return 0;
        });
    EXPECT_EQ(status, -1); // killed
    // Rows 601 to 700 were changed after the last commit and are lost.
    EXPECT_EQ(Changed(), 600u);
    EXPECT_EQ(world.Select("select a from t").size(), size_t(kRows));
    // The table takes changes again.
    EXPECT_EQ(world.Execute("update t set a = a + 1000 where a <= 1000"), 400);
    EXPECT_EQ(Changed(), size_t(kRows));
}

} // namespace
} // namespace velqor
