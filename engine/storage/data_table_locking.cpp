// The table object's locks: record, whole-table and semaphore bytes of the
// data file, and the table's read and write locks in the folder's lock file.
// Releases inside a transaction are deferred to its end.
//
// A whole-table lock whose release the transaction deferred still keeps
// every other process from every record: a record locked under it takes no
// byte of its own, and when the transaction ends, the whole-table lock
// narrows to the records still locked, which stay locked throughout.
//
// The append lock works the same way over the records past the end of the
// file (see FAppendLockFrom): a bulk append in a transaction takes one
// lock instead of one per record. Only appends take it: a record locked by
// number past the end leaves the ones beside it free.

#include <chrono>
#include <thread>
#include <vector>

#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/data_table_locks.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

void GrowTo(TDataBitmap& Bitmap, int32_t Bit) {
    if (Bit > Bitmap.BitCount()) Bitmap.SetBitCount(Bit);
}

bool IsSet(const TDataBitmap& Bitmap, int32_t Bit) {
    return Bit >= 1 && Bit <= Bitmap.BitCount() && Bitmap.BitSet(Bit);
}

} // namespace

void TDataTable::CheckRecordNumber(int32_t RecordNum, uint16_t Code) const {
    // Outside 1 .. the record maximum the byte would fall in another range.
    if (RecordNum < 1 || RecordNum > DataEngine().MaximumNumRecords()) RaiseError(Code);
}

template <class TTry> bool TDataTable::RetryLock(TTry Try) {
    const TDataSession& session = DataSession();
    for (int32_t tries = 0;; ++tries) {
        if (Try()) return true;
        if (tries >= session.LockRetries()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(session.LockWait()));
    }
}

bool TDataTable::LockRecord(int32_t RecordToLock, bool Appending) {
    if (FTableLock) return false;
    CheckRecordNumber(RecordToLock, VELQOR_RECLOCKFAILED);
    if (IsSet(FRecordLocks, RecordToLock)) RaiseError(VELQOR_RECLOCKFAILED);
    bool changed = false;
    if (!FTransactionTableLock && !IsSet(FTransactionRecordLocks, RecordToLock) && !IsRemote() &&
        !UnderAppendLock(RecordToLock) && !(Appending && TakeAppendLock(RecordToLock))) {
        const bool strict = DataSession().StrictChangeDetection();
        if (!strict) changed = ReadLockTable();
        bool first = true;
        const bool locked = RetryLock([&] {
            // The read lock goes between tries, so that other processes'
            // writers can proceed, and comes back before the next.
            if (!first && !strict && ReadLockTable()) changed = true;
            first = false;
            if (FDataFile->LockRecord(RecordToLock)) return true;
            if (!strict) ReleaseReadLock();
            return false;
        });
        if (!locked) RaiseError(VELQOR_RECLOCKFAILED);
    }
    GrowTo(FRecordLocks, RecordToLock);
    GrowTo(FTransactionRecordLocks, RecordToLock);
    FRecordLocks.SetBit(RecordToLock);
    FTransactionRecordLocks.ClearBit(RecordToLock);
    return changed;
}

bool TDataTable::TakeAppendLock(int32_t RecordToLock) {
    // Only a record past the end, which no other process can have added
    // while the transaction byte is held; a record lock another process took
    // there anyway (or one of this object's) refuses it, and the record is
    // locked on its own.
    if (!FInTransaction || FAppendLockFrom != 0 || FDataTableLocks == nullptr ||
        !FDataTableLocks->LockStates().Contains(lsTransLocked) || RecordToLock <= FDataFile->IOBlocksUsed())
        return false;
    if (!FDataFile->LockRecordsFrom(RecordToLock)) return false;
    FAppendLockFrom = RecordToLock;
    return true;
}

void TDataTable::ReleaseAppendLock() {
    if (FAppendLockFrom == 0) return;
    // The records still locked under it keep their bytes.
    std::vector<int32_t> kept;
    int32_t record = FAppendLockFrom - 1;
    while (FRecordLocks.NextBitSet(record))
        kept.push_back(record);
    FAppendLockFrom = 0;
    if (!FDataFile->NarrowTableLock(kept)) RaiseError(VELQOR_UNLOCKFAILED);
}

void TDataTable::UnlockRecordBytes(int32_t RecordNum) {
    if (!IsRemote() && !FDataFile->UnlockRecord(RecordNum)) RaiseError(VELQOR_UNLOCKFAILED);
    if (RecordNum <= FTransactionRecordLocks.BitCount()) FTransactionRecordLocks.ClearBit(RecordNum);
}

