// Three programs on one database, each a forked process as it would be on
// its own computer: two clients of a database server and one program that
// opens the server's folder itself. What one commits the others see, what a
// killed client leaves behind goes with its session, record locks hold
// across all three under both locking protocols, and a change inside a
// transaction is seen only once it is committed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/test_cursor_tables.h"
#include "engine/server/remote_data_session.h"
#include "engine/server/test_forked_server.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/support/bytes.h"
#include "engine/support/test_forked_worker.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

constexpr int kRows = 5;

// What a program is told to do with its cursor, one letter each.
enum : char {
    kCreate = 'k',  // create the table with kRows vehicles (the local program)
    kOpen = 'o',    // open the table; argument: the locking protocol
    kGo = 'g',      // refresh, make record number Argument current and read it
    kLock = 'l',    // read the current record locked
    kModify = 'm',  // give the record read last Argument km and write it, unlocking
    kAppend = 'a',  // append a vehicle with Argument km
    kKm = 'n',      // refresh and give the current record's km as stored now
    kCount = 'c',   // refresh and count the records
    kStart = 's',   // start a transaction on the whole database
    kCommit = 'C',  // commit it
    kRollback = 'b' // roll it back
};

struct Program {
    TDataEngine engine;
    TDataSession* session = nullptr;
    TDataDirectory* database = nullptr;
    std::unique_ptr<TDataCursor> cursor;
    std::vector<uint8_t> record;
    ~Program() {
        try {
            cursor.reset();
            engine.Reset();
        } catch (...) {
        }
    }

    int32_t Km() {
        uint8_t km[4] = {};
        bool blank = false;
        cursor->Layout().GetField(2, record.data(), km, blank);
        return blank ? -1 : GetLE<int32_t>(km);
    }
    void SetKm(int32_t Km) {
        uint8_t km[4];
        PutLE(km, Km);
        cursor->Layout().PutField(2, record.data(), km);
    }
    void Append(int32_t Km) {
        record.assign(cursor->RecordSize(), 0);
        cursor->Layout().ClearRecord(record.data());
        const char plate[] = "XYZ1";
        cursor->Layout().PutField(1, record.data(), reinterpret_cast<const uint8_t*>(plate));
        SetKm(Km);
        cursor->AppendRecord(record.data(), true, true, false, false, false);
    }
    void OpenCursor() {
        cursor = testing::NewCursor(*database, "Veiculos");
        cursor->OpenCursor();
        record.assign(cursor->RecordSize(), 0);
    }

    int32_t Do(const testing::ForkedWorker::Command& Command) {
        switch (Command.Kind) {
        case kCreate:
            testing::CreateTable(*database, "Veiculos", testing::VehicleTable());
            OpenCursor();
            for (int i = 1; i <= kRows; ++i)
                Append(i * 100);
            cursor.reset();
            return 0;
        case kOpen:
            session->SetLockProtocol(uint8_t(Command.Argument));
            session->SetLockRetries(1);
            session->SetLockWait(5);
            OpenCursor();
            return 0;
        case kGo:
            // Another program's changes are seen from the next refresh on.
            cursor->Refresh();
            if (!cursor->SetToRecordNumber(Command.Argument)) return -4;
            return cursor->GetCurrentRecord(record.data(), false);
        case kLock:
            return cursor->GetCurrentRecord(record.data(), true);
        case kModify:
            SetKm(Command.Argument);
            cursor->ModifyRecord(record.data(), true, true, false);
            return 0;
        case kAppend:
            Append(Command.Argument);
            return 0;
        case kKm: {
            cursor->Refresh();
            const uint16_t code = cursor->GetCurrentRecord(record.data(), false);
            return code != 0 ? -int32_t(code) : Km();
        }
        case kCount:
            cursor->Refresh();
            return cursor->RecordCount();
        case kStart:
            database->StartTransaction(false, {});
            return 0;
        case kCommit:
            database->CommitTransaction(false, true, false);
            return 0;
        case kRollback:
            database->RollbackTransaction(false);
            return 0;
        default:
            return -2;
        }
    }
};

