// A soak of the database server: a forked server on 127.0.0.1 and many
// clients, each a forked process, working at once for a bounded time. They
// read through cursors, append records, insert and update through SQL in
// transactions, ask the server's name, clock and databases, and now and then
// start a new session through a fault proxy that cuts its first connection,
// so that the session reconnects. Afterwards every table verifies, the
// stored rows match what the clients were told was done (changes whose
// outcome is unknown, 11276, counted apart), no user holds a connection any
// more, and the server's threads, descriptors and memory are back near where
// they were. VELQOR_SOAK_CLIENTS and VELQOR_SOAK_SECONDS size it (small by
// default; 200 clients for 1800 seconds by hand); it reports requests per
// second and the p50/p99 latency.

#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/test_cursor_tables.h"
#include "engine/server/database_server.h"
#include "engine/server/remote_data_session.h"
#include "engine/server/test_sockets.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/test_temp_folder.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" void __sanitizer_purge_allocator();
#endif

namespace velqor {
namespace {

// The bytes the process has allocated and not freed. The allocator's
// caches and quarantine go back to the system first, so that the resident
// size read afterwards shows what is held rather than what waits for reuse.
int64_t HeldHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_purge_allocator();
    return int64_t(__sanitizer_get_current_allocated_bytes());
#else
    malloc_trim(0);
    return int64_t(mallinfo2().uordblks);
#endif
}

constexpr int kInitialRows = 20;
constexpr int kLatencyBuckets = 256;
// How far the server may stay above where it started once the clients are
// gone: room for what its caches keep, none for growth with each request.
// The address sanitizer's allocator keeps what it once mapped (and its
// shadow), whatever is freed: the held heap is the measure there, and the
// resident size only a bound against runaway growth.
constexpr int64_t kHeapSlackBytes = 16 << 20;
#if defined(__SANITIZE_ADDRESS__)
constexpr long kResidentSlackKiB = 256 << 10;
#else
constexpr long kResidentSlackKiB = 64 << 10;
#endif
const char* const kUsers[] = {"ana", "rui"};
const char* const kPasswords[] = {"senha", "chave"};

int FromEnvironment(const char* Name, int Default) {
    const char* text = std::getenv(Name);
    const int value = text != nullptr ? std::atoi(text) : 0;
    return value > 0 ? value : Default;
}

// Latencies in buckets of an eighth of a power of two of microseconds.
int LatencyBucket(int64_t Microseconds) {
    return std::min(kLatencyBuckets - 1, int(8 * std::log2(1.0 + double(Microseconds))));
}
double BucketMilliseconds(int Bucket) {
    return (std::exp2(double(Bucket + 1) / 8) - 1) / 1000;
}

// What a client was told, written to a file when it ends.
struct ClientTally;
void NoteUnexpected(ClientTally& Tally, int32_t Code, const std::string& What);

struct ClientTally {
    int64_t requests = 0;
    int64_t appended = 0;
    int64_t appendsUnknown = 0;
    int64_t appendsRefused = 0; // the table stayed locked: nothing was done
    // Transactions that insert one "S" record and add 1 km to one of the
    // first records, all or nothing.
    int64_t committed = 0;
    int64_t commitsUnknown = 0;
    int64_t refused = 0; // a lock stayed busy: nothing was done
    // Transactions left open on a lost connection that could not be rolled
    // back: the server undoes them when it removes the dead session.
    int64_t abandoned = 0;
    int64_t startsLost = 0;
    int64_t connectFailures = 0;
    int64_t sessions = 0;
    int64_t reconnections = 0;
    int64_t unexpected = 0;
    int32_t lastUnexpectedCode = 0;
    char lastUnexpected[160] = {};
    uint64_t latency[kLatencyBuckets] = {};
};

void NoteUnexpected(ClientTally& Tally, int32_t Code, const std::string& What) {
    ++Tally.unexpected;
    Tally.lastUnexpectedCode = Code;
    const size_t length = std::min(What.size(), sizeof Tally.lastUnexpected - 1);
    std::copy_n(What.begin(), length, Tally.lastUnexpected);
    Tally.lastUnexpected[length] = 0;
}

// The server in a forked child: the database "Frota" with the table
// "Veiculos" (kInitialRows vehicles "ABC<i>" with i * 100 km) for the users
// "ana" and "rui". It answers the parent's commands on a pipe: 'c' sweeps the
// dead sessions and tells the sum of the users' connection counts and the
// heap bytes it holds.
class SoakServer {
  public:
    SoakServer(const std::string& Folder, int Clients) {
        int answers[2];
        int commands[2];
        if (pipe(answers) != 0 || pipe(commands) != 0) return;
        FPid = fork();
        if (FPid == 0) {
            close(answers[0]);
            close(commands[1]);
            _exit(Run(Folder, Clients, answers[1], commands[0]));
        }
        close(answers[1]);
        close(commands[0]);
        FAnswers = answers[0];
        FCommands = commands[1];
        if (read(FAnswers, &FPort, sizeof FPort) != sizeof FPort) FPort = 0;
    }
    ~SoakServer() {
        if (FCommands >= 0) close(FCommands);
        if (FAnswers >= 0) close(FAnswers);
        if (FPid > 0) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
    }
    int32_t Port() const { return FPort; }
    pid_t Pid() const { return FPid; }

