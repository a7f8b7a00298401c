// DeleteRecord: the current record's keys out of every index and its slot
// onto the free chain.

#include <cstring>

#include "engine/cursor/blob_chains.h"
#include "engine/cursor/maintenance_checks.h"
#include "engine/cursor/record_change.h"
#include "engine/cursor/remote_branch.h"
#include "engine/cursor/storage_access.h"
#include "engine/cursor/text_index_words.h"
#include "engine/storage/data_table.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"

namespace velqor {

// Removes the current record in one undoable attempt: its keys, its index words and its BLOBs go
// first, then the slot is freed and the change flushed. Keys and words are worked out from a copy
// of the slot, because the slot itself changes along the way. The record need not have been locked
// for an edit, but RecordBuffer must hold it as it was read.
void TDataCursor::DeleteRecord(uint8_t* RecordBuffer, bool RefreshFilter) {
    TMaintenanceChecks::CheckNotReadOnly(*this);
    if (IsRemote())
        return TRemoteBranch::ChangeRecord(*this, TRecordChangeRequest::Delete, RecordBuffer, false,
                                           RefreshFilter);
    // Nothing to lock or to delete: said before any lock is tried.
    if ((FBOF && FEOF) || PhysicalRecordNumber() == 0) {
        FLayout.ClearRecord(RecordBuffer);
        RaiseError(VELQOR_NOCURRREC);
    }
    const int32_t number = PhysicalRecordNumber();
    TChangeSteps::ReadWholeCurrentRecord(*this);
    RunRecordChange(*this, etDelete, number, RecordBuffer, [&](TChangeAttempt& Attempt) {
        struct TClearLast {
            TRecord& Last;
            ~TClearLast() { Last.Initialize(0); }
        } clearLast{*FLastRecord};
        // Locals go in reverse order: the change is undone or closed first, then the triggers'
        // BLOBs are released, and FLastRecord is emptied last.
        TTriggerBlobRelease releaseBlobs(*this);
        FLastRecord->CopyBuffer(FCurrentRecord->Buffer());
        FireTrigger(*this, ttBeforeDelete, number, FCurrentRecord->Buffer(), FLastRecord->Buffer());
        Attempt.Started = true;
        TRecordChange change(*this, RefreshFilter);
        change.LockRecord(number);
        TRecord& slot = change.FetchSlot(number);
        // Compares the caller's buffer with the freshly fetched slot. The 0 leaves the record lock
        // to the change, which gives it up when it ends.
        TChangeSteps::CheckRecordUnchanged(*this, RecordBuffer, slot, 0);

        const uint8_t* old = change.SlotCopy();
        change.KeepCounters();
        // Kept before anything touches the slot, so that the undo can put the whole record back.
        change.KeepSlot(false);
        ChangeStepReached(csSlotWritten);
        change.DeleteKeys(old);
        TStorageAccess::DecRecordCount(*this);
        // The words of the MEMOs are read from their values before these go.
        TTextIndexWords::DeleteTextIndexWords(*this, old, number);
        const bool blobWritten = TBlobChains::DeleteRecordBlobs(*this, slot.Buffer());
        TStorageAccess::FreeDataRecord(*this, &slot);
        FCurrentRecord->CopyBuffer(slot.Buffer());
        FParts->RecordBehindPosition = false;
        change.Store(true, blobWritten);
        Attempt.Stored = true;
        // An edit's own lock goes only after the flush; if the delete fails earlier, it stays
        // until CancelRecord.
        if (FParts->EditLockedRecord == number) {
            FParts->EditLockedRecord = 0;
            Table().UnlockRecord(number);
        }
        // The after-trigger gets a zeroed record with just the number in bytes 1 to 4 (record 7
        // gives 7, 0, 0, 0), and the old values in FLastRecord.
        std::vector<uint8_t> empty(RecordSize(), 0);
        PutLE<int32_t>(empty.data() + 1, number);
        FireTrigger(*this, ttAfterDelete, number, empty.data(), FLastRecord->Buffer());
    });
}

} // namespace velqor
