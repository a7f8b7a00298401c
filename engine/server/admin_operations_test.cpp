// The rights of the administration table decide what each port serves: every
// operation the table gives a port is served there (whatever its answer to
// an empty body), and every other one is answered 11308.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/server/admin_operations.h"
#include "engine/server/test_in_process_server.h"
#include "engine/server/test_raw_client.h"
#include "engine/server/wire_names.h"
#include "engine/storage/remote_administration.h"

namespace velqor {
namespace {

using testing::RawClient;

// Joins a test case with an in-process server. GoogleTest builds a new fixture object for each
// TEST_F, so SetUp runs again before each test and the tests do not depend on the order they run
// in.
class AdminOperationRights : public ::testing::Test, public testing::InProcessServer {
  protected:
    // Every test here logs in to the administration port as root with this password, so the
    // account and the listener have to be there before a test body starts. The user ana, whom the
    // first test logs in on the main port, is not added here and has to come with the base.
    void SetUp() override {
        server.AddServerUser("root", "raiz", "", true, 4);
        server.StartAdminServer();
        Start();
    }
    // Reads the port number from the server object, so it is meant to be called after SetUp has
    // started the administration listener. The static_cast has no check at run time: DataServer()
    // must really refer to a TDatabaseServer.
    int32_t AdminPortNumber() { return static_cast<TDatabaseServer&>(*server.DataServer()).AdminPort(); }
};

// Sends each request code of the table, with no items, over one raw connection to each port, and
// compares the answer with what the row's right predicts. The table drives the loop, so a new row
// is covered without a change here.
TEST_F(AdminOperationRights, EachPortServesTheOperationsItsRightsGiveIt) {
    // The main port first: the administration port's list ends by stopping
    // the main listener.
    RawClient user(client, Port());
    // The connections and logins are ASSERTs because the answers below say something about rights
    // only on a session that is logged in. The second argument of Connect goes with the port:
    // false for the main one, true for the administration one.
    ASSERT_EQ(user.Connect(kWireEngineVersion, false), 0);
    ASSERT_EQ(user.Login("ana", "senha"), 0);
    RawClient admin(client, AdminPortNumber());
    ASSERT_EQ(admin.Connect(kWireEngineVersion, true), 0);
    ASSERT_EQ(admin.Login("root", "raiz"), 0);
    for (const bool adminPort : {false, true}) {
        RawClient& raw = adminPort ? admin : user;
        // Both passes walk the whole table, including the rows the port must refuse, since a
        // refusal is as much a part of the expectation as a service.
        for (const TAdminOperation& operation : kAdminOperations) {
            SCOPED_TRACE(std::to_string(operation.Code) +
                         (adminPort ? " on the administration port" : " on the main port"));
            const int32_t result = raw.Result(operation.Code);
            // -1 also differs from 11308, so without this stop a lost reply would pass for a
            // served operation on the rows the port serves.
            ASSERT_NE(result, -1) << "no reply";
            // The right alone gives the expectation. A User row is expected on both ports, an
            // Administrator row only on the administration port, an OwnUser row only on the main
            // port, and a Nobody row on neither, so that one must answer 11308 in both passes.
            const bool served = adminPort ? ServedOnAdminPort(operation) : ServedOnMainPort(operation);
            // Any result but 11308 counts as served, other errors included, because a served
            // operation may well fail on a request without items. On a served row, 0 gives true ==
            // true and passes, while 11308 gives false == true and fails.
            EXPECT_EQ(result != 11308, served) << "result " << result;
        }
    }
}

// Stores known values in-process, sends a settings request that ends early, and reads the
// configuration back: the value sent must have arrived and the ones left out must be unchanged.
TEST_F(AdminOperationRights, SettingsAClientDoesNotSendStayAsTheyAre) {
    // A client that knows neither the lock settings nor the session bounds
    // stops after the address lists: what it does not send is kept.
    TConfiguration& config = static_cast<TDatabaseServer&>(*server.DataServer()).Config();
    TServerConfigFields before;
    // Starts from the settings the server already has, so that storing them again below changes
    // only the lock settings and the session bounds.
    config.GetServer(before);
    // The values 7, 9 and 11 to 14 are all different, so a setting that was reset, or stored in
    // the place of another, shows in the checks at the end.
    before.DeadRelease = 7;
    before.MaxLockWait = 9;
    before.Bounds = {11, 12, 13, 14};
    // Stored directly in the configuration and before the request is sent, so the request meets
    // these values as the current ones.
    config.ModifyServer(before);
    RawClient admin(client, AdminPortNumber());
    ASSERT_EQ(admin.Connect(kWireEngineVersion, true), 0);
    ASSERT_EQ(admin.Login("root", "raiz"), 0);
    // The items of such a client, written out by hand.
    const auto olderClientItems = [&](TWireItemWriter& W) {
        // The order of these writes is the order of the items in the request: the login flag, the
        // connection limit, four words, the temporary directory and the two address lists. Nothing
        // is packed for DeadRelease, MaxLockWait or Bounds.
        W.PackBool(before.DenyNewLogins);
        // Sent in place of before.MaxConnect. Finding 42 stored afterwards shows that the request
        // was applied; without that, the kept values would prove nothing, since a request that was
        // ignored would keep them too.
        W.PackWord(42);
        for (const uint16_t word :
             {before.ConnectTimeout, before.DeadInterval, before.DeadExpires, before.MaxDead})
            W.PackWord(word);
        W.PackString(before.TempDirectory);
        PackNames(W, before.AuthAddresses);
        PackNames(W, before.BlockAddresses);
    };
    // The result must be 0: a request that lacks the later items is accepted as a whole and not
    // refused as incomplete.
    EXPECT_EQ(admin.Result(REQUEST_MODIFYCONFIG, olderClientItems), 0);
    TServerConfigFields after;
    config.GetServer(after);
    EXPECT_EQ(after.MaxConnect, 42);
    EXPECT_EQ(after.DeadRelease, 7);
    EXPECT_EQ(after.MaxLockWait, 9);
    // Compares the four bounds in one go with the 11, 12, 13 and 14 stored above.
    EXPECT_EQ(after.Bounds, before.Bounds);
}

// The administration calls of a remote session are written by hand, each
// over its operation of the table: every call sends one operation, no two
// the same, and every operation of the table has its call. A row added to
// the table without a call, or a call that sends another's code, fails here.
TEST_F(AdminOperationRights, EachAdministrationCallSendsItsOwnOperationOfTheTable) {
    // Logs in a real remote session, traces what it sends, and runs every administration call
    // once. The codes recorded are then matched with the table in both directions, from call to
    // row and from row to call.
    TDataSession& session = NewRemote(AdminPortNumber(), "root", "raiz");
    session.SetIsEncrypted(true);
    session.Remote().Connect();
    session.Remote().Login();
    // The fixture's counter outlives the session, which still sends when it goes.
    testing::TRequestCounter& sent = counter;
    // Tracing is turned on only after the login, so the requests of Connect and Login are not
    // recorded as if they belonged to an administration call.
    session.SetTracing(true);
    // The address of the counter is handed over as the callback's context, which is why the
    // counter has to live as long as the session may send. The codes it records are read from
    // sent.Codes below.
    session.Remote().SetTraceCallback(&sent, &testing::TRequestCounter::Trace);
    IRemoteAdministration& admin = RemoteAdministration(session);

    // Places for the results of the calls below, shared by all of them through the reference
    // captures. This test does not check what comes back in them, only which code went out.
    std::vector<std::string> names;
    std::string text, other;
    bool flag = false;
    uint16_t word = 0;
    int32_t rights = 0;
    double lastRun = 0;
    // Both an input and an output: AddRemoteEvent sends the daily schedule set here,
    // GetRemoteEvent then fills the same object from the server, and ModifyRemoteEvent sends that
    // back.
    TServerEventFields event;
    event.RunType = ertDaily;
    event.Interval = 1;
    // GetRemoteConfig fills this before ModifyRemoteConfig sends it, so the server is given back
    // its own settings. With the two calls swapped, it would be sent the default values of the
    // struct.
    TServerConfigFields config;
    TDataServerSessionInfo info;
    const std::string folderPath = folder / "outra";
    // In an order in which each finds what it names.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"GetRemoteUserNames", [&] { admin.GetRemoteUserNames(names); }},
        {"AddRemoteUser", [&] { admin.AddRemoteUser("leo", "pw", "", false, 2); }},
        {"GetRemoteUser", [&] { admin.GetRemoteUser("leo", text, other, flag, word); }},
        {"ModifyRemoteUser", [&] { admin.ModifyRemoteUser("leo", "pw", "Leo", false, 3); }},
        {"ModifyRemoteUserPassword", [&] { admin.ModifyRemoteUserPassword("root", "raiz"); }},
        {"GetRemoteDatabaseNames", [&] { admin.GetRemoteDatabaseNames(names); }},
        {"AddRemoteDatabase", [&] { admin.AddRemoteDatabase("Outra", "", folderPath); }},
        {"GetRemoteDatabase", [&] { admin.GetRemoteDatabase("Outra", text, other); }},
        {"ModifyRemoteDatabase", [&] { admin.ModifyRemoteDatabase("Outra", "Nova", folderPath); }},
        {"GetRemoteDatabaseUserNames", [&] { admin.GetRemoteDatabaseUserNames("Outra", names); }},
        {"AddRemoteDatabaseUser", [&] { admin.AddRemoteDatabaseUser("Outra", "leo", 1); }},
        {"GetRemoteDatabaseUser", [&] { admin.GetRemoteDatabaseUser("Outra", "leo", rights); }},
        {"ModifyRemoteDatabaseUser", [&] { admin.ModifyRemoteDatabaseUser("Outra", "leo", 3); }},
        {"DeleteRemoteDatabaseUser", [&] { admin.DeleteRemoteDatabaseUser("Outra", "leo"); }},
        {"DeleteRemoteDatabase", [&] { admin.DeleteRemoteDatabase("Outra"); }},
        {"GetRemoteProcedureNames", [&] { admin.GetRemoteProcedureNames(names); }},
        {"AddRemoteProcedure", [&] { admin.AddRemoteProcedure("Somar", ""); }},
        {"GetRemoteProcedure", [&] { admin.GetRemoteProcedure("Somar", text); }},
        {"ModifyRemoteProcedure", [&] { admin.ModifyRemoteProcedure("Somar", "Soma"); }},
        {"GetRemoteProcedureUserNames", [&] { admin.GetRemoteProcedureUserNames("Somar", names); }},
        {"AddRemoteProcedureUser", [&] { admin.AddRemoteProcedureUser("Somar", "leo", 1); }},
        {"GetRemoteProcedureUser", [&] { admin.GetRemoteProcedureUser("Somar", "leo", rights); }},
        {"ModifyRemoteProcedureUser", [&] { admin.ModifyRemoteProcedureUser("Somar", "leo", 1); }},
        {"DeleteRemoteProcedureUser", [&] { admin.DeleteRemoteProcedureUser("Somar", "leo"); }},
        {"DeleteRemoteProcedure", [&] { admin.DeleteRemoteProcedure("Somar"); }},
        {"DeleteRemoteUser", [&] { admin.DeleteRemoteUser("leo"); }},
        {"GetRemoteEventNames", [&] { admin.GetRemoteEventNames(names); }},
        {"AddRemoteEvent", [&] { admin.AddRemoteEvent("Noite", event); }},
        {"GetRemoteEvent", [&] { admin.GetRemoteEvent("Noite", event, lastRun); }},
        {"ModifyRemoteEvent", [&] { admin.ModifyRemoteEvent("Noite", event); }},
        {"DeleteRemoteEvent", [&] { admin.DeleteRemoteEvent("Noite"); }},
        {"GetRemoteConfig", [&] { admin.GetRemoteConfig(config); }},
        {"ModifyRemoteConfig", [&] { admin.ModifyRemoteConfig(config); }},
        {"GetRemoteLogCount", [&] { admin.GetRemoteLogCount(); }},
        {"GetRemoteLogRecord", [&] { admin.GetRemoteLogRecord(1); }},
        {"StartRemoteServer", [&] { admin.StartRemoteServer(); }},
        {"GetRemoteUpTime", [&] { admin.GetRemoteUpTime(); }},
        {"GetRemoteMemoryUsage", [&] { admin.GetRemoteMemoryUsage(); }},
        {"GetRemoteServerName", [&] { admin.GetRemoteServerName(); }},
        {"GetRemoteServerDescription", [&] { admin.GetRemoteServerDescription(); }},
        {"GetRemoteMainAddress", [&] { admin.GetRemoteMainAddress(); }},
        {"GetRemoteMainPort", [&] { admin.GetRemoteMainPort(); }},
        {"GetRemoteMainThreadCacheSize", [&] { admin.GetRemoteMainThreadCacheSize(); }},
        {"GetRemoteAdminAddress", [&] { admin.GetRemoteAdminAddress(); }},
        {"GetRemoteAdminPort", [&] { admin.GetRemoteAdminPort(); }},
        {"GetRemoteAdminThreadCacheSize", [&] { admin.GetRemoteAdminThreadCacheSize(); }},
        {"GetRemoteDateTime", [&] { admin.GetRemoteDateTime(); }},
        {"GetRemoteUTCDateTime", [&] { admin.GetRemoteUTCDateTime(); }},
        {"GetRemoteSessionCount", [&] { admin.GetRemoteSessionCount(); }},
        {"GetRemoteConnectedSessionCount", [&] { admin.GetRemoteConnectedSessionCount(); }},
        {"GetRemoteSessionInfo", [&] { admin.GetRemoteSessionInfo(1, info); }},
        {"DisconnectRemoteSession", [&] { admin.DisconnectRemoteSession(12345); }},
        {"RemoveRemoteSession", [&] { admin.RemoveRemoteSession(12345); }},
        {"StopRemoteServer", [&] { admin.StopRemoteServer(); }},
    };
    // The first call seen for each code. It serves twice: to find two calls that send the same
    // code, and at the end to find rows that no call sent.
    std::map<uint16_t, std::string> callOf;
    // Runs the list front to back, and the order carries state: leo is added before he is given
    // rights on Outra and Somar, and deleted only after both are gone. StopRemoteServer comes
    // last. A new call has to be placed where the things it names exist.
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        // Emptied before each call, so that the size check below counts the requests of this call
        // alone.
        sent.Codes.clear();
        // What the administration port does not serve (the own password,
        // the thread caches) is refused after it was sent.
        try {
            // An engine error is accepted only if it is the refusal of the request itself. Another
            // engine error, such as one for a name that is not there, fails the check in the
            // handler, and the loop still goes on to look at the code sent.
            call();
        } catch (const EVELQOREngineError& e) {
            EXPECT_EQ(e.ErrorCode, VELQOR_REMOTEINVREQUEST);
        }
        // Exactly one request for each call. This is an ASSERT because the next line reads the
        // first element, which an empty vector does not have.
        ASSERT_EQ(sent.Codes.size(), 1u);
        const uint16_t code = sent.Codes[0];
        EXPECT_NE(FindAdminOperation(code), nullptr) << code << " is no operation of the table";
        // emplace does not overwrite: if the code is already there, added is false and at points
        // to the earlier entry, so the message can name the call that sent it first.
        const auto [at, added] = callOf.emplace(code, name);
        EXPECT_TRUE(added) << code << " is sent by " << at->second << " too";
    }
    // The other direction: a row whose code was not recorded has no call. Together with the checks
    // in the loop, that each code is in the table and none comes twice, this makes calls and rows
    // match one to one.
    for (const TAdminOperation& operation : kAdminOperations)
        EXPECT_TRUE(callOf.contains(operation.Code)) << operation.Code << " has no call";
}

