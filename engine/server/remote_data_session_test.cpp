// A client engine's remote sessions against a server engine in the same
// process, and against a scripted server that answers what a hostile or
// older one would.

#include "engine/server/remote_data_session.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/database_server.h"
#include "engine/server/test_in_process_server.h"
#include "engine/server/test_raw_client.h"
#include "engine/server/test_scripted_server.h"
#include "engine/server/test_sockets.h"
#include "engine/server/wire_names.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/test_table_definitions.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/silent_abort.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

// What the callbacks of a session saw.
struct Recorded {
    // Each entry is a byte count and a percentage, in the order the reports came.
    std::vector<std::pair<int32_t, uint16_t>> sends;
    std::vector<std::pair<int32_t, uint16_t>> receives;
    std::vector<TDataTraceRecord> traces;
    // Serves both as the number of calls and as the index of the next answer to give.
    int loginAsked = 0;
    std::vector<std::pair<std::string, std::string>> loginAnswers; // given in turn; none left: false
    int timeoutsAsked = 0;
    bool stayConnected = true;

    static bool Login(void* data, std::string& user, std::string& password) {
        auto& self = *static_cast<Recorded*>(data);
        // The counter moves on even when no answer is left, so a refused question is counted too.
        // With one answer, the first call has turn 0 and gets it; the second has turn 1 and
        // returns false.
        const auto turn = static_cast<size_t>(self.loginAsked++);
        if (turn >= self.loginAnswers.size()) return false;
        std::tie(user, password) = self.loginAnswers[turn];
        return true;
    }
    static void Send(void* data, int32_t bytes, uint16_t percent) {
        static_cast<Recorded*>(data)->sends.emplace_back(bytes, percent);
    }
    static void Receive(void* data, int32_t bytes, uint16_t percent) {
        static_cast<Recorded*>(data)->receives.emplace_back(bytes, percent);
    }
    static void Trace(void* data, const TDataTraceRecord& record) {
        static_cast<Recorded*>(data)->traces.push_back(record);
    }
    static void Timeout(void* data, bool& stay) {
        auto& self = *static_cast<Recorded*>(data);
        ++self.timeoutsAsked;
        // The answer is whatever the test last put in stayConnected: true waits on, false gives
        // the connection up.
        stay = self.stayConnected;
    }
};

// Counts the server's log lines by their text.
struct ServerLog {
    // Guards texts, since the server may log while a test is counting; both Collect and Count take
    // it.
    std::mutex section;
    std::vector<std::string> texts;

    static bool Collect(void* data, const TDataLogRecord& record) {
        auto& self = *static_cast<ServerLog*>(data);
        std::lock_guard lock(self.section);
        // Byte 10 holds the length of the text and the text starts at byte 11. "Transaction
        // committed" has 21 characters, so it fills bytes 11 to 31. The length is passed
        // explicitly because no terminator is relied on.
        self.texts.emplace_back(reinterpret_cast<const char*>(record.data() + 11), record[10]);
        return true;
    }
    // Whole texts are compared, so a line that merely contains the text is not counted.
    size_t Count(const std::string& text) {
        std::lock_guard lock(section);
        return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
    }
};

// Gives each test a started server engine and an initialized client engine in one process, sharing
// a temporary folder. The server knows the user "ana" and the database "Frota"; the client has no
// session yet. Tests open sessions with NewSession or LoggedIn and put tables straight into the
// server's folders with MakeTable.
class RemoteSession : public ::testing::Test {
  protected:
    void SetUp() override {
        server.SetIsServer(true);
        InstallDataServer(server);
        // Set before the server starts, so no transaction a test causes can be missed by the
        // counts.
        server.SetServerLogEventCallback(&log, &ServerLog::Collect);
        testing::InitializeTestServer(server, folder.Path());
        server.AddServerUser("ana", "senha", "", false, 4);
        // The folder is made before the database is registered on it. MakeTable writes to the same
        // folder, which is how its tables show up in "Frota" for remote sessions.
        std::filesystem::create_directories(folder / "dados");
        server.AddServerDatabase("Frota", "", folder / "dados");
        server.AddServerDatabaseUser("Frota", "ana", TConfiguration::GetAdminRights());
        TServerConfigFields fields;
        // The whole configuration is read first and written back with one field changed, so the
        // other settings keep their values.
        server.GetServerConfig(fields);
        fields.TempDirectory = folder / "temp";
        server.ModifyServerConfig(fields);
        server.StartMainServer();

        InstallRemoteSessions(client);
        client.Initialize(folder / "client.lck");
    }
    void TearDown() override {
        // The client goes first, so that sessions a test left open still have a server to talk to
        // while they are closed.
        client.Reset();
        // The check lets a test reset the server itself without a second reset here.
        if (server.Initialized()) server.Reset();
    }

    // Asks the running server for its port. The cast holds because SetUp installed the data server
    // through InstallDataServer.
    int32_t Port() { return static_cast<TDatabaseServer&>(*server.DataServer()).MainPort(); }

    // A remote session of the client engine, pointed at Port.
    TDataSession& NewSession(int32_t port, const std::string& user = "ana",
                             const std::string& password = "senha") {
        // The client engine owns the session; the reference holds until CloseDataSession or the
        // Reset in TearDown. Nothing is connected yet, so a test can still set what must be fixed
        // before Connect.
        TDataSession& session = *client.StartDataSession();
        session.SetIsRemote(true);
        session.SetPort(port);
        session.SetUserName(user);
        session.SetPassword(password);
        IRemoteSession& remote = session.Remote();
        // Every session of a test reports into the same record, so counts from two sessions add
        // up. A test that wants the figures of one request clears the lists just before it.
        remote.SetLoginCallback(&seen, &Recorded::Login);
        remote.SetSendCallback(&seen, &Recorded::Send);
        remote.SetReceiveCallback(&seen, &Recorded::Receive);
        remote.SetTraceCallback(&seen, &Recorded::Trace);
        remote.SetTimeoutCallback(&seen, &Recorded::Timeout);
        return session;
    }
    // Each call makes another session, which is how a test gets two clients that compete for the
    // same database.
    TDataSession& LoggedIn() {
        TDataSession& session = NewSession(Port());
        session.Remote().Connect();
        session.Remote().Login();
        return session;
    }