    struct Held {
        int32_t connections = -1; // -1: the child did not answer
        int64_t heapBytes = 0;
    };
    // The users' connections once the dead sessions are gone, and the heap.
    Held Holds() {
        const char command = 'c';
        Held held;
        if (write(FCommands, &command, 1) != 1 || read(FAnswers, &held, sizeof held) != sizeof held)
            return {};
        return held;
    }
    // Stops the child and returns its exit status (128 + signal), or -1.
    int Stop(int TimeoutMs) {
        close(FCommands);
        FCommands = -1;
        for (int waited = 0; waited < TimeoutMs; waited += 20) {
            int status = 0;
            if (waitpid(FPid, &status, WNOHANG) == FPid) {
                FPid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

  private:
    static int Run(const std::string& Folder, int Clients, int AnswersOut, int CommandsIn) {
        signal(SIGPIPE, SIG_IGN);
        try {
            std::filesystem::create_directories(Folder + "/dados");
            TDataEngine engine;
            engine.SetIsServer(true);
            InstallDataServer(engine);
            TDataServerSettings settings;
            settings.ServerName = "FROTA01";
            settings.ServerMainAddress = settings.ServerAdminAddress = "127.0.0.1";
            settings.ServerMainPort = settings.ServerAdminPort = 0;
            settings.ServerMainThreadCacheSize = 4;
            settings.ServerConfigFileName = Folder + "/soak";
            engine.Initialize("velqor.lck", settings);
            engine.AddServerDatabase("Frota", "", Folder + "/dados");
            for (const char* user : {"ana", "rui"}) {
                const int index = user[0] == 'a' ? 0 : 1;
                // Room for a session and its successor per client, no more:
                // connections that are never given back run into the limit.
                engine.AddServerUser(user, kPasswords[index], "", false, uint16_t(Clients * 2 + 2));
                engine.AddServerDatabaseUser("Frota", user, TConfiguration::GetAdminRights());
            }
            // A transaction that cannot lock the database says so quickly.
            engine.SetTransLockRetries(20);
            engine.SetTransLockWaitTime(5);
            // A record change waits for another session's transaction about
            // a second and a half, not the default minute and a half.
            engine.SetWriteLockRetries(300);
            engine.SetWriteLockWaitTime(5);
            CreateVehicles(engine, Folder + "/dados");
            auto& server = static_cast<TDatabaseServer&>(*engine.DataServer());
            TServerConfigFields fields;
            server.Config().GetServer(fields);
            fields.ConnectTimeout = 30;
            // A client gone for good leaves a dead session, and with it any
            // transaction it had open: it goes after a few seconds here.
            fields.DeadInterval = 1;
            fields.DeadExpires = 3;
            fields.MaxConnect = uint16_t(std::min(4 * Clients + 16, 65000));
            server.Config().ModifyServer(fields);
            engine.StartMainServer();
            const int32_t port = server.MainPort();
            if (write(AnswersOut, &port, sizeof port) != sizeof port) return 3;
            char command = 0;
            while (read(CommandsIn, &command, 1) == 1) {
                server.Config().GetServer(fields);
                const uint16_t kept = fields.MaxDead;
                fields.MaxDead = 0;
                server.Config().ModifyServer(fields);
                server.RemoveDeadSessions();
                fields.MaxDead = kept;
                server.Config().ModifyServer(fields);
                Held held;
                held.connections = 0;
                for (const auto& [name, user] : server.Config().Contents().Users)
                    held.connections += user.FCurConnections;
                held.heapBytes = HeldHeapBytes();
                if (write(AnswersOut, &held, sizeof held) != sizeof held) return 3;
            }
            engine.StopMainServer();
            engine.Reset();
        } catch (...) {
            return 2;
        }
        return 0;
    }

    static void CreateVehicles(TDataEngine& Engine, const std::string& Folder) {
        TDataSession* session = Engine.StartDataSession();
        TDataDirectory* database = session->OpenDataDirectory("Frota", Folder, false, false, true);
        testing::CreateTable(*database, "Veiculos", testing::VehicleTable());
        {
            auto cursor = testing::NewCursor(*database, "Veiculos");
            cursor->OpenCursor();
            std::vector<uint8_t> record(cursor->RecordSize());
            for (int i = 1; i <= kInitialRows; ++i) {
                cursor->Layout().ClearRecord(record.data());
                const std::string plate = "ABC" + std::to_string(i);
                cursor->Layout().PutField(1, record.data(), reinterpret_cast<const uint8_t*>(plate.c_str()));
                uint8_t km[4];
                PutLE(km, i * 100);
                cursor->Layout().PutField(2, record.data(), km);
                cursor->AppendRecord(record.data(), true, true, false, false, false);
            }
        }
        session->CloseDataDirectory(database, false);
        Engine.CloseDataSession(session);
    }

    pid_t FPid = -1;
    int FAnswers = -1;
    int FCommands = -1;
    int32_t FPort = 0;
};

// What /proc tells of a process.
struct ProcessFootprint {
    int threads = 0;
    int descriptors = 0;
    long residentKiB = 0;
};

ProcessFootprint FootprintOf(pid_t Pid) {
    ProcessFootprint footprint;
    const std::string folder = "/proc/" + std::to_string(Pid);
    std::ifstream status(folder + "/status");
    std::string key;
    while (status >> key) {
        if (key == "Threads:") status >> footprint.threads;
        if (key == "VmRSS:") status >> footprint.residentKiB;
        status.ignore(4096, '\n');
    }
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder + "/fd"))
        ++footprint.descriptors;
    return footprint;
}

struct ReconnectCounter {
    int64_t asked = 0;
    static void Ask(void* Data, bool& Proceed, bool&) {
        ++static_cast<ReconnectCounter*>(Data)->asked;
        Proceed = true;
    }
};

// One client: sessions one after another, each for a few dozen requests,
// every third through a fault proxy that cuts its first connection after a
// few messages one way or the other.
class SoakClient {
  public:
    SoakClient(int Index, int32_t Port, const std::string& Folder)
        : FIndex(Index), FPort(Port), FRandom(uint32_t(7919 * Index + 1)) {
        InstallRemoteSessions(FEngine);
        FEngine.Initialize(Folder + "/cliente" + std::to_string(Index) + ".lck");
    }
    ~SoakClient() {
        try {
            EndSession();
            FEngine.Reset();
        } catch (...) {
        }
    }

