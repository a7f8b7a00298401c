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

class AdminOperationRights : public ::testing::Test, public testing::InProcessServer {
  protected:
    void SetUp() override {
        server.AddServerUser("root", "raiz", "", true, 4);
        server.StartAdminServer();
        Start();
    }
    int32_t AdminPortNumber() { return static_cast<TDatabaseServer&>(*server.DataServer()).AdminPort(); }
};

TEST_F(AdminOperationRights, EachPortServesTheOperationsItsRightsGiveIt) {
    // The main port first: the administration port's list ends by stopping
    // the main listener.
    RawClient user(client, Port());
    ASSERT_EQ(user.Connect(kWireEngineVersion, false), 0);
    ASSERT_EQ(user.Login("ana", "senha"), 0);
    RawClient admin(client, AdminPortNumber());
    ASSERT_EQ(admin.Connect(kWireEngineVersion, true), 0);
    ASSERT_EQ(admin.Login("root", "raiz"), 0);
    for (const bool adminPort : {false, true}) {
        RawClient& raw = adminPort ? admin : user;
        for (const TAdminOperation& operation : kAdminOperations) {
            SCOPED_TRACE(std::to_string(operation.Code) +
                         (adminPort ? " on the administration port" : " on the main port"));
            const int32_t result = raw.Result(operation.Code);
            ASSERT_NE(result, -1) << "no reply";
            const bool served = adminPort ? ServedOnAdminPort(operation) : ServedOnMainPort(operation);
            EXPECT_EQ(result != 11308, served) << "result " << result;
        }
    }
}

TEST_F(AdminOperationRights, SettingsAClientDoesNotSendStayAsTheyAre) {
    // A client that knows neither the lock settings nor the session bounds
    // stops after the address lists: what it does not send is kept.
    TConfiguration& config = static_cast<TDatabaseServer&>(*server.DataServer()).Config();
    TServerConfigFields before;
    config.GetServer(before);
    before.DeadRelease = 7;
    before.MaxLockWait = 9;
    before.Bounds = {11, 12, 13, 14};
    config.ModifyServer(before);
    RawClient admin(client, AdminPortNumber());
    ASSERT_EQ(admin.Connect(kWireEngineVersion, true), 0);
    ASSERT_EQ(admin.Login("root", "raiz"), 0);
    // The items of such a client, written out by hand.
    const auto olderClientItems = [&](TWireItemWriter& W) {
        W.PackBool(before.DenyNewLogins);
        W.PackWord(42);
        for (const uint16_t word :
             {before.ConnectTimeout, before.DeadInterval, before.DeadExpires, before.MaxDead})
            W.PackWord(word);
        W.PackString(before.TempDirectory);
        PackNames(W, before.AuthAddresses);
        PackNames(W, before.BlockAddresses);
    };
    EXPECT_EQ(admin.Result(REQUEST_MODIFYCONFIG, olderClientItems), 0);
    TServerConfigFields after;
    config.GetServer(after);
    EXPECT_EQ(after.MaxConnect, 42);
    EXPECT_EQ(after.DeadRelease, 7);
    EXPECT_EQ(after.MaxLockWait, 9);
    EXPECT_EQ(after.Bounds, before.Bounds);
}

// The administration calls of a remote session are written by hand, each
// over its operation of the table: every call sends one operation, no two
// the same, and every operation of the table has its call. A row added to
// the table without a call, or a call that sends another's code, fails here.
TEST_F(AdminOperationRights, EachAdministrationCallSendsItsOwnOperationOfTheTable) {
    TDataSession& session = NewRemote(AdminPortNumber(), "root", "raiz");
    session.SetIsEncrypted(true);
    session.Remote().Connect();
    session.Remote().Login();
    // The fixture's counter outlives the session, which still sends when it goes.
    testing::TRequestCounter& sent = counter;
    session.SetTracing(true);
    session.Remote().SetTraceCallback(&sent, &testing::TRequestCounter::Trace);
    IRemoteAdministration& admin = RemoteAdministration(session);

    std::vector<std::string> names;
    std::string text, other;
    bool flag = false;
    uint16_t word = 0;
    int32_t rights = 0;
    double lastRun = 0;
    TServerEventFields event;
    event.RunType = ertDaily;
    event.Interval = 1;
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
    std::map<uint16_t, std::string> callOf;
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        sent.Codes.clear();
        // What the administration port does not serve (the own password,
        // the thread caches) is refused after it was sent.
        try {
            call();
        } catch (const EVELQOREngineError& e) {
            EXPECT_EQ(e.ErrorCode, VELQOR_REMOTEINVREQUEST);
        }
        ASSERT_EQ(sent.Codes.size(), 1u);
        const uint16_t code = sent.Codes[0];
        EXPECT_NE(FindAdminOperation(code), nullptr) << code << " is no operation of the table";
        const auto [at, added] = callOf.emplace(code, name);
        EXPECT_TRUE(added) << code << " is sent by " << at->second << " too";
    }
    for (const TAdminOperation& operation : kAdminOperations)
        EXPECT_TRUE(callOf.contains(operation.Code)) << operation.Code << " has no call";
}

