// Remote statements at their edges: the data-loss question of an ALTER TABLE
// asked only when the client wants it and answered by the server's time-out
// when the client stays silent; an INSERT whose connection is cut while it
// executes, which the server applies at most once and the client never
// sends again; an UPDATE that meets another client's transaction.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/remote_sessions.h"
#include "engine/server/server_callbacks.h"
#include "engine/server/test_raw_client.h"
#include "engine/server/test_remote_sql_twins.h"
#include "engine/server/test_sockets.h"
#include "engine/server/wire_statement_requests.h"
#include "engine/support/test_forked_worker.h"

namespace velqor {
namespace {

using testing::N;
using testing::S;
using testing::TRow;

// The server's wait for a callback answer, short for the test.
constexpr uint16_t kTimeoutSeconds = 1;

class RemoteStatementEdges : public ::testing::Test {
  protected:
    RemoteStatementEdges() {
        TConfiguration& config = static_cast<TDatabaseServer&>(*twins.server.DataServer()).Config();
        TServerConfigFields fields;
        config.GetServer(fields);
        fields.ConnectTimeout = kTimeoutSeconds;
        config.ModifyServer(fields);
    }

    // A table with its rows in the server's database alone.
    void ServerTable(const std::string& Name, const std::vector<testing::TColumnSpec>& Columns,
                     const std::vector<TRow>& Rows) {
        TDataDirectory* own = twins.local.Database;
        twins.local.Database = twins.serverDatabase;
        twins.local.CreateTable(Name, Columns, {});
        twins.local.Insert(Name, Rows);
        twins.local.Database = own;
    }

    // The rows of a table as a client of its own reads them (after Start).
    size_t ServerRows(const std::string& Table) {
        if (FReader == nullptr) FReader = twins.Remote().OpenDataDirectory("Frota", "", false, false, true);
        TQueryStatement statement(*FReader);
        statement.PrepareStatement("select * from " + Table, 1, 1);
        TDataCursor* result = nullptr;
        std::string plan;
        statement.ExecuteStatement(result, {}, false, plan, false, false, false);
        return result == nullptr ? 0 : testing::TSqlTableWorld::ReadRows(*result).size();
    }

    testing::RemoteSqlTwins twins;

