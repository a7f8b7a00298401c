// The block chains behind open BLOB values: reading a value from its chain,
// writing a changed value back over it (taking new blocks where the chain
// ends), and the BLOB step of the record changes. Inside a record change
// every block, counter and value changed is kept in the change's undo list
// first.

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/blob_chains.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/open_blobs.h"
#include "engine/cursor/read_ahead.h"
#include "engine/cursor/record_undo.h"
#include "engine/cursor/storage_access.h"
#include "engine/cursor/table_sizes.h"
#include "engine/storage/blob_block.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

// A BLOB field's slot starts with one byte that is not read here, then a 4-byte chain number or
// negated handle, then a 4-byte signature at offset 5.
int32_t SlotBlock(const uint8_t* Record, const TFieldDefinition& Field) {
    return GetLE<int32_t>(Record + Field.Offset + 1);
}

int32_t SlotSignature(const uint8_t* Record, const TFieldDefinition& Field) {
    return GetLE<int32_t>(Record + Field.Offset + 5);
}

// The chain a stored slot names; a stored slot never holds a handle.
int32_t StoredBlock(const uint8_t* Stored, const TFieldDefinition& Field) {
    // 0 stands for no chain, which is also the answer when there is no stored record.
    return Stored == nullptr ? 0 : std::max(0, SlotBlock(Stored, Field));
}

// Puts a held block back on every way out.
class THeldBlock {
  public:
    explicit THeldBlock(TDataCursor& Cursor) : FCursor(Cursor) {}
    ~THeldBlock() { Release(); }
    THeldBlock(const THeldBlock&) = delete;
    THeldBlock& operator=(const THeldBlock&) = delete;
    TBlock* operator->() const { return FBlock; }
    TBlock*& Get() { return FBlock; }
    void Release() {
        if (FBlock != nullptr) TStorageAccess::PutBlobBlock(FCursor, FBlock);
        FBlock = nullptr;
    }
    void Take(TBlock* Block) {
        Release();
        FBlock = Block;
    }

  private:
    TDataCursor& FCursor;
    TBlock* FBlock = nullptr;
};

} // namespace

void TBlobChains::CheckChainBlockNumber(const TDataCursor& Cursor, int32_t BlockNum) {
    if (BlockNum < 1 || BlockNum > Cursor.Table().BlobFile().IOBlocksUsed())
        Cursor.RaiseError(VELQOR_MEMOCORRUPT);
}

// Returns false when the chain could not be read or no longer matches the record, and raises for a
// damaged chain. The value is assigned only once all its bytes are in, so either way it keeps what
// it had.
bool TBlobChains::ReadBlobBlocks(TDataCursor& Cursor, TBlobBuffer& Value) {
    if (Value.BlockNumber() == 0) {
        Value.Assign({});
        return true;
    }
    TBlobChains::CheckChainBlockNumber(Cursor, Value.BlockNumber());
    THeldBlock block(Cursor);
    if (!TStorageAccess::GetBlobBlock(Cursor, Value.BlockNumber(), TDataCursor::DirectionForward, block.Get(),
                                      1))
        return false;
    // A record change that rewrites the chain puts a new signature in both the record and the
    // chain head, so a difference means that the record held here is out of date. The block is put
    // back before the table is checked for changes.
    if (block->Signature() != Value.Signature()) {
        block.Release();
        Cursor.CheckForTableChanges();
        return false;
    }
    const int64_t area = TTableSizes::BlobBlockBufferSize(Cursor);
    const int64_t total = block->TotalLength();
    // Bounded by what the file could hold before anything is allocated.
    if (total > area * Cursor.Table().BlobFile().IOBlocksUsed()) Cursor.RaiseError(VELQOR_MEMOCORRUPT);
    // Filled block by block: no zero bytes written first.
    std::vector<uint8_t> stored;
    stored.reserve(static_cast<size_t>(total));
    int64_t got = 0;
    while (got < total) {
        if (block->UseCount() > 1) Cursor.RaiseError(VELQOR_MEMOCORRUPT);
        const auto wanted = static_cast<uint16_t>(std::min(area, total - got));
        // The smallest of the three, so that a damaged length cannot make the copy run past the
        // block's bytes. For 1200 bytes at 500 to a block the passes want 500, 500 and 200; a
        // middle block holding only 300 ends the loop short and raises below.
        const auto count = static_cast<uint16_t>(std::min<int32_t>({wanted, block->Length(), block->Size()}));
        stored.insert(stored.end(), block->Buffer(), block->Buffer() + count);
        got += count;
        if (count < wanted || got >= total) break;
        // A chain that loops back still ends, because a pass that goes on has added a full block
        // towards total.
        const int32_t next = block->NextNumber();
        if (next == 0) break;
        TBlobChains::CheckChainBlockNumber(Cursor, next);
        block.Release();
        const int32_t ahead =
            TReadAhead::BlobBlocksNeeded(Cursor, static_cast<int32_t>(total), static_cast<int32_t>(got));
        if (!TStorageAccess::GetBlobBlock(Cursor, next, TDataCursor::DirectionForward, block.Get(), ahead))
            return false;
    }
    block.Release();
    if (got < total) Cursor.RaiseError(VELQOR_ENDOFBLOB);
    Value.UncompressBuffer(Cursor.Context().Engine->Hooks(), std::move(stored));
    return true;
}

