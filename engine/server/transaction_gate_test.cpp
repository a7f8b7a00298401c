// The gate that lets one session at a time wait for a transaction lock.

#include "engine/server/transaction_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/support/test_eventually.h"

namespace velqor {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;

// A deadline Wait from now on the gate's own clock. In(0ms) has run out by the time the gate waits
// on it, so Enter then succeeds only if the turn is free at once.
TTransactionGate::TClock::time_point In(std::chrono::milliseconds Wait) {
    return TTransactionGate::TClock::now() + Wait;
}

TEST(TransactionGate, WaitersTakeTheirTurnsInTheOrderTheyCameOneAtATime) {
    TTransactionGate gate;
    // The test's own thread holds the turn, so that every waiter below has to line up behind it.
    ASSERT_TRUE(gate.Enter("Frota", In(0ms)));
    std::mutex lock;
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> waiters;
    constexpr int kWaiters = 5;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&, i] {
            TGateTurn turn(gate, "Frota", In(30s));
            ASSERT_TRUE(turn.Entered());
            if (++inside > 1) overlapped = true;
            {
                std::lock_guard guard(lock);
                order.push_back(i);
            }
            std::this_thread::sleep_for(5ms);
            // Counted out before turn is destroyed at the end of the scope: its destructor wakes
            // the next waiter, which would otherwise see inside at 2.
            --inside;
        });
        // In line before the next one comes.
        ASSERT_TRUE(Eventually([&] { return gate.Waiting("Frota") == size_t(i) + 1; }, 5s));
    }
    // Another lock's line is its own.
    EXPECT_TRUE(gate.Enter("Frota\nVEICULOS", In(0ms)));
    gate.Leave("Frota\nVEICULOS");
    // One call lets all five through: the turn goes to waiter 0, and each TGateTurn passes it on
    // as it ends.
    gate.Leave("Frota");
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(gate.Waiting("Frota"), 0u);
    EXPECT_TRUE(gate.Enter("Frota", In(0ms))) << "the gate is free again";
    gate.Leave("Frota");
}

TEST(TransactionGate, AWaitThatRunsOutLeavesTheLineAndTheNextStillGetsItsTurn) {
    TTransactionGate gate;
    ASSERT_TRUE(gate.Enter("Frota", In(0ms)));
    const auto began = TTransactionGate::TClock::now();
    EXPECT_FALSE(gate.Enter("Frota", In(0ms))) << "no wait asked, none given";
    std::atomic<bool> patientIn{false};
    std::thread patient;
    std::thread hasty([&] { EXPECT_FALSE(gate.Enter("Frota", In(100ms))); });
    // The hasty one must be in line first, so that its timing out takes it from ahead of the
    // patient one.
    ASSERT_TRUE(Eventually([&] { return gate.Waiting("Frota") == 1; }, 5s));
    patient = std::thread([&] {
        TGateTurn turn(gate, "Frota", In(30s));
        patientIn = turn.Entered();
    });
    hasty.join();
    EXPECT_GE(TTransactionGate::TClock::now() - began, 100ms);
    // The one counted is now the patient waiter; Leave before it had lined up would free the gate
    // instead of handing over the turn.
    ASSERT_TRUE(Eventually([&] { return gate.Waiting("Frota") == 1; }, 5s)) << "the hasty one left the line";
    gate.Leave("Frota");
    patient.join();
    EXPECT_TRUE(patientIn);
    EXPECT_TRUE(gate.Enter("Frota", In(0ms)));
    gate.Leave("Frota");
}

} // namespace
} // namespace velqor
