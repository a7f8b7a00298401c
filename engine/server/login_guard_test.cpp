// Refused logins counted across connections: the pause each one waits.

#include "engine/server/login_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace velqor {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class LoginGuard : public ::testing::Test {
  protected:
    milliseconds Fail(const std::string& User, const std::string& Address, seconds At = seconds(0)) {
        return guard.CountFailure(User, Address, start + At);
    }
    TLoginGuard guard;
    const TLoginGuard::TClock::time_point start = TLoginGuard::TClock::now();
};

TEST_F(LoginGuard, FiveFailuresAMinuteCostASecondEachThenOneMoreForEachUpToThirty) {
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(Fail("ana", "10.0.0.1"), seconds(1)) << i;
    EXPECT_EQ(Fail("ana", "10.0.0.1"), seconds(2));
    EXPECT_EQ(Fail("ana", "10.0.0.1"), seconds(3));
    for (int i = 8; i <= 60; ++i)
        Fail("ana", "10.0.0.1");
    EXPECT_EQ(Fail("ana", "10.0.0.1"), seconds(30)) << "never past the longest pause";
    // A minute after the last failures they no longer count.
    EXPECT_EQ(Fail("ana", "10.0.0.1", seconds(61)), seconds(1));
}

TEST_F(LoginGuard, AUserOrAnAddressFailingFromAnywhereSlowsItsOwnRefusalsOnly) {
    // One user guessed from many addresses, and one address guessing many users.
    for (int i = 0; i < 10; ++i) {
        Fail("ana", "10.0.1." + std::to_string(i));
        Fail("user" + std::to_string(i), "10.0.2.1");
    }
    struct Case {
        const char* What;
        std::string User;
        std::string Address;
        milliseconds Pause;
    };
    const Case cases[] = {
        {"the guessed user, from a new address", "ANA", "10.0.3.1", seconds(7)},
        {"a new user from the guessing address", "rui", "10.0.2.1", seconds(7)},
        {"a take-over from the guessing address", "", "10.0.2.1", seconds(8)},
        {"another user from another address", "rui", "10.0.3.2", seconds(1)},
        {"a take-over from another address", "", "10.0.3.3", seconds(1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fail(c.User, c.Address), c.Pause) << c.What;
}

TEST_F(LoginGuard, AnIPv6HostCountsAsItsNetwork) {
    for (int i = 0; i < 6; ++i)
        Fail("", "2001:db8:1:2::" + std::to_string(i + 1));
    EXPECT_EQ(Fail("", "2001:db8:1:2:ffff::9"), seconds(3));
    EXPECT_EQ(Fail("", "2001:db8:1:3::1"), seconds(1)) << "another network";
    EXPECT_EQ(LoginGuardAddressKey("::ffff:10.0.0.1"), "::ffff:10.0.0.1");
    EXPECT_EQ(LoginGuardAddressKey("10.0.0.1"), "10.0.0.1");
}

TEST_F(LoginGuard, InventedNamesBeyondTheBoundShareOneCount) {
    const auto names = static_cast<int>(TLoginGuard::kMaxTracked);
    for (int i = 0; i < names; ++i)
        Fail("nome" + std::to_string(i), "10.0.4." + std::to_string(i % 200));
    // The lists are full: newcomers share one count, which slows them too.
    for (int i = 0; i < 5; ++i)
        Fail("novo" + std::to_string(i), "10.1.0." + std::to_string(i));
    EXPECT_EQ(Fail("outro", "10.1.1.1"), seconds(2));
    // Once the old failures fall out of the window, newcomers get their own.
    EXPECT_EQ(Fail("depois", "10.1.1.2", seconds(61)), seconds(1));
}

} // namespace
} // namespace velqor