    // Makes a table in a database folder of the server, enciphered under
    // Password when one is given.
    void MakeTable(const std::string& name, const std::string& password = {},
                   const std::string& subfolder = "dados") {
        // The table is made by a local session of the server engine, without the network, so it
        // does not depend on the remote code under test.
        TDataSession* session = server.StartDataSession();
        // The default folder is served under another name, "Frota"; any other folder must be
        // registered under its own name, as "Base0" is.
        const std::string database = subfolder == "dados" ? "Frota" : subfolder;
        TDataDirectory* directory =
            session->OpenDataDirectory(database, folder / subfolder, false, false, true);
        TCreateTableParams params;
        params.IndexPageSize = 1024;
        params.BlobBlockSize = 512;
        // The password alone decides: an empty one makes a plain table, so no caller can ask for
        // encipherment without a key.
        params.Encrypted = !password.empty();
        params.Password = password;
        params.FieldDefinitions = {testing::Field(1, "Placa", dtString, 10, 25)};
        // Creating a table returns it open, and it is closed at once. Left open, it could stand in
        // the way of the backups and transactions that follow.
        directory->CloseDataTable(directory->CreateDataTable(name, params, false), true, false, false, false);
        session->CloseDataDirectory(directory, false);
        server.CloseDataSession(session);
    }

    // Members are destroyed in reverse order, so the folder and the log outlast both engines. The
    // record of callbacks is declared after the client and goes before it, which is why TearDown
    // must end the client's sessions first.
    testing::TempFolder folder;
    ServerLog log;
    TDataEngine server;
    TDataEngine client;
    Recorded seen;
};

using testing::EngineErrorOf;
using testing::ScriptedServer;

// --- Against the server engine ---

TEST_F(RemoteSession, WorksWithDatabasesTablesAndTransactionsOnTheServer) {
    MakeTable("Viagens");
    MakeTable("Abastecimentos");
    TDataSession& session = LoggedIn();
    EXPECT_TRUE(session.Connected());
    EXPECT_TRUE(session.LoggedIn());
    EXPECT_NE(session.RemoteID(), 0);
    // The integer is the version times ten thousand: 4.43 gives 44300. The build number is kept
    // apart and appears only in the text form checked below.
    EXPECT_EQ(session.RemoteEngineVersion(), 44300);
    EXPECT_FALSE(session.RemoteUniqueID().empty());
    EXPECT_EQ(session.Remote().GetRemoteLocation(), "127.0.0.1");
    EXPECT_EQ(session.Remote().GetRemoteEngineVersion(), "4.43 Build 1");

    session.SetLockWait(250); // a logged-in session sends its settings again
    TDataDirectory* database = session.OpenDataDirectory("Frota", "", false, false, true);
    ASSERT_NE(database, nullptr);
    EXPECT_NE(database->RemoteID(), 0);
    std::vector<std::string> names;
    database->ListTableNames(names, false);
    // Sorted first, so the test does not depend on the order in which the server lists its tables.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Abastecimentos", "Viagens"}));
    EXPECT_TRUE(database->DataTableExists("Viagens", false, false));
    EXPECT_FALSE(database->DataTableExists("Multas", false, false));

    // The transaction is the server's: another session waits for it, as
    // long as its client asks.
    TDataSession& other = LoggedIn();
    // Few retries and a short wait keep the refusals expected below from holding up the test.
    other.SetLockRetries(2);
    other.SetLockWait(10);
    session.SetLockRetries(2);
    TDataDirectory* otherDatabase = other.OpenDataDirectory("Frota", "", false, false, true);
    database->StartTransaction(false, {});
    // Any engine error will do here; what matters is that the second start is refused while the
    // first transaction is open.
    EXPECT_NE(EngineErrorOf([&] { otherDatabase->StartTransaction(false, {}); }), 0);
    // The refusal must not leave the client believing that it is in a transaction.
    EXPECT_FALSE(otherDatabase->InTransaction());
    database->CommitTransaction(false, true, false);
    // Succeeds because the commit above let go of the database. This transaction names one table,
    // and the next line shows that it still keeps out one over the whole database.
    otherDatabase->StartTransaction(false, {"Viagens"});
    EXPECT_NE(EngineErrorOf([&] { database->StartTransaction(false, {}); }), 0);
    otherDatabase->RollbackTransaction(false);
    // Naming the same table again shows that the rollback released it.
    database->StartTransaction(false, {"Viagens"});
    database->RollbackTransaction(false);

    // No table here is enciphered, so these calls check just that the server takes each request
    // without an error.
    session.AddPassword("segredo");
    session.DeletePassword("segredo");
    session.DeleteAllPasswords();
    session.Remote().RemoveAllRemoteMemoryTables();
    session.CloseDataDirectory(database, false);
    session.Remote().Logout();
    // Logging out also ends the connection; no separate Disconnect is needed.
    EXPECT_FALSE(session.Connected());
    EXPECT_FALSE(session.LoggedIn());
}

TEST_F(RemoteSession, EncipheredSessionsWorkAndAForeignKeyCannotLogIn) {
    MakeTable("Viagens");
    TDataSession& session = NewSession(Port());
    // Encipherment and compression are chosen before Connect, since a connected session no longer
    // changes the first.
    session.SetIsEncrypted(true);
    session.SetCompression(6);
    session.Remote().Connect();
    session.SetIsEncrypted(false); // fixed while connected
    EXPECT_TRUE(session.IsEncrypted());
    session.Remote().Login();
    TDataDirectory* database = session.OpenDataDirectory("Frota", "", false, false, true);
    std::vector<std::string> names;
    database->ListTableNames(names, false);
    // A correct list shows that requests and replies survive being both compressed and enciphered.
    EXPECT_EQ(names, std::vector<std::string>{"Viagens"});
    session.CloseDataDirectory(database, false);
    session.Remote().Logout();

    // The credentials are enciphered with the session's key even on a plain
    // connection: a server with another key refuses them.
    TDataSession& foreign = NewSession(Port());
    // Only the key differs from the session before; the user, the password and the server are the
    // same, so the refusal can come from nothing else.
    foreign.SetEncryptPassword("outra chave");
    foreign.Remote().Connect();
    // No answers were put in the record, so the callback returns false at its first call and the
    // login ends as a silent abort, not as an engine error.
    EXPECT_THROW(foreign.Remote().Login(), EAbort) << "refused, and the login callback gives nothing";
    // The count is 1 for the whole test: the first session logged in with its own credentials and
    // never asked.
    EXPECT_EQ(seen.loginAsked, 1);
    EXPECT_FALSE(foreign.Connected());
}