// The engine's own administration (what a program that runs the server
// calls in-process) and the administration port's are the same operations:
// every change of the table refuses the same bad input with the same error,
// or gives the same answer, whichever way it comes.
TEST_F(AdminOperationRights, EachChangeAnswersAlikeInProcessAndOverTheAdministrationPort) {
    TDataSession& session = NewRemote(AdminPortNumber(), "root", "raiz");
    session.SetIsEncrypted(true);
    session.Remote().Connect();
    session.Remote().Login();
    IRemoteAdministration& admin = RemoteAdministration(session);
    TDataEngine& engine = server;
    engine.AddServerProcedure("Somar", "");
    engine.AddServerEvent("Noite", {});

    using testing::EngineErrorOf;
    // A short time-out is raised to the floor both ways.
    const auto storedTimeout = [&](const std::function<void(const TServerConfigFields&)>& Modify) {
        TServerConfigFields fields;
        engine.GetServerConfig(fields);
        fields.ConnectTimeout = 5;
        Modify(fields);
        engine.GetServerConfig(fields);
        return int32_t(fields.ConnectTimeout);
    };
    struct TCase {
        uint16_t Code;
        const char* What;
        std::function<int32_t()> InProcess;
        std::function<int32_t()> OverThePort;
    };
    const std::vector<TCase> cases = {
        {REQUEST_ADDUSER, "a blank user",
         [&] { return EngineErrorOf([&] { engine.AddServerUser("", "x", "", false, 1); }); },
         [&] { return EngineErrorOf([&] { admin.AddRemoteUser("", "x", "", false, 1); }); }},
        {REQUEST_MODIFYUSER, "an unknown user",
         [&] { return EngineErrorOf([&] { engine.ModifyServerUser("ze", "x", "", false, 1); }); },
         [&] { return EngineErrorOf([&] { admin.ModifyRemoteUser("ze", "x", "", false, 1); }); }},
        {REQUEST_DELETEUSER, "an unknown user",
         [&] { return EngineErrorOf([&] { engine.DeleteServerUser("ze"); }); },
         [&] { return EngineErrorOf([&] { admin.DeleteRemoteUser("ze"); }); }},
        {REQUEST_ADDDB, "the memory database's name",
         [&] { return EngineErrorOf([&] { engine.AddServerDatabase("Memory", "", folder / "m"); }); },
         [&] { return EngineErrorOf([&] { admin.AddRemoteDatabase("Memory", "", folder / "m"); }); }},
        {REQUEST_MODIFYDB, "an unknown database",
         [&] { return EngineErrorOf([&] { engine.ModifyServerDatabase("Nada", "", folder / "n"); }); },
         [&] { return EngineErrorOf([&] { admin.ModifyRemoteDatabase("Nada", "", folder / "n"); }); }},
        {REQUEST_DELETEDB, "an unknown database",
         [&] { return EngineErrorOf([&] { engine.DeleteServerDatabase("Nada"); }); },
         [&] { return EngineErrorOf([&] { admin.DeleteRemoteDatabase("Nada"); }); }},
        {REQUEST_ADDDBUSER, "a blank user of a database",
         [&] { return EngineErrorOf([&] { engine.AddServerDatabaseUser("Frota", "", 1); }); },
         [&] { return EngineErrorOf([&] { admin.AddRemoteDatabaseUser("Frota", "", 1); }); }},
        {REQUEST_MODIFYDBUSER, "an unknown user of a database",
         [&] { return EngineErrorOf([&] { engine.ModifyServerDatabaseUser("Frota", "ze", 1); }); },
         [&] { return EngineErrorOf([&] { admin.ModifyRemoteDatabaseUser("Frota", "ze", 1); }); }},
        {REQUEST_DELETEDBUSER, "a user of an unknown database",
         [&] { return EngineErrorOf([&] { engine.DeleteServerDatabaseUser("Nada", "ana"); }); },
         [&] { return EngineErrorOf([&] { admin.DeleteRemoteDatabaseUser("Nada", "ana"); }); }},
        {REQUEST_ADDPROC, "a blank procedure",
         [&] { return EngineErrorOf([&] { engine.AddServerProcedure("", ""); }); },
         [&] { return EngineErrorOf([&] { admin.AddRemoteProcedure("", ""); }); }},
        {REQUEST_MODIFYPROC, "an unknown procedure",
         [&] { return EngineErrorOf([&] { engine.ModifyServerProcedure("Nada", ""); }); },
         [&] { return EngineErrorOf([&] { admin.ModifyRemoteProcedure("Nada", ""); }); }},
        {REQUEST_DELETEPROC, "an unknown procedure",
         [&] { return EngineErrorOf([&] { engine.DeleteServerProcedure("Nada"); }); },
         [&] { return EngineErrorOf([&] { admin.DeleteRemoteProcedure("Nada"); }); }},
        {REQUEST_ADDPROCUSER, "a blank user of a procedure",
         [&] { return EngineErrorOf([&] { engine.AddServerProcedureUser("Somar", "", 1); }); },
         [&] { return EngineErrorOf([&] { admin.AddRemoteProcedureUser("Somar", "", 1); }); }},
        {REQUEST_MODIFYPROCUSER, "an unknown user of a procedure",
         [&] { return EngineErrorOf([&] { engine.ModifyServerProcedureUser("Somar", "ze", 1); }); },
         [&] { return EngineErrorOf([&] { admin.ModifyRemoteProcedureUser("Somar", "ze", 1); }); }},
        {REQUEST_DELETEPROCUSER, "a user of an unknown procedure",
         [&] { return EngineErrorOf([&] { engine.DeleteServerProcedureUser("Nada", "ana"); }); },
         [&] { return EngineErrorOf([&] { admin.DeleteRemoteProcedureUser("Nada", "ana"); }); }},
        {REQUEST_ADDEVENT, "a blank event",
         [&] { return EngineErrorOf([&] { engine.AddServerEvent("", {}); }); },
         [&] { return EngineErrorOf([&] { admin.AddRemoteEvent("", {}); }); }},
        {REQUEST_MODIFYEVENT, "an unknown event",
         [&] { return EngineErrorOf([&] { engine.ModifyServerEvent("Dia", {}); }); },
         [&] { return EngineErrorOf([&] { admin.ModifyRemoteEvent("Dia", {}); }); }},
        {REQUEST_DELETEEVENT, "an existing event",
         [&] {
             return EngineErrorOf([&] {
                 engine.DeleteServerEvent("Noite");
                 engine.AddServerEvent("Noite", {});
             });
         },
         [&] { return EngineErrorOf([&] { admin.DeleteRemoteEvent("Noite"); }); }},
        {REQUEST_MODIFYCONFIG, "a short time-out",
         [&] { return storedTimeout([&](const TServerConfigFields& f) { engine.ModifyServerConfig(f); }); },
         [&] { return storedTimeout([&](const TServerConfigFields& f) { admin.ModifyRemoteConfig(f); }); }},
        {REQUEST_STOPSERVER, "a stop",
         [&] {
             return EngineErrorOf([&] {
                 engine.StopMainServer();
                 engine.StartMainServer();
             });
         },
         [&] { return EngineErrorOf([&] { admin.StopRemoteServer(); }); }},
        {REQUEST_STARTSERVER, "a start", [&] { return EngineErrorOf([&] { engine.StartMainServer(); }); },
         [&] { return EngineErrorOf([&] { admin.StartRemoteServer(); }); }},
        {REQUEST_DISCONNECTSESSION, "an unknown session",
         [&] { return int32_t(engine.DisconnectServerSession(12345)); },
         [&] { return int32_t(admin.DisconnectRemoteSession(12345)); }},
        {REQUEST_REMOVESESSION, "an unknown session",
         [&] { return int32_t(engine.RemoveServerSession(12345)); },
         [&] { return int32_t(admin.RemoveRemoteSession(12345)); }},
    };
    std::set<uint16_t> covered;
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Code) + ": " + c.What);
        const int32_t inProcess = c.InProcess();
        EXPECT_EQ(inProcess, c.OverThePort());
        covered.insert(c.Code);
    }
    // A change added to the table is added here too.
    for (const TAdminOperation& operation : kAdminOperations) {
        if (operation.Change == nullptr) continue;
        EXPECT_TRUE(covered.contains(operation.Code)) << operation.Code << " is not compared";
    }
}

} // namespace
} // namespace velqor
