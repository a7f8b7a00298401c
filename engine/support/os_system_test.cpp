/*
 * Compares the system values with what the same system calls report directly, and checks the form
 * of generated GUIDs. Tick and time checks allow some slack because the clock moves between two
 * readings.
 */
#include "engine/support/os_system.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <set>
#include <thread>

namespace velqor {
namespace {

TEST(OSSystem, TickDifferenceIsRightAcrossAWrap) {
    struct Case {
        uint32_t first, second, difference;
    };
    const Case cases[] = {
        {0xFFFFFFFAu, 5, 11}, // 6 below 2^32, then 5 after the wrap
        {100, 350, 250},
        {7, 7, 0},
        {0xFFFFFFFFu, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TickDifference(c.first, c.second), c.difference);

    uint32_t before = TickCount();
    uint32_t after = TickCount();
    // The difference is taken modulo 2^32, so this holds even if the counter wraps between the
    // readings.
    EXPECT_LT(TickDifference(before, after), 1000u);
}

TEST(OSSystem, UTCNowIsDaysSince1899) {
    double expected = 25569.0 + static_cast<double>(::time(nullptr)) / 86400.0;
    // time() counts whole seconds and UTCNow() milliseconds, so the two can differ by a fraction
    // of a second; two seconds are allowed.
    EXPECT_NEAR(UTCNow(), expected, 2.0 / 86400.0);
}

TEST(OSSystem, GUIDTextIsARandomVersion4GUIDInBraces) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string g = NewGUIDText();
        // 32 hexadecimal digits, 4 dashes and 2 braces make 38.
        ASSERT_EQ(g.size(), 38u) << g;
        EXPECT_EQ(g.front(), '{');
        EXPECT_EQ(g.back(), '}');
        for (size_t k = 1; k < 37; ++k) {
            if (k == 9 || k == 14 || k == 19 || k == 24)
                EXPECT_EQ(g[k], '-') << g;
            else
                EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(g[k])) || (g[k] >= 'A' && g[k] <= 'F'))
                    << g;
        }
        EXPECT_EQ(g[15], '4') << g;
        // The variant fixes the top two bits of this digit to 10, which leaves 8, 9, A or B.
        EXPECT_NE(std::string("89AB").find(g[20]), std::string::npos) << g;
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(OSSystem, VersionAndPlatform) {
    struct utsname name;
    ASSERT_EQ(::uname(&name), 0);
    int64_t version = OSVersionNumber();
    EXPECT_EQ(version / 10000, std::atoi(name.release));
    EXPECT_EQ(OSPlatformID(), kPlatformNT);
}

TEST(OSSystem, ProcessThreadAndComputer) {
    EXPECT_EQ(CurrentProcessID(), static_cast<uint32_t>(::getpid()));
    uint32_t other = 0;
    std::thread t([&] { other = CurrentThreadID(); });
    // The join makes the thread's write to other visible before it is read here.
    t.join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, CurrentThreadID());

    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    std::string name = LocalComputerName();
    EXPECT_LE(name.size(), 15u);
    // substr cuts a longer host name to 15 characters and leaves a shorter one whole.
    EXPECT_EQ(name, std::string(host).substr(0, 15));
}

} // namespace
} // namespace velqor
