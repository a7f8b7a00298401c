#include "engine/support/spin_lock.h"

#include <chrono>
#include <limits>
#include <thread>

namespace velqor {
namespace {

void Pause(uint32_t WaitTime) {
    if (WaitTime == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(WaitTime));
}

constexpr uint32_t kUnlimited = std::numeric_limits<uint32_t>::max();

} // namespace

int32_t CompareExchange(TSpinLock& Target, int32_t NewValue, int32_t Comparand) {
    // On failure the value found is written back into Comparand.
    Target.compare_exchange_strong(Comparand, NewValue);
    return Comparand;
}

bool ReadLockSpin(TSpinLock& Lock, uint32_t Count, uint32_t WaitTime) {
    for (uint64_t tries = 1; tries <= Count; ++tries) {
        int32_t value = Lock.load();
        if (value >= 0) {
            if (CompareExchange(Lock, value + 1, value) == value) return true;
            continue; // another thread changed the word: try again at once
        }
        if (tries < Count) Pause(WaitTime);
    }
    return false;
}

bool ReadUnlockSpin(TSpinLock& Lock) {
    int32_t value = Lock.load();
    while (value > 0) {
        if (Lock.compare_exchange_weak(value, value - 1)) return true;
        std::this_thread::yield();
    }
    return false;
}

bool WriteLockSpin(TSpinLock& Lock, uint32_t Count, uint32_t WaitTime) {
    for (uint64_t tries = 1; tries <= Count; ++tries) {
        if (Lock.load() == 0) {
            if (CompareExchange(Lock, -1, 0) == 0) return true;
            continue;
        }
        if (tries < Count) Pause(WaitTime);
    }
    return false;
}

bool WriteUnlockSpin(TSpinLock& Lock) {
    return CompareExchange(Lock, 0, -1) == -1;
}

// A bounded try count, however large, would one day return without the lock
// and let the caller run unguarded; these wait until they have it.
void TReadWriteSection::BeginRead(uint32_t WaitTime) {
    while (!ReadLockSpin(FValue, kUnlimited, WaitTime)) {
    }
}

void TReadWriteSection::EndRead() {
    ReadUnlockSpin(FValue);
}

void TReadWriteSection::BeginWrite(uint32_t WaitTime) {
    while (!WriteLockSpin(FValue, kUnlimited, WaitTime)) {
    }
}

void TReadWriteSection::EndWrite() {
    WriteUnlockSpin(FValue);
}

} // namespace velqor
