// The rights of the administration table decide what each port serves: every
// operation the table gives a port is served there (whatever its answer to
// an empty body), and every other one is answered 11308.

#include <gtest/gtest.h>

#include <functional>
#include <map>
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

} // namespace
} // namespace velqor
