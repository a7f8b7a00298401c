// The rights of the administration table decide what each port serves: every
// operation the table gives a port is served there (whatever its answer to
// an empty body), and every other one is answered 11308.

#include <gtest/gtest.h>

#include "engine/server/admin_operations.h"
#include "engine/server/test_in_process_server.h"
#include "engine/server/test_raw_client.h"
#include "engine/server/wire_names.h"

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

} // namespace
} // namespace velqor
