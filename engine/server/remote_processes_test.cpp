// Remote sessions of two client processes on one database server, each a
// forked child, as they would be on two computers: what one commits the
// other sees (the database's transaction lock, as no request changes records
// yet), and what a killed one leaves behind goes with its session.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

// What a client process is told to do, one letter each.
enum : char {
    kOpen = 'o',   // log in and open "Frota"
    kStart = 's',  // start a transaction on the whole database
    kCommit = 'c', // commit it
    // End the process; the end of the pipe is no signal, as every child
    // forked later holds it open too.
    kQuit = 'q',
};

// A client engine in a forked child that performs one step per command and
// answers each with 0 or the engine error's code; -1 when the child is gone.
class ClientProcess {
  public:
    ClientProcess(const std::string& Folder, const std::string& Name, int32_t Port) {
        int commands[2];
        int answers[2];
        if (pipe(commands) != 0 || pipe(answers) != 0) return;
        FPid = fork();
        if (FPid == 0) {
            close(commands[1]);
            close(answers[0]);
            _exit(Run(Folder + "/" + Name + ".lck", Port, commands[0], answers[1]));
        }
        close(commands[0]);
        close(answers[1]);
        FCommands = commands[1];
        FAnswers = answers[0];
    }
    ~ClientProcess() {
        if (FPid > 0) {
            const char quit = kQuit;
            const bool told = write(FCommands, &quit, 1) == 1;
            bool ended = false;
            for (int tries = 0; told && !ended && tries < 250; ++tries) {
                ended = waitpid(FPid, nullptr, WNOHANG) == FPid;
                if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // A child stuck past the wait is killed.
            if (!ended) {
                kill(FPid, SIGKILL);
                waitpid(FPid, nullptr, 0);
            }
        }
        if (FCommands >= 0) close(FCommands);
        if (FAnswers >= 0) close(FAnswers);
    }
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    int32_t Do(char Command) {
        int32_t answer = -1;
        if (write(FCommands, &Command, 1) != 1) return -1;
        if (read(FAnswers, &answer, sizeof answer) != sizeof answer) return -1;
        return answer;
    }
    // Ends the process as a crash or a pulled plug would: no logout.
    void Kill() {
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
        FPid = -1;
    }

  private:
    static int Run(const std::string& LockFile, int32_t Port, int Commands, int Answers) {
        signal(SIGPIPE, SIG_IGN);
        TDataEngine engine;
        InstallRemoteSessions(engine);
        engine.Initialize(LockFile);
        TDataSession* session = nullptr;
        TDataDirectory* database = nullptr;
        char command = 0;
        while (read(Commands, &command, 1) == 1 && command != kQuit) {
            int32_t answer = 0;
            try {
                switch (command) {
                case kOpen:
                    session = engine.StartDataSession();
                    session->SetIsRemote(true);
                    session->SetPort(Port);
                    session->SetUserName("ana");
                    session->SetPassword("senha");
                    session->Remote().Connect();
                    session->Remote().Login();
                    database = session->OpenDataDirectory("Frota", "", false, false, true);
                    break;
                case kStart:
                    database->StartTransaction(false, {});
                    break;
                case kCommit:
                    database->CommitTransaction(false, true, false);
                    break;
                default:
                    answer = -2;
                }
            } catch (const EVELQOREngineError& e) {
                answer = e.ErrorCode;
            } catch (...) {
                answer = -3;
            }
            if (write(Answers, &answer, sizeof answer) != sizeof answer) return 3;
        }
        try {
            engine.Reset();
        } catch (...) {
            return 2;
        }
        return 0;
    }

    pid_t FPid = -1;
    int FCommands = -1;
    int FAnswers = -1;
};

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
        first = std::make_unique<ClientProcess>(folder.Path(), "primeiro", server->Port());
        second = std::make_unique<ClientProcess>(folder.Path(), "segundo", server->Port());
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
    std::unique_ptr<ClientProcess> first;
    std::unique_ptr<ClientProcess> second;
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
