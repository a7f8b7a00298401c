// The rate at which records about strangers reach the log.

#include "engine/server/peer_log_rate.h"

#include <gtest/gtest.h>

#include <string>

namespace velqor {
namespace {

using TClock = TPeerLogRate::TClock;
using std::chrono::milliseconds;

TEST(PeerLogRate, AdmitsOneRecordASecondPerAddressAndCountsTheRest) {
    TPeerLogRate rate;
    const TClock::time_point t0{};
    // Starts at a value no count has, so the first step shows that Admit writes the 0 itself.
    int64_t heldBack = -1;
    struct Step {
        int atMs;
        const char* address;
        bool admitted;
        int64_t heldBack;
    };
    const Step steps[] = {
        {0, "10.0.0.1", true, 0},     {10, "10.0.0.1", false, 0},  {999, "10.0.0.1", false, 0},
        {500, "10.0.0.2", true, 0},   {1000, "10.0.0.1", true, 2}, {1001, "10.0.0.1", false, 0},
        {1400, "10.0.0.2", false, 0}, {3500, "10.0.0.1", true, 1}, {3600, "10.0.0.2", true, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.atMs) + " ms, " + step.address);
        EXPECT_EQ(rate.Admit(step.address, t0 + milliseconds(step.atMs), heldBack), step.admitted);
        EXPECT_EQ(heldBack, step.heldBack);
    }
}

TEST(PeerLogRate, SummarisesEndedSecondsOnceAndForgetsTheirPeers) {
    TPeerLogRate rate;
    const TClock::time_point t0{};
    int64_t heldBack = 0;
    for (int i = 0; i < 5; ++i)
        rate.Admit("10.0.0.1", t0 + milliseconds(i), heldBack);
    // This peer's second ends at 1600, so the call at 1200 returns only the first peer, with 4 of
    // its 5 records held back.
    rate.Admit("10.0.0.2", t0 + milliseconds(600), heldBack);
    rate.Admit("10.0.0.2", t0 + milliseconds(700), heldBack);
    EXPECT_TRUE(rate.TakeEnded(t0 + milliseconds(500)).empty()) << "no second has ended";
    const auto ended = rate.TakeEnded(t0 + milliseconds(1200));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].first, "10.0.0.1");
    EXPECT_EQ(ended[0].second, 4);
    EXPECT_TRUE(rate.Admit("10.0.0.1", t0 + milliseconds(1300), heldBack));
    EXPECT_EQ(heldBack, 0) << "summarised already";
    const auto later = rate.TakeEnded(t0 + milliseconds(5000));
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].second, 1);
}

TEST(PeerLogRate, AFloodOfAddressesStaysWithinItsBound) {
    TPeerLogRate rate;
    const TClock::time_point t0{};
    int64_t heldBack = 0;
    size_t admitted = 0;
    // At one single time no second ends, so no entry can be erased: the first 4096 of 12288
    // addresses are admitted.
    for (size_t i = 0; i < 3 * TPeerLogRate::kMaxPeers; ++i)
        admitted += rate.Admit("10.1." + std::to_string(i), t0, heldBack) ? 1 : 0;
    EXPECT_EQ(admitted, TPeerLogRate::kMaxPeers)
        << "within one second, newcomers past the bound are left out";
    // Once their second has ended, quiet peers make room again.
    EXPECT_TRUE(rate.Admit("10.2.0.1", t0 + milliseconds(1000), heldBack));
}

} // namespace
} // namespace velqor
