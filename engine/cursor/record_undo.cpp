/*
 * Collects, while one record change runs, what is needed to put the table back, and plays it back
 * when Undo is called. The Keep calls copy counters, the slot, BLOB blocks and open values before
 * they are altered, while the key calls log what happened to the index trees. Undo takes back the
 * keys, then the counters and the slot, then the BLOB side, and ends by forgetting everything. The
 * parts lean on each other: an appended slot is linked to the free-chain head kept with the
 * counters, and block images are put back only if the BLOB counter was kept.
 */
#include "engine/cursor/record_undo.h"
#include "engine/cursor/storage_access.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/open_blobs.h"
#include "engine/storage/blob_block.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_table.h"
#include "engine/storage/record_header.h"

namespace velqor {

void TRecordUndo::KeepCounters() {
    const TDataFile& file = FCursor.DataTable()->DataFile();
    FHasCounters = true;
    FRecordCount = file.RecordCount();
    // A head one past the used blocks means that no free slot exists. With 10 blocks used, a head
    // of 11 is kept as 0, while a head of 4 stays 4. Kept as 11, it would name a real slot once
    // the change has appended one.
    const int32_t head = file.GetNextFreeRecordNumber();
    FNextFreeRecord = head == file.IOBlocksUsed() + 1 ? 0 : head;
    FLastRecordID = file.GetLastRecordID();
    FLastAutoIncID = file.GetLastAutoIncID();
}

void TRecordUndo::KeepSlot(const TRecord& Slot, bool Appended) {
    FHasSlot = true;
    FAppended = Appended;
    FSlotNumber = Slot.Number();
    FSlotImage.assign(Slot.Buffer(), Slot.Buffer() + Slot.Size());
}

void TRecordUndo::KeyInserted(uint8_t IndexPos, const uint8_t* Key, uint16_t KeySize, int32_t RecordNumber) {
    KeepKey(IndexPos, true, Key, KeySize, RecordNumber);
}

void TRecordUndo::KeyDeleted(uint8_t IndexPos, const uint8_t* Key, uint16_t KeySize, int32_t RecordNumber) {
    KeepKey(IndexPos, false, Key, KeySize, RecordNumber);
}

void TRecordUndo::KeepKey(uint8_t IndexPos, bool Inserted, const uint8_t* Key, uint16_t KeySize,
                          int32_t RecordNumber) {
    // The entry holds an offset and not a pointer, because the shared byte vector may move as it
    // grows. Keys of 12 and 8 bytes get offsets 0 and 12, and the next one starts at 20.
    const auto offset = static_cast<uint32_t>(FKeyBytes.size());
    FKeyBytes.insert(FKeyBytes.end(), Key, Key + KeySize);
    FKeys.push_back({IndexPos, Inserted, KeySize, offset, RecordNumber});
}

void TRecordUndo::KeepBlobCounters() {
    // Only the first call counts: a later one could keep a signature the change has already moved
    // on.
    if (FHasBlobCounters) return;
    FHasBlobCounters = true;
    FLastBlobSignature = FCursor.LastBlobSignature();
}

// The first image wins, since a later call would copy contents the change has already altered. A
// block taken for this change gets no image, as UndoBlobs empties it anyway.
void TRecordUndo::KeepBlock(const TBlock& Block) {
    const int32_t number = Block.Number();
    const auto kept = [number](const TBlockImage& Image) { return Image.Number == number; };
    if (std::any_of(FBlocks.begin(), FBlocks.end(), kept)) return;
    if (std::find(FAllocatedBlocks.begin(), FAllocatedBlocks.end(), number) != FAllocatedBlocks.end()) return;
    FBlocks.push_back(
        {number, Block.Header(), std::vector<uint8_t>(Block.Buffer(), Block.Buffer() + Block.Size())});
}

void TRecordUndo::BlockAllocated(int32_t BlockNumber) {
    FAllocatedBlocks.push_back(BlockNumber);
}

void TRecordUndo::KeepBlobValue(const TBlobBuffer& Value) {
    for (const TBlobValueState& state : FBlobValues)
        if (state.Value == &Value) return;
    FBlobValues.push_back({&Value, Value.Handle(), Value.BlockNumber(), Value.Signature(), Value.IsDirty()});
}

void TRecordUndo::Undo() {
    // Last to first, so that each step meets the tree as that step left it. Each key has its own
    // try block, so one failure does not keep the rest from being undone.
    for (auto it = FKeys.rbegin(); it != FKeys.rend(); ++it) {
        try {
            UndoKey(*it);
        } catch (...) {
        }
    }
    try {
        // Counters go before the slot: UndoSlot makes an appended slot the new free-chain head,
        // and UndoCounters run afterwards would overwrite that head.
        if (FHasCounters) UndoCounters();
        if (FHasSlot) UndoSlot();
    } catch (...) {
    }
    try {
        UndoBlobs();
    } catch (...) {
    }
    Clear();
}

// The plain values keep their old contents, which is harmless because they are read only while
// their flag or list says they are filled.
void TRecordUndo::Clear() {
    FKeys.clear();
    FKeyBytes.clear();
    FHasCounters = false;
    FHasSlot = false;
    FSlotImage.clear();
    FHasBlobCounters = false;
    FBlocks.clear();
    FAllocatedBlocks.clear();
    FBlobValues.clear();
}

void TRecordUndo::UndoKey(const TKeyChange& Change) {
    TBTreeCursor& tree = TIndexTrees::IndexTree(FCursor, Change.IndexPos);
    const uint8_t* key = FKeyBytes.data() + Change.Offset;
    if (Change.Inserted)
        tree.DeleteIndexKey(key);
    else
        tree.InsertIndexKey(key, Change.RecordNumber);
}

void TRecordUndo::UndoCounters() {
    TDataFile& file = FCursor.DataTable()->DataFile();
    file.SetRecordCount(FRecordCount);
    file.SetNextFreeRecordNumber(FNextFreeRecord);
    file.SetLastRecordID(FLastRecordID);
    file.SetLastAutoIncID(FLastAutoIncID);
}

// The open values get back their chain, signature and dirty flag (so that
// the next change writes them again); blocks their old images; blocks the
// change took go back to the free chain in reverse order, which rebuilds
// the chain as it was, with blocks added at the end of the file on top.
void TRecordUndo::UndoBlobs() {
    for (const TBlobValueState& state : FBlobValues) {
        TBlobBuffer* value = nullptr;
        try {
            value = TOpenBlobs::FindBlobBuffer(FCursor, state.Handle);
        } catch (...) {
        }
        // The value is looked up by handle and must still be the same object. The kept pointer is
        // only compared, never followed, so a value closed meanwhile or a handle now used by
        // another buffer is skipped.
        if (value != state.Value) continue;
        value->SetBlockNumber(state.BlockNumber);
        value->SetSignature(state.Signature);
        value->SetIsDirty(state.IsDirty);
    }
    if (!FHasBlobCounters) return;
    TBlobFile& file = FCursor.DataTable()->BlobFile();
    const auto fetch = [&](int32_t Number) {
        TBlock* block = nullptr;
        // A failed fetch is tried once more; after a second failure the caller skips that block
        // and goes on.
        if (!TStorageAccess::GetBlobBlock(FCursor, Number, 0, block, 1) &&
            !TStorageAccess::GetBlobBlock(FCursor, Number, 0, block, 1))
            block = nullptr;
        return block;
    };
    for (auto it = FBlocks.rbegin(); it != FBlocks.rend(); ++it) {
        TBlock* block = fetch(it->Number);
        if (block == nullptr) continue;
        block->SetPrevNumber(it->Header.PrevNumber);
        block->SetNextNumber(it->Header.NextNumber);
        block->SetSignature(it->Header.Signature);
        block->SetTotalLength(it->Header.TotalLength);
        // The smaller size limits the copy, so it overruns neither the image nor the block.
        const size_t bytes = std::min(it->Data.size(), static_cast<size_t>(block->Size()));
        std::memcpy(block->Buffer(), it->Data.data(), bytes);
        block->SetLength(it->Header.Length);
        TStorageAccess::PutBlobBlock(FCursor, block);
    }
    // If the change took 5 and then 8 from the chain 5, 8, 9, the head is now 9. Block 8 is linked
    // to 9 and becomes head, then 5 is linked to 8, which gives 5, 8, 9 again.
    for (auto it = FAllocatedBlocks.rbegin(); it != FAllocatedBlocks.rend(); ++it) {
        TBlock* block = fetch(*it);
        if (block == nullptr) continue;
        block->Initialize(0);
        block->SetNextNumber(file.GetHeader().NextFreeBlock);
        block->SetIsDirty(true);
        TStorageAccess::PutBlobBlock(FCursor, block);
        file.SetNextFreeBlockNumber(*it);
    }
    FCursor.SetLastBlobSignature(FLastBlobSignature);
}

void TRecordUndo::UndoSlot() {
    TRecord* slot = nullptr;
    if (!FCursor.GetDataRecord(FSlotNumber, false, false, slot) &&
        !FCursor.GetDataRecord(FSlotNumber, false, false, slot))
        return;
    slot->CopyBuffer(FSlotImage.data());
    // A slot past the old end of the file cannot go back: it joins the
    // free chain, so the next append reuses it.
    if (FAppended) {
        // Set after the image is copied in, which would otherwise overwrite both. For slot 11
        // appended with a kept head of 0, the slot points to 0 and the head becomes 11.
        slot->SetStatus(rsDeleted);
        slot->SetNextFreeNumber(FNextFreeRecord);
        TStorageAccess::SetNextFreeRecordNumber(FCursor, FSlotNumber);
    }
    FCursor.PutDataRecord(slot);
}

} // namespace velqor
