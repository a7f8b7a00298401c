#include "engine/support/handle_objects.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace velqor {

THandleObjects::THandleObjects(int32_t MaximumSize, bool ObjectsAreLockable)
    : FLockableObjects(ObjectsAreLockable) {
    if (MaximumSize < 1) throw std::invalid_argument("Handle objects container capacity must be at least 1");
    FHandles.SetBitCount(MaximumSize);
    FExpandStep = std::max(MaximumSize / 16, 1);
    if (FLockableObjects) FObjectLocks = std::make_unique<TSpinLock[]>(static_cast<size_t>(MaximumSize) + 1);
}

THandleObjects::~THandleObjects() {
    FreeObjects();
}

void THandleObjects::SetNumObjects(int32_t Value) {
    if (Value <= FNumObjects) return;
    FNumObjects = Value;
    int32_t length = (Value + FExpandStep - 1) / FExpandStep * FExpandStep;
    if (length > ArrayCapacity()) FObjects.resize(length, nullptr);
}

bool THandleObjects::Holds(const THandleObject* Value) const {
    if (Value == nullptr) return false;
    int32_t h = Value->Handle();
    return ValidHandle(h) && h < ArrayCapacity() && FHandles.BitSet(h) && FObjects[h] == Value;
}

void THandleObjects::Vacate(int32_t Handle) {
    FHandles.ClearBit(Handle);
    FObjects[Handle] = nullptr;
}

void THandleObjects::AddObject(THandleObject* Value, bool AcquireLock) {
    if (Value == nullptr) throw std::invalid_argument("No handle object to add");
    // Stored twice, the object would be freed twice.
    if (Holds(Value))
        throw std::invalid_argument("Handle object (" + std::to_string(Value->Handle()) +
                                    ") is already in the container");
    int32_t h = 0;
    if (!FHandles.NextBitClear(h))
        throw std::runtime_error("Handle objects container capacity (" + std::to_string(MaximumSize()) +
                                 ") exceeded");
    FHandles.SetBit(h);
    SetNumObjects(h + 1);
    FObjects[h] = Value;
    Value->SetHandle(h);
    if (AcquireLock && FLockableObjects && !WriteLockSpin(FObjectLocks[h], 1, 0)) {
        // Left in the table, the object would outlive its caller's cleanup.
        Vacate(h);
        Value->SetHandle(0);
        throw std::runtime_error("Cannot lock new handle object (" + std::to_string(h) + ")");
    }
}

void THandleObjects::SetObject(THandleObject* Value) {
    if (Value == nullptr || !ValidHandle(Value->Handle())) return;
    int32_t h = Value->Handle();
    SetNumObjects(h + 1);
    FHandles.SetBit(h);
    FObjects[h] = Value;
}

void THandleObjects::ClearObject(THandleObject* Value) {
    if (Holds(Value)) Vacate(Value->Handle());
}

bool THandleObjects::RemoveObject(THandleObject* Value, bool ReleaseLock) {
    if (Value == nullptr) return false;
    // Only the object's own slot is emptied: a stale handle or one from another
    // table must not take out the object that holds that number here.
    bool held = Holds(Value);
    if (held) {
        int32_t h = Value->Handle();
        Vacate(h);
        if (ReleaseLock && FLockableObjects && !FFreeing) WriteUnlockSpin(FObjectLocks[h]);
    }
    Value->SetHandle(0);
    return held;
}

bool THandleObjects::ObjectExists(int32_t Handle) const {
    return FindObject(Handle) != nullptr;
}

THandleObject* THandleObjects::FindObject(int32_t Handle) const {
    if (!ValidHandle(Handle) || Handle >= ArrayCapacity()) return nullptr;
    return FObjects[Handle];
}

bool THandleObjects::NextObject(int32_t& Handle, THandleObject*& HandleObject) const {
    HandleObject = nullptr;
    if (!FHandles.NextBitSet(Handle)) return false;
    HandleObject = FObjects[Handle];
    return true;
}

bool THandleObjects::LockObject(THandleObject* Value, uint32_t WaitCount, uint32_t WaitTime) {
    if (!FLockableObjects || Value == nullptr || !ValidHandle(Value->Handle())) return false;
    return WriteLockSpin(FObjectLocks[Value->Handle()], WaitCount, WaitTime);
}

bool THandleObjects::UnlockObject(THandleObject* Value) {
    if (!FLockableObjects || Value == nullptr) return false;
    int32_t h = Value->Handle();
    if (!ValidHandle(h) || h >= FNumObjects) return false;
    return WriteUnlockSpin(FObjectLocks[h]);
}

void THandleObjects::ClearObjects() {
    FHandles.ClearBits();
    std::fill(FObjects.begin(), FObjects.end(), nullptr);
}

void THandleObjects::FreeObjects() {
    FFreeing = true;
    int32_t h = 0;
    THandleObject* object = nullptr;
    // Each handle is cleared before its object goes, so a destructor that
    // removes its object from this table finds nothing to do.
    while (NextObject(h, object)) {
        Vacate(h);
        // A claim on a freed object means nothing; the next object under this
        // handle must be able to take the lock again.
        if (FLockableObjects) FObjectLocks[h] = 0;
        delete object;
    }
    FFreeing = false;
}

} // namespace velqor