TEST_F(RemoteSession, TheServersErrorArrivesWithItsNamesAndTheServersLocation) {
    TDataSession& session = LoggedIn();
    try {
        // SetUp registers just "Frota", so the server does not know this name.
        session.OpenDataDirectory("Oficina", "", false, false, true);
        // Reached only when nothing was thrown; without it the test would pass on a wrongly
        // successful open.
        FAIL() << "an unknown database opened";
    } catch (const EVELQOREngineError& e) {
        EXPECT_EQ(e.ErrorCode, VELQOR_REMOTENODB);
        EXPECT_EQ(e.ErrorDatabaseName, "Oficina");
        EXPECT_EQ(e.ErrorRemoteName, "127.0.0.1");
    }
    // The client engine keeps the server's error as its last one, besides throwing it.
    EXPECT_EQ(client.LastErrorNumber(), VELQOR_REMOTENODB);
    EXPECT_TRUE(session.LoggedIn()) << "a server error keeps the connection";
}

TEST_F(RemoteSession, LoginTakesCredentialsOrAsksAndGivesUpAsTheUserSays) {
    struct Case {
        const char* name;
        std::string user, password;
        std::vector<std::pair<std::string, std::string>> answers;
        uint16_t error; // 0: logged in; 1: silent abort
        int asked;
    };
    // In the last case "errada", "x" and "y" are the three refusals. The first came from the
    // session's own credentials, so the callback was asked twice, and the correct third answer is
    // never reached.
    const Case cases[] = {
        {"credentials set", "ana", "senha", {}, 0, 0},
        {"no credentials: the callback", "", "", {{"ana", "senha"}}, 0, 1},
        {"refused once, then the callback", "ana", "errada", {{"ana", "senha"}}, 0, 1},
        {"the callback gives nothing", "", "", {}, 1, 1},
        {"three refusals",
         "ana",
         "errada",
         {{"ana", "x"}, {"ana", "y"}, {"ana", "senha"}},
         VELQOR_REMOTEINVLOGIN,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned in place, because the callbacks hold the address of this record; each case then
        // starts its counts and its answers from zero.
        seen = Recorded{};
        seen.loginAnswers = c.answers;
        TDataSession& session = NewSession(Port(), c.user, c.password);
        session.Remote().Connect();
        uint16_t error = 0;
        try {
            session.Remote().Login();
        } catch (const EVELQOREngineError& e) {
            // The two exception types are folded into one number, so that a case can state its
            // outcome in a single field.
            error = e.ErrorCode;
        } catch (const EAbort&) {
            error = 1;
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(seen.loginAsked, c.asked);
        EXPECT_EQ(session.LoggedIn(), c.error == 0);
        // A login that fails also drops the connection, so the two states agree in every case.
        EXPECT_EQ(session.Connected(), c.error == 0);
        if (c.error == VELQOR_REMOTEINVLOGIN) {
            // After the last refusal the rejected name is gone from the session. The silent abort
            // is not checked for this.
            EXPECT_TRUE(session.UserName().empty());
        }
        // Runs after failed logins as well, so logging out of a session that is already
        // disconnected must not throw.
        session.Remote().Logout();
        client.CloseDataSession(&session);
    }
}

TEST_F(RemoteSession, AConnectionThatCannotBeMadeCarriesTheSocketError) {
    TDataSession& session = NewSession(1); // nothing listens on port 1
    EXPECT_EQ(EngineErrorOf([&] { session.Remote().Connect(); }), VELQOR_REMOTECONNECT);
    // The engine error says that the connection failed and the socket error says why; both must
    // reach the caller.
    EXPECT_EQ(client.LastSocketErrorNumber(), ECONNREFUSED);
    EXPECT_EQ(client.LastErrorRemoteName(), "127.0.0.1");
    EXPECT_FALSE(session.Connected());
}

TEST_F(RemoteSession, ProgressZeroReportsOnceAtTheStartAndOnceAtTheEnd) {
    TDataSession& session = LoggedIn();
    session.SetProgress(0);
    seen.sends.clear();
    seen.receives.clear();
    std::vector<std::string> names;
    TDataDirectory* database = session.OpenDataDirectory("Frota", "", false, false, true);
    // Cleared again after the open, so that the counts below belong to ListTableNames alone.
    seen.sends.clear();
    seen.receives.clear();
    database->ListTableNames(names, false);
    // An assertion that stops the test, since the next lines index into the list.
    ASSERT_EQ(seen.sends.size(), 2u);
    EXPECT_EQ(seen.sends[0], std::make_pair(0, uint16_t(0)));
    EXPECT_EQ(seen.sends[1].second, 100);
    // The number of bytes sent is a multiple of 8 even on this plain connection; the traces test
    // checks the same of a request's size.
    EXPECT_EQ(seen.sends[1].first % 8, 0);
    ASSERT_EQ(seen.receives.size(), 2u);
    EXPECT_EQ(seen.receives[0], std::make_pair(0, uint16_t(0)));
    EXPECT_EQ(seen.receives[1].second, 100);
}

TEST_F(RemoteSession, TracesNameEachRequestAndReply) {
    TDataSession& session = NewSession(Port());
    // Switched on before Connect, otherwise the first expected event, teConnect, would be missing.
    session.SetTracing(true);
    session.Remote().Connect();
    session.Remote().Login();
    session.Remote().Logout();
    std::vector<std::pair<int, std::string>> events;
    // Each event is reduced to its type and the one name that fits it: the request's for a
    // request, the result's for a reply, and an empty text for connecting and disconnecting.
    for (const TDataTraceRecord& r : seen.traces)
        events.emplace_back(r.EventType, r.EventType == teRequest ? r.RemoteRequestName
                                         : r.EventType == teReply ? r.RemoteReplyResultName
                                                                  : "");
    // No reply follows REQUEST_LOGOUT: the client sends it and disconnects without waiting.
    const std::vector<std::pair<int, std::string>> expected = {
        {teConnect, ""},          {teRequest, "REQUEST_CONNECTPARAMS"},
        {teReply, "VELQOR_NONE"}, {teRequest, "REQUEST_LOGIN"},
        {teReply, "VELQOR_NONE"}, {teRequest, "REQUEST_LOGOUT"},
        {teDisconnect, ""}};
    EXPECT_EQ(events, expected);
    // Index 0 is the connect event, so index 1 is the first request, REQUEST_CONNECTPARAMS.
    EXPECT_EQ(seen.traces[1].RemotePort, Port());
    EXPECT_EQ(seen.traces[1].RemoteRequestSize % 8, 0);
}

TEST_F(RemoteSession, BackupsReportTheirStepsAndLogToTheClientsDatabase) {
    MakeTable("Viagens");
    TDataSession& session = LoggedIn();
    TDataDirectory* database = session.OpenDataDirectory("Frota", "", false, false, true);
    struct Reports {
        std::vector<uint16_t> percents;
        std::vector<std::string> lines;
    } reports;
    // A lambda without captures can be passed as a plain function pointer; the results therefore
    // travel through the data pointer.
    database->SetSteppedProgressCallback(&reports, [](void* data, const std::string&, uint16_t percent) {
        static_cast<Reports*>(data)->percents.push_back(percent);
        return true;
    });
    database->SetLogCallback(&reports, [](void* data, const std::string& line) {
        static_cast<Reports*>(data)->lines.push_back(line);
        return true;
    });
    EXPECT_TRUE(database->Backup("copia.bkp", "Semanal", 6, {"Viagens"}, true, true));
    EXPECT_FALSE(reports.percents.empty());
    EXPECT_FALSE(reports.lines.empty());
    // The plain file name is resolved by the server inside the database's own folder, not on the
    // client's side.
    EXPECT_TRUE(std::filesystem::exists(folder / "dados/copia.bkp"));

    std::string description;
    double made = 0;
    std::vector<std::string> tables;
    EXPECT_TRUE(database->BackupInfo("copia.bkp", description, made, tables));
    EXPECT_EQ(description, "Semanal");
    EXPECT_GT(made, 0);
    EXPECT_EQ(tables, std::vector<std::string>{"Viagens"});

    // Emptied in place, since both callbacks still hold its address.
    reports = {};
    // The two flags are independent: here the log is asked for and the progress is not.
    EXPECT_TRUE(database->Restore("copia.bkp", {"Viagens"}, false, true));
    EXPECT_TRUE(reports.percents.empty()) << "progress was not asked for";
    EXPECT_FALSE(reports.lines.empty());
    // Names that lead out of the database's folder are refused by the server.
    EXPECT_EQ(EngineErrorOf([&] { database->Backup("../fora.bkp", "", 6, {}, false, false); }),
              VELQOR_REMOTENOTAUTH);
}

// --- Callbacks with nested requests ---

// The client's password callback adds the password (a request served by the
// server inside its wait) and says so; the server's engine then looks again.
struct PasswordGiver {
    // Must be the session whose callback this is, because the password has to reach the server's
    // session that is waiting for it.
    TDataSession* session = nullptr;
    std::string password;
    int asked = 0;
    static bool Give(void* data) {
        auto& self = *static_cast<PasswordGiver*>(data);
        // Counted before the password is looked at, so a question that gets no password counts as
        // well.
        ++self.asked;
        if (self.password.empty()) return false;
        // A complete request and reply run inside the callback, while the backup that caused it
        // still waits for its own reply.
        self.session->AddPassword(self.password);
        return true;
    }
};

TEST_F(RemoteSession, AnEncipheredTableIsBackedUpOnceTheClientGivesItsPasswordInsideTheCallback) {
    MakeTable("Segredos", "segredo");
    MakeTable("Viagens");
    TDataSession& session = LoggedIn();
    TDataDirectory* database = session.OpenDataDirectory("Frota", "", false, false, true);
    // Starts without a password, so the first backup gets false from the callback.
    PasswordGiver giver{&session, ""};
    session.Remote().SetPasswordCallback(&giver, &PasswordGiver::Give);

    // A password that is not given makes the backup return false; it is not reported as an
    // exception.
    EXPECT_FALSE(database->Backup("recusada.bkp", "", 6, {"Viagens", "Segredos"}, false, false))
        << "the client had no password to give";
    EXPECT_EQ(giver.asked, 1);
    // A refused backup must leave no file behind, not even an incomplete one.
    EXPECT_FALSE(std::filesystem::exists(folder / "dados/recusada.bkp"));

    giver.password = "segredo";
    giver.asked = 0;
    // One question is enough: the server looks again after the callback and finds the password
    // that was added inside it.
    EXPECT_TRUE(database->Backup("copia.bkp", "", 6, {"Viagens", "Segredos"}, false, false));
    EXPECT_EQ(giver.asked, 1);
    EXPECT_TRUE(std::filesystem::exists(folder / "dados/copia.bkp"));
    EXPECT_TRUE(database->DataTableExists("Viagens", false, false)) << "the session works on after the wait";

    giver.asked = 0;
    EXPECT_TRUE(database->Backup("outra.bkp", "", 6, {"Segredos"}, false, false));
    EXPECT_EQ(giver.asked, 0) << "the server's session keeps the password it was given";
}

// Asks for a backup of the enciphered table "Segredos" of the open database
// Handle, without waiting for the reply.
void SendBackupOfSegredos(testing::RawClient& Raw, int32_t Handle) {
    // The items follow the order of the backup request: handle, name, description, compression,
    // tables, progress, log. The server reads them by position.
    Raw.Send(REQUEST_BACKUP, [&](TWireItemWriter& w) {
        w.PackInt32(Handle);
        w.PackString("copia.bkp");
        w.PackString("");
        w.PackByte(0);
        PackNames(w, {"Segredos"});
        // Neither progress nor log is asked for, so the first message to come back is the password
        // callback and not a report.
        w.PackBool(false);
        w.PackBool(false);
    });
}

// A raw client nests backups of enciphered tables of five databases, each
// waiting for its password callback: the sixth level is refused, requests
// that would free what a waiting handler uses are refused at every level,
// and each backup's reply arrives intact once its callback is answered.
TEST_F(RemoteSession, NestedRequestsAreServedInsideCallbacksWithinTheirLimits) {
    constexpr int kLevels = 5;
    for (int i = 0; i < kLevels; ++i) {
        const std::string name = "Base" + std::to_string(i);
        // Each level gets a database and a folder of its own, so the presence of copia.bkp tells
        // exactly which backups succeeded.
        std::filesystem::create_directories(folder / name);
        server.AddServerDatabase(name, "", folder / name);
        server.AddServerDatabaseUser(name, "ana", TConfiguration::GetAdminRights());
        MakeTable("Segredos", "segredo", name);
    }
    testing::RawClient raw(client, Port());
    ASSERT_EQ(raw.Connect(), 0);
    ASSERT_EQ(raw.Login("ana", "senha"), 0);
    std::vector<int32_t> handles;
    for (int i = 0; i < kLevels; ++i) {
        const auto opened = raw.Call(REQUEST_OPENDATADIR, [&](TWireItemWriter& w) {
            w.PackString("Base" + std::to_string(i));
            w.PackBool(false);
        });
        ASSERT_TRUE(opened && opened->Code == 0);
        // The handle is the first item of the reply.
        handles.push_back(opened->Items().UnpackInt32());
    }
    // This and the next helper send without reading anything back; each use must be followed by a
    // Receive, or the replies fall out of step.
    const auto backup = [&](int32_t handle) { SendBackupOfSegredos(raw, handle); };
    const auto answer = [&](bool given) {
        raw.Send(REQUEST_CALLBACKRESPONSE, [&](TWireItemWriter& w) { w.PackBool(given); });
    };
    // What waits during a callback must not go: the session, its databases,
    // cursors and statements, nor the connection's own set-up.
    const std::vector<uint16_t> refused = {
        REQUEST_CONNECTPARAMS, REQUEST_RECONNECT,       REQUEST_LOGIN,
        REQUEST_LOGOUT,        REQUEST_DELALLMEMTABLES, REQUEST_CLOSEDATADIR,
        REQUEST_CLOSECURSOR,   REQUEST_FREECURSOR,      REQUEST_FREESTMT};
    // Every round starts a backup inside the callback of the one before and leaves it unanswered.
    // After level 0 one callback waits, after level 4 five do.
    for (int level = 0; level < kLevels; ++level) {
        backup(handles[static_cast<size_t>(level)]);
        const auto callback = raw.Receive();
        ASSERT_TRUE(callback && callback->Code == VELQOR_REMOTECALLBACK) << "level " << level;
        EXPECT_EQ(callback->Items().UnpackWord(), 0) << "a password callback";
        // Checked with two callbacks waiting. The handle sent along is that of an open database,
        // so closing it is not refused for being unknown.
        if (level == 1) {
            for (uint16_t code : refused) {
                EXPECT_EQ(raw.Result(code, [&](TWireItemWriter& w) { w.PackInt32(handles[1]); }),
                          VELQOR_REMOTEINVREQUEST)
                    << "request " << code;
            }
        }
        // At level 3 four callbacks wait and this request is the fifth level, still served. At
        // level 4 it would be the sixth, which the check after the loop expects to be refused.
        if (level < kLevels - 1) {
            EXPECT_EQ(raw.Result(REQUEST_GETDATETIME), 0) << "level " << level;
        }
    }
    EXPECT_EQ(raw.Result(REQUEST_GETDATETIME), VELQOR_REMOTEINVREQUEST) << "nested six deep";

    // The innermost backup gets no password; the others get it, added by a
    // request nested in the callback they wait for.
    answer(false);
    // An answer goes to the innermost waiting callback, here that of "Base4", and that backup's
    // reply comes first.
    auto reply = raw.Receive();
    ASSERT_TRUE(reply && reply->Code == 0);
    // The result code is 0 and the flag false: a backup left undone is an outcome and not an
    // error.
    EXPECT_FALSE(reply->Items().UnpackBool());
    EXPECT_EQ(raw.Result(REQUEST_GETDATETIME), 0) << "five deep again";
    // Sent while the callback of "Base3" waits. The password belongs to the session, so this one
    // request serves all four backups that remain.
    EXPECT_EQ(raw.Result(REQUEST_ADDPASSWORD, [](TWireItemWriter& w) { w.PackString("segredo"); }), 0);
    // Unwinds from level 3 to level 0, the reverse of the order in which the backups were sent.
    for (int level = kLevels - 2; level >= 0; --level) {
        answer(true);
        reply = raw.Receive();
        ASSERT_TRUE(reply && reply->Code == 0) << "level " << level;
        EXPECT_TRUE(reply->Items().UnpackBool()) << "level " << level;
        EXPECT_TRUE(std::filesystem::exists(folder / ("Base" + std::to_string(level) + "/copia.bkp")));
    }
    EXPECT_FALSE(std::filesystem::exists(folder / ("Base" + std::to_string(kLevels - 1) + "/copia.bkp")));
    EXPECT_EQ(raw.Result(REQUEST_GETDATETIME), 0) << "no callback waits any more";
}

TEST_F(RemoteSession, AClientGoneDuringACallbackEndsTheRequestWithTheDefaultAnswer) {
    MakeTable("Segredos", "segredo");
    {
        // The inner scope ends the raw client with its callback unanswered, which is the loss this
        // test is about.
        testing::RawClient raw(client, Port());
        ASSERT_EQ(raw.Connect(), 0);
        ASSERT_EQ(raw.Login("ana", "senha"), 0);
        const auto opened = raw.Call(REQUEST_OPENDATADIR, [](TWireItemWriter& w) {
            w.PackString("Frota");
            w.PackBool(false);
        });
        ASSERT_TRUE(opened && opened->Code == 0);
        const int32_t handle = opened->Items().UnpackInt32();
        SendBackupOfSegredos(raw, handle);
        const auto callback = raw.Receive();
        // The callback must have arrived before the client goes, otherwise the server might not be
        // waiting yet.
        ASSERT_TRUE(callback && callback->Code == VELQOR_REMOTECALLBACK);
    }
    // The server's thread let the session go: a new client works with the
    // same database and its enciphered table.
    TDataSession& session = LoggedIn();
    TDataDirectory* database = session.OpenDataDirectory("Frota", "", false, false, true);
    // Added beforehand, because this session has no password callback to supply it.
    session.AddPassword("segredo");
    // Works on the same table and the same file name as the abandoned backup, so anything that one
    // still held would show here.
    EXPECT_TRUE(database->Backup("copia.bkp", "", 6, {"Segredos"}, false, false));
}

// --- Lost connections ---

struct ReconnectCounter {
    int asked = 0;
    // Agrees to every reconnection and counts it; the last argument is left as it came.
    static void Ask(void* data, bool& proceed, bool&) {
        ++static_cast<ReconnectCounter*>(data)->asked;
        proceed = true;
    }
};

// A session's road from connecting to committing and backing up, cut once by
// the proxy at a message boundary or inside a message, in either direction. Each step
// completes (after at most one reconnection) or fails as lost, and the
// server never applies a change twice; a request the server cannot have
// received goes again and is applied once.
TEST_F(RemoteSession, ACutConnectionNeverAppliesAChangeTwice) {
    MakeTable("Viagens");
    struct Step {
        const char* name;
        // The database is passed as a reference to a pointer, because "open" sets it and the steps
        // after it use it.
        std::function<void(TDataSession&, TDataDirectory*&)> run;
    };
    // The order matters, as each step relies on those before it. The run ends at the first step
    // that fails.
    const std::vector<Step> steps = {
        {"connect", [](TDataSession& s, TDataDirectory*&) { s.Remote().Connect(); }},
        {"login", [](TDataSession& s, TDataDirectory*&) { s.Remote().Login(); }},
        {"settings", [](TDataSession& s, TDataDirectory*&) { s.Remote().SetSessionParams(); }},
        {"open", [](TDataSession& s,
                    TDataDirectory*& d) { d = s.OpenDataDirectory("Frota", "", false, false, true); }},
        {"list",
         [](TDataSession&, TDataDirectory*& d) {
             std::vector<std::string> names;
             d->ListTableNames(names, false);
             EXPECT_EQ(names, std::vector<std::string>{"Viagens"});
         }},
        {"start", [](TDataSession&, TDataDirectory*& d) { d->StartTransaction(false, {}); }},
        {"commit", [](TDataSession&, TDataDirectory*& d) { d->CommitTransaction(false, true, false); }},
        {"backup",
         [](TDataSession&, TDataDirectory*& d) {
             EXPECT_TRUE(d->Backup("copia.bkp", "", 6, {"Viagens"}, false, false));
         }},
    };
    // The cut points take one message per step in each direction: eight steps give cuts after
    // messages 1 to 8.
    const int messages = static_cast<int>(steps.size());

    struct Cut {
        std::string name;
        testing::FaultScript toServer, toClient;
    };
    std::vector<Cut> cuts;
    // Gives 16 cuts at message boundaries; the byte offsets below add 9 on requests and 8 on
    // replies, 33 runs in all.
    for (int k = 1; k <= messages; ++k) {
        cuts.push_back({"requests cut after " + std::to_string(k), {.cutAfterMessages = k}, {}});
        cuts.push_back({"replies cut after " + std::to_string(k), {}, {.cutAfterMessages = k}});
    }
    // Inside the messages: the login's credentials, the settings, the open's
    // reply and so on, byte offsets spread over the whole road.
    for (int64_t bytes : {10, 40, 100, 180, 260, 330, 400, 420, 440})
        cuts.push_back({"requests cut at byte " + std::to_string(bytes), {.cutAfterBytes = bytes}, {}});
    for (int64_t bytes : {10, 60, 130, 200, 250, 300, 330, 350})
        cuts.push_back({"replies cut at byte " + std::to_string(bytes), {}, {.cutAfterBytes = bytes}});

    int completedAfterReconnecting = 0;
    int lost = 0;
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        // The log goes on through all the runs, so each one is judged by the difference from these
        // starting counts.
        const size_t committedBefore = log.Count("Transaction committed");
        const size_t startedBefore = log.Count("Transaction started");
        // A new proxy for each run, so each cut happens once and a reconnected session is not cut
        // at the same point again.
        testing::FaultProxy proxy(Port(), cut.toServer, cut.toClient);
        TDataSession& session = NewSession(proxy.Port());
        ReconnectCounter reconnects;
        session.Remote().SetReconnectCallback(&reconnects, &ReconnectCounter::Ask);
        TDataDirectory* database = nullptr;
        std::string failedAt;
        for (const Step& step : steps) {
            // Lets a cut connection's end reach the client before it sends.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            try {
                step.run(session, database);
            } catch (const EVELQOREngineError& e) {
                // Just two errors are acceptable: the connection was lost, or it could not be
                // made. Anything else means that the cut was mistaken for another fault.
                EXPECT_TRUE(e.ErrorCode == VELQOR_REMOTECOMMLOST || e.ErrorCode == VELQOR_REMOTECONNECT)
                    << step.name << ": " << e.ErrorCode;
                failedAt = step.name;
                // The later steps need what this one would have set up, such as the open database.
                break;
            }
        }
        EXPECT_LE(reconnects.asked, 1);
        // The condition adds 1 or 0: a run counts here when every step completed and one
        // reconnection was needed.
        completedAfterReconnecting += failedAt.empty() && reconnects.asked == 1;
        lost += !failedAt.empty();
        const size_t committed = log.Count("Transaction committed") - committedBefore;
        const size_t started = log.Count("Transaction started") - startedBefore;
        // Holds for failed runs too. A commit whose reply was lost may have been applied once, but
        // a second one would mean that the request was repeated.
        EXPECT_LE(committed, 1u);
        EXPECT_LE(started, 1u);
        if (failedAt.empty()) {
            EXPECT_EQ(committed, 1u) << "the commit answered, so it was applied";
        }
        if (database != nullptr && session.LoggedIn()) {
            try {
                // A run that failed after "start" can leave a transaction open, which would block
                // the next run on the same database.
                if (database->InTransaction()) database->RollbackTransaction(false);
                session.CloseDataDirectory(database, false);
            } catch (const EVELQOREngineError&) {
            }
        }
        // Closed while this run's proxy and reconnect counter still exist, since closing may use
        // both.
        client.CloseDataSession(&session);
    }
    // Both ways out were taken: the road is not all cut before it starts.
    EXPECT_GT(completedAfterReconnecting, 0);
    // Together with the check above, this shows that the cuts reach both outcomes; if every run
    // ended the same way, the limits in the loop would prove little.
    EXPECT_GT(lost, 0);
}

