/*
 * Drives the retry loops and the slot generator with fake lockers, so no real lock file is needed.
 * The tests that count tries use a pause of 0, which keeps even 65536 tries quick and their number
 * exact. The fork test has child processes send their draws back through pipes, and the last test
 * measures real pauses while a second thread releases locks.
 */
#include "engine/storage/lock_retry.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "engine/storage/lock_regions.h"

namespace velqor {
namespace {

// Refuses the first `refusals` tries, then grants; records every try.
class FakeLocker : public TByteLocker {
  public:
    explicit FakeLocker(uint32_t refusals) : refusals_(refusals) {}
    bool LockBytes(int64_t offset, int64_t length) override {
        tries.push_back({offset, length});
        // The current try is already recorded, so the size is its number: with 2 refusals the
        // third try sees 3 > 2 and is granted.
        return tries.size() > refusals_;
    }
    bool UnlockBytes(int64_t, int64_t) override { return true; }

    std::vector<TLockRegion> tries;

  private:
    uint32_t refusals_;
};

// Without a pause a loop makes at most 65536 tries, so a locker given this count refuses them all.
constexpr uint32_t kAlways = UINT32_MAX;

TEST(LockRetry, RangeMakesAtMostRetriesPlusOneTries) {
    struct Case {
        uint32_t refusals;
        uint16_t retries;
        bool locked;
        size_t tries;
    } cases[] = {
        {0, 3, true, 1},
        {2, 3, true, 3},
        {3, 3, true, 4},
        {kAlways, 3, false, 4},
        {kAlways, 0, false, 1},
        // The count must not wrap at the largest setting.
        {65535, 65535, true, 65536},
        {kAlways, 65535, false, 65536},
    };
    for (const Case& c : cases) {
        FakeLocker locker(c.refusals);
        // With WaitTime 0 the deadline is not looked at and each pause counts as a whole one, so
        // the number of tries depends on the retries alone.
        EXPECT_EQ(LockRange(locker, c.retries, 0, 65535, 0xFFFF0000), c.locked) << c.refusals;
        ASSERT_EQ(locker.tries.size(), c.tries) << c.refusals;
        for (const TLockRegion& r : locker.tries) {
            ASSERT_EQ(r.Offset, 0xFFFF0000);
            ASSERT_EQ(r.Length, 65535);
        }
    }
}

TEST(LockRetry, RandomSlotDrawsAgainAfterEveryRefusal) {
    const int64_t base = 0xFFFF0000;
    FakeLocker locker(40);
    uint16_t slot = 0;
    ASSERT_TRUE(LockRandomSlot(locker, slot, 100, 0, base));
    ASSERT_EQ(locker.tries.size(), 41u);
    std::set<int64_t> bytes;
    for (const TLockRegion& r : locker.tries) {
        EXPECT_EQ(r.Length, 1);
        EXPECT_GE(r.Offset, base);
        EXPECT_LE(r.Offset, SlotByte(base, kMaxLockSlot));
        bytes.insert(r.Offset);
    }
    // 41 random draws may repeat a slot by chance, so the test asks for more than 30 different
    // bytes, not for 41.
    EXPECT_GT(bytes.size(), 30u);
    // Slot must name the byte of the granted try, not of an earlier refused one, because the
    // caller learns from it which byte it holds.
    EXPECT_EQ(locker.tries.back().Offset, SlotByte(base, slot));

    FakeLocker refusing(kAlways);
    EXPECT_FALSE(LockRandomSlot(refusing, slot, 5, 0, base));
    EXPECT_EQ(refusing.tries.size(), 6u);
}

TEST(LockRetry, SlotsStayWithinOneToTheLast) {
    for (int i = 0; i < 100000; ++i) {
        uint16_t slot = DrawLockSlot();
        ASSERT_GE(slot, 1);
        ASSERT_LE(slot, kMaxLockSlot);
    }
}

// Children forked from one parent inherit its generator; each must still draw
// its own slots.
TEST(LockRetry, ForkedProcessesDrawDifferentSlots) {
    // Seeds the parent's generator before the forks. Without this draw each child would start
    // unseeded and seed itself anyway, and the test would not show that an inherited seed is
    // dropped.
    DrawLockSlot();
    // Single slots can match by chance; sixteen in a row practically cannot.
    constexpr int kDraws = 16;
    using Draws = std::array<uint16_t, kDraws>;
    auto drawInChild = [] {
        int fds[2];
        if (::pipe(fds) != 0) return Draws{};
        pid_t pid = ::fork();
        if (pid == 0) {
            Draws d;
            for (uint16_t& s : d)
                s = DrawLockSlot();
            // The child leaves by _exit, so it neither returns into the test runner nor flushes
            // output buffers copied from the parent.
            ssize_t written = ::write(fds[1], d.data(), sizeof d);
            ::_exit(written == sizeof d ? 0 : 1);
        }
        ::close(fds[1]);
        Draws d{};
        ssize_t got = ::read(fds[0], d.data(), sizeof d);
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // All zeros stands for a failed child. Slots start at 1, so real draws never look like
        // this, and the ASSERT_NE checks below catch it.
        return got == static_cast<ssize_t>(sizeof d) ? d : Draws{};
    };
    Draws first = drawInChild();
    Draws second = drawInChild();
    Draws parent;
    for (uint16_t& s : parent)
        s = DrawLockSlot();
    ASSERT_NE(first, Draws{});
    ASSERT_NE(second, Draws{});
    EXPECT_NE(first, second);
    EXPECT_NE(first, parent);
    EXPECT_NE(second, parent);
}

// A lock another thread of this process releases is taken at once, not at
// the end of the pause between tries; releases of other locks wake the
// waiter without using up its time; a pause no release ends runs whole.
TEST(LockRetry, AReleaseInThisProcessEndsThePauseOfItsWaitersButNotTheirTime) {
    using Clock = std::chrono::steady_clock;
    struct HeldLocker : TByteLocker {
        // Atomic because the other thread clears it while the retry loop reads it.
        std::atomic<bool> held{true};
        bool LockBytes(int64_t, int64_t) override { return !held; }
        bool UnlockBytes(int64_t, int64_t) override { return true; }
    };
    enum TOther { kGivesTheLock, kReleasesOthers, kDoesNothing };
    struct Case {
        const char* what;
        TOther other;
        uint16_t retries, pause;
        bool locked;
        double atLeast, below;
    };
    // The first case has a 20 s pause and must end within 10 s, which only an early wake can do.
    // The second allows 3 pauses of 100 ms: wakes every millisecond add tries, yet the loop must
    // still last its 300 ms. The third has one undisturbed pause of 300 ms. The lower bound of
    // 0.29 s leaves a little room for timing.
    for (const Case& c : {Case{"the lock given", kGivesTheLock, 1, 20000, true, 0.0, 10.0},
                          Case{"other locks released", kReleasesOthers, 3, 100, false, 0.29, 10.0},
                          Case{"nothing released", kDoesNothing, 1, 300, false, 0.29, 10.0}}) {
        SCOPED_TRACE(c.what);
        HeldLocker locker;
        std::atomic<bool> done{false};
        std::thread other([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (c.other == kGivesTheLock) {
                // The lock is freed before the release is noted. In the other order the waiter
                // could wake, be refused once more and sleep through another long pause with
                // nobody left to wake it.
                locker.held = false;
                NoteLocksReleased();
            }
            while (c.other == kReleasesOthers && !done) {
                NoteLocksReleased();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const auto start = Clock::now();
        const bool locked = LockRange(locker, c.retries, c.pause, 1, 0);
        const double waited = std::chrono::duration<double>(Clock::now() - start).count();
        // Set before the join, or the thread that keeps noting releases would never leave its
        // loop.
        done = true;
        other.join();
        EXPECT_EQ(locked, c.locked);
        EXPECT_GE(waited, c.atLeast);
        EXPECT_LT(waited, c.below);
    }
}

} // namespace
} // namespace velqor