// A program in a forked child: a client of the server on Port, or, with
// Port 0, one that opens the database folder itself.
std::unique_ptr<testing::ForkedWorker> StartProgram(const std::string& Folder, const std::string& Name,
                                                    int32_t Port) {
    return std::make_unique<testing::ForkedWorker>([=]() -> testing::ForkedWorker::Handler {
        auto program = std::make_shared<Program>();
        if (Port != 0) InstallRemoteSessions(program->engine);
        // The lock file's name within each database folder: the server's own,
        // so that the program that opens the folder itself shares its locks.
        program->engine.Initialize(Port != 0 ? Name + ".lck" : "velqor.lck");
        program->session = program->engine.StartDataSession();
        if (Port != 0) {
            program->session->SetIsRemote(true);
            program->session->SetPort(Port);
            program->session->SetUserName("ana");
            program->session->SetPassword("senha");
            program->session->Remote().Connect();
            program->session->Remote().Login();
            // A transaction that cannot start says so quickly: the server
            // waits for locks as its client asks.
            program->session->SetLockRetries(1);
            program->session->SetLockWait(5);
            program->database = program->session->OpenDataDirectory("Frota", "", false, false, true);
        } else {
            program->database =
                program->session->OpenDataDirectory("Frota", Folder + "/dados", false, false, true);
        }
        return [program](const testing::ForkedWorker::Command& Command) { return program->Do(Command); };
    });
}

class RemoteProcesses : public ::testing::Test {
  protected:
    virtual uint16_t DeadReleaseSeconds() const { return testing::ForkedServerSettings{}.DeadReleaseSeconds; }
    void SetUp() override {
        std::filesystem::create_directories(folder / "dados");
        testing::ForkedServerSettings settings;
        settings.TimeoutSeconds = 30;
        settings.DatabaseFolder = folder / "dados";
        settings.DeadReleaseSeconds = DeadReleaseSeconds();
        // Every process is forked before this one starts any thread.
        server = std::make_unique<testing::ForkedServer>(folder.Path(), settings);
        ASSERT_GT(server->Port(), 0);
        local = StartProgram(folder.Path(), "local", 0);
        ASSERT_EQ(local->Do(kCreate), 0);
        first = StartProgram(folder.Path(), "primeiro", server->Port());
        second = StartProgram(folder.Path(), "segundo", server->Port());
    }
    void TearDown() override {
        first.reset();
        second.reset();
        local.reset();
        EXPECT_EQ(server->Stop(10000), 0) << "the server ends cleanly";
    }
    // The three programs, clients first.
    std::vector<testing::ForkedWorker*> All() { return {first.get(), second.get(), local.get()}; }

    testing::TempFolder folder;
    std::unique_ptr<testing::ForkedServer> server;
    std::unique_ptr<testing::ForkedWorker> local;
    std::unique_ptr<testing::ForkedWorker> first;
    std::unique_ptr<testing::ForkedWorker> second;
};

TEST_F(RemoteProcesses, ARecordLockHoldsAgainstEveryOtherProgram) {
    for (testing::ForkedWorker* program : All())
        ASSERT_EQ(program->Do(kOpen, 0), 0);
    // Each program in turn locks record 2; the other two cannot while it
    // holds the lock, and it frees the lock by writing the record.
    int32_t km = 1000;
    for (testing::ForkedWorker* holder : All()) {
        SCOPED_TRACE("holder " + std::to_string(km));
        ASSERT_EQ(holder->Do(kGo, 2), 0);
        ASSERT_EQ(holder->Do(kLock), 0);
        for (testing::ForkedWorker* other : All()) {
            if (other == holder) continue;
            ASSERT_EQ(other->Do(kGo, 2), 0) << "a locked record is still read";
            EXPECT_EQ(other->Do(kLock), 10258) << "the lock holds";
            EXPECT_EQ(other->Do(kGo, 3), 0);
            EXPECT_EQ(other->Do(kLock), 0) << "another record is free";
            EXPECT_EQ(other->Do(kModify, 7), 0);
        }
        km += 1;
        ASSERT_EQ(holder->Do(kModify, km), 0);
        for (testing::ForkedWorker* other : All()) {
            ASSERT_EQ(other->Do(kGo, 2), 0);
            EXPECT_EQ(other->Do(kKm), km) << "the change is seen by every program";
            EXPECT_EQ(other->Do(kLock), 0) << "the write freed the lock";
            EXPECT_EQ(other->Do(kModify, km), 0);
        }
    }
}

