// AppendRecord: a new record in a free slot (or at the end), with its keys
// in every index.

#include <cstring>

#include "engine/cursor/blob_chains.h"
#include "engine/cursor/maintenance_checks.h"
#include "engine/cursor/record_change.h"
#include "engine/cursor/remote_branch.h"
#include "engine/cursor/storage_access.h"
#include "engine/cursor/text_index_words.h"
#include "engine/storage/data_table.h"
#include "engine/storage/record_header.h"
#include "engine/support/bytes.h"

namespace velqor {

// Builds the new record in ScratchRecord and stores it as one attempt that stands whole or is
// undone; RunRecordChange repeats the attempt when the error callback asks for it. The checks that
// can refuse the record come first, then the slot, BLOBs, counters and keys, then the flush in
// Store and the after-trigger. RecordBuffer gets the slot number back just before the flush. A
// remote cursor hands the whole change to TRemoteBranch.
void TDataCursor::AppendRecord(uint8_t* RecordBuffer, bool RefreshFilter, bool SetRecordHash,
                               bool SkipKeyChecks, bool SkipAutoInc, bool CopyRecordNo) {
    TMaintenanceChecks::CheckNotReadOnly(*this);
    // The server appends with its own defaults for the flags it is not sent.
    if (IsRemote())
        return TRemoteBranch::ChangeRecord(*this, TRecordChangeRequest::Append, RecordBuffer, false,
                                           RefreshFilter);
    RunRecordChange(*this, etInsert, -1, RecordBuffer, [&](TChangeAttempt& Attempt) {
        FLastRecord->Initialize(0);
        FireTrigger(*this, ttBeforeInsert, -1, RecordBuffer, FLastRecord->Buffer());
        Attempt.Started = true;
        // Declared before the change and so destroyed after it: the undo and the return to the
        // index run first, then FLastRecord is emptied.
        struct TClearLast {
            TRecord& Last;
            ~TClearLast() { Last.Initialize(0); }
        } clearLast{*FLastRecord};
        TRecordChange change(*this, RefreshFilter);
        // Read once the change keeps other writers out, but not taken yet:
        // CheckAndInsertUniqueKeys may store a key under this number before AllocateSlot takes the
        // slot.
        const int32_t slot = TStorageAccess::NextFreeRecordNumber(*this);
        FLastRecord->SetOriginalNumber(slot);
        change.LockRecord(slot, true);

        uint8_t* scratch = FParts->ScratchRecord->Buffer();
        std::memcpy(scratch, RecordBuffer, RecordSize());
        if (!CopyRecordNo) PutLE<int32_t>(scratch + 1, 0);
        if (!SkipAutoInc && FLayout.HasAutoIncFields())
            TStorageAccess::SetAutoIncFields(*this, scratch, false);
        if (FLayout.HasValidityChecks()) FLayout.CheckRecordValidity(scratch);
        TStorageAccess::SetRecordID(*this, scratch, false);
        if (SetRecordHash) FParts->ScratchRecord->SetHash(FLayout.CalcRecordHash(scratch));
        if (!SkipKeyChecks) change.CheckAndInsertUniqueKeys(scratch, slot);

        // Has to precede AllocateSlot and IncRecordCount, so that a failure in a later step brings
        // the record count back.
        change.KeepCounters();
        const bool appended = change.AllocateSlot();
        scratch[0] = FParts->Cached.On() ? rsCached : rsLive;
        // The BLOB chains still in a reused slot are written over by the new
        // record's values.
        // Only a table with BLOB fields needs the slot's stored values.
        const uint8_t* previous = FLayout.BlobFieldCount() > 0 ? change.SlotCopy() : nullptr;
        const std::vector<TTextIndexWords::TTextMemo> memos =
            TTextIndexWords::WrittenTextMemos(*this, scratch);
        const bool blobWritten = TBlobChains::WriteRecordBlobs(*this, scratch, previous, false);
        change.WriteSlot(scratch, appended);
        IncRecordCount();
        if (FLayout.HasAutoIncFields()) TStorageAccess::SetAutoIncFields(*this, scratch, true);
        TStorageAccess::SetRecordID(*this, scratch, true);
        change.InsertKeys(scratch, slot);
        TTextIndexWords::AddTextIndexWords(*this, scratch, slot, memos);

        // With RefreshFilter the end of the change repositions the cursor on the key in
        // FCurrentRecord, so the new record has to be there by then.
        FCurrentRecord->CopyBuffer(scratch);
        FCurrentRecord->SetOriginalNumber(slot);
        FParts->RecordBehindPosition = false;
        FCurRecordNumber = slot;
        PutLE<int32_t>(RecordBuffer + 1, slot);
        change.Store(true, blobWritten);
        // Set before the after-trigger: if that throws and the callback answers 2, the error
        // propagates, and a table that went from 1 record to 2 does not go to 3.
        Attempt.Stored = true;
        TTextIndexWords::SettleTextMemos(memos);
        FireTrigger(*this, ttAfterInsert, slot, FCurrentRecord->Buffer(), FLastRecord->Buffer());
    });
}

} // namespace velqor