// The engine's own administration (what a program that runs the server
// calls in-process) and the administration port's are the same operations:
// every operation of the table that the engine has too refuses the same bad
// input with the same error, or gives the same answer, whichever way it
// comes.
TEST_F(AdminOperationRights, EachOperationAnswersAlikeInProcessAndOverTheAdministrationPort) {
    // Runs each operation twice, once through the engine's own methods and once through a remote
    // session, turns both answers into text and compares the texts. What the right answer would be
    // is not written down here, except in the words that describe a case.
    TDataSession& session = NewRemote(AdminPortNumber(), "root", "raiz");
    session.SetIsEncrypted(true);
    session.Remote().Connect();
    session.Remote().Login();
    IRemoteAdministration& admin = RemoteAdministration(session);
    // The same server object that the remote session talks to, so both ways work on one state. A
    // change made by the first call of a pair is there for the second, which is why some cases
    // below put things back.
    TDataEngine& engine = server;
    // Gives the lists of procedures, procedure users and events something to hold, and gives the
    // delete case for events an event to delete.
    engine.AddServerProcedure("Somar", "");
    engine.AddServerProcedureUser("Somar", "ana", 1);
    engine.AddServerEvent("Noite", {});

    // Each side's answer as text: the error raised, or what came back.
    using TAnswer = std::function<std::string()>;
    // Turns the engine error of a call into text. It also serves calls that are meant to succeed,
    // such as deleting Noite; the two sides then have to agree on that outcome in the same way.
    const auto refusal = [](const std::function<void()>& Call) {
        return "error " + std::to_string(testing::EngineErrorOf(Call));
    };
    // Puts a separator after each name, so ana and root become "ana;root;" and an empty list
    // becomes an empty text. The order of the names is part of the text, so both ways must list
    // them alike.
    const auto joined = [](const std::function<void(std::vector<std::string>&)>& List) {
        std::vector<std::string> names;
        List(names);
        std::string text;
        for (const std::string& name : names)
            text += name + ";";
        return text;
    };
    // Compares five chosen settings and not the whole struct; another setting is compared only if
    // it is added here. The slashes keep neighbours apart: 1 and 23 give "1/23", while 12 and 3
    // give "12/3".
    const auto settings = [](const TServerConfigFields& F) {
        return std::to_string(F.MaxConnect) + "/" + std::to_string(F.ConnectTimeout) + "/" +
               std::to_string(F.DeadInterval) + "/" + F.TempDirectory + "/" +
               std::to_string(F.Bounds.MaxCursors);
    };
    // A short time-out is raised to the floor both ways.
    const auto storedTimeout = [&](const std::function<void(const TServerConfigFields&)>& Modify) {
        // Reads the current settings first, so that only the time-out differs from what is stored.
        // The 5 is set anew on each use, so the second way sends the short value itself and not
        // the one the first way left behind.
        TServerConfigFields fields;
        engine.GetServerConfig(fields);
        fields.ConnectTimeout = 5;
        Modify(fields);
        // Overwrites the local 5 with what the server stored, read in-process for both ways. The
        // text returned thus shows the effect of Modify and not the value that was sent.
        engine.GetServerConfig(fields);
        return std::to_string(fields.ConnectTimeout);
    };
    // Built from a range and not from a character pointer, so zero bytes inside a record are kept
    // and take part in the comparison.
    const auto bytes = [](const TDataLogRecord& Record) { return std::string(Record.begin(), Record.end()); };
    // Shared by both ways of each case and captured by reference. They have to be declared before
    // the cases and outlive them, since the lambdas run only in the loop below.
    std::string text, other;
    bool flag = false;
    uint16_t word = 0;
    int32_t rights = 0;
    double lastRun = 0;
    TServerEventFields event;
    TServerConfigFields config;
    TDataServerSessionInfo info;
    // One operation asked both ways. The answers are functions and not values, so nothing runs
    // while the list is built, and each pair runs together when its turn comes.
    struct TCase {
        uint16_t Code;
        const char* What;
        TAnswer InProcess;
        TAnswer OverThePort;
    };
    // The cases run from top to bottom on one server, and most leave it as they found it by asking
    // for something that is refused. Where a case does change something, its place matters: the
    // list of events is compared before Noite is deleted, and the stop comes before the start.
    const std::vector<TCase> cases = {
        // Users.
        {REQUEST_GETUSERNAMES, "the users",
         [&] { return joined([&](auto& l) { engine.GetServerUserNames(l); }); },
         [&] { return joined([&](auto& l) { admin.GetRemoteUserNames(l); }); }},
        {REQUEST_GETUSER, "an unknown user",
         [&] { return refusal([&] { engine.GetServerUser("ze", text, other, flag, word); }); },
         [&] { return refusal([&] { admin.GetRemoteUser("ze", text, other, flag, word); }); }},
        {REQUEST_ADDUSER, "a blank user",
         [&] { return refusal([&] { engine.AddServerUser("", "x", "", false, 1); }); },
         [&] { return refusal([&] { admin.AddRemoteUser("", "x", "", false, 1); }); }},
        {REQUEST_MODIFYUSER, "an unknown user",
         [&] { return refusal([&] { engine.ModifyServerUser("ze", "x", "", false, 1); }); },
         [&] { return refusal([&] { admin.ModifyRemoteUser("ze", "x", "", false, 1); }); }},
        {REQUEST_DELETEUSER, "an unknown user",
         [&] { return refusal([&] { engine.DeleteServerUser("ze"); }); },
         [&] { return refusal([&] { admin.DeleteRemoteUser("ze"); }); }},
        // Databases and their users.
        {REQUEST_GETDBNAMES, "the databases",
         [&] { return joined([&](auto& l) { engine.GetServerDatabaseNames(l); }); },
         [&] { return joined([&](auto& l) { admin.GetRemoteDatabaseNames(l); }); }},
        {REQUEST_GETDB, "an unknown database",
         [&] { return refusal([&] { engine.GetServerDatabase("Nada", text, other); }); },
         [&] { return refusal([&] { admin.GetRemoteDatabase("Nada", text, other); }); }},
        {REQUEST_ADDDB, "the memory database's name",
         [&] { return refusal([&] { engine.AddServerDatabase("Memory", "", folder / "m"); }); },
         [&] { return refusal([&] { admin.AddRemoteDatabase("Memory", "", folder / "m"); }); }},
        {REQUEST_MODIFYDB, "an unknown database",
         [&] { return refusal([&] { engine.ModifyServerDatabase("Nada", "", folder / "n"); }); },
         [&] { return refusal([&] { admin.ModifyRemoteDatabase("Nada", "", folder / "n"); }); }},
        {REQUEST_DELETEDB, "an unknown database",
         [&] { return refusal([&] { engine.DeleteServerDatabase("Nada"); }); },
         [&] { return refusal([&] { admin.DeleteRemoteDatabase("Nada"); }); }},
        {REQUEST_GETDBUSERNAMES, "the users of a database",
         [&] { return joined([&](auto& l) { engine.GetServerDatabaseUserNames("Frota", l); }); },
         [&] { return joined([&](auto& l) { admin.GetRemoteDatabaseUserNames("Frota", l); }); }},
        {REQUEST_GETDBUSER, "an unknown user of a database",
         [&] { return refusal([&] { engine.GetServerDatabaseUser("Frota", "ze", rights); }); },
         [&] { return refusal([&] { admin.GetRemoteDatabaseUser("Frota", "ze", rights); }); }},
        {REQUEST_ADDDBUSER, "a blank user of a database",
         [&] { return refusal([&] { engine.AddServerDatabaseUser("Frota", "", 1); }); },
         [&] { return refusal([&] { admin.AddRemoteDatabaseUser("Frota", "", 1); }); }},
        {REQUEST_MODIFYDBUSER, "an unknown user of a database",
         [&] { return refusal([&] { engine.ModifyServerDatabaseUser("Frota", "ze", 1); }); },
         [&] { return refusal([&] { admin.ModifyRemoteDatabaseUser("Frota", "ze", 1); }); }},
        {REQUEST_DELETEDBUSER, "a user of an unknown database",
         [&] { return refusal([&] { engine.DeleteServerDatabaseUser("Nada", "ana"); }); },
         [&] { return refusal([&] { admin.DeleteRemoteDatabaseUser("Nada", "ana"); }); }},
        // Procedures and their users.
        {REQUEST_GETPROCNAMES, "the procedures",
         [&] { return joined([&](auto& l) { engine.GetServerProcedureNames(l); }); },
         [&] { return joined([&](auto& l) { admin.GetRemoteProcedureNames(l); }); }},
        {REQUEST_GETPROC, "an unknown procedure",
         [&] { return refusal([&] { engine.GetServerProcedure("Nada", text); }); },
         [&] { return refusal([&] { admin.GetRemoteProcedure("Nada", text); }); }},
        {REQUEST_ADDPROC, "a blank procedure",
         [&] { return refusal([&] { engine.AddServerProcedure("", ""); }); },
         [&] { return refusal([&] { admin.AddRemoteProcedure("", ""); }); }},
        {REQUEST_MODIFYPROC, "an unknown procedure",
         [&] { return refusal([&] { engine.ModifyServerProcedure("Nada", ""); }); },
         [&] { return refusal([&] { admin.ModifyRemoteProcedure("Nada", ""); }); }},
        {REQUEST_DELETEPROC, "an unknown procedure",
         [&] { return refusal([&] { engine.DeleteServerProcedure("Nada"); }); },
         [&] { return refusal([&] { admin.DeleteRemoteProcedure("Nada"); }); }},
        {REQUEST_GETPROCUSERNAMES, "the users of a procedure",
         [&] { return joined([&](auto& l) { engine.GetServerProcedureUserNames("Somar", l); }); },
         [&] { return joined([&](auto& l) { admin.GetRemoteProcedureUserNames("Somar", l); }); }},
        {REQUEST_GETPROCUSER, "an unknown user of a procedure",
         [&] { return refusal([&] { engine.GetServerProcedureUser("Somar", "ze", rights); }); },
         [&] { return refusal([&] { admin.GetRemoteProcedureUser("Somar", "ze", rights); }); }},
        {REQUEST_ADDPROCUSER, "a blank user of a procedure",
         [&] { return refusal([&] { engine.AddServerProcedureUser("Somar", "", 1); }); },
         [&] { return refusal([&] { admin.AddRemoteProcedureUser("Somar", "", 1); }); }},
        {REQUEST_MODIFYPROCUSER, "an unknown user of a procedure",
         [&] { return refusal([&] { engine.ModifyServerProcedureUser("Somar", "ze", 1); }); },
         [&] { return refusal([&] { admin.ModifyRemoteProcedureUser("Somar", "ze", 1); }); }},
        {REQUEST_DELETEPROCUSER, "a user of an unknown procedure",
         [&] { return refusal([&] { engine.DeleteServerProcedureUser("Nada", "ana"); }); },
         [&] { return refusal([&] { admin.DeleteRemoteProcedureUser("Nada", "ana"); }); }},
        // Events.
        {REQUEST_GETEVENTNAMES, "the events",
         [&] { return joined([&](auto& l) { engine.GetServerEventNames(l); }); },
         [&] { return joined([&](auto& l) { admin.GetRemoteEventNames(l); }); }},
        {REQUEST_GETEVENT, "an unknown event",
         [&] { return refusal([&] { engine.GetServerEvent("Dia", event, lastRun); }); },
         [&] { return refusal([&] { admin.GetRemoteEvent("Dia", event, lastRun); }); }},
        {REQUEST_ADDEVENT, "a blank event", [&] { return refusal([&] { engine.AddServerEvent("", {}); }); },
         [&] { return refusal([&] { admin.AddRemoteEvent("", {}); }); }},
        {REQUEST_MODIFYEVENT, "an unknown event",
         [&] { return refusal([&] { engine.ModifyServerEvent("Dia", {}); }); },
         [&] { return refusal([&] { admin.ModifyRemoteEvent("Dia", {}); }); }},
        {REQUEST_DELETEEVENT, "an existing event",
         [&] {
             // Deletes and adds again within one function, so an error in either step shows in the
             // answer.
             return refusal([&] {
                 engine.DeleteServerEvent("Noite");
                 // The port's delete runs next and needs the event to be there again. Without this
                 // line, one way would delete an existing event and the other would ask for an
                 // unknown one.
                 engine.AddServerEvent("Noite", {});
             });
         },
         [&] { return refusal([&] { admin.DeleteRemoteEvent("Noite"); }); }},
        // Settings and the log.
        {REQUEST_GETCONFIG, "the settings",
         [&] {
             // Both ways fill the same config, so the text has to be made at once, before the
             // other call writes over it.
             engine.GetServerConfig(config);
             return settings(config);
         },
         [&] {
             admin.GetRemoteConfig(config);
             return settings(config);
         }},
        {REQUEST_MODIFYCONFIG, "a short time-out",
         [&] { return storedTimeout([&](const TServerConfigFields& f) { engine.ModifyServerConfig(f); }); },
         [&] { return storedTimeout([&](const TServerConfigFields& f) { admin.ModifyRemoteConfig(f); }); }},
        {REQUEST_GETLOGCOUNT, "the log's count", [&] { return std::to_string(engine.GetServerLogCount()); },
         [&] { return std::to_string(admin.GetRemoteLogCount()); }},
        {REQUEST_GETLOGRECORD, "a record past the log", [&] { return bytes(engine.GetServerLogRecord(99)); },
         [&] { return bytes(admin.GetRemoteLogRecord(99)); }},
        // The main listener and its sessions.
        {REQUEST_STOPSERVER, "a stop",
         [&] {
             // Stops and starts again, so that the port's stop also meets a started listener. That
             // second stop is not undone here: the next case starts the listener in-process, and
             // the port's start then comes when this has already been done.
             return refusal([&] {
                 engine.StopMainServer();
                 engine.StartMainServer();
             });
         },
         [&] { return refusal([&] { admin.StopRemoteServer(); }); }},
        {REQUEST_STARTSERVER, "a start", [&] { return refusal([&] { engine.StartMainServer(); }); },
         [&] { return refusal([&] { admin.StartRemoteServer(); }); }},
        {REQUEST_GETSESSIONS, "the sessions", [&] { return std::to_string(engine.GetServerSessionCount()); },
         [&] { return std::to_string(admin.GetRemoteSessionCount()); }},
        {REQUEST_GETCONNECTEDSESSIONS, "the connected sessions",
         [&] { return std::to_string(engine.GetServerConnectedSessionCount()); },
         [&] { return std::to_string(admin.GetRemoteConnectedSessionCount()); }},
        {REQUEST_GETSESSIONINFO, "a session past the last",
         [&] { return std::to_string(engine.GetServerSessionInfo(99, info)); },
         [&] { return std::to_string(admin.GetRemoteSessionInfo(99, info)); }},
        {REQUEST_DISCONNECTSESSION, "an unknown session",
         [&] { return std::to_string(engine.DisconnectServerSession(12345)); },
         [&] { return std::to_string(admin.DisconnectRemoteSession(12345)); }},
        {REQUEST_REMOVESESSION, "an unknown session",
         [&] { return std::to_string(engine.RemoveServerSession(12345)); },
         [&] { return std::to_string(admin.RemoveRemoteSession(12345)); }},
    };
    // The codes that have a case, gathered as the cases run and held against the table at the end.
    std::set<uint16_t> compared;
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Code) + ": " + c.What);
        // Kept in a variable so that the in-process call surely runs first. C++ does not fix the
        // order in which function arguments are evaluated, and with both calls inside EXPECT_EQ
        // the port's delete or stop could run before the in-process one.
        const std::string inProcess = c.InProcess();
        EXPECT_EQ(inProcess, c.OverThePort());
        // Reached even when the comparison failed, because EXPECT_EQ does not end the test. The
        // loop at the end therefore reports only operations without a case, not those whose
        // answers differ.
        compared.insert(c.Code);
    }
    // What the engine has no operation for (the server's name and
    // description, its addresses and ports, its local time) and the values
    // that move between two calls (up time, memory, the time of day).
    const std::set<uint16_t> notCompared = {
        REQUEST_GETSERVERNAME,  REQUEST_GETSERVERDESC,   REQUEST_GETMAINPORT, REQUEST_GETADMINPORT,
        REQUEST_GETMAINADDRESS, REQUEST_GETADMINADDRESS, REQUEST_GETDATETIME, REQUEST_GETUPTIME,
        REQUEST_GETMEMORYUSAGE, REQUEST_GETUTCDATETIME,
    };
    // An operation added to the table that the port serves is added here too.
    for (const TAdminOperation& operation : kAdminOperations) {
        // OwnUser and Nobody rows are skipped, as the administration port does not serve them and
        // there is no second answer to compare.
        if (!ServedOnAdminPort(operation) || notCompared.contains(operation.Code)) continue;
        // A new Administrator or User row fails here until it gets a case above or is put in
        // notCompared.
        EXPECT_TRUE(compared.contains(operation.Code)) << operation.Code << " is not compared";
    }
}

} // namespace
} // namespace velqor
