// The server's timer thread.

#include "engine/server/server_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velqor {
namespace {

// Checks the timer against real sleeps, with margins of some hundred milliseconds around each
// expected tick.
TEST(ServerTimer, AnIntervalBelowASecondTicksEverySecondAndStopEndsIt) {
    std::atomic<int> ticks{0};
    TServerTimer timer(0, [&] { ++ticks; });
    EXPECT_EQ(timer.Interval(), 1000) << "0 would stop the sweep";
    timer.SetInterval(-5);
    EXPECT_EQ(timer.Interval(), 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // At 1500 ms the tick due at about 1000 has come and the one due at 2000 has not.
    EXPECT_EQ(ticks.load(), 1);
    timer.Stop();
    const int stopped = ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(ticks.load(), stopped);
}

TEST(ServerTimer, ANewIntervalStartsTheWaitAgain) {
    std::atomic<int> ticks{0};
    TServerTimer timer(1000, [&] { ++ticks; });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    timer.SetInterval(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // About 1400 ms after the start but only 700 after the change, so no tick is due yet.
    EXPECT_EQ(ticks.load(), 0) << "the wait began again at the change";
}

} // namespace
} // namespace velqor
