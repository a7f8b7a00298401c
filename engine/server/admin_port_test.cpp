// The administration port: its connection rules (raw frames) and every
// administration call through a real client session.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/admin_thread.h"
#include "engine/server/database_server.h"
#include "engine/server/server_session.h"
#include "engine/server/test_in_process_server.h"
#include "engine/server/test_login_pacing.h"
#include "engine/server/test_raw_client.h"
#include "engine/server/test_scripted_server.h"
#include "engine/server/wire_names.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/remote_administration.h"
#include "engine/support/engine_error.h"

namespace velqor {
namespace {

using testing::EngineErrorOf;
using testing::RawClient;
using testing::ScriptedServer;

// The host's side of the server log: records kept in order, numbered from 1.
struct LogStore {
    // The server may call the three functions from its own threads while a test reads Records, so
    // tests take this lock too before they look.
    std::mutex Section;
    std::vector<TDataLogRecord> Records;
    // Data must be the pointer registered with the callback, here the fixture's log; the cast back
    // is unchecked.
    static bool Add(void* Data, const TDataLogRecord& Record) {
        auto* store = static_cast<LogStore*>(Data);
        std::lock_guard lock(store->Section);
        store->Records.push_back(Record);
        return true;
    }
    static bool Count(void* Data, int32_t& Count) {
        auto* store = static_cast<LogStore*>(Data);
        std::lock_guard lock(store->Section);
        Count = static_cast<int32_t>(store->Records.size());
        return true;
    }
    // Numbers start at 1: with 3 records, 1 to 3 give indexes 0 to 2. For 0 or 4 the Record stays
    // as the caller passed it and the answer is still true, so a reader learns of the gap from the
    // content alone.
    static bool Get(void* Data, int32_t Number, TDataLogRecord& Record) {
        auto* store = static_cast<LogStore*>(Data);
        std::lock_guard lock(store->Section);
        if (Number >= 1 && Number <= static_cast<int32_t>(store->Records.size()))
            Record = store->Records[Number - 1];
        return true;
    }
};

// Byte 10 holds the length and the characters start at byte 11. A zeroed record has length 0 and
// gives an empty string, which the log test uses to recognise a number past the end.
std::string LogText(const TDataLogRecord& Record) {
    return std::string(reinterpret_cast<const char*>(Record.data() + 11), Record[10]);
}

// The short text of Record at byte Offset: a length byte, then the characters.
std::string ShortText(const TDataLogRecord& Record, size_t Offset) {
    // Offset must point at a length byte: for 282, the length is byte 282 and the characters run
    // from byte 283. Nothing is checked against the size of the record.
    return std::string(reinterpret_cast<const char*>(Record.data() + Offset + 1), Record[Offset]);
}

// The log outlives the engines, whose last lines it takes.
struct WithLog {
    LogStore log;
};

// Bases are built left to right and destroyed in reverse. WithLog therefore stands before
// InProcessServer; swapped, the log would be gone while the server could still write to it.
class AdminPort : public ::testing::Test, public WithLog, public testing::InProcessServer {
  protected:
    // The callbacks go in before the administration listener starts, so its first lines are
    // already kept. The main listener is not started here; a test that needs the main port starts
    // it itself.
    void SetUp() override {
        server.SetServerLogEventCallback(&log, &LogStore::Add);
        server.SetServerLogCountCallback(&log, &LogStore::Count);
        server.SetServerLogRecordCallback(&log, &LogStore::Get);
        // The true makes root an administrator, without which a login on the administration port
        // is refused with 11287, as the user ana shows below.
        server.AddServerUser("root", "raiz", "", true, 4);
        // Refusals here are about answers, not about their pace.
        Data().LoginGuard().SetPacing(testing::QuickLoginPacing());
        server.StartAdminServer();
    }

    // Gives the tests the concrete server behind the engine, for its administration sessions, its
    // login guard and its settings in force. The cast is unchecked and relies on DataServer()
    // being a TDatabaseServer.
    TDatabaseServer& Data() { return static_cast<TDatabaseServer&>(*server.DataServer()); }
    int32_t AdminPortNumber() { return Data().AdminPort(); }