TEST_F(RemoteSession, ARequestTheServerCannotHaveReceivedGoesAgainAndIsAppliedOnce) {
    // The connection ends right after the start's reply (the fourth): the
    // commit finds it closed before sending, reconnects and commits.
    testing::FaultProxy proxy(Port(), {}, {.cutAfterMessages = 4});
    // Connect, login, open and start take the four replies that the proxy lets through.
    TDataSession& session = NewSession(proxy.Port());
    ReconnectCounter reconnects;
    session.Remote().SetReconnectCallback(&reconnects, &ReconnectCounter::Ask);
    session.Remote().Connect();
    session.Remote().Login();
    TDataDirectory* database = session.OpenDataDirectory("Frota", "", false, false, true);
    database->StartTransaction(false, {});
    // Gives the end of the connection time to reach the client. Otherwise the commit could be sent
    // before the loss is noticed, and it would then fail as lost instead of going again.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    database->CommitTransaction(false, true, false);
    EXPECT_EQ(reconnects.asked, 1);
    // An absolute count is enough here, since this test's server has committed nothing else.
    EXPECT_EQ(log.Count("Transaction committed"), 1u);
    EXPECT_TRUE(session.Connected());
    EXPECT_FALSE(database->InTransaction());
    // Closed while the proxy and the reconnect callback's counter still
    // live: a session closed later would find the proxy gone and ask them.
    session.CloseDataDirectory(database, false);
    client.CloseDataSession(&session);
}

