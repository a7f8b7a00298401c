// The components' engine administration reaches a server engine's own
// configuration, in the components' forms, and keeps what those forms do
// not show.

#include "components/engine_administration.h"

#include <gtest/gtest.h>

#include "engine/server/test_in_process_server.h"

namespace velqor {
namespace {

using testing::EngineErrorOf;
using testing::InProcessServer;

TEST(EngineAdministration, AServerEngineIsAdministeredThroughTheComponents) {
    InProcessServer world;
    const std::unique_ptr<IEngineAdministration> admin = NewEngineAdministration(world.server);

    admin->AddServerUser("rui", "x", "Oficina", false, 3);
    std::vector<std::string> names = {"stale"};
    admin->GetServerUserNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Admin", "ana", "rui"}));
    EXPECT_EQ(EngineErrorOf([&] { admin->DeleteServerUser("ninguem"); }), 11291);

    TEngineServerEvent event;
    event.Description = "Fecho";
    event.RunType = 4;
    event.DayOfMonth = 31;
    event.DayOfWeek = 7;
    event.Months[11] = true;
    admin->AddServerEvent("Fecho", event);
    TEngineServerEvent read;
    admin->GetServerEvent("Fecho", read);
    EXPECT_EQ(read.Description, "Fecho");
    EXPECT_EQ(read.DayOfMonth, 31);
    EXPECT_EQ(read.DayOfWeek, 7);
    EXPECT_TRUE(read.Months[11]);

    // The lock settings, which the components' form has not, stay; a short
    // time-out is raised to its floor.
    TServerConfigFields fields;
    world.server.GetServerConfig(fields);
    fields.DeadRelease = 5;
    world.server.ModifyServerConfig(fields);
    TServerConfig config;
    config.AuthorizedAddresses = {"stale"};
    admin->GetServerConfig(config);
    EXPECT_EQ(config.AuthorizedAddresses, fields.AuthAddresses);
    config.ConnectTimeout = 10;
    config.BlockedAddresses = {"10.0.0.9"};
    admin->ModifyServerConfig(config);
    world.server.GetServerConfig(fields);
    EXPECT_EQ(fields.ConnectTimeout, 60);
    EXPECT_EQ(fields.DeadRelease, 5);
    EXPECT_EQ(fields.BlockAddresses, (std::vector<std::string>{"10.0.0.9"}));

    EXPECT_FALSE(admin->DisconnectServerSession(12345));
    TServerSessionInfo info;
    EXPECT_FALSE(admin->GetServerSessionInfo(1, info));
}

} // namespace
} // namespace velqor
