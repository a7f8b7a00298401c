// A client whose connection goes while it has a transaction open leaves a
// dead session that holds the database's locks. Live sessions of lower
// handles then sit in their appends, waiting for those locks with their own
// sessions locked; the sweep must go past them, remove the dead session,
// roll its transaction back and so let the appends through.

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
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
#include "engine/support/engine_error.h"
#include "engine/support/test_eventually.h"

namespace velqor {
namespace {

using Clock = std::chrono::steady_clock;
using testing::Eventually;

// The server's lock waits: an append or a transaction start that waits it
// out fails.
constexpr uint16_t kWriteLockRetries = 4000;
constexpr uint16_t kWriteLockWaitMs = 5;
constexpr auto kWriteLockWait = std::chrono::milliseconds(kWriteLockRetries * kWriteLockWaitMs);
constexpr uint8_t kClientLockRetries = 250;
constexpr uint16_t kClientLockWaitMs = kWriteLockRetries * kWriteLockWaitMs / kClientLockRetries;

struct NoReconnect {
    static void Refuse(void*, bool& Proceed, bool&) { Proceed = false; }
};

class DeadSessionSweep : public ::testing::Test, public testing::InProcessServer {
  protected:
    void SetUp() override {
        checkSession = server.StartDataSession();
        checkDatabase = checkSession->OpenDataDirectory("Conferencia", folder / "dados", false, false, true);
        testing::CreateTable(*checkDatabase, "Veiculos", testing::VehicleTable());
        check = testing::NewCursor(*checkDatabase, "Veiculos");
        check->OpenCursor();
        server.SetWriteLockRetries(kWriteLockRetries);
        server.SetWriteLockWaitTime(kWriteLockWaitMs);
        server.SetTransLockRetries(kWriteLockRetries);
        server.SetTransLockWaitTime(kWriteLockWaitMs);
        // Dead sessions expire after a second and are looked for every second.
        auto& data = static_cast<TDatabaseServer&>(*server.DataServer());
        TServerConfigFields fields;
        data.Config().GetServer(fields);
        fields.DeadInterval = 1;
        fields.DeadExpires = 1;
        data.Config().ModifyServer(fields);
        data.SetDeadSessionInterval(1000);
        Start();
    }
    void TearDown() override { check.reset(); }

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

// A logged-in client with a cursor on the vehicles.
struct Client {
    TDataSession* session = nullptr;
    TDataDirectory* database = nullptr;
    std::unique_ptr<TDataCursor> cursor;

    // Patient: the client waits for transaction locks about as long as the
    // server waits for write locks (the server waits as its client asks).
    void Open(TDataSession& Session, bool Patient) {
        session = &Session;
        session->Remote().SetReconnectCallback(nullptr, &NoReconnect::Refuse);
        session->Remote().Connect();
        session->Remote().Login();
        if (Patient) {
            session->SetLockRetries(kClientLockRetries);
            session->SetLockWait(kClientLockWaitMs);
        }
        database = session->OpenDataDirectory("Frota", "", false, false, true);
        cursor = testing::NewCursor(*database, "Veiculos");
        cursor->OpenCursor();
    }
    void Append(const std::string& Plate) {
        cursor->AppendRecord(testing::VehicleRecord(*cursor, Plate, 100).data(), true, true, false, false,
                             false);
    }
};

TEST_F(DeadSessionSweep, AppendsWaitingOnADeadSessionsTransactionGoThroughOnceItIsSwept) {
    struct Case {
        const char* name;
        // Replies that reach the client before its connection is cut; -1
        // cuts it only after the transaction's append was answered.
        int repliesBeforeCut;
    };
    // Connect, login, open database, two for the table, then the
    // transaction's start and its append. A transaction that has written
    // nothing holds no lock yet: the live clients go on, and its session
    // goes all the same.
    const Case cases[] = {
        {"the answer to the transaction's start is lost", 5},
        {"the answer to an append in the transaction is lost", 6},
        {"the connection goes right after an append in the transaction", -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string tag = "T" + std::to_string(i);
        // The live clients come first, so that their sessions have the lower
        // handles and the sweep meets them busy before the dead one.
        Client live[2];
        live[0].Open(NewRemote(), true);
        live[1].Open(NewRemote(), true);

        auto proxy = std::make_unique<testing::FaultProxy>(
            Port(), testing::FaultScript{}, testing::FaultScript{.cutAfterMessages = c.repliesBeforeCut});
        Client gone;
        gone.Open(NewRemote(proxy->Port()), false);
        uint16_t cutError = 0;
        try {
            gone.database->StartTransaction(false);
            gone.Append(tag + "MORTO");
        } catch (const EVELQOREngineError& e) {
            cutError = e.ErrorCode;
        }
        if (c.repliesBeforeCut < 0) {
            ASSERT_EQ(cutError, 0);
            proxy.reset();
        } else {
            ASSERT_EQ(cutError, VELQOR_REMOTECOMMLOST) << "the client was told the connection went";
        }
        ASSERT_TRUE(Eventually([&] { return server.GetServerConnectedSessionCount() == 2; }));
        ASSERT_EQ(server.GetServerSessionCount(), 3) << "the cut client's session stays, dead";

        // One live client appends, the other runs a transaction of its own:
        // an append waits for the tables the dead transaction wrote to, a
        // transaction's start for the dead transaction itself.
        const auto began = Clock::now();
        uint16_t errors[2] = {};
        std::thread appender([&] {
            try {
                live[0].Append(tag + "VIVO0");
            } catch (const EVELQOREngineError& e) {
                errors[0] = e.ErrorCode;
            }
        });
        std::thread transaction([&] {
            try {
                live[1].database->StartTransaction(false);
                live[1].Append(tag + "VIVO1");
                live[1].database->CommitTransaction(true, true, false);
            } catch (const EVELQOREngineError& e) {
                errors[1] = e.ErrorCode;
            }
        });
        appender.join();
        transaction.join();
        const auto waited = Clock::now() - began;
        EXPECT_EQ(errors[0], 0) << "the append";
        EXPECT_EQ(errors[1], 0) << "the transaction";
        EXPECT_LT(waited, kWriteLockWait / 2) << "the live clients did not wait out the locks";
        EXPECT_EQ(Stored(tag + "VIVO0"), 1);
        EXPECT_EQ(Stored(tag + "VIVO1"), 1);
        EXPECT_EQ(Stored(tag + "MORTO"), 0) << "the dead session's transaction was rolled back";
        EXPECT_TRUE(Eventually([&] { return server.GetServerSessionCount() == 2; }))
            << "the dead session was swept";

        for (Client* client : {&live[0], &live[1], &gone}) {
            client->cursor.reset();
            // The cut client has no server session left to log out of.
            if (client->session->Connected()) client->session->Remote().Logout();
        }
        ASSERT_TRUE(Eventually([&] { return server.GetServerSessionCount() == 0; }));
    }
}

} // namespace
} // namespace velqor
