// The rights of the administration table decide what each port serves: every
// operation the table gives a port is served there (whatever its answer to
// an empty body), and every other one is answered 11308.

#include <gtest/gtest.h>

#include "engine/server/admin_operations.h"
#include "engine/server/test_in_process_server.h"
#include "engine/server/test_raw_client.h"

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

} // namespace
} // namespace velqor
