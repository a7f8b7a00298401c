#pragma once
// Engine objects that clients refer to by number, and the tables that number
// them.
//
// A table has a fixed capacity, hands out the lowest free handle from 1, finds
// an object by handle and walks the objects in handle order. A lockable table
// gives each handle a spin-lock word so that one thread can claim an object
// that several threads can find. The table itself is not locked: its owner
// serialises access. The lock words never move, so a claim may wait on one
// while the owner changes the table.

#include "engine/support/data_bitmap.h"
#include "engine/support/spin_lock.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velqor {

class THandleObject {
  public:
    virtual ~THandleObject() = default;

    // 0 while the object is in no table.
    int32_t Handle() const { return FHandle; }
    void SetHandle(int32_t Value) { FHandle = Value; }

  private:
    int32_t FHandle = 0;
};

class THandleObjects {
  public:
    // MaximumSize is the capacity (at least 1); the slot array grows in steps
    // of a sixteenth of it.
    THandleObjects(int32_t MaximumSize, bool ObjectsAreLockable);
    virtual ~THandleObjects();
    THandleObjects(const THandleObjects&) = delete;
    THandleObjects& operator=(const THandleObjects&) = delete;

    int32_t MaximumSize() const { return FHandles.BitCount(); }
    // One more than the highest handle stored so far.
    int32_t NumObjects() const { return FNumObjects; }
    // Raising it grows the slot array to a multiple of the step; lowering it
    // does nothing.
    void SetNumObjects(int32_t Value);
    // Current length of the slot array.
    int32_t ArrayCapacity() const { return static_cast<int32_t>(FObjects.size()); }

    // Gives the object the lowest free handle and stores it. With AcquireLock
    // on a lockable table the handle's lock word is taken in one try. Throws
    // std::runtime_error when the table is full or the lock is held (the
    // object then stays out of the table), std::invalid_argument for no object
    // or one already in this table.
    void AddObject(THandleObject* Value, bool AcquireLock);
    // Stores the object under its own handle and marks the handle used; an
    // object stored there before is replaced, not freed.
    void SetObject(THandleObject* Value);
    // Frees the object's handle and empties its slot; the object keeps its
    // handle number and is not freed.
    void ClearObject(THandleObject* Value);
    // Takes the object out of the table (not freeing it) and sets its handle
    // to 0. True when it was in the table.
    bool RemoveObject(THandleObject* Value, bool ReleaseLock);

    bool ObjectExists(int32_t Handle) const;
    THandleObject* FindObject(int32_t Handle) const;
    // From Handle (0 to start), the next used handle and its object; false,
    // with no object, after the last.
    bool NextObject(int32_t& Handle, THandleObject*& HandleObject) const;

    // Write-locks the object's lock word with WaitCount tries, WaitTime ms
    // apart. False when the table is not lockable or the handle is invalid.
    bool LockObject(THandleObject* Value, uint32_t WaitCount, uint32_t WaitTime);
    bool UnlockObject(THandleObject* Value);

    // Empties the table without freeing the objects.
    void ClearObjects();
    // Empties the table and frees every object, in handle order.
    void FreeObjects();

  private:
    bool ValidHandle(int32_t Handle) const { return Handle >= 1 && Handle <= MaximumSize(); }
    bool Holds(const THandleObject* Value) const;
    void Vacate(int32_t Handle);

    TDataBitmap FHandles; // bit h set: handle h in use
    bool FLockableObjects;
    bool FFreeing = false;
    std::vector<THandleObject*> FObjects;      // by handle; entry 0 unused
    std::unique_ptr<TSpinLock[]> FObjectLocks; // by handle, for the whole capacity
    int32_t FNumObjects = 0;
    int32_t FExpandStep;
};

} // namespace velqor
