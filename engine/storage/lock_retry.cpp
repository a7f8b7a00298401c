#include "engine/storage/lock_retry.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <random>

#include "engine/storage/lock_regions.h"

namespace velqor {
namespace {

// Releases made in this process, a futex word, and the threads waiting on
// it. A futex rather than a mutex and condition: a child forked while
// another thread held a mutex would find it held for ever.
std::atomic<uint32_t> gReleases{0};
std::atomic<uint32_t> gWaiters{0};
static_assert(sizeof(gReleases) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

uint32_t* ReleaseWord() {
    return reinterpret_cast<uint32_t*>(&gReleases);
}

// Waits WaitTime milliseconds, or less when a lock of this process is
// released after Seen was read (the try in between then lost nothing).
// True when the wait ended early.
bool Pause(uint16_t WaitTime, uint32_t Seen) {
    if (WaitTime == 0) return false;
    timespec wait{WaitTime / 1000, static_cast<long>(WaitTime % 1000) * 1000000L};
    gWaiters.fetch_add(1, std::memory_order_seq_cst);
    bool early = true;
    if (gReleases.load(std::memory_order_seq_cst) == Seen)
        early = ::syscall(SYS_futex, ReleaseWord(), FUTEX_WAIT_PRIVATE, Seen, &wait, nullptr, 0) == 0 ||
                errno != ETIMEDOUT;
    gWaiters.fetch_sub(1, std::memory_order_seq_cst);
    return early;
}

// The tries of a retry loop: Retries + 1 of them with a whole pause
// between, and a try more after every pause a release ended early, all
// within the Retries pauses' time.
class TTries {
  public:
    TTries(uint16_t Retries, uint16_t WaitTime)
        : FRetries(Retries), FWaitTime(WaitTime),
          FDeadline(std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(int64_t{Retries} * WaitTime)) {}
    // Before a try: what releases the pause after it must look for.
    void BeforeTry() { FSeen = gReleases.load(std::memory_order_seq_cst); }
    // After a refused try: false when there is to be no other.
    bool PauseForAnother() {
        if (FPauses >= FRetries) return false;
        if (FWaitTime > 0 && std::chrono::steady_clock::now() >= FDeadline) return false;
        if (!Pause(FWaitTime, FSeen)) ++FPauses;
        return true;
    }

  private:
    uint32_t FPauses = 0;
    uint32_t FRetries;
    uint16_t FWaitTime;
    std::chrono::steady_clock::time_point FDeadline;
    uint32_t FSeen = 0;
};

} // namespace

void NoteLocksReleased() {
    gReleases.fetch_add(1, std::memory_order_seq_cst);
    if (gWaiters.load(std::memory_order_seq_cst) > 0)
        ::syscall(SYS_futex, ReleaseWord(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

uint16_t DrawLockSlot() {
    // One generator per thread, seeded from the system's entropy, the
    // process id and the clock. A forked child seeds its own: the fork
    // handler clears the seed of the thread that forked, the only thread
    // the child has, so that no draw has to ask for the process id.
    thread_local std::mt19937 generator;
    thread_local pid_t seededFor = 0;
    static const bool forkHandled = ::pthread_atfork(nullptr, nullptr, [] { seededFor = 0; }) == 0;
    if (seededFor == 0 || (!forkHandled && seededFor != ::getpid())) {
        const pid_t pid = ::getpid();
        std::random_device entropy;
        auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        std::seed_seq seed{entropy(), entropy(), static_cast<uint32_t>(pid), static_cast<uint32_t>(now),
                           static_cast<uint32_t>(now >> 32)};
        generator.seed(seed);
        seededFor = pid;
    }
    return static_cast<uint16_t>(std::uniform_int_distribution<uint32_t>(1, kMaxLockSlot)(generator));
}

bool LockRandomSlot(TByteLocker& Locker, uint16_t& Slot, uint16_t Retries, uint16_t WaitTime, int64_t Base) {
    for (TTries tries(Retries, WaitTime);;) {
        Slot = DrawLockSlot();
        tries.BeforeTry();
        if (Locker.LockBytes(SlotByte(Base, Slot), 1)) return true;
        if (!tries.PauseForAnother()) return false;
    }
}

bool LockRange(TByteLocker& Locker, uint16_t Retries, uint16_t WaitTime, int64_t Length, int64_t Offset) {
    for (TTries tries(Retries, WaitTime);;) {
        tries.BeforeTry();
        if (Locker.LockBytes(Offset, Length)) return true;
        if (!tries.PauseForAnother()) return false;
    }
}

} // namespace velqor