    ClientTally Run(std::chrono::steady_clock::time_point Until) {
        while (std::chrono::steady_clock::now() < Until) {
            const bool cut = FRandom() % 3 == 0;
            try {
                StartSession(cut);
                for (int step = 0; step < 40 && std::chrono::steady_clock::now() < Until; ++step)
                    if (!Step()) break;
            } catch (const EVELQOREngineError& e) {
                FTally.connectFailures += e.ErrorCode == VELQOR_REMOTECONNECT;
                if (!Expected(e.ErrorCode)) Unexpected(e.ErrorCode, "session: " + e.ErrorMessage);
            }
            try {
                EndSession();
            } catch (const EVELQOREngineError& e) {
                // Closing after a lost connection may find it lost again.
                if (!Expected(e.ErrorCode)) Unexpected(e.ErrorCode, "close: " + e.ErrorMessage);
                FSession = nullptr;
            }
        }
        FTally.reconnections = FReconnects.asked;
        return FTally;
    }

  private:
    static bool Expected(uint16_t Code) {
        return Code == VELQOR_REMOTECOMMLOST || Code == VELQOR_REMOTECONNECT;
    }
    void Unexpected(uint16_t Code, const std::string& What) { NoteUnexpected(FTally, Code, What); }

    void StartSession(bool Cut) {
        ++FTally.sessions;
        int32_t port = FPort;
        if (Cut) {
            testing::FaultScript none;
            testing::FaultScript cut;
            cut.cutAfterMessages = 3 + int(FRandom() % 8);
            const bool towardServer = FRandom() % 2 == 0;
            FProxy = std::make_unique<testing::FaultProxy>(FPort, towardServer ? cut : none,
                                                           towardServer ? none : cut);
            port = FProxy->Port();
        }
        const int user = FIndex % 2;
        FSession = FEngine.StartDataSession();
        FSession->SetIsRemote(true);
        FSession->SetPort(port);
        FSession->SetUserName(kUsers[user]);
        FSession->SetPassword(kPasswords[user]);
        FSession->Remote().SetReconnectCallback(&FReconnects, &ReconnectCounter::Ask);
        FSession->Remote().Connect();
        FSession->Remote().Login();
        FDatabase = FSession->OpenDataDirectory("Frota", "", false, false, true);
        FCursor = testing::NewCursor(*FDatabase, "Veiculos");
        FCursor->OpenCursor();
        FRecord.assign(FCursor->RecordSize(), 0);
    }
    void EndSession() {
        FCursor.reset();
        if (FSession != nullptr) {
            TDataSession* session = FSession;
            FSession = nullptr;
            FEngine.CloseDataSession(session);
        }
        FProxy.reset();
    }

