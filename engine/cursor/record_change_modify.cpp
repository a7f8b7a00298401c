// ModifyRecord: the edited record written over its slot, its keys moved
// where they changed.

#include <cstring>

#include "engine/cursor/blob_chains.h"
#include "engine/cursor/maintenance_checks.h"
#include "engine/cursor/record_change.h"
#include "engine/cursor/remote_branch.h"
#include "engine/cursor/storage_access.h"
#include "engine/cursor/text_index_words.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/record_header.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"

namespace velqor {

// Writes an edited record over its own slot, in an attempt that is undone if it fails before the
// flush. It relies on GetCurrentRecord with LockIt having filled FLastRecord, which gives both the
// record number and the image the slot must still match. The new image is completed in
// ScratchRecord and checked, then BLOBs, slot and keys follow, and Store makes the change stand.
void TDataCursor::ModifyRecord(uint8_t* RecordBuffer, bool UnlockIt, bool RefreshFilter, bool SkipKeyChecks) {
    TMaintenanceChecks::CheckNotReadOnly(*this);
    if (IsRemote())
        return TRemoteBranch::ChangeRecord(*this, TRecordChangeRequest::Modify, RecordBuffer, UnlockIt,
                                           RefreshFilter);
    const int32_t number = FLastRecord->OriginalNumber();
    RunRecordChange(*this, etUpdate, number, RecordBuffer, [&](TChangeAttempt& Attempt) {
        TTriggerBlobRelease releaseBlobs(*this);
        FireTrigger(*this, ttBeforeUpdate, number, RecordBuffer, FLastRecord->Buffer());
        Attempt.Started = true;
        // No edit pending: there is no slot to write.
        if (number == 0) RaiseError(VELQOR_NOCURRREC);
        const bool pessimistic = DataSession().LockProtocol() == 0;
        TRecordChange change(*this, RefreshFilter);
        // Under lock protocol 0 the record has been locked since the edit began, and an exclusive
        // cursor has no rivals; otherwise the lock is taken only now.
        if (!pessimistic && !FExclusive) change.LockRecord(number);
        TRecord& slot = change.FetchSlot(number);
        // FLastRecord is compared, not RecordBuffer, which by now carries the caller's new values.
        TChangeSteps::CheckRecordUnchanged(*this, FLastRecord->Buffer(), slot, 0);

        uint8_t* scratch = FParts->ScratchRecord->Buffer();
        std::memcpy(scratch, RecordBuffer, RecordSize());
        PutLE<int32_t>(scratch + 1, number);
        if (FLayout.HasValidityChecks()) FLayout.CheckRecordValidity(scratch);
        if (!FSuppressRecordIDs) FParts->ScratchRecord->SetID(slot.ID());
        // A cached-updates table keeps the hash the record was read with, so
        // that applying the updates can see changes made meanwhile.
        if (!FParts->Cached.On()) FParts->ScratchRecord->SetHash(FLayout.CalcRecordHash(scratch));
        scratch[0] = FParts->Cached.On() ? rsCached : rsLive;
        const uint8_t* old = change.SlotCopy();
        // Passing the old image limits the check to keys that change, so a record rewritten with
        // the same key does not collide with itself.
        if (!SkipKeyChecks) change.CheckUniqueKeys(scratch, old);

        const std::vector<TTextIndexWords::TTextMemo> memos =
            TTextIndexWords::WrittenTextMemos(*this, scratch);
        const bool blobWritten = TBlobChains::WriteRecordBlobs(*this, scratch, old, false);
        change.WriteSlot(scratch, false);
        TStorageAccess::SetRecordID(*this, scratch, true);
        // Decides whether Store is told to write the index header: a rewrite with equal keys
        // leaves it alone, while moving a key from 10 to 11 forces it.
        bool indexChanged = change.ModifyKeys(old, scratch, number);
        if (TTextIndexWords::UpdateTextIndexWords(*this, old, scratch, number, memos)) indexChanged = true;

        FCurrentRecord->CopyBuffer(scratch);
        FCurRecordNumber = number;
        FParts->RecordBehindPosition = false;
        change.Store(indexChanged, blobWritten);
        Attempt.Stored = true;
        TTextIndexWords::SettleTextMemos(memos);
        FireTrigger(*this, ttAfterUpdate, number, FCurrentRecord->Buffer(), FLastRecord->Buffer());
        // Reached only when the after-trigger has succeeded; after an error the edit keeps its
        // lock until CancelRecord.
        if (UnlockIt && pessimistic && FParts->EditLockedRecord == number) {
            FParts->EditLockedRecord = 0;
            Table().UnlockRecord(number);
        }
    });
    // Skipped when an error propagates, so FLastRecord still holds the image and the edit can be
    // submitted again or cancelled.
    FLastRecord->Initialize(0);
}

} // namespace velqor
