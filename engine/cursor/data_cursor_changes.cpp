// Change detection between cursors and processes, the table's lock-file
// locks and the flushes of its buffers.

#include "engine/cursor/change_detection.h"
#include "engine/cursor/current_record.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_branch.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"

namespace velqor {

// Takes the table's present state as already seen, so only later updates count as changes.
void TDataCursor::SynchLastUpdateStamps() {
    const TDataTable& table = Table();
    FLastDataUpdateStamp = table.LastDataUpdateStamp();
    FLastIndexUpdateStamp = table.LastIndexUpdateStamp();
    FLastBlobUpdateStamp = table.LastBlobUpdateStamp();
}

// Any difference in one of the three stamps counts, not just a higher value. An unshared cursor
// answers false without looking at them.
bool TChangeDetection::PerformChangeDetection(const TDataCursor& Cursor) {
    if (TChangeDetection::Unshared(Cursor)) return false;
    const TDataTable& table = Cursor.Table();
    return table.LastDataUpdateStamp() != Cursor.FLastDataUpdateStamp ||
           table.LastIndexUpdateStamp() != Cursor.FLastIndexUpdateStamp ||
           table.LastBlobUpdateStamp() != Cursor.FLastBlobUpdateStamp;
}

// The stamps are taken first, so the changes that led here are not reported again. The range and
// filters are then rebuilt before the current record is looked up within them.
void TDataCursor::ForceRefresh() {
    FParts->OwnChangesUnrefreshed = false;
    SynchLastUpdateStamps();
    RefreshRangeAndFilters();
    TCurrentRecord::RepositionCurrentRecord(*this);
    ++FRefreshCount;
}

void TChangeDetection::DetectChanges(TDataCursor& Cursor) {
    if (!Cursor.FNoCursorChangeDetection && TChangeDetection::PerformChangeDetection(Cursor))
        Cursor.ForceRefresh();
}

// Changed carries the lock's own finding. The stamps are compared as well, because this cursor can
// be behind even when the lock reports nothing new.
void TChangeDetection::RefreshAfterLock(TDataCursor& Cursor, bool Changed) {
    if (Changed || TChangeDetection::PerformChangeDetection(Cursor)) Cursor.ForceRefresh();
}

// Under strict detection the read lock does the checking and is still held on return, so the
// caller must unlock. Otherwise the stamps are compared without taking a lock.
void TDataCursor::PrepareTableRead() {
    if (DataSession().StrictChangeDetection())
        ReadLockTable();
    else
        TChangeDetection::DetectChanges(*this);
}

// Reports what the lock found but does not refresh the view, and leaves the read lock in place for
// the caller to release.
bool TDataCursor::CheckForTableChanges() {
    if (TChangeDetection::Unshared(*this)) return false;
    return Table().ReadLockTable();
}

void TDataCursor::Refresh() {
    if (IsRemote()) {
        TRemoteBranch::Move(*this, TRemoteMove::Refresh);
        return;
    }
    ReadLockTable();
    // A refresh made by the lock has already cleared this flag, so the view is not rebuilt twice.
    // For an unshared cursor the lock does nothing and the flag alone decides.
    if (FParts->OwnChangesUnrefreshed) ForceRefresh();
    ReadUnlockTable();
}

// --- Lock-file locks ---

void TDataCursor::ReadLockTable() {
    if (TChangeDetection::Unshared(*this)) return;
    // A callback filter's results may change at any time.
    TChangeDetection::RefreshAfterLock(*this, Table().ReadLockTable() || FFilters.HasActiveCallbackFilter());
}

void TDataCursor::ReadUnlockTable() {
    if (TChangeDetection::Unshared(*this)) return;
    Table().ReadUnlockTable();
}

void TChangeDetection::ReleaseTableReadLock(TDataCursor& Cursor) {
    if (TChangeDetection::Unshared(Cursor)) return;
    Cursor.Table().ReleaseReadLock();
}

// Holds are counted per cursor, so that EndTableReadHold gives back only what this cursor took.
void TChangeDetection::HoldTableRead(TDataCursor& Cursor) {
    if (TChangeDetection::Unshared(Cursor) || Cursor.IsRemote() || Cursor.FDataTable == nullptr) return;
    Cursor.FDataTable->HoldReadLock();
    ++Cursor.FTableReadHolds;
}

void TChangeDetection::EndTableReadHold(TDataCursor& Cursor) {
    // The count is 0 when HoldTableRead returned early, so the two calls can be paired without
    // checking whether a hold was really taken.
    if (Cursor.FTableReadHolds == 0) return;
    --Cursor.FTableReadHolds;
    Cursor.FDataTable->EndReadLockHold();
}

void TDataCursor::WriteLockTable() {
    if (TChangeDetection::Unshared(*this)) return;
    TChangeDetection::RefreshAfterLock(*this, Table().WriteLockTable());
}

void TDataCursor::WriteUnlockTable() {
    if (TChangeDetection::Unshared(*this)) return;
    Table().WriteUnlockTable();
}

// --- Flushes ---

void TDataCursor::FlushBuffers(bool ForceFlush, bool AdjustBuffers, bool ForceDataHeader,
                               bool ForceIndexHeader, bool ForceBlobHeader) {
    if (IsRemote()) {
        Remote().FlushBuffers(FRemoteID, ForceFlush);
        return;
    }
    TDataTable& table = Table();
    // A shared cursor writes its buffers every time so that others can see its changes. An
    // exclusive one only updates the header stamps unless ForceFlush is set, and its buffered
    // changes wait.
    if (ForceFlush || !FExclusive)
        table.FlushBuffers(AdjustBuffers, ForceDataHeader, ForceIndexHeader, ForceBlobHeader, false);
    else
        table.UpdateHeaderStamps(ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
    // The cursor's own writes are no change by others.
    SynchLastUpdateStamps();
}

void TDataCursor::FlushOSBuffers() {
    if (IsRemote()) {
        Remote().FlushOSBuffers(FRemoteID);
        return;
    }
    Table().FlushOSBuffers();
}

void TDataCursor::FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes) {
    Table().FreeBuffers(AdjustBuffers, ReadHeaders, ReadIndexes);
}

} // namespace velqor