    // A session on the administration port, connected but not logged in.
    TDataSession& Unlogged(const std::string& User = "root", const std::string& Password = "raiz") {
        TDataSession& session = NewRemote(AdminPortNumber(), User, Password);
        // Must come before Connect: the administration port refuses a plain connection with 11277.
        session.SetIsEncrypted(true);
        session.Remote().Connect();
        return session;
    }
    // Logs in with the defaults of Unlogged, root and its right password, so the returned session
    // can make administration calls at once.
    TDataSession& Admin() {
        TDataSession& session = Unlogged();
        session.Remote().Login();
        return session;
    }
    // An enciphered raw connection on the administration port, connected.
    std::unique_ptr<RawClient> RawAdmin(const std::string& From = {}) {
        auto raw = std::make_unique<RawClient>(client, AdminPortNumber(), "quorumplank", From);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns one.
        EXPECT_EQ(raw->Connect(kWireEngineVersion, true), 0);
        return raw;
    }
};

TEST_F(AdminPort, RefusedConnectionsAreAnsweredAndClosed) {
    struct Case {
        int64_t Version;
        bool Encrypted;
        int32_t Expected;
    };
    // The major version is the number of ten thousands and must be 4. 39900 gives 3 and 50000
    // gives 5, both refused with 11286; 44300 fits but comes plain, so 11277; 40000 is the lowest
    // number that passes.
    for (const Case& c : {Case{39900, true, 11286}, Case{50000, true, 11286}, Case{44300, false, 11277},
                          Case{40000, true, 0}}) {
        SCOPED_TRACE(c.Version);
        RawClient raw(client, AdminPortNumber());
        EXPECT_EQ(raw.Connect(c.Version, c.Encrypted), c.Expected);
        // A refused connection gets a long wait for the server's close. For the accepted one the
        // test has to sit out the whole wait to see that nothing closes, so that wait is short.
        EXPECT_EQ(raw.ClosedByServer(c.Expected == 0 ? 200 : 5000), c.Expected != 0);
    }
}

TEST_F(AdminPort, TheMainPortRefusesAnotherMajorVersionAsTheAdministrationPortDoes) {
    Start();
    // 39999 and 50000 lie just outside the accepted range of 40000 to 49999. 0 and -44300 check
    // that a missing or negative version is refused with the same code and does not slip through
    // the division.
    for (int64_t version : {int64_t{39999}, int64_t{50000}, int64_t{0}, int64_t{-44300}}) {
        SCOPED_TRACE(version);
        RawClient mainPort(client, Port());
        EXPECT_EQ(mainPort.Connect(version, false), 11286);
        EXPECT_TRUE(mainPort.ClosedByServer());
    }
    // The lower edge of the range, sent plain: unlike the administration port, the main port takes
    // it without encipherment.
    RawClient older(client, Port());
    EXPECT_EQ(older.Connect(40000, false), 0);
}

TEST_F(AdminPort, AddressListsHoldForOthersButTheLoopbackIsAlwaysAdmitted) {
    Start();
    TServerConfigFields fields;
    // The settings are read first and changed in place, since ModifyServerConfig takes the whole
    // structure; a fresh one would also reset the settings this test does not care about.
    server.GetServerConfig(fields);
    fields.AuthAddresses = {"*"};
    fields.BlockAddresses = {"127.0.0.2", "127.0.0.1"};
    server.ModifyServerConfig(fields);
    {
        RawClient blocked(client, AdminPortNumber(), "quorumplank", "127.0.0.2");
        ASSERT_NE(blocked.Socket, nullptr);
        EXPECT_EQ(blocked.Connect(kWireEngineVersion, true), 11283);
        EXPECT_TRUE(blocked.ClosedByServer());
    }
    fields.AuthAddresses = {"10.*"};
    fields.BlockAddresses.clear();
    server.ModifyServerConfig(fields);
    {
        RawClient outside(client, AdminPortNumber(), "quorumplank", "127.0.0.3");
        EXPECT_EQ(outside.Connect(kWireEngineVersion, true), 11283);
    }
    // The main port follows the lists; the administration port still lets
    // its own machine in, with password and encipherment.
    RawClient mainPort(client, Port());
    EXPECT_EQ(mainPort.Connect(kWireEngineVersion, true), 11283);
    TDataSession& admin = Admin();
    EXPECT_EQ(RemoteAdministration(admin).GetRemoteServerName(), "FROTA01");
    RawClient plain(client, AdminPortNumber());
    // The exemption covers the address lists alone; a plain connection from the loopback still
    // gets 11277.
    EXPECT_EQ(plain.Connect(kWireEngineVersion, false), 11277);
}

TEST_F(AdminPort, RefusedLoginsAnswerAlikeAndTheThirdClosesTheConnection) {
    auto raw = RawAdmin();
    // 11308 answers a request the session may not make in its present state: here any request
    // before a login, further down a second login.
    EXPECT_EQ(raw->Result(REQUEST_GETUSERNAMES), 11308) << "nothing before a login";
    EXPECT_EQ(raw->Login("ana", "senha"), 11287) << "a valid user who is no administrator";
    // The second refusal on this connection. A wrong password and a missing administrator right
    // give the same code, so the answer does not tell them apart.
    EXPECT_EQ(raw->Login("root", "errada"), 11287);
    EXPECT_EQ(raw->Result(REQUEST_GETSERVERNAME), 11308);
    EXPECT_EQ(raw->Login("root", "raiz"), 0) << "the same connection";
    EXPECT_EQ(raw->Result(REQUEST_GETSERVERNAME), 0);
    EXPECT_EQ(raw->Login("root", "raiz"), 11308) << "a session keeps its user";
    auto thrice = RawAdmin();
    // The third refusal is still answered with 11287 before the connection closes. The connection
    // above had two refusals and could go on to log in.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(thrice->Login("root", "chute" + std::to_string(i)), 11287);
    EXPECT_TRUE(thrice->ClosedByServer());

    // Through a client: 11287 asks for other credentials on the same
    // connection; after the third refusal it reaches the caller.
    struct Asked {
        std::string User;
        std::string Password;
        int Count = 0;
        // Hands the stored credentials to the client and counts how often it was asked. Data is
        // the Asked object registered with SetLoginCallback.
        static bool Give(void* Data, std::string& User, std::string& Password) {
            auto* asked = static_cast<Asked*>(Data);
            ++asked->Count;
            User = asked->User;
            Password = asked->Password;
            return true;
        }
    };
    Asked root{"root", "raiz"};
    // The session starts with a wrong password, so its first login is refused and the callback has
    // to supply the right one.
    TDataSession& session = Unlogged("root", "errada");
    session.Remote().SetLoginCallback(&root, &Asked::Give);
    // Kept to compare after the login: the same number shows that the retry used the same session
    // and did not open a new one.
    const int32_t handle = session.RemoteID();
    session.Remote().Login();
    EXPECT_EQ(root.Count, 1);
    EXPECT_EQ(session.RemoteID(), handle);
    EXPECT_TRUE(session.LoggedIn());
    Asked ana{"ana", "senha"};
    TDataSession& notAdministrator = Unlogged("ana", "senha");
    notAdministrator.Remote().SetLoginCallback(&ana, &Asked::Give);
    EXPECT_EQ(EngineErrorOf([&] { notAdministrator.Remote().Login(); }), 11287);
    // Three attempts, two questions: the first login uses the session's own credentials, the next
    // two those of the callback. The third refusal is thrown to the caller instead of being asked
    // about again.
    EXPECT_EQ(ana.Count, 2);
}

TEST_F(AdminPort, ALostConnectionIsTakenOverOnlyByTheSameClientEnciphered) {
    auto first = RawAdmin();
    ASSERT_EQ(first->Login("root", "raiz"), 0);
    const int32_t handle = first->Handle;
    // The identity a client must show to take its session back; the handle alone is not enough, as
    // the first case below proves.
    const std::string uniqueID = first->UniqueID;
    first->Socket->Close();
    // The session stays, logged in, without its connection.
    for (int tries = 0; tries < 200; ++tries) {
        // The server notices the closed socket in its own time, so the test polls: at most 200
        // rounds of 10 ms, about two seconds. Reconnecting earlier could meet a session that still
        // counts as connected.
        TAdminSession* session = Data().AcquireAdminSession(handle, false);
        if (session == nullptr || !session->Connected()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    struct Case {
        const char* What;
        std::string Identity;
        bool Encrypted;
        int32_t Expected;
    };
    // The successful case has to come last, because it attaches the session again. Its success
    // also shows that the two refusals before it left the waiting session unharmed. The plain case
    // carries the right identity and still fails, on encipherment.
    for (const Case& c :
         {Case{"another client", "{00000000-0000-0000-0000-000000000000}", true, 11280},
          Case{"plain", uniqueID, false, 11277}, Case{"the same client", uniqueID, true, 0}}) {
        SCOPED_TRACE(c.What);
        RawClient raw(client, AdminPortNumber());
        EXPECT_EQ(raw.Reconnect(handle, c.Identity, c.Encrypted), c.Expected);
        if (c.Expected != 0) {
            EXPECT_TRUE(raw.ClosedByServer());
            continue;
        }
        // This connection never logged in. The answer 0 shows that the login belongs to the
        // session and not to the connection.
        EXPECT_EQ(raw.Result(REQUEST_GETSERVERNAME), 0) << "still logged in";
    }
}

// A logged-in administrator's lost connection leaves a session that nothing
// else would ever free: it goes after the dead-session expiry.
TEST_F(AdminPort, ADeadAdministrationSessionGoesAfterTheExpiry) {
    TServerConfigFields fields;
    server.GetServerConfig(fields);
    // The shortest whole expiry, so that the test can wait it out.
    fields.DeadExpires = 1;
    server.ModifyServerConfig(fields);
    auto lost = RawAdmin();
    ASSERT_EQ(lost->Login("root", "raiz"), 0);
    // A second session with the same login whose connection stays open. It shows that removal
    // depends on the lost connection and not on the age of the session.
    auto kept = RawAdmin();
    ASSERT_EQ(kept->Login("root", "raiz"), 0);
    const int32_t handle = lost->Handle;
    lost->Socket->Close();
    // Waits until the server has seen the loss, for about two seconds at most; until then the
    // session counts as connected and the removal would pass it over.
    for (int tries = 0; tries < 200; ++tries) {
        TAdminSession* session = Data().AcquireAdminSession(handle, false);
        if (session == nullptr || !session->Connected()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The removal is called directly, so the test decides when it happens: once right after the
    // loss, when the session must stay, and once after the expiry.
    Data().RemoveDeadSessions();
    EXPECT_NE(Data().AcquireAdminSession(handle, false), nullptr) << "not yet expired";
    // 2.1 seconds is well past the expiry of 1, so rounding to whole seconds cannot make the
    // second removal come too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    Data().RemoveDeadSessions();
    EXPECT_EQ(Data().AcquireAdminSession(handle, false), nullptr);
    EXPECT_NE(Data().AcquireAdminSession(kept->Handle, false), nullptr) << "a connected one stays";
    EXPECT_EQ(kept->Result(REQUEST_GETSERVERNAME), 0);
}

// A client whose connection was cut comes back to its administration
// session, still logged in; a read is sent again.
TEST_F(AdminPort, AClientReconnectsToItsAdministrationSession) {
    TDataSession& session = Admin();
    IRemoteAdministration& admin = RemoteAdministration(session);
    const int32_t handle = session.RemoteID();
    // Cuts the connection from the server's side and leaves the session in place. A handle that no
    // session has gives false, as the next line checks.
    ASSERT_TRUE(Data().DisconnectAdminSession(handle, nullptr));
    EXPECT_FALSE(Data().DisconnectAdminSession(handle + 100, nullptr));
    // The client finds its connection gone during this call, reconnects to the session and sends
    // the read again, so the caller sees a normal answer and no error.
    EXPECT_EQ(admin.GetRemoteServerName(), "FROTA01");
    // An unchanged number means the old session was taken up again; a new login would have made
    // another one.
    EXPECT_EQ(session.RemoteID(), handle);
    TAdminSession* attached = Data().AcquireAdminSession(handle, false);
    ASSERT_NE(attached, nullptr);
    EXPECT_TRUE(attached->Connected());
    EXPECT_EQ(attached->FUserName, "root");
}

TEST_F(AdminPort, RequestsWithoutHandlerAreAnsweredInvalid) {
    TDataSession& session = Admin();
    IRemoteAdministration& admin = RemoteAdministration(session);
    // The refusal is an ordinary answer with an error code, the same 11308 as for a request before
    // login, so the connection stays usable for the call below.
    EXPECT_EQ(EngineErrorOf([&] { admin.GetRemoteMainThreadCacheSize(); }), 11308);
    EXPECT_EQ(EngineErrorOf([&] { admin.GetRemoteAdminThreadCacheSize(); }), 11308);
    // The session is still good.
    EXPECT_EQ(admin.GetRemoteAdminPort(), AdminPortNumber());
}

TEST_F(AdminPort, UsersDatabasesAndProceduresWithTheirErrors) {
    TDataSession& session = Admin();
    IRemoteAdministration& admin = RemoteAdministration(session);

    admin.AddRemoteUser("leo", "pw", "Leonardo", false, 3);
    std::string password, description;
    // Starts as the opposite of the expected value, so that false can only have come from the
    // answer.
    bool administrator = true;
    uint16_t maxConnections = 0;
    // The user was added as "leo" and is found as "LEO": names are compared without regard to
    // case.
    admin.GetRemoteUser("LEO", password, description, administrator, maxConnections);
    EXPECT_EQ(password, "pw");
    EXPECT_EQ(description, "Leonardo");
    EXPECT_FALSE(administrator);
    EXPECT_EQ(maxConnections, 3);
    admin.ModifyRemoteUser("leo", "pw2", "", true, 5);
    admin.GetRemoteUser("leo", password, description, administrator, maxConnections);
    EXPECT_TRUE(administrator);
    EXPECT_EQ(maxConnections, 5);
    // The leftover entry shows that GetRemoteUserNames replaces the list and does not add to it.
    std::vector<std::string> names = {"stale"};
    admin.GetRemoteUserNames(names);
    // The names come sorted and not in order of adding: leo was added after root and stands before
    // it.
    EXPECT_EQ(names, (std::vector<std::string>{"Admin", "ana", "leo", "root"}));

    // A plain file where a folder would be needed: no folder can be created beneath it, which
    // makes the "folder impossible" case fail on any system.
    const std::filesystem::path blocker = folder / "arquivo";
    { std::ofstream(blocker) << "x"; }
    struct Failure {
        const char* What;
        std::function<void()> Call;
        uint16_t Code;
    };
    // The calls run later, in this order, against a server that has user leo and database Frota
    // with rights for ana. Each is refused, so none disturbs the next. Reserved names are refused
    // in any case of letters, and a single space counts as blank. "blank procedure user" gives
    // 11302 although the procedure does not exist either, so the blank name is checked first.
    const std::vector<Failure> failures = {
        {"blank user", [&] { admin.AddRemoteUser("", "x", "", false, 1); }, 11290},
        {"user exists", [&] { admin.AddRemoteUser("LEO", "x", "", false, 1); }, 11292},
        {"no such user", [&] { admin.ModifyRemoteUser("ze", "x", "", false, 1); }, 11291},
        {"delete no user", [&] { admin.DeleteRemoteUser("ze"); }, 11291},
        {"memory name", [&] { admin.AddRemoteDatabase("mEMORY", "", folder / "m"); }, 11293},
        {"query name", [&] { admin.AddRemoteDatabase("remote_QUERY", "", folder / "q"); }, 11293},
        {"blank name", [&] { admin.AddRemoteDatabase(" ", "", folder / "b"); }, 11293},
        {"folder impossible", [&] { admin.AddRemoteDatabase("Nova", "", (blocker / "sub").string()); },
         11293},
        {"database exists", [&] { admin.AddRemoteDatabase("frota", "", folder / "dados"); }, 11295},
        {"no database", [&] { admin.DeleteRemoteDatabase("Nada"); }, 11294},
        {"rights of no database", [&] { admin.AddRemoteDatabaseUser("Nada", "leo", 1); }, 11294},
        {"blank database user", [&] { admin.AddRemoteDatabaseUser("Frota", "", 1); }, 11296},
        {"database user exists", [&] { admin.AddRemoteDatabaseUser("Frota", "ana", 1); }, 11298},
        {"no database user", [&] { admin.DeleteRemoteDatabaseUser("Frota", "leo"); }, 11297},
        {"blank procedure", [&] { admin.AddRemoteProcedure("", ""); }, 11299},
        {"no procedure", [&] { admin.ModifyRemoteProcedure("Nada", ""); }, 11300},
        {"blank procedure user", [&] { admin.AddRemoteProcedureUser("Nada", "", 1); }, 11302},
        {"users of no procedure", [&] { admin.AddRemoteProcedureUser("Nada", "leo", 1); }, 11300},
        {"blank event", [&] { admin.AddRemoteEvent("", TServerEventFields{}); }, 11305},
        {"no event", [&] { admin.DeleteRemoteEvent("Nada"); }, 11306},
    };
    for (const Failure& f : failures)
        EXPECT_EQ(EngineErrorOf(f.Call), f.Code) << f.What;
    // The errors carry the names concerned.
    try {
        // Caught by hand, because EngineErrorOf gives the code alone and this checks the context.
        // ADD_FAILURE is reached if nothing is thrown.
        admin.DeleteRemoteDatabaseUser("Frota", "leo");
        ADD_FAILURE();
    } catch (const EVELQOREngineError& e) {
        EXPECT_EQ(e.Context().UserName, "leo");
        EXPECT_EQ(e.Context().DatabaseName, "Frota");
    }

    admin.AddRemoteDatabase("Oficina", "A oficina", folder / "oficina");
    // The folder did not exist before, so adding the database created it.
    EXPECT_TRUE(std::filesystem::is_directory(folder / "oficina"));
    // The password variable merely receives the third value of the answer here; it is not checked.
    admin.GetRemoteDatabase("oficina", description, password);
    EXPECT_EQ(description, "A oficina");
    admin.AddRemoteDatabaseUser("Oficina", "leo", 3);
    // Replaces the rights and does not merge them with the old value by test of the number: 3
    // before, 7 read back below.
    admin.ModifyRemoteDatabaseUser("Oficina", "leo", 7);
    int32_t rights = 0;
    admin.GetRemoteDatabaseUser("Oficina", "leo", rights);
    EXPECT_EQ(rights, 7);
    admin.GetRemoteDatabaseUserNames("Oficina", names);
    EXPECT_EQ(names, std::vector<std::string>{"leo"});
    admin.GetRemoteDatabaseNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Frota", "Oficina"}));
    admin.DeleteRemoteDatabaseUser("Oficina", "leo");
    admin.DeleteRemoteDatabase("Oficina");

    admin.AddRemoteProcedure("Somar", "soma");
    admin.AddRemoteProcedureUser("Somar", "leo", 1);
    // A second grant to the same user is refused with 11304; changing rights is the job of the
    // modify call.
    EXPECT_EQ(EngineErrorOf([&] { admin.AddRemoteProcedureUser("Somar", "leo", 1); }), 11304);
    admin.GetRemoteProcedureUser("Somar", "leo", rights);
    EXPECT_EQ(rights, 1);
    admin.GetRemoteProcedureUserNames("Somar", names);
    EXPECT_EQ(names, std::vector<std::string>{"leo"});
    admin.DeleteRemoteProcedureUser("Somar", "leo");
    // With the grant gone but the procedure still there the code is 11303, where an unknown
    // procedure gives 11300.
    EXPECT_EQ(EngineErrorOf([&] { admin.GetRemoteProcedureUser("Somar", "leo", rights); }), 11303);
    admin.GetRemoteProcedure("somar", description);
    EXPECT_EQ(description, "soma");
    admin.GetRemoteProcedureNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"Somar"});
    admin.DeleteRemoteProcedure("Somar");
    admin.DeleteRemoteUser("leo");
    // Reading the user back after the deletion shows that it took effect on the server.
    EXPECT_EQ(EngineErrorOf(
                  [&] { admin.GetRemoteUser("leo", password, description, administrator, maxConnections); }),
              11291);
}

TEST_F(AdminPort, EventsTravelWhole) {
    TDataSession& session = Admin();
    IRemoteAdministration& admin = RemoteAdministration(session);
    TServerEventFields fields;
    fields.Description = "Fecho";
    fields.RunType = ertWeekly;
    fields.StartDate = 46000;
    fields.EndDate = 46100;
    fields.StartTime = 0.25;
    fields.EndTime = 0.75;
    fields.Interval = 2;
    // The pattern is neither even nor symmetric, so days sent shifted or in reverse order would
    // not compare equal.
    fields.Days = {false, true, false, true, false, false, true};
    fields.DayOfMonth = 3;
    fields.DayOfWeek = 5;
    // The first and the last month are set, so a list cut short or shifted by one place shows up.
    fields.Months = {true, false, false, false, false, false, false, false, false, false, false, true};
    admin.AddRemoteEvent("Noite", fields);
    // Same name in other letters: event names ignore case too, so this is a duplicate.
    EXPECT_EQ(EngineErrorOf([&] { admin.AddRemoteEvent("noite", fields); }), 11307);
    TServerEventFields read;
    // Starts at -1 so that the 0 of an event that has not yet run must come from the server.
    double lastRun = -1;
    admin.GetRemoteEvent("Noite", read, lastRun);
    EXPECT_EQ(read, fields);
    EXPECT_EQ(lastRun, 0);
    fields.Interval = 9;
    admin.ModifyRemoteEvent("Noite", fields);
    admin.GetRemoteEvent("Noite", read, lastRun);
    EXPECT_EQ(read.Interval, 9);
    std::vector<std::string> names;
    admin.GetRemoteEventNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"Noite"});
    admin.DeleteRemoteEvent("Noite");
    EXPECT_EQ(EngineErrorOf([&] { admin.GetRemoteEvent("Noite", read, lastRun); }), 11306);
}

TEST_F(AdminPort, SettingsKeepTheirFloorAndTheAddressListsAreAppended) {
    TDataSession& session = Admin();
    IRemoteAdministration& admin = RemoteAdministration(session);
    TServerConfigFields fields;
    admin.GetRemoteConfig(fields);
    // Below the floor of 60 seconds. The server raises it instead of refusing the call: 60000 ms
    // in force, and 60 when the settings are read back.
    fields.ConnectTimeout = 30;
    fields.MaxConnect = 7;
    fields.DeadInterval = 45;
    fields.DeadRelease = 5;
    fields.MaxLockWait = 12;
    // The assignment drops whatever the read above put in the lists, so exactly these entries are
    // sent.
    fields.AuthAddresses = {"*", "10.*"};
    fields.BlockAddresses = {"10.0.0.9"};
    admin.ModifyRemoteConfig(fields);
    EXPECT_EQ(Data().TimeoutMs(), 60000);
    // The interval is set in seconds and used in milliseconds: 45 becomes 45000.
    EXPECT_EQ(Data().DeadSessionIntervalMs(), 45000);

    TServerConfigFields read;
    admin.GetRemoteConfig(read);
    EXPECT_EQ(read.ConnectTimeout, 60);
    EXPECT_EQ(read.MaxConnect, 7);
    EXPECT_EQ(read.DeadRelease, 5);
    EXPECT_EQ(read.MaxLockWait, 12);
    EXPECT_EQ(read.AuthAddresses, (std::vector<std::string>{"*", "10.*"}));
    // The same structure is used again on purpose. Numbers are overwritten, but the addresses are
    // added behind those already there, so two entries become four. A caller who wants the list
    // alone has to pass an empty one.
    admin.GetRemoteConfig(read);
    EXPECT_EQ(read.AuthAddresses, (std::vector<std::string>{"*", "10.*", "*", "10.*"}));
    EXPECT_EQ(read.BlockAddresses, (std::vector<std::string>{"10.0.0.9", "10.0.0.9"}));
}

TEST_F(AdminPort, TheServerItsListenerItsLogAndItsSessions) {
    TDataSession& session = Admin();
    IRemoteAdministration& admin = RemoteAdministration(session);
    EXPECT_EQ(admin.GetRemoteServerName(), "FROTA01");
    EXPECT_EQ(admin.GetRemoteServerDescription(), "");
    EXPECT_EQ(admin.GetRemoteAdminAddress(), "127.0.0.1");
    EXPECT_EQ(admin.GetRemoteMainAddress(), "127.0.0.1");
    EXPECT_EQ(admin.GetRemoteMemoryUsage(), 0);
    // A lower bound is enough here, since the clock moves on between the server's answer and the
    // check.
    EXPECT_GT(admin.GetRemoteUTCDateTime(), 46000);
    EXPECT_GT(admin.GetRemoteDateTime(), 46000);
    EXPECT_EQ(session.Remote().GetRemoteEngineVersion(), "4.43 Build 1");

    EXPECT_EQ(admin.GetRemoteUpTime(), -1) << "the main listener is stopped";
    // Starts the main listener through the administration port; the two sessions below need it.
    admin.StartRemoteServer();
    EXPECT_GE(admin.GetRemoteUpTime(), 0);
    EXPECT_EQ(admin.GetRemoteMainPort(), Port());

    // Two main-port sessions: one is disconnected and stays, one removed.
    TDataSession& ana = Remote();
    TDataSession& other = Remote();
    // A user's own password is the main port's call.
    RemoteAdministration(other).ModifyRemoteUserPassword("ana", "nova");
    // Asks the server's configuration directly, which shows that the new password was stored and
    // not merely acknowledged.
    EXPECT_TRUE(Data().Config().LoginUser("ana", "nova"));
    // The session belongs to ana, so root's password is out of its reach; the code is the one for
    // an unknown user.
    EXPECT_EQ(EngineErrorOf([&] { RemoteAdministration(other).ModifyRemoteUserPassword("root", "x"); }),
              11291);
    // The administrator's own session is connected too but is not counted: these calls see
    // main-port sessions.
    EXPECT_EQ(admin.GetRemoteSessionCount(), 2);
    EXPECT_EQ(admin.GetRemoteConnectedSessionCount(), 2);
    TDataServerSessionInfo info;
    ASSERT_TRUE(admin.GetRemoteSessionInfo(1, info));
    EXPECT_EQ(info.SessionID, ana.RemoteID());
    EXPECT_EQ(info.SessionUserName, "ana");
    EXPECT_EQ(info.SessionUserAddress, "127.0.0.1");
    EXPECT_FALSE(info.IsEncryptedSession);
    // Sessions are numbered from 1, so with two of them 0, 3 and -1 name none. The call then gives
    // false and leaves the caller's structure as it was.
    for (int32_t number : {0, 3, -1}) {
        TDataServerSessionInfo untouched = info;
        EXPECT_FALSE(admin.GetRemoteSessionInfo(number, untouched)) << number;
        EXPECT_EQ(untouched.SessionID, info.SessionID);
        EXPECT_EQ(untouched.SessionUserName, "ana");
    }
    // Disconnecting takes away the connection and keeps the session: still 2 sessions, 1 of them
    // connected. Removing, further down, takes the session itself out of the count.
    EXPECT_TRUE(admin.DisconnectRemoteSession(ana.RemoteID()));
    EXPECT_EQ(admin.GetRemoteSessionCount(), 2);
    EXPECT_EQ(admin.GetRemoteConnectedSessionCount(), 1);
    EXPECT_TRUE(admin.RemoveRemoteSession(other.RemoteID()));
    EXPECT_EQ(admin.GetRemoteSessionCount(), 1);
    EXPECT_FALSE(admin.RemoveRemoteSession(session.RemoteID())) << "not a main-port session";
    EXPECT_FALSE(admin.DisconnectRemoteSession(4000));

    admin.StopRemoteServer();
    EXPECT_EQ(admin.GetRemoteUpTime(), -1);
    // The constructor of RawClient opens the connection, so it is what throws when the main
    // listener is stopped.
    EXPECT_EQ(EngineErrorOf([&] { RawClient(client, Port()); }), 11280) << "nobody listens";

    // Taken once, before the loop. The log may grow meanwhile, but records are added at the end,
    // so the numbers up to this count stay valid.
    const int32_t count = admin.GetRemoteLogCount();
    ASSERT_GT(count, 0);
    std::vector<std::string> texts;
    for (int32_t number = 1; number <= count; ++number)
        texts.push_back(LogText(admin.GetRemoteLogRecord(number)));
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Admin connection accepted"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Admin login"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Logout"), texts.end());
    EXPECT_EQ(LogText(admin.GetRemoteLogRecord(count + 5)), "") << "a number past the log: a zeroed record";

    client.CloseDataSession(&ana);
    client.CloseDataSession(&other);
}

TEST_F(AdminPort, EveryChangeIsLoggedWithItsAdministratorAddressAndObjectButNoPassword) {
    TDataSession& session = Admin();
    IRemoteAdministration& admin = RemoteAdministration(session);
    std::filesystem::create_directories(folder / "oficina");
    Start();
    TDataSession& ana = Remote();
    TServerEventFields event;
    event.RunType = ertOnce;
    event.StartDate = 40000;
    event.EndDate = 40001;
    TServerConfigFields settings;
    // Sent back unchanged in the table below; a modify call is logged even when the values stay
    // the same.
    admin.GetRemoteConfig(settings);
    struct Change {
        std::function<void()> Call;
        std::string Line;
    };
    // The order matters, as each call needs what earlier ones left: leo is added first and deleted
    // last, rights go before their database or procedure, and the session is disconnected before
    // it is removed. The calls run later, but the expected lines are built here, so ana must
    // already have its session number.
    const std::vector<Change> changes = {
        {[&] { admin.AddRemoteUser("leo", "segredo1", "", false, 2); }, "Admin change: add user 'leo'"},
        {[&] { admin.ModifyRemoteUser("leo", "segredo2", "", true, 2); }, "Admin change: modify user 'leo'"},
        {[&] { admin.AddRemoteDatabase("Oficina", "", folder / "oficina"); },
         "Admin change: add database 'Oficina'"},
        {[&] { admin.ModifyRemoteDatabase("Oficina", "Carros", folder / "oficina"); },
         "Admin change: modify database 'Oficina'"},
        {[&] { admin.AddRemoteDatabaseUser("Oficina", "leo", 1); },
         "Admin change: add rights to database 'Oficina' of user 'leo'"},
        {[&] { admin.ModifyRemoteDatabaseUser("Oficina", "leo", 3); },
         "Admin change: modify rights to database 'Oficina' of user 'leo'"},
        {[&] { admin.DeleteRemoteDatabaseUser("Oficina", "leo"); },
         "Admin change: delete rights to database 'Oficina' of user 'leo'"},
        {[&] { admin.DeleteRemoteDatabase("Oficina"); }, "Admin change: delete database 'Oficina'"},
        {[&] { admin.AddRemoteProcedure("Fecho", ""); }, "Admin change: add procedure 'Fecho'"},
        {[&] { admin.ModifyRemoteProcedure("Fecho", "Mensal"); }, "Admin change: modify procedure 'Fecho'"},
        {[&] { admin.AddRemoteProcedureUser("Fecho", "leo", 1); },
         "Admin change: add rights to procedure 'Fecho' of user 'leo'"},
        {[&] { admin.ModifyRemoteProcedureUser("Fecho", "leo", 0); },
         "Admin change: modify rights to procedure 'Fecho' of user 'leo'"},
        {[&] { admin.DeleteRemoteProcedureUser("Fecho", "leo"); },
         "Admin change: delete rights to procedure 'Fecho' of user 'leo'"},
        {[&] { admin.DeleteRemoteProcedure("Fecho"); }, "Admin change: delete procedure 'Fecho'"},
        {[&] { admin.AddRemoteEvent("Noite", event); }, "Admin change: add event 'Noite'"},
        {[&] { admin.ModifyRemoteEvent("Noite", event); }, "Admin change: modify event 'Noite'"},
        {[&] { admin.DeleteRemoteEvent("Noite"); }, "Admin change: delete event 'Noite'"},
        {[&] { admin.ModifyRemoteConfig(settings); }, "Admin change: modify settings"},
        {[&] { admin.DisconnectRemoteSession(ana.RemoteID()); },
         "Admin change: disconnect session " + std::to_string(ana.RemoteID())},
        {[&] { admin.RemoveRemoteSession(ana.RemoteID()); },
         "Admin change: remove session " + std::to_string(ana.RemoteID())},
        {[&] { admin.StopRemoteServer(); }, "Admin change: stop server"},
        {[&] { admin.StartRemoteServer(); }, "Admin change: start server"},
        {[&] { admin.DeleteRemoteUser("leo"); }, "Admin change: delete user 'leo'"},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.Line);
        size_t before;
        {
            // The lock has its own block and is released before the call. Held across it, the
            // server could not add its record and the call would wait forever.
            std::lock_guard lock(log.Section);
            before = log.Records.size();
        }
        change.Call();
        // The test counts on the record being in the log by the time the call returns; it does not
        // poll for it.
        std::lock_guard lock(log.Section);
        std::vector<TDataLogRecord> changed;
        // Looks at the records added since, and of those at the ones whose byte 9 marks a
        // configuration change; other lines may come in between.
        for (size_t i = before; i < log.Records.size(); ++i)
            if (log.Records[i][9] == leConfiguration) changed.push_back(log.Records[i]);
        // Fatal, because the lines below read the first element.
        ASSERT_EQ(changed.size(), 1u);
        EXPECT_EQ(LogText(changed[0]), change.Line);
        EXPECT_EQ(changed[0][8], lcInformation);
        // The address stands at byte 282 and the user name at byte 344, each as a length byte
        // followed by its characters.
        EXPECT_EQ(ShortText(changed[0], 282), "127.0.0.1");
        EXPECT_EQ(ShortText(changed[0], 344), "root") << "the administrator, not the user changed";
    }
    // Reads and refused changes change nothing and log no change.
    std::vector<std::string> names;
    admin.GetRemoteUserNames(names);
    EXPECT_EQ(EngineErrorOf([&] { admin.DeleteRemoteUser("ninguem"); }), 11291);
    client.CloseDataSession(&ana);
    std::lock_guard lock(log.Section);
    // The total over the whole test equals the number of table entries, so neither the reads nor
    // the refused deletion added a change record.
    EXPECT_EQ(std::count_if(log.Records.begin(), log.Records.end(),
                            [](const TDataLogRecord& Record) { return Record[9] == leConfiguration; }),
              static_cast<std::ptrdiff_t>(changes.size()));
    // Searches the raw bytes of each record and not just its text, so a password in another field
    // would be found too. "segredo" is the common part of both passwords used above.
    for (const TDataLogRecord& record : log.Records) {
        const std::string whole(reinterpret_cast<const char*>(record.data()), record.size());
        EXPECT_EQ(whole.find("segredo"), std::string::npos) << LogText(record);
    }
}

TEST_F(AdminPort, ALogoutEndsTheSessionAndTheConnection) {
    TDataSession& session = Admin();
    session.Remote().Logout();
    bool loggedOut = false;
    // The logout line is written on the server's side at its own pace, so the test looks for it up
    // to 200 times, 10 ms apart.
    for (int tries = 0; tries < 200 && !loggedOut; ++tries) {
        {
            // The inner block frees the lock before the sleep, so that the server can add the
            // awaited record.
            std::lock_guard lock(log.Section);
            for (const TDataLogRecord& record : log.Records)
                loggedOut = loggedOut || LogText(record) == "Admin logout";
        }
        if (!loggedOut) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(loggedOut);
}

TEST_F(AdminPort, StrangersOnTheAdministrationPortGiveWayToANewcomer) {
    std::vector<std::unique_ptr<RawClient>> held;
    // Fills the allowance for one address with connections that have not logged in. The order in
    // the vector is the order of opening, so front() is the oldest.
    for (size_t i = 0; i < kAdminStrangersPerAddress; ++i)
        held.push_back(std::make_unique<RawClient>(client, AdminPortNumber()));
    // The listener counts a connection once it has accepted it.
    EXPECT_EQ(held.back()->Connect(kWireEngineVersion, true), 0);
    // One more from the same address: the oldest stranger goes for it.
    RawClient extra(client, AdminPortNumber());
    EXPECT_TRUE(held.front()->ClosedByServer());
    // The newcomer is served in place of the closed one and is not itself turned away.
    EXPECT_EQ(extra.Connect(kWireEngineVersion, true), 0);
    // Before a login, the main port's bounds: no message past 64 KiB.
    held.back()->Send(REQUEST_LOGIN, [](TWireItemWriter& w) { w.Pack(std::vector<uint8_t>(70000, 7)); });
    EXPECT_TRUE(held.back()->ClosedByServer());
}

// An old server keeps no maximum of connections: the item neither goes nor comes.
TEST(RemoteAdministrationOfOldServers, MaximumConnectionsStayOffTheWire) {
    TDataEngine engine;
    InstallRemoteSessions(engine);
    testing::TempFolder folder;
    engine.Initialize(folder / "client.lck");
    std::vector<size_t> addUserItems;
    // The handler needs the server object that is still being constructed with it. The pointer is
    // filled in right after, before the client connects and so before any request arrives.
    ScriptedServer* self = nullptr;
    ScriptedServer fake(engine,
                        [&](uint16_t code, TWireItemReader& items) -> std::vector<std::vector<uint8_t>> {
                            // 40800 makes the client take this for a 4.08 server, and that version
                            // decides which items it sends and expects.
                            if (code == REQUEST_CONNECTPARAMS) return {self->ConnectReply(40800)};
                            if (code == REQUEST_LOGOUT || code == REQUEST_PING) return {};
                            if (code == REQUEST_ADDUSER) {
                                size_t count = 0;
                                // Counts the items without reading them: name, password,
                                // description and administrator make 4, and a maximum of
                                // connections would be a fifth.
                                while (!items.AtEnd()) {
                                    items.SkipUnpack();
                                    ++count;
                                }
                                addUserItems.push_back(count);
                            }
                            // Answers with password, description and administrator and leaves out
                            // the maximum, as an old server does.
                            if (code == REQUEST_GETUSER)
                                return {self->Reply(0, [](TWireItemWriter& w) {
                                    w.PackString("pw");
                                    w.PackString("");
                                    w.PackBool(true);
                                })};
                            // Any other request succeeds with an empty answer; adding a user also
                            // ends here once its items are counted.
                            return {self->Reply(0)};
                        });
    self = &fake;
    TDataSession& session = *engine.StartDataSession();
    session.SetIsRemote(true);
    session.SetPort(fake.Port());
    session.SetUserName("root");
    session.SetPassword("raiz");
    session.Remote().Connect();
    session.Remote().Login();
    IRemoteAdministration& admin = RemoteAdministration(session);
    admin.AddRemoteUser("leo", "pw", "", false, 7);
    // The count was stored before the answer went out, so it is there once the call has returned.
    EXPECT_EQ(addUserItems, std::vector<size_t>{4});
    std::string password, description;
    bool administrator = false;
    uint16_t maxConnections = 0;
    admin.GetRemoteUser("leo", password, description, administrator, maxConnections);
    // The variable started at 0 and the answer held no maximum, so the client itself filled in
    // 100.
    EXPECT_EQ(maxConnections, 100);
    EXPECT_TRUE(administrator);
    EXPECT_EQ(session.Remote().GetRemoteEngineVersion(), "4.08 Build 0");
    // The session is closed while the scripted server still runs and before the engine is reset.
    engine.CloseDataSession(&session);
    engine.Reset();
}

TEST(LoopbackAddresses, OnlyTheMachineItself) {
    // The IPv4 loopback, the IPv6 loopback, and the IPv4 one written as a mapped IPv6 address.
    for (const char* address : {"127.0.0.1", "::1", "::ffff:127.0.0.1"})
        EXPECT_TRUE(IsLoopbackAddress(address)) << address;
    for (const char* address : {"127.0.0.2", "10.0.0.1", "", "::2", "127.0.0.10"})
        EXPECT_FALSE(IsLoopbackAddress(address)) << address;
}

} // namespace
} // namespace velqor