TEST_F(RemoteProcesses, AnOlderCopyIsRefusedUnderTheOptimisticProtocol) {
    for (testing::ForkedWorker* program : All())
        ASSERT_EQ(program->Do(kOpen, 1), 0);
    // Each program in turn writes record 4 while the others are editing it
    // too; their writes are refused, as their copies are older now.
    int32_t km = 2000;
    for (testing::ForkedWorker* writer : All()) {
        SCOPED_TRACE("writer " + std::to_string(km));
        for (testing::ForkedWorker* program : All()) {
            ASSERT_EQ(program->Do(kGo, 4), 0);
            ASSERT_EQ(program->Do(kLock), 0) << "nobody holds a lock under this protocol";
        }
        ASSERT_EQ(writer->Do(kModify, ++km), 0);
        for (testing::ForkedWorker* other : All()) {
            if (other == writer) continue;
            EXPECT_EQ(other->Do(kModify, 1), 8708) << "the copy is older than the stored record";
            EXPECT_EQ(other->Do(kKm), km) << "nothing of the refused write was stored";
        }
    }
}

TEST_F(RemoteProcesses, AChangeInATransactionIsSeenOnlyOnceCommitted) {
    for (testing::ForkedWorker* program : All())
        ASSERT_EQ(program->Do(kOpen, 0), 0);
    for (testing::ForkedWorker* program : All())
        ASSERT_EQ(program->Do(kCount), kRows);
    int32_t rows = kRows;
    for (testing::ForkedWorker* writer : All()) {
        SCOPED_TRACE("rows " + std::to_string(rows));
        // Rolled back: nobody ever sees it.
        ASSERT_EQ(writer->Do(kStart), 0);
        ASSERT_EQ(writer->Do(kAppend, 9), 0);
        ASSERT_EQ(writer->Do(kGo, 1), 0);
        ASSERT_EQ(writer->Do(kLock), 0);
        ASSERT_EQ(writer->Do(kModify, 9), 0);
        ASSERT_EQ(writer->Do(kRollback), 0);
        for (testing::ForkedWorker* program : All()) {
            EXPECT_EQ(program->Do(kCount), rows);
            ASSERT_EQ(program->Do(kGo, 1), 0);
            EXPECT_EQ(program->Do(kKm), 100);
        }
        // Committed: seen by all, and not before.
        ASSERT_EQ(writer->Do(kStart), 0);
        ASSERT_EQ(writer->Do(kAppend, 10), 0);
        EXPECT_EQ(writer->Do(kCount), rows + 1) << "the writer sees its own change";
        for (testing::ForkedWorker* other : All()) {
            if (other == writer) continue;
            EXPECT_EQ(other->Do(kCount), rows) << "not committed yet";
        }
        ASSERT_EQ(writer->Do(kCommit), 0);
        ++rows;
        for (testing::ForkedWorker* program : All())
            EXPECT_EQ(program->Do(kCount), rows);
    }
}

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

// The same programs on a server whose dead sessions keep their locks for a
// second only.
class RemoteProcessesQuickRelease : public RemoteProcesses {
  protected:
    uint16_t DeadReleaseSeconds() const override { return 1; }
};

TEST_F(RemoteProcessesQuickRelease, AKilledClientsTransactionEndsWithinTheReleaseWithoutASweep) {
    for (testing::ForkedWorker* program : {first.get(), second.get()})
        ASSERT_EQ(program->Do(kOpen, 0), 0);
    ASSERT_EQ(first->Do(kStart), 0);
    ASSERT_EQ(first->Do(kAppend, 77), 0);
    first->Kill();
    const auto killed = std::chrono::steady_clock::now();
    bool started = false;
    while (!started && std::chrono::steady_clock::now() < killed + std::chrono::seconds(10)) {
        started = second->Do(kStart) == 0;
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto waited = std::chrono::steady_clock::now() - killed;
    ASSERT_TRUE(started) << "the killed client's transaction still holds the database";
    EXPECT_LT(waited, std::chrono::seconds(4)) << "a second's release, looked at every second";
    EXPECT_EQ(second->Do(kCount), kRows) << "the killed client's append was rolled back";
    ASSERT_EQ(second->Do(kAppend, 78), 0);
    EXPECT_EQ(second->Do(kCommit), 0);
    EXPECT_EQ(local->Do(kOpen, 0), 0);
    EXPECT_EQ(local->Do(kCount), kRows + 1);
    EXPECT_TRUE(server->Alive());
}

} // namespace
} // namespace velqor
