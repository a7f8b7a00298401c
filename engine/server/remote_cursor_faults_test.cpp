// A remote cursor's road through reads ahead, appends, a modify and a
// delete, cut once by a proxy at each message boundary and inside messages,
// in either direction. Each step completes (after at most one reconnection)
// or fails as lost; the server never applies a change twice, and a change
// whose answer came back was applied once.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/test_cursor_tables.h"
#include "engine/server/test_remote_world.h"
#include "engine/server/test_sockets.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

constexpr int kRows = 12;

struct ReconnectCounter {
    int asked = 0;
    static void Ask(void* Data, bool& Proceed, bool&) {
        ++static_cast<ReconnectCounter*>(Data)->asked;
        Proceed = true;
    }
};

class RemoteCursorFaults : public ::testing::Test, public testing::InProcessServer {
  protected:
    void SetUp() override {
        // The server's folder seen directly, to count what was applied.
        checkSession = server.StartDataSession();
        checkDatabase = checkSession->OpenDataDirectory("Conferencia", folder / "dados", false, false, true);
        testing::CreateTable(*checkDatabase, "Veiculos", testing::VehicleTable());
        check = testing::NewCursor(*checkDatabase, "Veiculos");
        check->OpenCursor();
        for (int i = 1; i <= kRows; ++i)
            check->AppendRecord(testing::VehicleRecord(*check, "ABC" + std::to_string(i), i * 100).data(),
                                true, true, false, false, false);
        Start();
    }
    void TearDown() override { check.reset(); }

    // How many stored records carry Plate.
    int Stored(const std::string& Plate) {
        check->Refresh();
        check->SetToBegin();
        std::vector<uint8_t> record(check->RecordSize());
        int found = 0;
        while (check->GetNextRecord(record.data()) == 0)
            found += testing::VehiclePlate(*check, record) == Plate;
        return found;
    }

    TDataSession* checkSession = nullptr;
    TDataDirectory* checkDatabase = nullptr;
    std::unique_ptr<TDataCursor> check;
};