void TDataTable::UnlockRecord(int32_t RecordToUnlock) {
    if (FTableLock) return;
    CheckRecordNumber(RecordToUnlock, VELQOR_UNLOCKFAILED);
    if (!IsSet(FRecordLocks, RecordToUnlock) && !IsSet(FTransactionRecordLocks, RecordToUnlock)) {
        // One locked while the table lock was held was never taken.
        if (FTransactionTableLock) return;
        RaiseError(VELQOR_UNLOCKFAILED);
    }
    if (FInTransaction) {
        GrowTo(FTransactionRecordLocks, RecordToUnlock);
        FTransactionRecordLocks.SetBit(RecordToUnlock);
    } else {
        UnlockRecordBytes(RecordToUnlock);
    }
    if (RecordToUnlock <= FRecordLocks.BitCount()) FRecordLocks.ClearBit(RecordToUnlock);
}

void TDataTable::UnlockAll(bool TransactionLocks) {
    TDataBitmap& bitmap = TransactionLocks ? FTransactionRecordLocks : FRecordLocks;
    // NextBitSet looks from the number after the one it is given.
    int32_t record = 0;
    if (!TransactionLocks && FInTransaction) {
        // Each release is deferred to the transaction's end.
        while (bitmap.NextBitSet(record)) {
            UnlockRecord(record);
            bitmap.ClearBit(record);
        }
    } else if (TransactionLocks && FTransactionTableLock) {
        // Taken under the whole-table lock: none has a byte of its own.
        while (bitmap.NextBitSet(record))
            bitmap.ClearBit(record);
    } else if (bitmap.TotalBitsSet() > 0) {
        // All at once: the file lets go of many locks in one pass. Those
        // under the append lock have no byte of their own.
        std::vector<int32_t> records;
        records.reserve(static_cast<size_t>(bitmap.TotalBitsSet()));
        while (bitmap.NextBitSet(record) && !UnderAppendLock(record))
            records.push_back(record);
        if (!records.empty() && !IsRemote() && !FDataFile->UnlockRecords(records))
            RaiseError(VELQOR_UNLOCKFAILED);
        for (int32_t n : records)
            bitmap.ClearBit(n);
        if (TransactionLocks && FAppendLockFrom != 0) {
            for (record = FAppendLockFrom - 1; bitmap.NextBitSet(record);)
                bitmap.ClearBit(record);
        }
    }
    if (TransactionLocks) ReleaseAppendLock();
    if (TransactionLocks ? FTransactionTableLock : FTableLock) {
        if (TransactionLocks)
            UnlockTableBytes();
        else
            UnlockTable();
    }
}

void TDataTable::UnlockTableBytes() {
    // The records locked under the deferred whole-table lock and not
    // released keep their bytes out of it.
    std::vector<int32_t> kept;
    int32_t record = 0;
    while (FRecordLocks.NextBitSet(record))
        kept.push_back(record);
    if (!IsRemote() && !FDataFile->NarrowTableLock(kept)) RaiseError(VELQOR_UNLOCKFAILED);
    FTransactionTableLock = false;
}

bool TDataTable::LockTable() {
    // Releases deferred under a deferred table lock are its own: they go
    // with it, whether it is taken back or not.
    if (FTableLock || FRecordLocks.TotalBitsSet() > 0 || FAppendLockFrom != 0 ||
        (!FTransactionTableLock && FTransactionRecordLocks.TotalBitsSet() > 0))
        RaiseError(VELQOR_LOCKED);
    if (FTransactionTableLock) {
        FTransactionRecordLocks.ClearBits();
        FTransactionTableLock = false;
        FTableLock = true;
        return false;
    }
    if (!IsRemote() && !RetryLock([&] { return FDataFile->LockTable(); })) RaiseError(VELQOR_LOCKED);
    bool changed = false;
    if (!IsRemote() && FDataTableLocks != nullptr && FDataTableLocks->LockStates().Empty())
        changed = PerformChangeDetection();
    FTableLock = true;
    return changed;
}

void TDataTable::UnlockTable() {
    if (!FTableLock && !FTransactionTableLock) RaiseError(VELQOR_UNLOCKFAILED);
    if (FInTransaction)
        FTransactionTableLock = true;
    else
        UnlockTableBytes();
    FTableLock = false;
}

