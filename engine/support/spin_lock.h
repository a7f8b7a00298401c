#pragma once
// Spin locks on one 32-bit word, and the readers/writer section built on them.
//
// The word is 0 when free, n > 0 while n readers share it and -1 while one
// writer holds it. The lock calls make a bounded number of tries, so that a
// caller can give up on an object another thread has claimed. Writers get no
// priority: a steady stream of readers can keep a writer waiting.

#include <atomic>
#include <cstdint>

namespace velqor {

using TSpinLock = std::atomic<int32_t>;

// Stores NewValue when Target holds Comparand; returns the value found.
int32_t CompareExchange(TSpinLock& Target, int32_t NewValue, int32_t Comparand);

// Takes a read share with at most Count tries; between tries that find a
// writer it sleeps WaitTime ms (0 yields the processor). A try that loses a
// race with another reader counts too and is followed by the next at once.
bool ReadLockSpin(TSpinLock& Lock, uint32_t Count, uint32_t WaitTime);

// Gives a read share back; false, with the word unchanged, when no reader
// holds it.
bool ReadUnlockSpin(TSpinLock& Lock);

// Takes the write lock with at most Count tries, sleeping WaitTime ms between
// tries that find the word taken. Count 1 is one try without sleeping.
bool WriteLockSpin(TSpinLock& Lock, uint32_t Count, uint32_t WaitTime);

// Gives the write lock back; false, with the word unchanged, when no writer
// holds it.
bool WriteUnlockSpin(TSpinLock& Lock);

// A readers/writer lock whose Begin calls wait as long as they must.
class TReadWriteSection {
  public:
    TReadWriteSection() = default;
    TReadWriteSection(const TReadWriteSection&) = delete;
    TReadWriteSection& operator=(const TReadWriteSection&) = delete;

    void BeginRead(uint32_t WaitTime);
    void EndRead();
    void BeginWrite(uint32_t WaitTime);
    void EndWrite();

  private:
    TSpinLock FValue{0};
};

} // namespace velqor