    // One request of the mix, timed; false when the session is lost.
    bool Step() {
        const auto started = std::chrono::steady_clock::now();
        bool goOn = true;
        try {
            switch (FRandom() % 8) {
            case 0:
            case 1:
            case 2:
                Read();
                break;
            case 3:
            case 4:
                Append();
                break;
            case 5:
            case 6:
                goOn = Transaction();
                break;
            default:
                AskTheServer();
                break;
            }
        } catch (const EVELQOREngineError& e) {
            if (!Expected(e.ErrorCode)) Unexpected(e.ErrorCode, e.ErrorMessage);
            goOn = false;
        }
        ++FTally.requests;
        const auto took = std::chrono::steady_clock::now() - started;
        ++FTally.latency[LatencyBucket(std::chrono::duration_cast<std::chrono::microseconds>(took).count())];
        return goOn;
    }

    void Read() {
        FCursor->Refresh();
        const int32_t count = FCursor->RecordCount();
        if (count < kInitialRows) Unexpected(0, "only " + std::to_string(count) + " records");
        if (!FCursor->SetToRecordNumber(1 + int32_t(FRandom() % uint32_t(kInitialRows)))) return;
        for (int i = 0; i < 5 && FCursor->GetNextRecord(FRecord.data()) == 0; ++i) {
        }
    }

    void Append() {
        FCursor->Layout().ClearRecord(FRecord.data());
        const std::string plate = "A" + std::to_string(FIndex) + "-" + std::to_string(FSequence++ % 10000);
        FCursor->Layout().PutField(1, FRecord.data(), reinterpret_cast<const uint8_t*>(plate.c_str()));
        try {
            FCursor->AppendRecord(FRecord.data(), true, true, false, false, false);
            ++FTally.appended;
        } catch (const EVELQOREngineError& e) {
            if (e.ErrorCode == VELQOR_WRITELOCK) {
                ++FTally.appendsRefused;
                return;
            }
            if (e.ErrorCode == VELQOR_REMOTECOMMLOST) ++FTally.appendsUnknown;
            throw;
        }
    }

