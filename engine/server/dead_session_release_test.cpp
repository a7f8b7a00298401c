// What a client that goes away leaves on the server: its session stays for a
// reconnect, but its locks and transactions go within the dead-session
// release, and the dead sessions stay within their maximum as they die. Lock
// waits follow the client's own retries within the server's bound, and the
// administrator sees which session holds which locks.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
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
#include "engine/storage/remote_administration.h"
#include "engine/support/engine_error.h"
#include "engine/support/test_eventually.h"

namespace velqor {
namespace {

using Clock = std::chrono::steady_clock;
using testing::EngineErrorOf;
using testing::Eventually;

// Whether a cut client may reconnect, as its user would answer.
struct ReconnectAnswer {
    bool allowed = false;
    static void Ask(void* Data, bool& Proceed, bool&) {
        Proceed = static_cast<ReconnectAnswer*>(Data)->allowed;
    }
};

// Asked by a cut client's session until the engines go.
struct WithReconnectAnswer {
    ReconnectAnswer answer;
};

class DeadSessionRelease : public ::testing::Test,
                           public WithReconnectAnswer,
                           public testing::InProcessServer {
  protected:
    void SetUp() override {
        TDataSession* local = server.StartDataSession();
        TDataDirectory* database =
            local->OpenDataDirectory("Conferencia", folder / "dados", false, false, true);
        testing::CreateTable(*database, "Veiculos", testing::VehicleTable());
        testing::CreateTable(*database, "Notas", testing::VehicleTable());
        server.CloseDataSession(local);
        server.AddServerUser("root", "raiz", "", true, 4);
        server.AddServerUser("frota", "carga", "", false, 1000);
        server.AddServerDatabaseUser("Frota", "frota", 0x7FF);
    }

    TDatabaseServer& Data() { return static_cast<TDatabaseServer&>(*server.DataServer()); }
    void Configure(const std::function<void(TServerConfigFields&)>& Change) {
        TServerConfigFields fields;
        Data().Config().GetServer(fields);
        Change(fields);
        Data().Config().ModifyServer(fields);
    }
    // Each main-port session's user and locks, through the administration
    // port as velqor-admin asks for them.
    std::vector<std::string> ListedLocks() {
        TDataSession& session = NewRemote(Data().AdminPort(), "root", "raiz");
        session.SetIsEncrypted(true);
        session.Remote().Connect();
        session.Remote().Login();
        IRemoteAdministration& admin = RemoteAdministration(session);
        std::vector<std::string> listed;
        TDataServerSessionInfo info;
        for (int32_t number = 1; admin.GetRemoteSessionInfo(number, info); ++number)
            listed.push_back(info.SessionUserName + " " + info.HeldLocks);
        session.Remote().Logout();
        return listed;
    }
    int32_t DeadCount() { return server.GetServerSessionCount() - server.GetServerConnectedSessionCount(); }
};

struct Client {
    TDataSession* session = nullptr;
    TDataDirectory* database = nullptr;
    std::unique_ptr<TDataCursor> cursor;

