#include "engine/storage/lock_retry.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "engine/storage/lock_regions.h"

namespace velqor {
namespace {

void Pause(uint16_t WaitTime) {
    if (WaitTime > 0) std::this_thread::sleep_for(std::chrono::milliseconds(WaitTime));
}

} // namespace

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
    for (uint32_t tries = 0;; ++tries) {
        Slot = DrawLockSlot();
        if (Locker.LockBytes(SlotByte(Base, Slot), 1)) return true;
        if (tries >= Retries) return false;
        Pause(WaitTime);
    }
}

bool LockRange(TByteLocker& Locker, uint16_t Retries, uint16_t WaitTime, int64_t Length, int64_t Offset) {
    for (uint32_t tries = 0;; ++tries) {
        if (Locker.LockBytes(Offset, Length)) return true;
        if (tries >= Retries) return false;
        Pause(WaitTime);
    }
}

} // namespace velqor