    // Inserts an "S" record and adds 1 km to one of the first records, in
    // one transaction; false when the session is lost.
    bool Transaction() {
        try {
            FDatabase->StartTransaction(false);
        } catch (const EVELQOREngineError& e) {
            // Lost with its answer: the server may hold the transaction
            // open in the session until it is swept.
            FTally.startsLost += e.ErrorCode == VELQOR_REMOTECOMMLOST;
            if (e.ErrorCode != VELQOR_TRANSLOCK) throw;
            ++FTally.refused;
            return true;
        }
        bool committing = false;
        try {
            const std::string plate =
                "S" + std::to_string(FIndex) + "-" + std::to_string(FSequence++ % 10000);
            Execute("INSERT INTO Veiculos (Placa, Km) VALUES ('" + plate + "', 0)");
            Execute("UPDATE Veiculos SET Km = Km + 1 WHERE Placa = 'ABC" +
                    std::to_string(1 + FRandom() % kInitialRows) + "'");
            committing = true;
            FDatabase->CommitTransaction(false, true, false);
            ++FTally.committed;
            return true;
        } catch (const EVELQOREngineError& e) {
            if (committing && e.ErrorCode == VELQOR_REMOTECOMMLOST) {
                ++FTally.commitsUnknown;
                return false;
            }
            if (!Expected(e.ErrorCode)) Unexpected(e.ErrorCode, "transaction: " + e.ErrorMessage);
        }
        // Before the commit: the rollback undoes it, or, when the session
        // is lost, the server does once the session is swept.
        try {
            FDatabase->RollbackTransaction(false);
        } catch (const EVELQOREngineError& e) {
            ++FTally.abandoned;
            if (!Expected(e.ErrorCode)) Unexpected(e.ErrorCode, "rollback: " + e.ErrorMessage);
        }
        return false;
    }

    void Execute(const std::string& Sql) {
        TQueryStatement statement(*FDatabase);
        statement.PrepareStatement(Sql, 1, 1);
        TDataCursor* result = nullptr;
        std::string plan;
        statement.ExecuteStatement(result, {}, false, plan, false, false, false);
        if (statement.RowsAffected() != 1) Unexpected(0, "rows affected by " + Sql);
    }

    // The requests any user may make of the server: its name, its clock and
    // the databases it serves.
    void AskTheServer() {
        auto& remote = static_cast<TRemoteDataSession&>(FSession->Remote());
        const auto nothing = [](TWireItemWriter&) {};
        switch (FRandom() % 3) {
        case 0:
            remote.Call(REQUEST_GETSERVERNAME, nothing, [this](TWireItemReader& reply) {
                if (reply.UnpackString(64) != "FROTA01") Unexpected(0, "server name");
            });
            break;
        case 1:
            remote.Call(REQUEST_GETDATETIME, nothing, [this](TWireItemReader& reply) {
                if (reply.UnpackDouble() < 45000) Unexpected(0, "server clock");
            });
            break;
        default:
            remote.Call(REQUEST_GETDBNAMES, nothing, [this](TWireItemReader& reply) {
                const int32_t count = reply.UnpackCount(16);
                if (count != 1 || reply.UnpackString(64) != "Frota") Unexpected(0, "database list");
            });
            break;
        }
    }

