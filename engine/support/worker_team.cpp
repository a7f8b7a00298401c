/*
 * Shares the numbered pieces of one run between the calling thread and helpers that sleep between
 * runs. Run publishes the work under FLock and raises FRound; Serve wakes on the new round, and
 * both draw pieces through TakePieces until none is left. FNext and FBusy together tell Run when
 * the last piece has ended, so a team holds one run at a time.
 */
#include "engine/support/worker_team.h"

#include <sched.h>

#include <utility>

namespace velqor {

TWorkerTeam::TWorkerTeam(int32_t Helpers) {
    // FThreads is the last member, so a helper that starts at once finds the lock and the counters
    // initialised.
    for (int32_t i = 0; i < Helpers; ++i)
        FThreads.emplace_back([this] { Serve(); });
}

TWorkerTeam::~TWorkerTeam() {
    {
        std::lock_guard lock(FLock);
        FStop = true;
    }
    FWake.notify_all();
    for (std::thread& thread : FThreads)
        thread.join();
}

void TWorkerTeam::Run(int32_t Count, const std::function<void(int32_t)>& Work) {
    if (Count <= 0) return;
    {
        std::lock_guard lock(FLock);
        FWork = &Work;
        FCount = Count;
        FNext = 0;
        FError = nullptr;
        ++FRound;
    }
    if (Count > 1) FWake.notify_all();
    TakePieces();
    std::exception_ptr error;
    {
        // Once every piece is taken and none is running, no helper can
        // reach Work again: it may go out of scope.
        std::unique_lock lock(FLock);
        FDone.wait(lock, [this] { return FNext >= FCount && FBusy == 0; });
        FWork = nullptr;
        error = std::exchange(FError, nullptr);
    }
    if (error) std::rethrow_exception(error);
}

void TWorkerTeam::Serve() {
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(FLock);
            // A helper may sleep through a round: it compares with the newest FRound, and
            // TakePieces returns at once when no piece is left.
            FWake.wait(lock, [&] { return FStop || FRound != seen; });
            if (FStop) return;
            seen = FRound;
        }
        TakePieces();
    }
}

void TWorkerTeam::TakePieces() {
    for (;;) {
        int32_t piece;
        const std::function<void(int32_t)>* work;
        {
            std::lock_guard lock(FLock);
            if (FNext >= FCount) return;
            piece = FNext++;
            work = FWork;
            // Counted under the lock that takes the piece; otherwise Run could see the last piece
            // taken and nobody busy while its call is still to come.
            ++FBusy;
        }
        std::exception_ptr error;
        try {
            (*work)(piece);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(FLock);
            if (error && !FError) {
                FError = error;
                FNext = FCount; // the pieces not yet begun are dropped
            }
            --FBusy;
        }
        FDone.notify_all();
    }
}

int32_t UsableProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

} // namespace velqor