TEST_F(RemoteCursorFaults, ACutConnectionNeverAppliesACursorsChangeTwice) {
    struct Road {
        TDataSession* session = nullptr;
        TDataDirectory* database = nullptr;
        std::unique_ptr<TDataCursor> cursor;
        std::vector<uint8_t> record;
        std::string tag; // this road's plates, so that each cut counts its own
    };
    struct Step {
        std::string name;
        std::function<void(Road&)> run;
    };
    auto read = [](int Expected) {
        return [Expected](Road& r) {
            ASSERT_EQ(r.cursor->GetNextRecord(r.record.data()), 0);
            EXPECT_EQ(testing::KmOfRecord(*r.cursor, r.record.data()), Expected * 100)
                << "a read ahead gives the rows in order";
        };
    };
    const std::vector<Step> steps = {
        {"connect", [](Road& r) { r.session->Remote().Connect(); }},
        {"login", [](Road& r) { r.session->Remote().Login(); }},
        {"open database",
         [](Road& r) { r.database = r.session->OpenDataDirectory("Frota", "", false, false, true); }},
        {"open table",
         [](Road& r) {
             r.cursor = testing::NewCursor(*r.database, "Veiculos");
             r.cursor->SetRecordsToRead(4);
             r.cursor->OpenCursor();
             r.record.assign(r.cursor->RecordSize(), 0);
             r.cursor->SetToBegin();
         }},
        {"read 1", read(1)},
        {"read 2", read(2)},
        {"read 3", read(3)},
        {"read 4", read(4)},
        {"read 5", read(5)},
        {"append",
         [](Road& r) {
             std::vector<uint8_t> added = testing::VehicleRecord(*r.cursor, r.tag + "A", 1);
             r.cursor->AppendRecord(added.data(), true, true, false, false, false);
         }},
        {"modify",
         [](Road& r) {
             // As an edit does: the record as it is now, then locked
             // against that copy.
             ASSERT_EQ(r.cursor->GetCurrentRecord(r.record.data(), false), 0);
             ASSERT_EQ(r.cursor->GetCurrentRecord(r.record.data(), true), 0);
             const std::string plate = r.tag + "M\0";
             r.cursor->Layout().PutField(1, r.record.data(), reinterpret_cast<const uint8_t*>(plate.c_str()));
             r.cursor->ModifyRecord(r.record.data(), true, true, false);
         }},
        {"append again",
         [](Road& r) {
             std::vector<uint8_t> added = testing::VehicleRecord(*r.cursor, r.tag + "B", 3);
             r.cursor->AppendRecord(added.data(), true, true, false, false, false);
         }},
        {"delete",
         [](Road& r) {
             ASSERT_EQ(r.cursor->GetCurrentRecord(r.record.data(), false), 0);
             ASSERT_EQ(testing::VehiclePlate(*r.cursor, r.record), r.tag + "B");
             r.cursor->DeleteRecord(r.record.data(), true);
         }},
    };

    struct Cut {
        std::string name;
        testing::FaultScript toServer, toClient;
    };
    std::vector<Cut> cuts;
    for (int k = 1; k <= int(steps.size()) + 2; ++k) {
        cuts.push_back({"requests cut after " + std::to_string(k), {.cutAfterMessages = k}, {}});
        cuts.push_back({"replies cut after " + std::to_string(k), {}, {.cutAfterMessages = k}});
    }
    for (int64_t bytes : {300, 500, 700, 900, 1100, 1300, 1500})
        cuts.push_back({"requests cut at byte " + std::to_string(bytes), {.cutAfterBytes = bytes}, {}});
    for (int64_t bytes : {300, 600, 900, 1200, 1500, 1800, 2100})
        cuts.push_back({"replies cut at byte " + std::to_string(bytes), {}, {.cutAfterBytes = bytes}});

    int completed = 0;
    int lost = 0;
    int modifiedRecords = 0;
    int recoveredEdits = 0;
    for (size_t c = 0; c < cuts.size(); ++c) {
        const Cut& cut = cuts[c];
        SCOPED_TRACE(cut.name);
        testing::FaultProxy proxy(Port(), cut.toServer, cut.toClient);
        Road road;
        road.tag = "C" + std::to_string(c);
        road.session = &NewRemote(proxy.Port());
        ReconnectCounter reconnects;
        road.session->Remote().SetReconnectCallback(&reconnects, &ReconnectCounter::Ask);
        std::string failedAt;
        std::vector<std::string> done;
        for (const Step& step : steps) {
            // Lets a cut connection's end reach the client before it sends.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            try {
                step.run(road);
                done.push_back(step.name);
            } catch (const EVELQOREngineError& e) {
                EXPECT_TRUE(e.ErrorCode == VELQOR_REMOTECOMMLOST || e.ErrorCode == VELQOR_REMOTECONNECT)
                    << step.name << ": " << e.ErrorCode;
                failedAt = step.name;
                break;
            }
        }
        EXPECT_LE(reconnects.asked, 1);
        completed += failedAt.empty();
        lost += !failedAt.empty();
        auto answered = [&](const std::string& Name) {
            return std::find(done.begin(), done.end(), Name) != done.end();
        };
        // At most once, and exactly once when the answer came back.
        const int appended = Stored(road.tag + "A");
        const int modified = Stored(road.tag + "M");
        const int appendedAgain = Stored(road.tag + "B");
        EXPECT_LE(appended + modified, 1);
        EXPECT_LE(modified, 1);
        EXPECT_LE(appendedAgain, 1);
        EXPECT_TRUE(!answered("append") || appended + modified == 1);
        EXPECT_TRUE(!answered("modify") || modified == 1);
        EXPECT_TRUE(!answered("delete") || appendedAgain == 0);
        modifiedRecords += modified;
        // An edit whose locking read was lost still holds its lock on the
        // server: the edit's cancel frees it, and the next edit locks.
        if (failedAt == "modify" && road.session->Connected()) {
            road.cursor->CancelRecord();
            EXPECT_EQ(road.cursor->GetCurrentRecord(road.record.data(), false), 0);
            EXPECT_EQ(road.cursor->GetCurrentRecord(road.record.data(), true), 0);
            road.cursor->CancelRecord();
            ++recoveredEdits;
        }
        try {
            road.cursor.reset();
            if (road.database != nullptr && road.session->LoggedIn())
                road.session->CloseDataDirectory(road.database, false);
        } catch (const EVELQOREngineError&) {
        }
        client.CloseDataSession(road.session);
    }
    // Both ways out were taken: the road is not all cut before it starts.
    EXPECT_GT(completed, 0);
    EXPECT_GT(lost, 0);
    EXPECT_GT(modifiedRecords, 0);
    EXPECT_GT(recoveredEdits, 0);
    EXPECT_EQ(Stored("ABC1"), 1) << "rows no road changed are as they were";
}

} // namespace
} // namespace velqor
