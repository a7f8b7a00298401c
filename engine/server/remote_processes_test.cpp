// Remote sessions of two client processes on one database server, each a
// forked child, as they would be on two computers: what one commits the
// other sees (the database's transaction lock, as no request changes records
// yet), and what a killed one leaves behind goes with its session.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine/server/remote_data_session.h"
#include "engine/server/test_forked_server.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/support/engine_error.h"
#include "engine/support/test_forked_worker.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

// What a client process is told to do, one letter each.
enum : char {
    kOpen = 'o',   // log in and open "Frota"
    kStart = 's',  // start a transaction on the whole database
    kCommit = 'c', // commit it
};

// A client engine in a forked child that performs one step per command.
std::unique_ptr<testing::ForkedWorker> ClientProcess(const std::string& Folder, const std::string& Name,
                                                     int32_t Port) {
    return std::make_unique<testing::ForkedWorker>([=]() -> testing::ForkedWorker::Handler {
        struct Client {
            TDataEngine engine;
            TDataSession* session = nullptr;
            TDataDirectory* database = nullptr;
            ~Client() {
                try {
                    engine.Reset();
                } catch (...) {
                }
            }
        };
        auto client = std::make_shared<Client>();
        InstallRemoteSessions(client->engine);
        client->engine.Initialize(Folder + "/" + Name + ".lck");
        return [=](const testing::ForkedWorker::Command& command) -> int32_t {
            switch (command.Kind) {
            case kOpen:
                client->session = client->engine.StartDataSession();
                client->session->SetIsRemote(true);
                client->session->SetPort(Port);
                client->session->SetUserName("ana");
                client->session->SetPassword("senha");
                client->session->Remote().Connect();
                client->session->Remote().Login();
                client->database = client->session->OpenDataDirectory("Frota", "", false, false, true);
                return 0;
            case kStart:
                client->database->StartTransaction(false, {});
                return 0;
            case kCommit:
                client->database->CommitTransaction(false, true, false);
                return 0;
            default:
                return -2;
            }
        };
    });
}

class RemoteProcesses : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(folder / "dados");
        testing::ForkedServerSettings settings;
        settings.TimeoutSeconds = 30;
        settings.DatabaseFolder = folder / "dados";
        // Every process is forked before this one starts any thread.
        server = std::make_unique<testing::ForkedServer>(folder.Path(), settings);
        ASSERT_GT(server->Port(), 0);
        first = ClientProcess(folder.Path(), "primeiro", server->Port());
        second = ClientProcess(folder.Path(), "segundo", server->Port());
        ASSERT_EQ(first->Do(kOpen), 0);
        ASSERT_EQ(second->Do(kOpen), 0);
    }
    void TearDown() override {
        first.reset();
        second.reset();
        EXPECT_EQ(server->Stop(10000), 0) << "the server ends cleanly";
    }

    testing::TempFolder folder;
    std::unique_ptr<testing::ForkedServer> server;
    std::unique_ptr<testing::ForkedWorker> first;
    std::unique_ptr<testing::ForkedWorker> second;
};

TEST_F(RemoteProcesses, ACommitOfOneClientIsSeenByTheOther) {
    EXPECT_EQ(first->Do(kStart), 0);
    EXPECT_NE(second->Do(kStart), 0) << "the database is the first client's until it commits";
    EXPECT_EQ(first->Do(kCommit), 0);
    EXPECT_EQ(second->Do(kStart), 0) << "the commit freed it";
    EXPECT_NE(first->Do(kStart), 0);
    EXPECT_EQ(second->Do(kCommit), 0);
    EXPECT_EQ(first->Do(kStart), 0);
    EXPECT_EQ(first->Do(kCommit), 0);
}

TEST_F(RemoteProcesses, AKilledClientsTransactionEndsWithItsDeadSession) {
    ASSERT_EQ(first->Do(kStart), 0);
    first->Kill();
    // Its session outlives it, dead, and keeps the transaction it had open.
    EXPECT_NE(second->Do(kStart), 0);
    EXPECT_NE(second->Do(kStart), 0);
    // Once the dead session is removed the transaction is gone with it.
    bool started = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!started && std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(server->RemoveDeadSessions());
        started = second->Do(kStart) == 0;
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(started) << "the killed client's transaction still holds the database";
    EXPECT_EQ(second->Do(kCommit), 0);
    EXPECT_TRUE(server->Alive());
}

} // namespace
} // namespace velqor
