// The cursor's record, table and semaphore locks. The table object holds
// them; after a lock that saw changes by others the cursor refreshes its
// view, so that its position is valid against what changed while it waited.

#include "engine/cursor/change_detection.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_branch.h"
#include "engine/storage/data_table.h"

namespace velqor {

bool TDataCursor::RecordIsLocked() const {
    const int32_t number = PhysicalRecordNumber();
    return number != 0 && Table().RecordIsLocked(number);
}

bool TDataCursor::TableIsLocked() const {
    return Table().TableIsLocked();
}

void TDataCursor::LockRecord(int32_t RecordToLock) {
    if (TChangeDetection::Unshared(*this)) return;
    if (IsRemote()) return TRemoteBranch::LockRecord(*this, RecordToLock);
    const int32_t number = RecordToLock == 0 ? PhysicalRecordNumber() : RecordToLock;
    TChangeDetection::RefreshAfterLock(*this, Table().LockRecord(number));
}

void TDataCursor::UnlockRecord(int32_t RecordToUnlock, bool NoRemoteCall) {
    if (IsRemote()) return TRemoteBranch::UnlockRecord(*this, RecordToUnlock, NoRemoteCall);
    if (TChangeDetection::Unshared(*this)) return;
    Table().UnlockRecord(RecordToUnlock == 0 ? PhysicalRecordNumber() : RecordToUnlock);
}

void TDataCursor::LockTable() {
    if (IsRemote()) {
        TRemoteBranch::Move(*this, TRemoteMove::LockTable);
        return TRemoteBranch::NoteTableLock(*this, true);
    }
    if (TChangeDetection::Unshared(*this)) return;
    TChangeDetection::RefreshAfterLock(*this, Table().LockTable());
}

void TDataCursor::UnlockTable() {
    if (IsRemote()) {
        Remote().UnlockTable(FRemoteID);
        return TRemoteBranch::NoteTableLock(*this, false);
    }
    if (TChangeDetection::Unshared(*this)) return;
    Table().UnlockTable();
}

// Advisory: exclusive and read-only tables take them as well.
bool TDataCursor::LockSemaphore(int32_t Number) {
    if (IsRemote()) return Remote().LockSemaphore(FRemoteID, Number, true);
    return Table().LockSemaphore(Number);
}

bool TDataCursor::UnlockSemaphore(int32_t Number) {
    if (IsRemote()) return Remote().LockSemaphore(FRemoteID, Number, false);
    return Table().UnlockSemaphore(Number);
}

} // namespace velqor