    const int FIndex;
    const int32_t FPort;
    std::mt19937 FRandom;
    TDataEngine FEngine;
    TDataSession* FSession = nullptr;
    TDataDirectory* FDatabase = nullptr;
    std::unique_ptr<TDataCursor> FCursor;
    std::unique_ptr<testing::FaultProxy> FProxy;
    std::vector<uint8_t> FRecord;
    ReconnectCounter FReconnects;
    int64_t FSequence = 0;
    ClientTally FTally;
};

// Runs client Index in a forked child, which writes its tally to TallyFile.
pid_t StartClient(int Index, int32_t Port, const std::string& Folder, const std::string& TallyFile,
                  int Seconds) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    signal(SIGPIPE, SIG_IGN);
    ClientTally tally;
    try {
        SoakClient client(Index, Port, Folder);
        tally = client.Run(std::chrono::steady_clock::now() + std::chrono::seconds(Seconds));
    } catch (const std::exception& e) {
        NoteUnexpected(tally, 0, std::string("client: ") + e.what());
    }
    std::ofstream(TallyFile, std::ios::binary).write(reinterpret_cast<const char*>(&tally), sizeof tally);
    _exit(0);
}

// What the stored table holds.
struct StoredVehicles {
    int64_t appended = 0; // "A" records
    int64_t inserted = 0; // "S" records
    int64_t kmAdded = 0;  // the first records' km above their start
    int64_t initial = 0;  // "ABC" records
    bool verified = false;
};

StoredVehicles ReadStoredVehicles(const std::string& Folder) {
    StoredVehicles stored;
    TDataEngine engine;
    engine.Initialize("velqor.lck");
    TDataSession* session = engine.StartDataSession();
    TDataDirectory* database = session->OpenDataDirectory("Frota", Folder, false, false, true);
    std::vector<std::string> tables;
    database->ListTableNames(tables);
    stored.verified = !tables.empty();
    for (const std::string& table : tables) {
        auto check = testing::NewCursor(*database, table, true);
        const bool sound = check->RepairTable(true, false, false, false, false, false);
        EXPECT_TRUE(sound) << table << " verifies";
        stored.verified = stored.verified && sound;
    }
    auto cursor = testing::NewCursor(*database, "Veiculos");
    cursor->OpenCursor();
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
        char plate[11] = {};
        uint8_t km[4] = {};
        bool blank = false;
        cursor->Layout().GetField(1, record.data(), reinterpret_cast<uint8_t*>(plate), blank);
        cursor->Layout().GetField(2, record.data(), km, blank);
        const std::string name = plate;
        if (name.rfind("ABC", 0) == 0) {
            ++stored.initial;
            stored.kmAdded += GetLE<int32_t>(km) - 100 * std::stoi(name.substr(3));
        } else if (name[0] == 'A') {
            ++stored.appended;
        } else if (name[0] == 'S') {
            ++stored.inserted;
        }
    }
    cursor.reset();
    engine.Reset();
    return stored;
}