  private:
    TDataDirectory* FReader = nullptr;
};

// b takes seven values, each twice: a primary key on b loses seven rows.
std::vector<TRow> Pairs() {
    std::vector<TRow> rows;
    for (int k = 1; k <= 14; ++k)
        rows.push_back({N(k), S("b" + std::to_string(k % 7))});
    return rows;
}

TEST_F(RemoteStatementEdges, AnAlterTableAsksAboutLostRowsOnlyWhenToldAndSilenceMeansNo) {
    const std::string alter = "alter table t add primary key (b)";
    struct TCase {
        const char* What;
        bool SendDataLost;
        bool Answer; // false: the client stays silent
        size_t Questions;
        bool Completes;
        size_t Rows;
        bool WaitsForTheTimeout;
    };
    const TCase cases[] = {
        {"send-data-lost 0: nobody is asked", false, true, 0, false, 14, false},
        {"an unanswered question", true, false, 1, false, 14, true},
        {"each question answered go on", true, true, 7, true, 7, false},
    };
    // Locally, without a data-loss callback, the same statement fails so.
    twins.Table("t", {{"k", dtInteger}, {"b", dtString, 10}}, {}, Pairs());
    const testing::TStatementOutcome local = twins.RunLocal(alter);
    ASSERT_NE(local.Error.Code, 0);
    twins.Start();
    int round = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Each round on a fresh table of its own.
        const std::string table = "t" + std::to_string(++round);
        ServerTable(table, {{"k", dtInteger}, {"b", dtString, 10}}, Pairs());

        testing::RawClient raw(twins.client, twins.Port());
        ASSERT_EQ(raw.Connect(), 0);
        ASSERT_EQ(raw.Login("ana", "senha"), 0);
        auto opened = raw.Call(REQUEST_OPENDATADIR, [](TWireItemWriter& w) {
            w.PackString("Frota");
            w.PackBool(false);
        });
        ASSERT_TRUE(opened && opened->Code == 0);
        const int32_t database = opened->Items().UnpackInt32();
        auto created = raw.Call(REQUEST_CREATESTMT, [&](TWireItemWriter& w) { w.PackInt32(database); });
        ASSERT_TRUE(created && created->Code == 0);
        TPrepareStatementRequest prepare;
        prepare.Statement = created->Items().UnpackInt32();
        prepare.SQLText = "alter table " + table + " add primary key (b)";
        auto prepared =
            raw.Call(REQUEST_PREPARESTMT, [&](TWireItemWriter& w) { prepare.Pack(w, kWireEngineVersion); });
        ASSERT_TRUE(prepared && prepared->Code == 0);

        const auto started = std::chrono::steady_clock::now();
        raw.Send(REQUEST_EXECUTESTMT, [&](TWireItemWriter& w) {
            w.PackInt32(prepare.Statement);
            w.PackWord(0);
            w.PackBool(false); // plan
            w.PackBool(false); // progress
            w.PackBool(c.SendDataLost);
            w.PackBool(false); // log
        });
        size_t questions = 0;
        std::optional<testing::RawReply> reply = raw.Receive(10000);
        while (reply && reply->Code == VELQOR_REMOTECALLBACK) {
            TWireItemReader items = reply->Items();
            EXPECT_EQ(items.UnpackWord(), cbDataLost);
            ++questions;
            if (c.Answer) {
                TCallbackAnswer answer;
                answer.Continue = true;
                raw.Send(REQUEST_CALLBACKRESPONSE,
                         [&](TWireItemWriter& w) { PackCallbackAnswer(w, cbDataLost, answer); });
            }
            reply = raw.Receive(10000);
        }
        const auto waited = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(questions, c.Questions);
        if (c.Completes) {
            EXPECT_EQ(reply->Code, 0);
        } else {
            EXPECT_EQ(reply->Code, local.Error.Code) << "as locally without a callback";
        }
        if (c.WaitsForTheTimeout)
            EXPECT_GE(waited, std::chrono::milliseconds(kTimeoutSeconds * 1000 - 50));
        else
            EXPECT_LT(waited, std::chrono::milliseconds(kTimeoutSeconds * 1000)) << "nobody waited";
        EXPECT_EQ(ServerRows(table), c.Rows);
        // The connection serves on.
        EXPECT_EQ(raw.Result(REQUEST_FREESTMT, [&](TWireItemWriter& w) { w.PackInt32(prepare.Statement); }),
                  0);
    }
}

// The requests and replies of a session with their sizes on the wire.
struct TTraffic {
    std::vector<uint16_t> Requests;
    std::vector<int64_t> RequestBytes, ReplyBytes;
    static void Trace(void* Data, const TDataTraceRecord& Record) {
        auto& traffic = *static_cast<TTraffic*>(Data);
        if (Record.EventType == teRequest) {
            traffic.Requests.push_back(Record.RemoteRequestID);
            traffic.RequestBytes.push_back(Record.RemoteRequestSize);
        } else if (Record.EventType == teReply) {
            traffic.ReplyBytes.push_back(Record.RemoteReplySize);
        }
    }
    size_t Count(uint16_t Code) const { return size_t(std::count(Requests.begin(), Requests.end(), Code)); }
};

struct TReconnects {
    int Asked = 0;
    static void Ask(void* Data, bool& Proceed, bool&) {
        ++static_cast<TReconnects*>(Data)->Asked;
        Proceed = true;
    }
};

// The execution's message cut inside, either way: its request before the
// server had it whole, or its reply after the server ran it.
TEST_F(RemoteStatementEdges, AnInsertCutWhileItExecutesIsAppliedAtMostOnceAndNeverSentAgain) {
    twins.Table("v", {{"k", dtInteger}, {"s", dtString, 10}}, {{1}}, {{N(1), S("a")}});
    twins.Start();
    struct TRoad {
        uint16_t Code = 0;
        TTraffic Counter;
        TReconnects Reconnects;
    };
    // Logs in at Port, prepares the INSERT of Key and executes it.
    const auto run = [&](int32_t Port, int Key, TRoad& Road) {
        TDataSession& session = twins.NewRemote(Port);
        // The session goes, and its callbacks with it, whatever fails.
        struct TClose {
            TDataEngine& Engine;
            TDataSession& Session;
            ~TClose() {
                Session.Remote().SetReconnectCallback(nullptr, nullptr);
                Engine.CloseDataSession(&Session);
            }
        } close{twins.client, session};
        session.SetTracing(true);
        session.Remote().SetTraceCallback(&Road.Counter, &TTraffic::Trace);
        session.Remote().SetReconnectCallback(&Road.Reconnects, &TReconnects::Ask);
        session.Remote().Connect();
        session.Remote().Login();
        TDataDirectory* database = session.OpenDataDirectory("Frota", "", false, false, true);
        {
            TQueryStatement insert(*database);
            insert.PrepareStatement("insert into v (k, s) values (" + std::to_string(Key) + ", 'x')", 1, 1);
            // Lets a cut connection's end reach the client before it sends.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            Road.Code = testing::EngineErrorOf([&] {
                TDataCursor* none = nullptr;
                std::string plan;
                insert.ExecuteStatement(none, {}, false, plan, false, false, false);
            });
        }
        try {
            if (session.LoggedIn()) session.CloseDataDirectory(database, false);
        } catch (const EVELQOREngineError&) {
        }
    };
    const auto applied = [&](int Key) { return int(ServerRows("v where k = " + std::to_string(Key))); };

    // A clean road tells how many requests (and replies) go before the
    // execution's.
    TRoad clean;
    run(twins.Port(), 100, clean);
    ASSERT_EQ(clean.Code, 0);
    ASSERT_EQ(applied(100), 1);
    const auto& codes = clean.Counter.Requests;
    const auto execute = std::find(codes.begin(), codes.end(), REQUEST_EXECUTESTMT);
    ASSERT_NE(execute, codes.end());
    const size_t before = size_t(execute - codes.begin());
    ASSERT_GT(clean.Counter.ReplyBytes.size(), before);
    const auto sum = [&](const std::vector<int64_t>& Sizes) {
        int64_t bytes = 0;
        for (size_t i = 0; i < before; ++i)
            bytes += Sizes[i];
        return bytes;
    };
    const int64_t requestsBefore = sum(clean.Counter.RequestBytes);
    const int64_t repliesBefore = sum(clean.Counter.ReplyBytes);

    struct TCut {
        const char* What;
        testing::FaultScript ToServer;
        testing::FaultScript ToClient;
        int Applied;
    };
    const TCut cuts[] = {
        {"the execution's request cut after its header", {.cutAfterBytes = requestsBefore + 27}, {}, 0},
        {"the execution's request cut before its padding", {.cutAfterBytes = requestsBefore + 40}, {}, 0},
        {"the execution's reply cut after its header", {}, {.cutAfterBytes = repliesBefore + 27}, 1},
        {"the execution's reply cut after its first byte", {}, {.cutAfterBytes = repliesBefore + 1}, 1},
    };
    int key = 100;
    for (const TCut& cut : cuts) {
        SCOPED_TRACE(cut.What);
        testing::FaultProxy proxy(twins.Port(), cut.ToServer, cut.ToClient);
        TRoad road;
        run(proxy.Port(), ++key, road);
        EXPECT_EQ(road.Code, VELQOR_REMOTECOMMLOST);
        EXPECT_EQ(applied(key), cut.Applied);
        EXPECT_EQ(road.Counter.Count(REQUEST_EXECUTESTMT), 1u) << "never sent again";
        EXPECT_LE(road.Reconnects.Asked, 1);
    }
}