// The block goes into the undo list as it was read, so callers must change it only after this
// returns. It comes back held, and the caller puts it back.
TBlock* TBlobChains::FetchChainBlock(TDataCursor& Cursor, int32_t BlockNum, int32_t ReadAhead) {
    TBlobChains::CheckChainBlockNumber(Cursor, BlockNum);
    if (Cursor.FParts->ChangeUndo != nullptr) Cursor.ChangeStepReached(TDataCursor::csBlobBlock);
    TBlock* block = nullptr;
    if (!TStorageAccess::GetBlobBlock(Cursor, BlockNum, TDataCursor::DirectionForward, block, ReadAhead) &&
        !TStorageAccess::GetBlobBlock(Cursor, BlockNum, TDataCursor::DirectionForward, block, ReadAhead))
        Cursor.RaiseError(VELQOR_MEMOCORRUPT);
    if (Cursor.FParts->ChangeUndo != nullptr) Cursor.FParts->ChangeUndo->KeepBlock(*block);
    return block;
}

TBlock* TBlobChains::AllocateChainBlock(TDataCursor& Cursor) {
    if (Cursor.FParts->ChangeUndo != nullptr) Cursor.ChangeStepReached(TDataCursor::csBlobBlock);
    TBlock* block = nullptr;
    TStorageAccess::AllocateBlobBlock(Cursor, block);
    if (Cursor.FParts->ChangeUndo != nullptr) Cursor.FParts->ChangeUndo->BlockAllocated(block->Number());
    return block;
}

// Writes over the value's old blocks in order and takes new ones where they run out. The value
// must already have its new signature, since the head gets it here; UpdateBlobSignatures sets it
// earlier in a record change.
void TBlobChains::WriteBlobBlocks(TDataCursor& Cursor, TBlobBuffer& Value) {
    std::vector<uint8_t> compressed;
    // May refer to the value's own buffer or to compressed, so neither may change until the last
    // block is written.
    const std::vector<uint8_t>& stored = Value.CompressBuffer(Cursor.Context().Engine->Hooks(), compressed);
    if (static_cast<int64_t>(stored.size()) > MaxBlobSize) Cursor.RaiseError(VELQOR_INVALIDBLOBLEN);
    const auto size = static_cast<int64_t>(stored.size());
    const int64_t area = TTableSizes::BlobBlockBufferSize(Cursor);
    // Kept before the block number and the dirty mark change.
    if (Cursor.FParts->ChangeUndo != nullptr) Cursor.FParts->ChangeUndo->KeepBlobValue(Value);

    THeldBlock block(Cursor);
    int32_t oldTotal = 0;
    if (Value.BlockNumber() != 0) {
        block.Take(TBlobChains::FetchChainBlock(Cursor, Value.BlockNumber(), 1));
        oldTotal = block->TotalLength();
    } else {
        block.Take(TBlobChains::AllocateChainBlock(Cursor));
        Value.SetBlockNumber(block->Number());
    }
    // Only the head carries the signature and total length; the blocks after it get 0 for both.
    block->SetSignature(Value.Signature());
    block->SetTotalLength(static_cast<int32_t>(size));
    // A damaged chain that loops back must not be written over twice.
    std::unordered_set<int32_t> visited{block->Number()};
    int64_t written = 0;
    // 1200 bytes at 500 to a block are written as 500, 500 and 200. If the old chain had five
    // blocks, the last two stay linked behind the value and are used again when it grows.
    for (;;) {
        const auto count = static_cast<uint16_t>(std::min(area, size - written));
        written += block->PutBlockData(0, count, stored.data() + written);
        if (written >= size) break;
        TBlock* next = nullptr;
        const int32_t nextNumber = block->NextNumber();
        if (nextNumber != 0) {
            if (!visited.insert(nextNumber).second) Cursor.RaiseError(VELQOR_MEMOCORRUPT);
            next = TBlobChains::FetchChainBlock(
                Cursor, nextNumber,
                TReadAhead::BlobBlocksNeeded(Cursor, oldTotal, static_cast<int32_t>(written)));
        } else {
            next = TBlobChains::AllocateChainBlock(Cursor);
            visited.insert(next->Number());
            block->SetNextNumber(next->Number());
        }
        next->SetPrevNumber(block->Number());
        next->SetSignature(0);
        next->SetTotalLength(0);
        // Last in the pass, as this puts the previous block back and the links above still need
        // it.
        block.Take(next);
    }
    block.Release();
    Value.SetIsDirty(false);
}

