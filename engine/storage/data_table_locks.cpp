/*
 * Keeps one table's locks in the folder's lock file by pairing a small set of states with
 * byte-range calls on the shared directory lock object. Taking a lock checks the state, works out
 * the bytes from the table ID, asks the directory object for them and records the state only once
 * they are granted. Releasing runs the other way, bytes first and state after, so a refused
 * release raises with that state still set. Two ownership flags tell bytes taken here from states
 * that were only marked through SetLockStates.
 */
#include "engine/storage/data_table_locks.h"

#include "engine/storage/data_directory_locks.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/lock_regions.h"

namespace velqor {

// Owner is kept by reference and must outlive this entry. Byte positions are not stored but worked
// out from FTableID at each call, so the ID has to stay the same between taking a lock and
// releasing it.
TDataTableLocks::TDataTableLocks(TDataDirectoryLocks& Owner, int32_t TableID, std::string TableName)
    : FDataDirectoryLocks(Owner), FTableID(TableID), FTableName(std::move(TableName)) {}

std::string TDataTableLocks::ProperDataDirectoryName() const {
    return FDataDirectoryLocks.ProperDataDirectoryName();
}

void TDataTableLocks::RaiseTableError(uint16_t Code) const {
    TErrorContext context;
    context.TableName = FTableName;
    context.DatabaseName = ProperDataDirectoryName();
    FDataDirectoryLocks.DataEngine().RaiseError(Code, context);
}

void TDataTableLocks::RaiseDatabaseError(uint16_t Code) const {
    TErrorContext context;
    context.DatabaseName = ProperDataDirectoryName();
    FDataDirectoryLocks.DataEngine().RaiseError(Code, context);
}

bool TDataTableLocks::ReadLock() {
    if (!FLockStates.Empty()) return false;
    const TDataEngine& engine = FDataDirectoryLocks.DataEngine();
    const TLockLayout& layout = engine.LockLayout();
    // The slot stays in FReadLockSlot because the release must name the same one; it means nothing
    // unless lsReadLocked is set.
    if (!FDataDirectoryLocks.LockRandomSlot(FReadLockSlot, engine.ReadLockRetries(),
                                            engine.ReadLockWaitTime(),
                                            TableWriteLockRegion(layout, FTableID).Offset))
        RaiseTableError(VELQOR_READLOCK);
    FLockStates.Include(lsReadLocked);
    return true;
}

void TDataTableLocks::ReadUnlock() {
    if (!FLockStates.Contains(lsReadLocked)) return;
    if (!FDataDirectoryLocks.UnlockSlot(
            FReadLockSlot,
            TableWriteLockRegion(FDataDirectoryLocks.DataEngine().LockLayout(), FTableID).Offset))
        RaiseTableError(VELQOR_READUNLOCK);
    FLockStates.Exclude(lsReadLocked);
}

// False does not mean refusal, which raises. From an empty state, WriteLock(true) takes both locks
// and returns true, while WriteLock(false) takes just the range and returns false.
bool TDataTableLocks::WriteLock(bool TransLock) {
    if (FLockStates.Contains(lsWriteLocked)) return false;
    const TDataEngine& engine = FDataDirectoryLocks.DataEngine();
    const TLockLayout& layout = engine.LockLayout();
    const int64_t transByte = TableTransLockByte(layout, FTableID);
    bool tookTransByte = false;
    if (TransLock && !FLockStates.Contains(lsTransLocked)) {
        // A transaction may hold the byte for its whole length: the wait is
        // the owner's to bound, as for the transaction lock itself.
        uint16_t retries = engine.WriteLockRetries(), waitTime = engine.WriteLockWaitTime();
        // The engine's write-lock limits are the starting values here; the range further down is
        // still waited for with the engine's own.
        FDataDirectoryLocks.DataDirectory().AdjustTransLockTries(retries, waitTime);
        if (!LockTransByteInTurn(retries, waitTime)) RaiseTableError(VELQOR_WRITELOCK);
        FLockStates.Include(lsTransLocked);
        FOwnTransByte = true;
        tookTransByte = true;
    }
    const TLockRegion range = TableWriteLockRegion(layout, FTableID);
    if (!FDataDirectoryLocks.LockRange(engine.WriteLockRetries(), engine.WriteLockWaitTime(), range.Length,
                                       range.Offset)) {
        // A transaction byte held before this call stays, since the transaction that took it still
        // relies on it.
        if (tookTransByte) {
            FDataDirectoryLocks.UnlockRange(1, transByte);
            FLockStates.Exclude(lsTransLocked);
            FOwnTransByte = false;
        }
        RaiseTableError(VELQOR_WRITELOCK);
    }
    FLockStates.Include(lsWriteLocked);
    FOwnWriteRange = true;
    return tookTransByte;
}

// Inside a transaction the table object passes false, which frees the range but keeps the
// transaction byte until a later release.
void TDataTableLocks::WriteUnlock(bool TransUnlock) {
    if (!FLockStates.Contains(lsWriteLocked)) return;
    const TDataEngine& engine = FDataDirectoryLocks.DataEngine();
    const TLockLayout& layout = engine.LockLayout();
    const TLockRegion range = TableWriteLockRegion(layout, FTableID);
    if (FOwnWriteRange && !FDataDirectoryLocks.UnlockRange(range.Length, range.Offset))
        RaiseTableError(VELQOR_WRITEUNLOCK);
    FLockStates.Exclude(lsWriteLocked);
    FOwnWriteRange = false;
    // By now the write state is gone, so if this byte is refused, calling WriteUnlock again
    // returns at once; TransUnlock or ReleaseAll can still release it.
    if (TransUnlock && FLockStates.Contains(lsTransLocked)) {
        if (FOwnTransByte && !FDataDirectoryLocks.UnlockRange(1, TableTransLockByte(layout, FTableID)))
            RaiseTableError(VELQOR_WRITEUNLOCK);
        FLockStates.Exclude(lsTransLocked);
        FOwnTransByte = false;
    }
}

bool TDataTableLocks::TransLock() {
    if (FLockStates.Contains(lsTransLocked)) return false;
    uint16_t retries = 0, waitTime = 0;
    FDataDirectoryLocks.TransLockTries(retries, waitTime);
    if (!LockTransByteInTurn(retries, waitTime)) RaiseDatabaseError(VELQOR_TRANSLOCK);
    FLockStates.Include(lsTransLocked);
    FOwnTransByte = true;
    return true;
}

// The limits apply to each of the two waits separately, so one call can use them up twice.
bool TDataTableLocks::LockTransByteInTurn(uint16_t Retries, uint16_t WaitTime) {
    const TLockLayout& layout = FDataDirectoryLocks.DataEngine().LockLayout();
    const int64_t turnByte = TableTurnByte(layout, FTableID);
    if (!FDataDirectoryLocks.LockRange(Retries, WaitTime, 1, turnByte)) return false;
    const bool taken =
        FDataDirectoryLocks.LockRange(Retries, WaitTime, 1, TableTransLockByte(layout, FTableID));
    // The turn goes back whether or not the transaction byte was granted; keeping it would block
    // the next writer in line.
    FDataDirectoryLocks.UnlockRange(1, turnByte);
    return taken;
}

// A state that was only marked is cleared without any unlock call.
void TDataTableLocks::TransUnlock() {
    if (!FLockStates.Contains(lsTransLocked)) return;
    if (FOwnTransByte && !FDataDirectoryLocks.UnlockRange(
                             1, TableTransLockByte(FDataDirectoryLocks.DataEngine().LockLayout(), FTableID)))
        RaiseDatabaseError(VELQOR_TRANSUNLOCK);
    FLockStates.Exclude(lsTransLocked);
    FOwnTransByte = false;
}

void TDataTableLocks::ReleaseAll() noexcept {
    try {
        const TDataEngine& engine = FDataDirectoryLocks.DataEngine();
        const TLockLayout& layout = engine.LockLayout();
        const TLockRegion range = TableWriteLockRegion(layout, FTableID);
        if (FLockStates.Contains(lsReadLocked)) FDataDirectoryLocks.UnlockSlot(FReadLockSlot, range.Offset);
        if (FOwnWriteRange) FDataDirectoryLocks.UnlockRange(range.Length, range.Offset);
        if (FOwnTransByte) FDataDirectoryLocks.UnlockRange(1, TableTransLockByte(layout, FTableID));
    } catch (...) {
    }
    // Reached after an exception too, so later unlock calls find no state and return without
    // touching the file.
    FLockStates = {};
    FOwnWriteRange = false;
    FOwnTransByte = false;
}

} // namespace velqor