// --- Against a scripted server ---

TEST_F(RemoteSession, AnOldServerGetsNoRequestToRemoveMemoryTables) {
    // The handler needs the server's own helpers to build replies, but the server does not exist
    // until its constructor has the handler. The pointer is filled in right after, before a client
    // connects.
    ScriptedServer* self = nullptr;
    ScriptedServer fake(client, [&](uint16_t code, TWireItemReader&) -> std::vector<std::vector<uint8_t>> {
        if (code == REQUEST_CONNECTPARAMS) return {self->ConnectReply(41900)};
        // An empty list sends nothing back, as the client waits for no reply to these two.
        if (code == REQUEST_LOGOUT || code == REQUEST_PING) return {};
        return {self->Reply(0)};
    });
    self = &fake;
    TDataSession& session = NewSession(fake.Port());
    session.Remote().Connect();
    session.Remote().Login();
    EXPECT_EQ(session.RemoteEngineBuildNumber(), 0);
    EXPECT_TRUE(session.RemoteUniqueID().empty());
    EXPECT_EQ(session.Remote().GetRemoteEngineVersion(), "4.19 Build 0");
    // Must return quietly without sending; the list of codes below shows the gap.
    session.Remote().RemoveAllRemoteMemoryTables();
    // A request the old server does know, sent last to show that the session still works after the
    // skipped one.
    session.Remote().SetSessionParams();
    EXPECT_EQ(fake.Codes(),
              (std::vector<uint16_t>{REQUEST_CONNECTPARAMS, REQUEST_LOGIN, REQUEST_SESSIONPARAMS}));
}