// Empties the chain through its head alone: with a total of 0 a read stops at once, and the blocks
// behind stay linked for a later value. The new signature is still needed, or the record and the
// head would no longer match.
void TBlobChains::ClearBlobBlocks(TDataCursor& Cursor, TBlobBuffer& Value) {
    if (Cursor.FParts->ChangeUndo != nullptr) Cursor.FParts->ChangeUndo->KeepBlobValue(Value);
    if (Value.BlockNumber() != 0) {
        THeldBlock block(Cursor);
        block.Take(TBlobChains::FetchChainBlock(Cursor, Value.BlockNumber(), 1));
        block->SetTotalLength(0);
        block->SetSignature(Value.Signature());
    }
    Value.SetIsDirty(false);
}

// A slot of 0 or more holds no open value and needs no check. Without a stored record the stored
// chain is 0, so only values without a chain pass, besides private copies.
void TBlobChains::CheckRecordBlobs(const TDataCursor& Cursor, const uint8_t* Record, const uint8_t* Stored,
                                   bool UsePhysicalFields) {
    TOpenBlobs::ForEachBlobField(Cursor, UsePhysicalFields, [&](uint16_t, const TFieldDefinition& Field) {
        const int32_t slot = SlotBlock(Record, Field);
        if (slot >= 0) return;
        const TBlobBuffer* open = Cursor.FParts->Blobs.FromSlot(slot);
        if (open == nullptr) Cursor.RaiseError(VELQOR_INVALIDBLOBOFFSET);
        const TBlobBuffer& value = *open;
        if (value.OpenMode() == TBlobBuffer::omCopy) return;
        // A value read from another record's chain would overwrite that
        // record's value, or share its chain.
        if (value.BlockNumber() != 0 && value.BlockNumber() != StoredBlock(Stored, Field))
            Cursor.RaiseError(VELQOR_MEMOCORRUPT);
    });
}

// The open value a field of a record being written holds, when it is one to
// write back (not a private copy).
static TBlobBuffer* WritableValue(const TOpenBlobs& Blobs, const uint8_t* Record,
                                  const TFieldDefinition& Field) {
    TBlobBuffer* value = Blobs.FromSlot(SlotBlock(Record, Field));
    return value == nullptr || value->OpenMode() == TBlobBuffer::omCopy ? nullptr : value;
}

// Runs twice in a record change. With the stored record it gives each value the chain and
// signature to work with; with null it copies them into the record's slots, replacing the handles.
void TBlobChains::UpdateBlobBlocks(TDataCursor& Cursor, uint8_t* RecordBuffer,
                                   const uint8_t* StoredRecordBuffer, bool UsePhysicalFields) {
    TOpenBlobs::ForEachBlobField(Cursor, UsePhysicalFields, [&](uint16_t, const TFieldDefinition& Field) {
        TBlobBuffer* value = WritableValue(Cursor.FParts->Blobs, RecordBuffer, Field);
        uint8_t* slot = RecordBuffer + Field.Offset + 1;
        if (StoredRecordBuffer == nullptr) {
            if (value == nullptr) return;
            PutLE<int32_t>(slot, value->BlockNumber());
            PutLE<int32_t>(slot + 4, value->Signature());
            return;
        }
        const int32_t storedBlock = StoredBlock(StoredRecordBuffer, Field);
        const int32_t storedSignature = SlotSignature(StoredRecordBuffer, Field);
        // Private copies come here too, so their bytes are not written and the field keeps its
        // stored value.
        if (value == nullptr) {
            // Only an open value can change a stored chain.
            PutLE<int32_t>(slot, storedBlock);
            PutLE<int32_t>(slot + 4, storedSignature);
            return;
        }
        if (Cursor.FParts->ChangeUndo != nullptr) Cursor.FParts->ChangeUndo->KeepBlobValue(*value);
        // Taking over the stored chain lets the write reuse its blocks instead of allocating new
        // ones.
        if (value->BlockNumber() == 0) value->SetBlockNumber(storedBlock);
        // An unchanged value's chain is not written, so its head still has the stored signature. A
        // dirty value gets a new one in UpdateBlobSignatures.
        if (!value->IsDirty()) value->SetSignature(storedSignature);
    });
}

