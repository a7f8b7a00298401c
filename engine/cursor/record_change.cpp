#include "engine/cursor/record_change.h"
#include "engine/cursor/storage_access.h"

#include <cstring>

#include "engine/cursor/change_detection.h"
#include "engine/cursor/current_record.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/open_blobs.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/support/engine_error.h"

namespace velqor {

void FireErrorCallback(TDataCursor& Cursor, uint8_t ErrorType, int32_t RecordNumber, uint8_t* RecordBuffer,
                       const std::exception& E, uint8_t& Response) {
    if (Cursor.Context().Engine == nullptr) return;
    Cursor.Context().Engine->Hooks().Error(ErrorType, &Cursor.DataSession(), &Cursor.DataDirectory(), &Cursor,
                                           RecordNumber, RecordBuffer, E, Response);
}

void FireTrigger(TDataCursor& Cursor, uint8_t TriggerType, int32_t RecordNumber, uint8_t* RecordBuffer,
                 uint8_t* OldRecordBuffer) {
    if (Cursor.SuppressTriggers() || Cursor.Context().Engine == nullptr) return;
    Cursor.Context().Engine->Hooks().Trigger(TriggerType, &Cursor.DataSession(), &Cursor.DataDirectory(),
                                             &Cursor, RecordNumber, RecordBuffer, OldRecordBuffer);
}

TTriggerBlobRelease::~TTriggerBlobRelease() {
    if (FCursor.SuppressTriggers() || FCursor.Layout().BlobFieldCount() == 0) return;
    try {
        TOpenBlobs::ReleaseBlobHandles(FCursor, TCurrentRecord::LastRecord(FCursor)->Buffer(), false);
    } catch (...) {
    }
}

TRecordChange::TRecordChange(TDataCursor& Cursor, bool Reposition)
    : FCursor(Cursor), FBuffers(Cursor.FParts->SpareChangeBuffers, Cursor), FUndo(FBuffers->Undo),
      FReposition(Reposition && !Cursor.FParts->KeysDeferred), FSavedIndexPos(Cursor.FIndexPos),
      FKey(FBuffers->Key), FOtherKey(FBuffers->OtherKey) {
    if (Cursor.Table().InTransaction()) {
        TChangeDetection::DetectChanges(Cursor);
    } else {
        // A read lock kept from an earlier read (also one a hold keeps)
        // would hold off another process's writer while this one waits for
        // it, and this one's own write lock.
        TChangeDetection::ReleaseTableReadLock(Cursor);
        Cursor.WriteLockTable();
        FWriteLocked = true;
    }
    FKey.resize(MaxKeyBufferSize);
    FOtherKey.resize(MaxKeyBufferSize);
    // BLOB blocks and text-index word keys join this change's undo list;
    // set only once the constructor can no longer fail, as the destructor
    // clears it.
    Cursor.FParts->ChangeUndo = &FUndo;
}

TRecordChange::~TRecordChange() {
    FCursor.FParts->ChangeUndo = nullptr;
    ReleaseSlot();
    if (!FStored && !FUndo.Empty()) {
        FUndo.Undo();
        // Outside a transaction the cache must not keep dirty blocks the
        // disk does not need once the write lock goes.
        if (FWriteLocked) {
            try {
                FCursor.FlushBuffers(false, false, true, true, false);
            } catch (...) {
            }
        }
    }
    // The values the engine opened for the change are done with, written or
    // not; the user's stay open.
    try {
        if (FCursor.Layout().BlobFieldCount() > 0) FCursor.FreeAllBlobs(false);
    } catch (...) {
    }
    // Positioned while the write lock still stands: a read after it would
    // take the read lock lazily, and a read lock kept into the next change
    // deadlocks two writers.
    try {
        TChangeSteps::ReturnToIndex(FCursor, FSavedIndexPos, FReposition);
    } catch (...) {
    }
    try {
        if (FLockedRecord != 0) FCursor.Table().UnlockRecord(FLockedRecord);
    } catch (...) {
    }
    try {
        if (FWriteLocked) FCursor.WriteUnlockTable();
        FCursor.ReadUnlockTable();
    } catch (...) {
    }
}

void TRecordChange::LockRecord(int32_t RecordNumber, bool Appending) {
    // No other cursor can reach the records of a table opened exclusively.
    if (FCursor.FParts->EditLockedRecord == RecordNumber || TChangeDetection::Unshared(FCursor)) return;
    TChangeSteps::LockChangedRecord(FCursor, RecordNumber, Appending);
    FLockedRecord = RecordNumber;
}

TRecord& TRecordChange::FetchSlot(int32_t RecordNumber) {
    ReleaseSlot();
    if (!FCursor.GetDataRecord(RecordNumber, false, true, FSlot) &&
        !FCursor.GetDataRecord(RecordNumber, false, true, FSlot))
        FCursor.RaiseError(VELQOR_FILECORRUPT);
    return *FSlot;
}

bool TRecordChange::AllocateSlot() {
    ReleaseSlot();
    const bool appended = TStorageAccess::NextFreeRecordNumber(FCursor) == FCursor.PhysicalRecordsUsed() + 1;
    FCursor.AllocateDataRecord(FSlot);
    // The allocation numbered the slot over its chain link; the link goes
    // back, so that the undo list keeps the slot as it was on the chain.
    if (!appended) {
        const int32_t head = TStorageAccess::NextFreeRecordNumber(FCursor);
        FSlot->SetNextFreeNumber(head == FCursor.PhysicalRecordsUsed() + 1 ? 0 : head);
    }
    return appended;
}

const uint8_t* TRecordChange::SlotCopy() {
    std::vector<uint8_t>& copy = FBuffers->SlotCopy;
    copy.assign(FSlot->Buffer(), FSlot->Buffer() + FCursor.RecordSize());
    return copy.data();
}

void TRecordChange::ReleaseSlot() {
    if (FSlot == nullptr) return;
    FCursor.PutDataRecord(FSlot);
    FSlot = nullptr;
}

template <class TEach> void TRecordChange::ForEachIndexDefinition(TEach Each, bool UniqueOnly) {
    const uint8_t count = FCursor.Table().IndexCount();
    for (uint8_t pos = 0; pos <= count && pos < MaxSecondaryIndexes + 1; ++pos) {
        const TIndexDefinition& index = FCursor.GetIndexDefinition(pos);
        if (index.KeySize == 0 || (UniqueOnly && !index.KeyUnique)) continue;
        Each(pos);
    }
}

template <class TEach> void TRecordChange::ForEachIndex(TEach Each, bool UniqueOnly) {
    // Loading an index's tree loads its key definition: only those used.
    ForEachIndexDefinition([&](uint8_t Pos) { Each(Pos, TIndexTrees::IndexTree(FCursor, Pos)); }, UniqueOnly);
}

void TRecordChange::CheckUniqueKeys(const uint8_t* NewRecord, const uint8_t* OldRecord) {
    ForEachIndex(
        [&](uint8_t, TBTreeCursor& Tree) {
            Tree.Key().GetKeyValues(NewRecord, FKey.data());
            if (OldRecord != nullptr) {
                Tree.Key().GetKeyValues(OldRecord, FOtherKey.data());
                if (std::memcmp(FKey.data(), FOtherKey.data(), Tree.KeySize()) == 0) return;
            }
            if (Tree.KeyExists(FKey.data())) Tree.Key().RaiseKeyViolation();
        },
        true);
}

void TRecordChange::CheckAndInsertUniqueKeys(const uint8_t* NewRecord, int32_t RecordNumber) {
    if (FCursor.FParts->KeysDeferred) return CheckUniqueKeys(NewRecord, nullptr);
    int32_t last = -1;
    ForEachIndexDefinition([&](uint8_t Pos) { last = Pos; }, true);
    ForEachIndex(
        [&](uint8_t Pos, TBTreeCursor& Tree) {
            Tree.Key().GetKeyValues(NewRecord, FKey.data());
            if (Pos != last) {
                if (Tree.KeyExists(FKey.data())) Tree.Key().RaiseKeyViolation();
                return;
            }
            FCursor.ChangeStepReached(TDataCursor::csIndexKey);
            if (!Tree.InsertNewIndexKey(FKey.data(), RecordNumber)) Tree.Key().RaiseKeyViolation();
            FUndo.KeyInserted(Pos, FKey.data(), Tree.KeySize(), RecordNumber);
            FKeyInsertedEarly = Pos;
        },
        true);
}

void TRecordChange::WriteSlot(const uint8_t* Image, bool Appended) {
    FUndo.KeepSlot(*FSlot, Appended);
    const int32_t number = FSlot->Number();
    FSlot->CopyBuffer(Image);
    FSlot->SetOriginalNumber(number);
    FCursor.ChangeStepReached(TDataCursor::csSlotWritten);
}

void TRecordChange::InsertKeys(const uint8_t* Record, int32_t RecordNumber) {
    if (FCursor.FParts->KeysDeferred) return;
    ForEachIndex([&](uint8_t pos, TBTreeCursor& Tree) {
        if (pos == FKeyInsertedEarly) return;
        Tree.Key().GetKeyValues(Record, FKey.data());
        FCursor.ChangeStepReached(TDataCursor::csIndexKey);
        Tree.InsertIndexKey(FKey.data(), RecordNumber);
        FUndo.KeyInserted(pos, FKey.data(), Tree.KeySize(), RecordNumber);
    });
}

void TRecordChange::DeleteKeys(const uint8_t* Record) {
    const int32_t number = FSlot != nullptr ? FSlot->Number() : 0;
    ForEachIndex([&](uint8_t pos, TBTreeCursor& Tree) {
        Tree.Key().GetKeyValues(Record, FKey.data());
        FCursor.ChangeStepReached(TDataCursor::csIndexKey);
        Tree.DeleteIndexKey(FKey.data());
        FUndo.KeyDeleted(pos, FKey.data(), Tree.KeySize(), number);
    });
}

bool TRecordChange::ModifyKeys(const uint8_t* OldRecord, const uint8_t* NewRecord, int32_t RecordNumber) {
    bool changed = false;
    ForEachIndex([&](uint8_t pos, TBTreeCursor& Tree) {
        Tree.Key().GetKeyValues(OldRecord, FOtherKey.data());
        Tree.Key().GetKeyValues(NewRecord, FKey.data());
        const uint16_t size = Tree.KeySize();
        if (std::memcmp(FKey.data(), FOtherKey.data(), size) == 0) return;
        // Two steps, each kept, so that a failing insert puts the old key
        // back through the undo list.
        FCursor.ChangeStepReached(TDataCursor::csIndexKey);
        Tree.DeleteIndexKey(FOtherKey.data());
        FUndo.KeyDeleted(pos, FOtherKey.data(), size, RecordNumber);
        FCursor.ChangeStepReached(TDataCursor::csIndexKey);
        Tree.InsertIndexKey(FKey.data(), RecordNumber);
        FUndo.KeyInserted(pos, FKey.data(), size, RecordNumber);
        changed = true;
    });
    return changed;
}

void TRecordChange::Store(bool ForceIndexHeader, bool ForceBlobHeader) {
    ReleaseSlot();
    FCursor.ChangeStepReached(TDataCursor::csFlush);
    FCursor.FlushBuffers(false, false, true, ForceIndexHeader, ForceBlobHeader);
    FStored = true;
    FUndo.Clear();
}

} // namespace velqor