TEST_F(RemoteSession, TheSessionAnswersPasswordAndProcedureCallbacksItself) {
    ScriptedServer* self = nullptr;
    // Collects the first byte of each callback response, in order.
    std::vector<uint8_t> answers;
    ScriptedServer fake(
        client, [&](uint16_t code, TWireItemReader& items) -> std::vector<std::vector<uint8_t>> {
            if (code == REQUEST_CONNECTPARAMS) return {self->ConnectReply(44300)};
            if (code == REQUEST_CALLBACKRESPONSE) {
                answers.push_back(items.UnpackByte());
                // AddPassword is met with a password callback. Its response is met with a progress
                // callback, and the second response with the final reply, so one request passes
                // through two callbacks.
                if (answers.size() == 1)
                    return {self->Reply(VELQOR_REMOTECALLBACK, [](TWireItemWriter& w) {
                        // The type comes first, then the items of a progress report: the text, the
                        // percentage and the abort flag.
                        w.PackWord(7);
                        w.PackString("Calculando");
                        w.PackWord(50);
                        w.PackBool(false);
                    })};
                return {self->Reply(0)};
            }
            if (code == REQUEST_ADDPASSWORD)
                return {self->Reply(VELQOR_REMOTECALLBACK, [](TWireItemWriter& w) { w.PackWord(0); })};
            return {self->Reply(0)};
        });
    self = &fake;
    TDataSession& session = NewSession(fake.Port());
    session.Remote().Connect();
    session.Remote().Login();
    // Static, because lambdas without captures can reach static locals but not ordinary ones.
    static int passwordAsked = 0;
    static std::string status;
    // Agrees at the first question only, so a repeated question would change the recorded answers.
    session.Remote().SetPasswordCallback(nullptr, [](void*) { return ++passwordAsked == 1; });
    session.Remote().SetProcedureProgressCallback(nullptr,
                                                  [](void*, const std::string& text, uint16_t, bool& abort) {
                                                      status = text;
                                                      // Changing the flag is what turns the second answer
                                                      // into 1; the server had sent false.
                                                      abort = true;
                                                  });
    session.AddPassword("segredo");
    EXPECT_EQ(passwordAsked, 1);
    EXPECT_EQ(status, "Calculando");
    EXPECT_EQ(answers, (std::vector<uint8_t>{1, 1})) << "password added; abort asked for";
}

