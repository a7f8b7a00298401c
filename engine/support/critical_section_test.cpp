/*
 * Tests that a section is re-entrant for its holder, shuts out other threads until the last leave,
 * and protects shared data under contention.
 */
#include "engine/support/critical_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace velqor {
namespace {

// Gives the other thread time to reach the section, so that a lock failing to block it would be
// noticed.
void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(CriticalSection, TheHolderReentersAndOthersWaitUntilItLeavesAsOftenAsItEntered) {
    TCriticalSection* section = NewCriticalSection();
    EnterSection(section);
    EnterSection(section);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        EnterSection(section);
        entered = true;
        LeaveSection(section);
    });
    Pause();
    EXPECT_FALSE(entered);
    // Undoes one of two entries, so the section must still be held.
    LeaveSection(section);
    Pause();
    EXPECT_FALSE(entered);
    LeaveSection(section);
    // Joining first ensures that the other thread has left the section before it is freed.
    other.join();
    EXPECT_TRUE(entered);
    FreeCriticalSection(section);
    EXPECT_EQ(section, nullptr);
    FreeCriticalSection(section); // a cleared reference frees nothing
}

TEST(CriticalSection, GuardsSharedStateAcrossThreads) {
    TCriticalSection section;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                std::lock_guard<TCriticalSection> guard(section);
                // A plain long: without the guard, concurrent increments could be lost and the
                // total fall short.
                ++counter;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
}

} // namespace
} // namespace velqor