// What an UPDATE gave: its failure (0 for none) and how long it took.
struct TUpdateOutcome {
    int32_t Code = 0;
    int64_t Ms = 0;
};

template <class Work> TUpdateOutcome Timed(Work work) {
    const auto started = std::chrono::steady_clock::now();
    TUpdateOutcome outcome;
    outcome.Code = testing::EngineErrorOf(work);
    outcome.Ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    return outcome;
}

void RunStatement(TDataDirectory& Database, const std::string& Text) {
    TQueryStatement statement(Database);
    statement.PrepareStatement(Text, 1, 1);
    TDataCursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, {}, false, plan, false, false, false);
}

// A second program: a client of its own in a child forked before the test
// starts any thread (a child forked from a process with threads can inherit a
// lock some thread held, and hang). Each command connects to the server on
// the port it carries, logs in as ana, runs the update and answers with the
// engine error's code.
class TSecondClient {
  public:
    TSecondClient()
        : FWorker([]() -> testing::ForkedWorker::Handler {
              auto engine = std::make_shared<TDataEngine>();
              InstallRemoteSessions(*engine);
              engine->Initialize("child.lck");
              return [engine](const testing::ForkedWorker::Command& Command) -> int32_t {
                  return testing::EngineErrorOf([&] {
                      TDataSession& session = *engine->StartDataSession();
                      session.SetIsRemote(true);
                      session.SetPort(Command.Argument);
                      session.SetUserName("ana");
                      session.SetPassword("senha");
                      session.Remote().Connect();
                      session.Remote().Login();
                      TDataDirectory* database = session.OpenDataDirectory("Frota", "", false, false, true);
                      RunStatement(*database, kSecondClientsUpdate);
                      engine->CloseDataSession(&session);
                  });
              };
          }) {}

