/*
 * Runs teams of zero to three helpers and checks how often each piece is called, on which threads,
 * and how a run ends after an exception. Shared records are atomics or guarded by a lock wherever
 * helpers take part.
 */
#include "engine/support/worker_team.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

namespace velqor {
namespace {

TEST(WorkerTeam, EveryPieceRunsOnceInEveryRun) {
    for (int32_t helpers : {0, 1, 3}) {
        TWorkerTeam team(helpers);
        EXPECT_EQ(team.Size(), helpers + 1);
        for (int32_t count : {0, 1, 2, 7, 100}) {
            // One counter for each piece: a skipped piece shows 0 and a repeated one 2, which a
            // single total could hide.
            std::vector<std::atomic<int>> calls(static_cast<size_t>(count));
            team.Run(count, [&](int32_t i) { ++calls[static_cast<size_t>(i)]; });
            for (int32_t i = 0; i < count; ++i)
                EXPECT_EQ(calls[static_cast<size_t>(i)].load(), 1) << helpers << " helpers, piece " << i;
        }
    }
}

TEST(WorkerTeam, HelpersWorkAtOnceAndStayTheSameThreads) {
    TWorkerTeam team(3);
    std::mutex lock;
    std::condition_variable allIn;
    std::set<std::thread::id> threads;
    int inside = 0;
    // Each piece waits (5 s at most) until all four are running: only four
    // threads at once can finish the run quickly.
    team.Run(4, [&](int32_t) {
        std::unique_lock guard(lock);
        threads.insert(std::this_thread::get_id());
        ++inside;
        allIn.notify_all();
        // Waiting releases the lock, so the other threads can enter. If fewer than four come, the
        // time limit lets the run end and the count below fail instead of hanging.
        allIn.wait_for(guard, std::chrono::seconds(5), [&] { return inside == 4; });
    });
    EXPECT_EQ(threads.size(), 4u);
    for (int run = 0; run < 50; ++run)
        team.Run(16, [&](int32_t) {
            std::lock_guard guard(lock);
            threads.insert(std::this_thread::get_id());
        });
    // A team that started new threads for later runs would add their ids to the set.
    EXPECT_EQ(threads.size(), 4u);
}

TEST(WorkerTeam, NoHelperRunsEverythingOnTheCaller) {
    TWorkerTeam team(0);
    std::vector<std::thread::id> seen;
    // The vector needs no lock because a team without helpers makes every call on this thread.
    team.Run(5, [&](int32_t) { seen.push_back(std::this_thread::get_id()); });
    ASSERT_EQ(seen.size(), 5u);
    for (const auto& id : seen)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(WorkerTeam, AnExceptionReachesTheCallerAndTheTeamGoesOn) {
    for (int32_t helpers : {0, 3}) {
        TWorkerTeam team(helpers);
        std::atomic<int> calls = 0;
        EXPECT_THROW(team.Run(1000,
                              [&](int32_t i) {
                                  ++calls;
                                  if (i == 5) throw std::runtime_error("piece 5");
                              }),
                     std::runtime_error);
        // The pieces not yet begun were dropped.
        EXPECT_LT(calls.load(), 1000);
        std::atomic<int> after = 0;
        // A full second run shows that neither the error nor the shortened piece count is carried
        // over.
        team.Run(20, [&](int32_t) { ++after; });
        EXPECT_EQ(after.load(), 20);
    }
}

TEST(WorkerTeam, UsableProcessorsAreAtLeastOne) {
    EXPECT_GE(UsableProcessorCount(), 1);
}

} // namespace
} // namespace velqor
