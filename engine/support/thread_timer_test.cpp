#include "engine/support/thread_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velqor {
namespace {

using namespace std::chrono_literals;

void Pause() {
    std::this_thread::sleep_for(20ms);
}

// Polls until the condition holds; false after two seconds.
template <typename Condition> bool Eventually(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(ThreadTimer, RunsOnlyWhenEnabledWithAnIntervalAndAHandler) {
    TThreadTimer timer;
    EXPECT_EQ(timer.Interval(), 1000u);
    EXPECT_FALSE(timer.Enabled());
    EXPECT_FALSE(timer.OnTimer());
    timer.SetEnabled(true);
    EXPECT_FALSE(timer.HasThread()); // no handler yet
    timer.SetOnTimer([](TThreadTimer*) {});
    EXPECT_TRUE(timer.HasThread());
    timer.SetInterval(0);
    EXPECT_FALSE(timer.HasThread());
    timer.SetInterval(5);
    EXPECT_TRUE(timer.HasThread());
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.HasThread());
}

TEST(ThreadTimer, FiresRepeatedlyOnItsOwnThreadAndNotAfterItIsDisabled) {
    TThreadTimer timer;
    std::atomic<int> calls{0};
    std::atomic<TThreadTimer*> sender{nullptr};
    std::atomic<bool> onCreatingThread{false};
    const auto creator = std::this_thread::get_id();
    timer.SetInterval(2);
    timer.SetOnTimer([&](TThreadTimer* s) {
        sender = s;
        if (std::this_thread::get_id() == creator) onCreatingThread = true;
        ++calls;
    });
    timer.SetEnabled(true);
    ASSERT_TRUE(Eventually([&] { return calls >= 3; }));
    timer.SetEnabled(false);
    const int seen = calls;
    Pause();
    EXPECT_EQ(calls, seen);
    EXPECT_EQ(sender, &timer);
    EXPECT_FALSE(onCreatingThread);
}

TEST(ThreadTimer, ANewHandlerReplacesTheOldOneAtOnce) {
    TThreadTimer timer;
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    timer.SetInterval(2);
    timer.SetEnabled(true);
    timer.SetOnTimer([&](TThreadTimer*) { ++first; });
    ASSERT_TRUE(Eventually([&] { return first >= 1; }));
    timer.SetOnTimer([&](TThreadTimer*) { ++second; });
    const int seen = first;
    ASSERT_TRUE(Eventually([&] { return second >= 2; }));
    EXPECT_EQ(first, seen);
}

TEST(ThreadTimer, AHandlerThatThrowsDoesNotStopTheTimer) {
    TThreadTimer timer;
    std::atomic<int> calls{0};
    timer.SetInterval(2);
    timer.SetOnTimer([&](TThreadTimer*) {
        ++calls;
        throw std::runtime_error("handler failed");
    });
    timer.SetEnabled(true);
    EXPECT_TRUE(Eventually([&] { return calls >= 3; }));
}

// Destroying a timer from another thread waits for a handler call in progress
// and no call follows.
TEST(ThreadTimer, DestructionWaitsForARunningHandler) {
    auto timer = std::make_unique<TThreadTimer>();
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    std::atomic<int> calls{0};
    timer->SetInterval(1);
    timer->SetOnTimer([&](TThreadTimer* sender) {
        ++calls;
        entered = true;
        std::this_thread::sleep_for(30ms);
        (void)sender->Interval(); // the timer is still alive
        finished = true;
    });
    timer->SetEnabled(true);
    ASSERT_TRUE(Eventually([&] { return entered.load(); }));
    timer.reset();
    EXPECT_TRUE(finished);
    const int seen = calls;
    Pause();
    EXPECT_EQ(calls, seen);
}

// The handler may change its own timer: the old run ends after the handler
// returns, a new one takes over, and destroying the timer later waits for both.
TEST(ThreadTimer, AHandlerMayChangeItsOwnTimer) {
    auto timer = std::make_unique<TThreadTimer>();
    std::mutex lock;
    std::vector<std::thread::id> threads;
    std::atomic<int> calls{0};
    timer->SetInterval(2);
    timer->SetOnTimer([&](TThreadTimer* sender) {
        {
            std::lock_guard<std::mutex> guard(lock);
            threads.push_back(std::this_thread::get_id());
        }
        if (++calls == 1) {
            sender->SetInterval(3);
            std::this_thread::sleep_for(10ms); // still running while the new run starts
            (void)sender->Enabled();
        }
    });
    timer->SetEnabled(true);
    ASSERT_TRUE(Eventually([&] { return calls >= 3; }));
    timer.reset();
    const int seen = calls;
    Pause();
    EXPECT_EQ(calls, seen);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_NE(threads.front(), threads.back());
}

// Two handler calls, on the old and on the new thread, both change the timer
// while the other is still running: neither may wait for the other.
TEST(ThreadTimer, HandlersChangingTheTimerOnTwoThreadsDoNotWaitForEachOther) {
    auto timer = std::make_unique<TThreadTimer>();
    std::atomic<int> calls{0};
    std::atomic<bool> secondChanged{false};
    std::atomic<bool> firstDone{false};
    timer->SetInterval(2);
    timer->SetOnTimer([&](TThreadTimer* sender) {
        const int call = ++calls;
        if (call == 1) {
            sender->SetInterval(3); // a new thread takes over while this call goes on
            Eventually([&] { return secondChanged.load(); });
            sender->SetInterval(4);
            firstDone = true;
        } else if (call == 2) {
            secondChanged = true;
            sender->SetInterval(5);
        }
    });
    timer->SetEnabled(true);
    ASSERT_TRUE(Eventually([&] { return firstDone.load(); }));
    EXPECT_TRUE(secondChanged);
    EXPECT_TRUE(Eventually([&] { return calls >= 4; }));
    timer.reset();
}

// The handler may destroy its own timer: its thread cannot wait for itself,
// so it ends on its own once the handler returns, with no further call.
TEST(ThreadTimer, AHandlerMayDestroyItsOwnTimer) {
    auto* timer = new TThreadTimer; // the handler frees it
    std::atomic<int> calls{0};
    std::atomic<bool> destroyed{false};
    timer->SetInterval(1);
    timer->SetOnTimer([&](TThreadTimer* sender) {
        ++calls;
        delete sender;
        destroyed = true;
    });
    timer->SetEnabled(true);
    ASSERT_TRUE(Eventually([&] { return destroyed.load(); }));
    Pause();
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace velqor
