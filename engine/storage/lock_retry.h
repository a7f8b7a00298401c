#pragma once
// The retry loops of the lock-file locks. A byte lock never waits inside the
// operating system: each try is refused or granted at once, and the loops
// here pause between tries themselves. Every loop makes at most Retries + 1
// tries with WaitTime milliseconds between them, a pause that a release in
// this process (NoteLocksReleased) ends early.

#include <cstdint>

namespace velqor {

// Says that this process released a lock: its threads waiting between two
// tries try again at once instead of at the end of their pause. Releases
// by other processes are found by the next try as before.
void NoteLocksReleased();

// Something that takes and releases byte ranges without waiting.
class TByteLocker {
  public:
    virtual bool LockBytes(int64_t Offset, int64_t Length) = 0;
    virtual bool UnlockBytes(int64_t Offset, int64_t Length) = 0;

  protected:
    ~TByteLocker() = default;
};

// A slot from 1 to kMaxLockSlot, drawn from a generator of this process
// (seeded again in a forked child), so that processes started together, or
// forked from one parent, do not keep drawing the same bytes.
uint16_t DrawLockSlot();

// Locks one byte, Base + Slot - 1, drawing a new Slot before every try.
// Slot holds the byte taken; false when every try was refused.
bool LockRandomSlot(TByteLocker& Locker, uint16_t& Slot, uint16_t Retries, uint16_t WaitTime, int64_t Base);

bool LockRange(TByteLocker& Locker, uint16_t Retries, uint16_t WaitTime, int64_t Length, int64_t Offset);

} // namespace velqor