TEST(ServerSoak, ClientsAtOnceLeaveConsistentTablesAndAServerBackWhereItStarted) {
    const int clients = FromEnvironment("VELQOR_SOAK_CLIENTS", 6);
    const int seconds = FromEnvironment("VELQOR_SOAK_SECONDS", 12);
    testing::TempFolder folder;
    // Every process is forked before this one starts any thread.
    SoakServer server(folder.Path(), clients);
    ASSERT_GT(server.Port(), 0);

    // A first short round fills the server's caches and thread pool, so
    // that the footprint measured after it is the one to come back to.
    {
        const pid_t warmUp = StartClient(999, server.Port(), folder.Path(), folder / "warmup.bin", 1);
        ASSERT_EQ(waitpid(warmUp, nullptr, 0), warmUp);
    }
    const SoakServer::Held atStart = server.Holds();
    ASSERT_EQ(atStart.connections, 0);
    const ProcessFootprint start = FootprintOf(server.Pid());

    const auto began = std::chrono::steady_clock::now();
    std::vector<pid_t> children;
    for (int i = 0; i < clients; ++i)
        children.push_back(StartClient(i, server.Port(), folder.Path(),
                                       folder / ("tally" + std::to_string(i) + ".bin"), seconds));
    const auto deadline = began + std::chrono::seconds(seconds + 60);
    for (pid_t& child : children) {
        while (waitpid(child, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "a client did not end in time";
                kill(child, SIGKILL);
                waitpid(child, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    ClientTally total;
    for (int i = 0; i < clients; ++i) {
        ClientTally tally;
        std::ifstream file(folder / ("tally" + std::to_string(i) + ".bin"), std::ios::binary);
        ASSERT_TRUE(file.read(reinterpret_cast<char*>(&tally), sizeof tally)) << "client " << i;
        EXPECT_EQ(tally.unexpected, 0)
            << "client " << i << ": " << tally.lastUnexpectedCode << " " << tally.lastUnexpected;
        EXPECT_GT(tally.committed + tally.appended, 0) << "client " << i << " got work done";
        total.requests += tally.requests;
        total.appended += tally.appended;
        total.appendsUnknown += tally.appendsUnknown;
        total.appendsRefused += tally.appendsRefused;
        total.committed += tally.committed;
        total.commitsUnknown += tally.commitsUnknown;
        total.refused += tally.refused;
        total.abandoned += tally.abandoned;
        total.startsLost += tally.startsLost;
        total.connectFailures += tally.connectFailures;
        total.sessions += tally.sessions;
        total.reconnections += tally.reconnections;
        for (int b = 0; b < kLatencyBuckets; ++b)
            total.latency[b] += tally.latency[b];
    }

    // Connections come back as their threads end: a moment's grace.
    SoakServer::Held atEnd;
    for (int tries = 0; tries < 100 && atEnd.connections != 0; ++tries) {
        atEnd = server.Holds();
        if (atEnd.connections != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(atEnd.connections, 0) << "every user's connections are given back";
    const ProcessFootprint end = FootprintOf(server.Pid());
    EXPECT_LE(end.threads, start.threads + 4) << "at most the thread cache more";
    EXPECT_LE(end.descriptors, start.descriptors + 4);
    EXPECT_LE(atEnd.heapBytes, atStart.heapBytes + kHeapSlackBytes);
    EXPECT_LE(end.residentKiB, start.residentKiB + kResidentSlackKiB);
    EXPECT_EQ(server.Stop(20000), 0) << "the server ends cleanly";

    const StoredVehicles stored = ReadStoredVehicles(folder / "dados");
    EXPECT_TRUE(stored.verified);
    EXPECT_EQ(stored.initial, kInitialRows);
    // The warm-up client's changes are in the table too.
    ClientTally warmUp;
    std::ifstream(folder / "warmup.bin", std::ios::binary)
        .read(reinterpret_cast<char*>(&warmUp), sizeof warmUp);
    const int64_t appended = total.appended + warmUp.appended;
    const int64_t committed = total.committed + warmUp.committed;
    EXPECT_GE(stored.appended, appended);
    EXPECT_LE(stored.appended, appended + total.appendsUnknown + warmUp.appendsUnknown);
    EXPECT_GE(stored.inserted, committed);
    EXPECT_LE(stored.inserted, committed + total.commitsUnknown + warmUp.commitsUnknown);
    EXPECT_EQ(stored.kmAdded, stored.inserted) << "a transaction's insert and update go together";

    int64_t counted = 0;
    int p50 = -1;
    int p99 = -1;
    for (int b = 0; b < kLatencyBuckets; ++b) {
        counted += int64_t(total.latency[b]);
        if (p50 < 0 && counted * 2 >= total.requests) p50 = b;
        if (p99 < 0 && counted * 100 >= total.requests * 99) p99 = b;
    }
    std::cout << std::fixed << std::setprecision(2) << "soak: " << clients << " clients, " << elapsed
              << " s, " << total.requests << " requests, " << double(total.requests) / elapsed
              << " requests/s, p50 " << BucketMilliseconds(p50) << " ms, p99 " << BucketMilliseconds(p99)
              << " ms; " << total.appended << " appends (" << total.appendsUnknown << " unknown, "
              << total.appendsRefused << " refused), " << total.committed << " transactions ("
              << total.commitsUnknown << " unknown, " << total.refused << " refused, " << total.abandoned
              << " abandoned, " << total.startsLost << " lost starting), " << total.sessions << " sessions, "
              << total.reconnections << " reconnections (" << total.connectFailures
              << " failed); server threads " << start.threads << "->" << end.threads << ", descriptors "
              << start.descriptors << "->" << end.descriptors << ", resident " << start.residentKiB << "->"
              << end.residentKiB << " KiB, heap " << atStart.heapBytes / 1024 << "->"
              << atEnd.heapBytes / 1024 << " KiB" << std::endl;
}

} // namespace
} // namespace velqor
