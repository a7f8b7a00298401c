/*
 * Checks the event through the free functions and directly: a signal before the wait, a signal
 * during it, and no event at all.
 */
#include "engine/support/signal_event.h"
#include "engine/support/test_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace velqor {
namespace {

using testutil::Clock;
using testutil::ElapsedMs;

TEST(SignalEvent, ASignalIsTakenByOneWaitAndTheNextWaitTimesOut) {
    TSignalEvent* event = NewSignalEvent();
    EXPECT_EQ(WaitForSignal(event, 0), wrTimeOut); // created not signalled
    EXPECT_TRUE(SignalEvent(event));
    // Both signals set the same flag, so one wait uses them up.
    EXPECT_TRUE(SignalEvent(event)); // signals do not add up
    EXPECT_EQ(WaitForSignal(event, 0), wrSignalled);
    auto start = Clock::now();
    EXPECT_EQ(WaitForSignal(event, 15), wrTimeOut);
    EXPECT_GE(ElapsedMs(start), 15);
    CloseSignalEvent(event);
    EXPECT_EQ(event, nullptr);
}

TEST(SignalEvent, ASignalWakesAThreadThatIsAlreadyWaiting) {
    TSignalEvent event;
    TWaitResult result = wrFailed;
    auto start = Clock::now();
    std::thread waiter([&] { result = event.Wait(10000); });
    // Gives the waiter time to block. If it starts late, the flag is still set and the test passes
    // all the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    event.Signal();
    waiter.join();
    // The join makes this read of the other thread's result well-ordered.
    EXPECT_EQ(result, wrSignalled);
    // Far below the 10000 ms limit, so the signal ended the wait.
    EXPECT_LT(ElapsedMs(start), 5000);
    EXPECT_EQ(event.Wait(0), wrTimeOut);
}

TEST(SignalEvent, NoEventIsAFailureNotACrash) {
    TSignalEvent* none = nullptr;
    EXPECT_EQ(WaitForSignal(none, 0), wrFailed);
    EXPECT_FALSE(SignalEvent(none));
    CloseSignalEvent(none);
    EXPECT_EQ(none, nullptr);
}

} // namespace
} // namespace velqor