bool TDataTable::LockSemaphore(int32_t SemaphoreToLock) {
    if (SemaphoreToLock < 1 || SemaphoreToLock > FSemaphoreLocks.BitCount()) return false;
    if (!IsRemote() && !RetryLock([&] { return FDataFile->LockSemaphore(SemaphoreToLock); })) return false;
    FSemaphoreLocks.SetBit(SemaphoreToLock);
    return true;
}

bool TDataTable::UnlockSemaphore(int32_t SemaphoreToUnlock) {
    if (SemaphoreToUnlock < 1 || SemaphoreToUnlock > FSemaphoreLocks.BitCount()) return false;
    if (!IsRemote() && !FDataFile->UnlockSemaphore(SemaphoreToUnlock)) return false;
    FSemaphoreLocks.ClearBit(SemaphoreToUnlock);
    return true;
}

void TDataTable::UnlockAllSemaphores() {
    int32_t semaphore = 0;
    while (FSemaphoreLocks.NextBitSet(semaphore)) {
        UnlockSemaphore(semaphore);
        FSemaphoreLocks.ClearBit(semaphore);
    }
}

bool TDataTable::CheckForRecordLock(int32_t RecordNum) const {
    return IsSet(FRecordLocks, RecordNum);
}

bool TDataTable::CheckForTransactionRecordLock(int32_t RecordNum) const {
    return IsSet(FTransactionRecordLocks, RecordNum);
}

bool TDataTable::RecordIsLocked(int32_t RecordNum) const {
    return RecordNum != 0 && (CheckForRecordLock(RecordNum) || CheckForTransactionRecordLock(RecordNum));
}

bool TDataTable::ReadLockTable() {
    if (FDataTableLocks == nullptr || FTableLock) return false;
    if (!FDataTableLocks->ReadLock()) return false;
    try {
        return PerformChangeDetection();
    } catch (...) {
        FDataTableLocks->ReadUnlock();
        throw;
    }
}

void TDataTable::ReadUnlockTable() {
    if (FReadLockHolds == 0) ReleaseReadLock();
}

void TDataTable::EndReadLockHold() {
    if (FReadLockHolds > 0 && --FReadLockHolds == 0) ReleaseReadLock();
}

void TDataTable::ReleaseReadLock() {
    if (FDataTableLocks == nullptr || FTableLock) return;
    if (FDataTableLocks->LockStates().Contains(lsReadLocked)) FDataTableLocks->ReadUnlock();
}

bool TDataTable::WriteLockTable() {
    if (FDataTableLocks == nullptr || FTableLock) return false;
    if (!FDataTableLocks->WriteLock(!FInTransaction)) return false;
    try {
        return PerformChangeDetection();
    } catch (...) {
        FDataTableLocks->WriteUnlock(!FInTransaction);
        throw;
    }
}

void TDataTable::WriteUnlockTable() {
    if (FDataTableLocks == nullptr || FTableLock) return;
    if (FDataTableLocks->LockStates().Contains(lsWriteLocked)) FDataTableLocks->WriteUnlock(!FInTransaction);
}

bool TDataTable::PerformChangeDetection() {
    if (!FDataFile->IsOpen() || !FDataFile->CheckForChanges()) return false;
    // Another process wrote the table: a writer that died halfway left its
    // journal, which is replayed before anything is read.
    FinishJournals();
    FDataFile->FreeBuffers();
    FDataFile->ReadHeader();
    if (FIndexFile->IsOpen()) {
        FIndexFile->FreeBuffers();
        FIndexFile->ReadHeader();
    }
    if (HasBlobFields() && FBlobFile->IsOpen()) {
        FBlobFile->FreeBuffers();
        FBlobFile->ReadHeader();
    }
    return true;
}

void TDataTable::FinishJournals() {
    // A journal of this table that is left is being replayed by another
    // process that reads the table (while this object holds a lock on it no
    // live writer of it can hold one) or waits for busy tables: it is waited
    // for as a read lock waits for a writer, and the table is never read
    // half replayed. The journals that live writers keep after writing in
    // place are left to them: only a write here must wait for them to go,
    // and every commit settles them first.
    const TDataEngine& engine = DataEngine();
    for (int32_t tries = 0; FDataDirectory.RecoverJournalsOf(FTableName, false); ++tries) {
        if (tries >= engine.ReadLockRetries()) RaiseError(VELQOR_READLOCK);
        std::this_thread::sleep_for(std::chrono::milliseconds(engine.ReadLockWaitTime()));
    }
}

} // namespace velqor