TEST_F(RemoteSession, ALateReplyAsksTheTimeoutCallbackWhichMayKeepWaiting) {
    ScriptedServer* self = nullptr;
    ScriptedServer fake(client, [&](uint16_t code, TWireItemReader&) -> std::vector<std::vector<uint8_t>> {
        if (code == REQUEST_CONNECTPARAMS) return {self->ConnectReply(44300)};
        // With a time-out of one second the client asks at 1.0 s and the reply comes at 1.5 s,
        // before a second time-out at 2.0 s. So the callback is asked exactly once.
        if (code == REQUEST_GETTABLENAMES) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return {self->Reply(0, [&](TWireItemWriter& w) {
            // A reply with names must carry at least a count, here 0; the other requests get a
            // reply without items.
            if (code == REQUEST_GETTABLENAMES) w.PackInt32(0);
        })};
    });
    self = &fake;
    TDataSession& session = NewSession(fake.Port());
    session.SetTimeOut(1);
    session.Remote().Connect();
    session.Remote().Login();
    std::vector<std::string> names;
    seen.stayConnected = true;
    // The handle 3 was never opened; the scripted server does not look at it.
    session.Remote().ListTableNames(3, names);
    EXPECT_EQ(seen.timeoutsAsked, 1);
    EXPECT_TRUE(session.Connected());

    // Told not to wait, the session closes and the request fails as lost.
    seen.stayConnected = false;
    EXPECT_EQ(EngineErrorOf([&] { session.Remote().ListTableNames(3, names); }), VELQOR_REMOTECOMMLOST);
    EXPECT_FALSE(session.Connected());
}

