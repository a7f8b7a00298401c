/*
 * Checks the lock functions by the number they leave in the word as well as by their results,
 * since a refused call must leave the word as it was. The first tests run on one thread with a
 * word set up by hand; later ones add a second thread that lets go, then four threads contending
 * for one section. Each test owns its lock, so no state passes between them.
 */
#include "engine/support/spin_lock.h"
#include "engine/support/test_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <thread>
#include <vector>

namespace velqor {
namespace {

using testutil::Clock;
using testutil::ElapsedMs;

TEST(SpinLock, CompareExchangeStoresOnlyOnAMatchAndReturnsTheValueFound) {
    TSpinLock word{5};
    // Both calls return 5, the value found, so the result alone tells a store from a refusal only
    // when it is compared with the comparand: 5 against 4 refused, 5 against 5 stored.
    EXPECT_EQ(CompareExchange(word, 9, 4), 5);
    EXPECT_EQ(word, 5);
    EXPECT_EQ(CompareExchange(word, 9, 5), 5);
    EXPECT_EQ(word, 9);
}

TEST(SpinLock, ReadersShareTheWordAndAWriterFollowsOnItsFirstTry) {
    TSpinLock word{0};
    EXPECT_TRUE(ReadLockSpin(word, 1, 0));
    EXPECT_TRUE(ReadLockSpin(word, 1, 0));
    EXPECT_EQ(word, 2);
    // The word is 2 here, not 0, so the writer's single try ends without attempting the exchange
    // and both shares stay intact.
    EXPECT_FALSE(WriteLockSpin(word, 1, 0));
    EXPECT_TRUE(ReadUnlockSpin(word));
    EXPECT_TRUE(ReadUnlockSpin(word));
    EXPECT_EQ(word, 0);
    EXPECT_TRUE(WriteLockSpin(word, 1, 0));
    EXPECT_EQ(word, -1);
    EXPECT_FALSE(ReadLockSpin(word, 1, 0));
    EXPECT_FALSE(WriteLockSpin(word, 1, 0));
    EXPECT_TRUE(WriteUnlockSpin(word));
    EXPECT_EQ(word, 0);
}

TEST(SpinLock, GivingBackWhatIsNotHeldFailsAndChangesNothing) {
    struct Case {
        int32_t word;
        bool write; // WriteUnlockSpin, else ReadUnlockSpin
        bool result;
        int32_t after;
    };
    // Each unlock accepts only its own side's sign: a read unlock needs a word above 0 and takes 1
    // off (3 becomes 2), a write unlock needs exactly -1 and stores 0.
    const Case cases[] = {
        {0, false, false, 0}, {-1, false, false, -1}, {3, false, true, 2},
        {0, true, false, 0},  {2, true, false, 2},    {-1, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "word " << c.word << (c.write ? " write" : " read"));
        TSpinLock word{c.word};
        EXPECT_EQ(c.write ? WriteUnlockSpin(word) : ReadUnlockSpin(word), c.result);
        EXPECT_EQ(word, c.after);
    }
}

TEST(SpinLock, ASingleTryNeverSleepsAndNoTriesNeverTakes) {
    TSpinLock reader{1};
    TSpinLock writer{-1};
    auto start = Clock::now();
    EXPECT_FALSE(WriteLockSpin(reader, 1, 2000));
    EXPECT_FALSE(ReadLockSpin(writer, 1, 2000));
    EXPECT_FALSE(WriteLockSpin(writer, 1, 2000));
    // A single pause would last 2000 ms, so staying under 1000 shows that none of the three calls
    // slept, with room left for a slow machine.
    EXPECT_LT(ElapsedMs(start), 1000);
    EXPECT_EQ(reader, 1);
    EXPECT_EQ(writer, -1);

    TSpinLock free{0};
    // With Count 0 the loop ends before its first try (1 <= 0 is false), so even a free word is
    // not taken.
    EXPECT_FALSE(ReadLockSpin(free, 0, 0));
    EXPECT_FALSE(WriteLockSpin(free, 0, 0));
    EXPECT_EQ(free, 0);
}

TEST(SpinLock, TriesAreSpacedByTheWaitAndGiveUpAfterTheCount) {
    TSpinLock reader{1};
    auto start = Clock::now();
    EXPECT_FALSE(WriteLockSpin(reader, 3, 10)); // two pauses between three tries
    // Two pauses of at least 10 ms give the lower bound of 20. There is no upper bound, as a sleep
    // may last longer than asked.
    EXPECT_GE(ElapsedMs(start), 20);
    EXPECT_EQ(reader, 1);
}

TEST(SpinLock, AWaitingLockTakesTheWordOnceItsHolderLetsGo) {
    TSpinLock word{-1};
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        WriteUnlockSpin(word);
    });
    // 100000 tries at 1 ms apart far outlast the holder's 20 ms, so the count cannot run out first
    // in practice.
    EXPECT_TRUE(ReadLockSpin(word, 100000, 1));
    holder.join();
    EXPECT_EQ(word, 1);
}

// Readers and writers on four threads: a writer must never see anyone else
// inside, and no write may be lost.
TEST(ReadWriteSection, AWriterNeverOverlapsReadersOrOtherWriters) {
    constexpr int kThreads = 4;
    constexpr int kIterations = 20000;
    TReadWriteSection section;
    std::atomic<int> readers{0};
    std::atomic<int> writers{0};
    std::atomic<int> overlaps{0};
    long written = 0; // guarded by the section alone
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // The latch holds every thread until all four have arrived, so that they contend from
            // the first iteration.
            start.arrive_and_wait();
            for (int i = 0; i < kIterations; ++i) {
                // One iteration in eight writes; adding t shifts the writing turns so that the
                // threads do not all write at the same i.
                if ((i + t) % 8 == 0) {
                    section.BeginWrite(0);
                    // The counters change only while the section is held, so a count other than 0
                    // here means that someone else is inside.
                    if (writers.fetch_add(1) != 0 || readers.load() != 0) ++overlaps;
                    ++written;
                    writers.fetch_sub(1);
                    section.EndWrite();
                } else {
                    section.BeginRead(0);
                    readers.fetch_add(1);
                    // Other readers are allowed here, so only writers count as an overlap.
                    if (writers.load() != 0) ++overlaps;
                    readers.fetch_sub(1);
                    section.EndRead();
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(overlaps, 0);
    // Each thread writes 20000 / 8 = 2500 times, which makes 10000 in all; a lost increment of the
    // plain long would leave less.
    EXPECT_EQ(written, kThreads * kIterations / 8);
}

} // namespace
} // namespace velqor