    TUpdateOutcome Runs(int32_t Port) {
        const auto started = std::chrono::steady_clock::now();
        TUpdateOutcome outcome;
        outcome.Code = FWorker.Do('u', Port);
        outcome.Ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                .count();
        return outcome;
    }

    static constexpr const char* kSecondClientsUpdate = "update v set s = 'z' where k = 1";

  private:
    testing::ForkedWorker FWorker;
};

// The second client's child is forked first, before the fixture's server
// starts its threads.
class RemoteStatementSecondClient : public TSecondClient, public RemoteStatementEdges {};

// An UPDATE outside any transaction, while another client's transaction
// holds the database: with a second client in a process of its own it waits
// for the lock as a second local session does, and succeeds when the
// holder ends in time, or fails with the same code when it does not.
TEST_F(RemoteStatementSecondClient, AnImplicitUpdateWaitsOrFailsAsItDoesLocally) {
    twins.Table("v", {{"k", dtInteger}, {"s", dtString, 10}}, {{1}}, {{N(1), S("a")}, {N(2), S("b")}});
    twins.Start();
    const std::string update = kSecondClientsUpdate;
    struct TCase {
        const char* What;
        int HoldMs; // -1: past the second client's retries
    };
    const TCase cases[] = {{"the holder commits in time", 300}, {"the holder keeps its transaction", -1}};
    // A local engine of its own beside the server's, both giving up on a
    // held transaction lock after the same short retries.
    TDataEngine mine;
    mine.Initialize("server.lck"); // the lock file the server's tables share
    for (TDataEngine* engine : {&mine, &twins.server}) {
        engine->SetTransLockRetries(8);
        engine->SetTransLockWaitTime(100);
    }
    struct TReset {
        TDataEngine& Engine;
        ~TReset() { Engine.Reset(); }
    } reset{mine};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Locally: two sessions on the server's folder.
        TUpdateOutcome local;
        {
            TDataSession& holder = *mine.StartDataSession();
            TDataDirectory* held =
                holder.OpenDataDirectory("Frota", twins.folder / "dados", false, false, true);
            TDataSession& second = *mine.StartDataSession();
            TDataDirectory* other =
                second.OpenDataDirectory("Frota", twins.folder / "dados", false, false, true);
            RunStatement(*held, "start transaction");
            std::thread release;
            if (c.HoldMs >= 0)
                release = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(c.HoldMs));
                    RunStatement(*held, "commit");
                });
            local = Timed([&] { RunStatement(*other, update); });
            if (release.joinable()) release.join();
            if (c.HoldMs < 0) RunStatement(*held, "rollback");
            mine.CloseDataSession(&second);
            mine.CloseDataSession(&holder);
        }
        // Remotely: the holder a client here, the second one forked.
        TUpdateOutcome remote;
        {
            TDataSession& holder = twins.Remote();
            TDataDirectory* held = holder.OpenDataDirectory("Frota", "", false, false, true);
            RunStatement(*held, "start transaction");
            std::thread release;
            if (c.HoldMs >= 0)
                release = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(c.HoldMs));
                    RunStatement(*held, "commit");
                });
            remote = Runs(twins.Port());
            if (release.joinable()) release.join();
            if (c.HoldMs < 0) RunStatement(*held, "rollback");
            twins.client.CloseDataSession(&holder);
        }
        EXPECT_EQ(remote.Code, local.Code);
        if (c.HoldMs >= 0) {
            EXPECT_EQ(local.Code, 0);
            EXPECT_GE(local.Ms, c.HoldMs - 50) << "it waited for the holder";
            EXPECT_GE(remote.Ms, c.HoldMs - 50) << "it waited for the holder";
        } else {
            EXPECT_NE(local.Code, 0);
            EXPECT_GE(local.Ms, 400) << "it retried before it gave up";
            // The same retries, give or take the road.
            EXPECT_GE(remote.Ms, local.Ms / 2);
        }
    }
}

} // namespace
} // namespace velqor
