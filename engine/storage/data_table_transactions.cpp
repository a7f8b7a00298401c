// A table's part in its database's transaction: while it takes part, its
// files' caches keep every change and only header stamps move; the commit
// writes the changes, the rollback drops them.

#include "engine/storage/data_directory.h"
#include "engine/storage/data_table.h"
#include "engine/storage/data_table_locks.h"
#include "engine/storage/write_capture.h"

namespace velqor {

void TDataTable::SetTransactionMode(bool Value) {
    FDataFile->SetTransactionMode(Value);
    FIndexFile->SetTransactionMode(Value);
    FBlobFile->SetTransactionMode(Value);
}

void TDataTable::StartTransaction() {
    if (FReadOnly || FInTransaction) return;
    if (!IsRemote()) {
        // Changes made before the transaction must not go with a rollback.
        if (FExclusive) FlushBuffers(false, false, false, false, false);
        if (FDataTableLocks != nullptr) {
            if (FDataDirectory.RestrictedTransaction()) {
                if (FDataTableLocks->TransLock()) PerformChangeDetection();
            } else {
                // The database's transaction lock covers the table's byte.
                TLockStates states = FDataTableLocks->LockStates();
                states.Include(lsTransLocked);
                FDataTableLocks->SetLockStates(states);
                PerformChangeDetection();
            }
        }
    }
    FInTransaction = true;
    SetTransactionMode(true);
}

bool TDataTable::BeginCommit(TWriteCapture& Capture, bool ReleaseLocks) {
    if (FReadOnly || !FInTransaction) return false;
    if (IsRemote()) return false;
    FCommitWriteLocked = false;
    if (FDataDirectory.RestrictedTransaction() && FDataTableLocks != nullptr) {
        FDataTableLocks->WriteLock(false);
        FCommitWriteLocked = true;
    }
    // Cleared for the writing, so that the flush really writes.
    FInTransaction = false;
    SetTransactionMode(false);
    try {
        if (Journaled())
            CaptureWrites(Capture, ReleaseLocks, false, false, false);
        else
            WriteFiles(ReleaseLocks, false, false, false);
    } catch (...) {
        if (Journaled()) SettleCapturedWrites(false);
        FInTransaction = true;
        SetTransactionMode(true);
        if (FCommitWriteLocked) FDataTableLocks->WriteUnlock(false);
        FCommitWriteLocked = false;
        throw;
    }
    FInTransaction = true;
    SetTransactionMode(true);
    return true;
}

void TDataTable::FinishCommit(bool Written, bool ReleaseLocks) {
    if (Journaled()) SettleCapturedWrites(Written);
    if (FCommitWriteLocked) FDataTableLocks->WriteUnlock(false);
    FCommitWriteLocked = false;
    if (!Written || !ReleaseLocks) return;
    FInTransaction = false;
    SetTransactionMode(false);
    // The record locks first: an append lock must be gone before another
    // writer can take the transaction byte and append.
    const bool ownTransByte = FDataDirectory.RestrictedTransaction() && FDataTableLocks != nullptr;
    try {
        UnlockAll(true);
    } catch (...) {
        if (ownTransByte) FDataTableLocks->TransUnlock();
        throw;
    }
    if (ownTransByte) FDataTableLocks->TransUnlock();
}

void TDataTable::CommitTransaction(bool ForceFlush, bool ReleaseLocks) {
    FDataDirectory.CommitTables({this}, ForceFlush, ReleaseLocks);
}

void TDataTable::RollbackTransaction() {
    if (FReadOnly || !FInTransaction) return;
    FInTransaction = false;
    SetTransactionMode(false);
    if (IsRemote()) {
        UnlockAll(true);
        return;
    }
    FreeBuffers(true, true, false);
    UnlockAll(true);
    if (FDataDirectory.RestrictedTransaction() && FDataTableLocks != nullptr) FDataTableLocks->TransUnlock();
}

} // namespace velqor