TEST_F(RemoteSession, PingsComeAtTheNewIntervalWithoutReports) {
    ScriptedServer* self = nullptr;
    ScriptedServer fake(client, [&](uint16_t code, TWireItemReader&) -> std::vector<std::vector<uint8_t>> {
        if (code == REQUEST_CONNECTPARAMS) return {self->ConnectReply(44300)};
        // Pings get no reply because the client reads none; one sent anyway would lie in wait for
        // the next request.
        if (code == REQUEST_PING || code == REQUEST_LOGOUT) return {};
        return {self->Reply(0)};
    });
    self = &fake;
    TDataSession& session = NewSession(fake.Port());
    session.SetPing(true); // the default interval: a minute
    session.Remote().Connect();
    session.Remote().Login();
    // Taken after the login, so that any later growth can come only from pings.
    const size_t reports = seen.sends.size() + seen.receives.size();
    const auto pings = [&] {
        const std::vector<uint16_t> codes = fake.Codes();
        return std::count(codes.begin(), codes.end(), REQUEST_PING);
    };
    // Far shorter than the default interval, so no ping may have been sent yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(pings(), 0);
    // The new interval must replace the running one at once: under the old minute no ping would
    // come before the deadline below.
    session.SetPingInterval(1);
    // Two pings are due after about two seconds; the rest of the five is slack for a slow machine,
    // and the loop ends as soon as they arrive.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (pings() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Two and not one, since the second shows that the ping thread goes back to waiting after it
    // has sent.
    EXPECT_GE(pings(), 2);
    EXPECT_EQ(seen.sends.size() + seen.receives.size(), reports) << "pings run unseen";
    session.SetPing(false);
    const auto stopped = pings();
    // Longer than one interval, so a timer still running would add a ping.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_EQ(pings(), stopped);
    session.Remote().Logout();
}

TEST_F(RemoteSession, AHostileReplyIsRefusedWithinTheSessionsLimit) {
    struct Case {
        const char* name;
        // Takes the server as an argument, because each case is run against a new one that does
        // not exist when the table is built.
        std::function<std::vector<uint8_t>(ScriptedServer&)> reply;
        uint16_t error;
    };
    // Messages that cannot be accepted as such count as a lost connection; those whose contents
    // fail on unpacking give 15002.
    const Case cases[] = {
        {"a total size past the limit",
         [](ScriptedServer& s) {
             auto m = s.Reply(0);
             // Overwrites the total size in the header with 1073741824, far above the limit of
             // 100000, while the message itself stays small. It has to be refused from the header,
             // before anything that large is awaited.
             PutLE<int32_t>(m.data() + 16, 1 << 30);
             return m;
         },
         VELQOR_REMOTECOMMLOST},
        {"a body that inflates past the limit",
         [](ScriptedServer& s) {
             // 200000 equal bytes compress to very little, so the message passes as small and goes
             // over the limit only when inflated, to twice what is allowed.
             return s.Reply(
                 0, [](TWireItemWriter& w) { w.Pack(std::vector<uint8_t>(200000, 'a')); }, 9);
         },
         15002},
        {"a count of names larger than the reply",
         [](ScriptedServer& s) { return s.Reply(0, [](TWireItemWriter& w) { w.PackInt32(1000000); }); },
         15002},
        {"a foreign signature",
         [](ScriptedServer& s) {
             auto m = s.Reply(0);
             // Flipping every bit of the first byte guarantees that it differs from the right one,
             // whatever that is.
             m[0] ^= 0xFF;
             return m;
         },
         VELQOR_REMOTECOMMLOST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer* self = nullptr;
        ScriptedServer fake(client,
                            [&](uint16_t code, TWireItemReader&) -> std::vector<std::vector<uint8_t>> {
                                if (code == REQUEST_CONNECTPARAMS) return {self->ConnectReply(44300)};
                                if (code == REQUEST_GETTABLENAMES) return {c.reply(*self)};
                                return {self->Reply(0)};
                            });
        self = &fake;
        TDataSession& session = NewSession(fake.Port());
        // Low enough for the small test replies to break it, yet high enough for the ordinary
        // replies to connect and login.
        session.Remote().SetReplyLimit(100000);
        session.Remote().Connect();
        session.Remote().Login();
        // Declines to reconnect, so the error seen is that of the bad reply and not of another
        // attempt. It is set after the login, which is not what this test is about.
        session.Remote().SetReconnectCallback(nullptr, [](void*, bool& proceed, bool&) { proceed = false; });
        std::vector<std::string> names;
        EXPECT_EQ(EngineErrorOf([&] { session.Remote().ListTableNames(3, names); }), c.error);
        session.Remote().Disconnect();
        // Closed inside the loop, while this case's server still exists.
        client.CloseDataSession(&session);
    }
}

} // namespace
} // namespace velqor