    void Open(TDataSession& Session, const char* Table = "Veiculos") {
        session = &Session;
        session->Remote().Connect();
        session->Remote().Login();
        database = session->OpenDataDirectory("Frota", "", false, false, true);
        cursor = testing::NewCursor(*database, Table);
        cursor->OpenCursor();
    }
    void Append(const std::string& Plate) {
        cursor->AppendRecord(testing::VehicleRecord(*cursor, Plate, 100).data(), true, true, false, false,
                             false);
    }
    int Stored(const std::string& Plate) {
        cursor->Refresh();
        cursor->SetToBegin();
        std::vector<uint8_t> record(cursor->RecordSize());
        int found = 0;
        while (cursor->GetNextRecord(record.data()) == 0)
            found += testing::VehiclePlate(*cursor, record) == Plate;
        return found;
    }
};

TEST_F(DeadSessionRelease, ACutClientsTransactionGoesWithinTheReleaseAndItsReconnectIsToldSo) {
    constexpr int kReleaseSeconds = 1;
    Configure([](TServerConfigFields& F) { F.DeadRelease = kReleaseSeconds; });
    Start();
    Client live;
    live.Open(NewRemote());
    // Connect, login, open database, two for the table, the transaction's
    // start: the answer to the append in it is lost with the connection.
    testing::FaultProxy proxy(Port(), testing::FaultScript{}, testing::FaultScript{.cutAfterMessages = 6});
    Client gone;
    TDataSession& goneSession = NewRemote(proxy.Port());
    goneSession.Remote().SetReconnectCallback(&answer, &ReconnectAnswer::Ask);
    gone.Open(goneSession);
    gone.database->StartTransaction(false);
    ASSERT_EQ(EngineErrorOf([&] { gone.Append("MORTO"); }), VELQOR_REMOTECOMMLOST);
    const auto cut = Clock::now();

    // The live client's transaction starts once the dead one's is rolled
    // back, long before the dead session could expire.
    live.session->SetLockRetries(20);
    live.session->SetLockWait(50);
    uint16_t error = 0;
    for (int tries = 0; tries < 10; ++tries) {
        error = EngineErrorOf([&] { live.database->StartTransaction(false); });
        if (error == 0) break;
    }
    const auto waited = Clock::now() - cut;
    ASSERT_EQ(error, 0) << "the dead session still holds the database";
    EXPECT_LT(waited, std::chrono::seconds(kReleaseSeconds + 3));
    live.Append("VIVO");
    live.database->CommitTransaction(true, true, false);
    EXPECT_EQ(live.Stored("VIVO"), 1);
    EXPECT_EQ(live.Stored("MORTO"), 0) << "the dead session's append was rolled back";
    EXPECT_EQ(server.GetServerSessionCount(), 2) << "the dead session stays for a reconnect";

    // Back on the same session, the client hears that its transaction went:
    // its commit fails, and so does its cursor, which went with the locks.
    answer.allowed = true;
    const uint16_t commitError = EngineErrorOf([&] { gone.database->CommitTransaction(true, true, false); });
    EXPECT_EQ(commitError, VELQOR_REMOTEUNKNOWN) << "a commit of rolled-back changes must not pass for done";
    EXPECT_EQ(EngineErrorOf([&] { gone.Append("DEPOIS"); }), VELQOR_REMOTEUNKNOWN);
    EXPECT_EQ(server.GetServerConnectedSessionCount(), 2) << "the reconnect took the session over";
    // Once the client ends the transaction itself, the session works again.
    EXPECT_EQ(EngineErrorOf([&] { gone.database->RollbackTransaction(false); }), 0);
    gone.cursor = testing::NewCursor(*gone.database, "Veiculos");
    gone.cursor->OpenCursor();
    gone.Append("NOVO");
    EXPECT_EQ(live.Stored("NOVO"), 1);
    EXPECT_EQ(live.Stored("MORTO") + live.Stored("DEPOIS"), 0);
    gone.cursor.reset();
    gone.session->Remote().Logout();
}

TEST_F(DeadSessionRelease, TheSessionListingShowsWhoHoldsWhichLocks) {
    server.StartAdminServer();
    Start();
    Client restricted, locker, idle;
    restricted.Open(NewRemote());
    locker.Open(NewRemote(0, "frota", "carga"), "Notas");
    idle.Open(NewRemote());
    restricted.database->StartTransaction(false, {"Veiculos"});
    locker.cursor->LockTable();
    std::vector<std::string> listed = ListedLocks();
    std::sort(listed.begin(), listed.end());
    const std::vector<std::string> expected = {"ana -", "ana transaction Frota(Veiculos)",
                                               "frota table Frota.Notas"};
    EXPECT_EQ(listed, expected);

    // A dead session shows what it still holds, and nothing once released.
    Configure([](TServerConfigFields& F) { F.DeadRelease = 1; });
    restricted.cursor.reset();
    restricted.session->Remote().Disconnect();
    ASSERT_TRUE(Eventually([&] { return DeadCount() == 1; }, std::chrono::seconds(5)));
    ASSERT_TRUE(Eventually(
        [&] {
            listed = ListedLocks();
            return std::count(listed.begin(), listed.end(), "ana -") == 2;
        },
        std::chrono::seconds(5)))
        << "the dead session's transaction was not released";
    restricted.session->SetLoggedIn(false);
}

TEST_F(DeadSessionRelease, ATransactionStartWaitsAsTheClientAskedWithinTheServersBound) {
    struct Case {
        const char* name;
        uint8_t retries;
        uint16_t waitMs;
        uint16_t serverMaxSeconds;
        bool append; // an append outside a transaction instead of a start
        uint16_t expected;
        std::chrono::milliseconds least, most;
    };
    using std::chrono::milliseconds;
    const Case cases[] = {
        {"the client's short wait", 10, 20, 30, false, VELQOR_TRANSLOCK, milliseconds(150),
         milliseconds(3000)},
        {"a long wait cut to the server's bound", 255, 1000, 1, false, VELQOR_TRANSLOCK, milliseconds(900),
         milliseconds(4000)},
        {"an append behind the transaction", 10, 20, 30, true, VELQOR_WRITELOCK, milliseconds(150),
         milliseconds(3000)},
    };
    Start();
    Client holder;
    holder.Open(NewRemote());
    holder.database->StartTransaction(false);
    holder.Append("DONO");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bound applies to sessions made and settings sent from now on.
        Configure([&](TServerConfigFields& F) { F.MaxLockWait = c.serverMaxSeconds; });
        Client waiter;
        waiter.Open(NewRemote());
        waiter.session->SetLockRetries(c.retries);
        waiter.session->SetLockWait(c.waitMs);
        const auto began = Clock::now();
        const uint16_t error = EngineErrorOf([&] {
            if (c.append)
                waiter.Append("ESPERA");
            else
                waiter.database->StartTransaction(false);
        });
        const auto waited = Clock::now() - began;
        EXPECT_EQ(error, c.expected);
        EXPECT_GE(waited, c.least);
        EXPECT_LE(waited, c.most);
        waiter.cursor.reset();
        waiter.session->Remote().Logout();
    }
    holder.database->RollbackTransaction(false);
}

TEST_F(DeadSessionRelease, WaitersForATransactionTakeItInTurnAShortWaitEndsInTimeAndReadsGoOn) {
    Configure([](TServerConfigFields& F) { F.MaxLockWait = 30; });
    Start();
    Client holder, reader;
    holder.Open(NewRemote());
    reader.Open(NewRemote());
    holder.database->StartTransaction(false);
    holder.Append("DONO");
    constexpr int kWaiters = 4;
    std::vector<Client> waiters(kWaiters);
    std::vector<uint16_t> errors(kWaiters, 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        waiters[i].Open(NewRemote());
        waiters[i].session->SetLockRetries(255);
        waiters[i].session->SetLockWait(1000);
        threads.emplace_back([&, i] {
            Client& w = waiters[i];
            errors[i] = EngineErrorOf([&] {
                w.database->StartTransaction(false);
                w.Append("FILA" + std::to_string(i));
                w.database->CommitTransaction(true, true, false);
            });
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A client that asks for a short wait behind the line gets its refusal
    // in its own time, and one that only reads is served meanwhile.
    Client hasty;
    hasty.Open(NewRemote());
    hasty.session->SetLockRetries(10);
    hasty.session->SetLockWait(20);
    auto began = Clock::now();
    EXPECT_EQ(EngineErrorOf([&] { hasty.database->StartTransaction(false); }), VELQOR_TRANSLOCK);
    EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(150));
    EXPECT_LE(Clock::now() - began, std::chrono::milliseconds(3000));
    began = Clock::now();
    EXPECT_EQ(reader.Stored("DONO"), 0);
    EXPECT_LE(Clock::now() - began, std::chrono::milliseconds(2000));

    holder.database->CommitTransaction(true, true, false);
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kWaiters; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(errors[i], 0);
        EXPECT_EQ(reader.Stored("FILA" + std::to_string(i)), 1);
    }
    EXPECT_EQ(reader.Stored("DONO"), 1);
    for (Client* c : {&holder, &reader, &hasty})
        c->cursor.reset();
    for (Client& w : waiters)
        w.cursor.reset();
}

TEST_F(DeadSessionRelease, AFloodOfDroppedSessionsStaysWithinTheDeadMaximumAndAGoodClientIsServed) {
    constexpr int kMaxDead = 8;
    const char* rounds = std::getenv("VELQOR_DEAD_FLOOD_ROUNDS");
    const int perThread = rounds != nullptr ? std::max(1, std::atoi(rounds)) : 5;
    // Fewer than the connections not yet logged in that one address may
    // hold, so that no connection of the flood is closed for a newcomer.
    constexpr int kThreads = 24;
    // The sweep would come only after a minute: the bound must hold without it.
    Configure([](TServerConfigFields& F) {
        F.MaxDead = kMaxDead;
        F.DeadInterval = 60;
    });
    Data().SetDeadSessionInterval(60000);
    Start();

    std::atomic<bool> flooding{true};
    std::atomic<int> floodErrors{0};
    std::atomic<int> mostSessions{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < perThread; ++i) {
                TDataSession& session = NewRemote(0, "frota", "carga");
                try {
                    session.Remote().Connect();
                    session.Remote().Login();
                    session.OpenDataDirectory("Frota", "", false, false, true);
                } catch (const EVELQOREngineError&) {
                    ++floodErrors;
                }
                // Dropped: the connection goes without a logout.
                session.Remote().Disconnect();
                session.SetLoggedIn(false);
                client.CloseDataSession(&session);
                const int now = server.GetServerSessionCount();
                for (int seen = mostSessions; now > seen && !mostSessions.compare_exchange_weak(seen, now);) {
                }
            }
        });
    }
    // A good client logs in, opens the database and reads, over and over,
    // while the flood goes on.
    int served = 0;
    Clock::duration slowest{};
    std::thread good([&] {
        while (flooding) {
            const auto began = Clock::now();
            Client client;
            client.Open(NewRemote(0, "frota", "carga"));
            client.Stored("X");
            client.cursor.reset();
            client.session->Remote().Logout();
            slowest = std::max(slowest, Clock::now() - began);
            ++served;
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    flooding = false;
    good.join();
    EXPECT_EQ(floodErrors.load(), 0) << "no login of the flood was refused";
    EXPECT_GT(served, 0);
    EXPECT_LT(slowest, std::chrono::seconds(5)) << "the good client waited";
    // Every flood connection is gone now; what stays are dead sessions.
    ASSERT_TRUE(
        Eventually([&] { return server.GetServerConnectedSessionCount() == 0; }, std::chrono::seconds(10)));
    EXPECT_LE(server.GetServerSessionCount(), kMaxDead);
    EXPECT_LE(mostSessions.load(), kMaxDead + kThreads + 1) << "dead sessions piled up past their maximum";
    Client after;
    after.Open(NewRemote(0, "frota", "carga"));
    EXPECT_EQ(after.Stored("X"), 0);
}

} // namespace
} // namespace velqor