// Must come before WriteDirtyBlobs, which writes the signature into the chain head and clears the
// dirty mark tested here.
void TBlobChains::UpdateBlobSignatures(TDataCursor& Cursor, uint8_t* RecordBuffer, bool UsePhysicalFields) {
    TOpenBlobs::ForEachBlobField(Cursor, UsePhysicalFields, [&](uint16_t, const TFieldDefinition& Field) {
        TBlobBuffer* value = WritableValue(Cursor.FParts->Blobs, RecordBuffer, Field);
        if (value == nullptr || !value->IsDirty()) return;
        if (Cursor.FParts->ChangeUndo != nullptr) {
            Cursor.FParts->ChangeUndo->KeepBlobCounters();
            Cursor.FParts->ChangeUndo->KeepBlobValue(*value);
        }
        value->SetSignature(TStorageAccess::NextBlobSignature(Cursor));
        PutLE<int32_t>(RecordBuffer + Field.Offset + 5, value->Signature());
    });
}

bool TBlobChains::WriteDirtyBlobs(TDataCursor& Cursor, const uint8_t* RecordBuffer, bool UsePhysicalFields) {
    std::vector<TBlobBuffer*> dirty;
    TOpenBlobs::ForEachBlobField(Cursor, UsePhysicalFields, [&](uint16_t, const TFieldDefinition& Field) {
        TBlobBuffer* value = WritableValue(Cursor.FParts->Blobs, RecordBuffer, Field);
        // Two fields may name the same handle; its value is then written once.
        if (value != nullptr && value->IsDirty() &&
            std::find(dirty.begin(), dirty.end(), value) == dirty.end())
            dirty.push_back(value);
    });
    // All of one record, checked before the first chain changes.
    for (const TBlobBuffer* value : dirty)
        if (value->RecordNumber() != dirty.front()->RecordNumber()) Cursor.RaiseError(VELQOR_MEMOCORRUPT);
    std::sort(dirty.begin(), dirty.end(),
              [](const TBlobBuffer* A, const TBlobBuffer* B) { return A->Handle() < B->Handle(); });
    for (TBlobBuffer* value : dirty) {
        if (value->Size() > 0)
            TBlobChains::WriteBlobBlocks(Cursor, *value);
        else
            TBlobChains::ClearBlobBlocks(Cursor, *value);
    }
    return !dirty.empty();
}

// Each step depends on the one before. Take a changed value with handle 3, so its slot holds -3,
// whose stored chain is 7 with signature 40. The value gets chain 7, then a new signature, say 41;
// the blocks from 7 are written with 41 in the head; last the slot is set to 7 and 41.
bool TBlobChains::WriteRecordBlobs(TDataCursor& Cursor, uint8_t* Record, const uint8_t* Stored,
                                   bool UsePhysicalFields) {
    if (Cursor.Layout().BlobFieldCount() == 0) return false;
    TBlobChains::CheckRecordBlobs(Cursor, Record, Stored, UsePhysicalFields);
    TBlobChains::UpdateBlobBlocks(Cursor, Record, Stored, UsePhysicalFields);
    TBlobChains::UpdateBlobSignatures(Cursor, Record, UsePhysicalFields);
    const bool written = TBlobChains::WriteDirtyBlobs(Cursor, Record, UsePhysicalFields);
    // Needed after the write, since a value without a chain gets its block number only there.
    TBlobChains::UpdateBlobBlocks(Cursor, Record, nullptr, UsePhysicalFields);
    return written;
}

bool TBlobChains::DeleteRecordBlobs(TDataCursor& Cursor, uint8_t* RecordBuffer) {
    if (Cursor.Layout().BlobFieldCount() == 0) return false;
    // Copied because DeleteAllBlobs is given the same buffer to change, and the stored chain
    // numbers are needed afterwards to find the blocks to empty.
    const std::vector<uint8_t> stored(RecordBuffer, RecordBuffer + Cursor.Layout().PhysicalRecordSize());
    TOpenBlobs::DeleteAllBlobs(Cursor, RecordBuffer);
    return TBlobChains::WriteRecordBlobs(Cursor, RecordBuffer, stored.data(), true);
}

void TBlobChains::PutBlobParam(TDataCursor& Cursor, uint16_t FieldNum, uint8_t* RecordBuffer,
                               const std::string& Value) {
    int32_t size = 0;
    Cursor.OpenBlob(FieldNum, RecordBuffer, TBlobBuffer::omReadWrite, false, true, size);
    // Without this a shorter new value would leave the end of the old one behind it.
    Cursor.TruncateBlob(FieldNum, RecordBuffer, 0, false);
    Cursor.PutBlob(FieldNum, RecordBuffer, 0, reinterpret_cast<const uint8_t*>(Value.data()),
                   static_cast<int32_t>(Value.size()), false);
}

} // namespace velqor
