#pragma once
// What one record change altered, so that a change failing part-way leaves
// the table as it was: the slot's old image, the table's counters and free
// chain, and each index key inserted or removed. Undo reverses them in
// reverse order; a slot the change appended becomes a free slot.
//
// Clearing keeps what the lists have grown to: a cursor reuses one undo list
// from change to change (see TRecordChangeBuffers), so that keeping a key or
// a slot costs a copy and no allocation.

#include <cstdint>
#include <vector>

#include "engine/storage/blob_header.h"
#include "engine/storage/table_record.h"

namespace velqor {

class TDataCursor;
class TBlock;
class TBlobBuffer;

class TRecordUndo {
  public:
    explicit TRecordUndo(TDataCursor& Cursor) : FCursor(Cursor) {}

    // Before the first counter or free-chain change.
    void KeepCounters();
    // Before the slot is written.
    void KeepSlot(const TRecord& Slot, bool Appended);
    void KeyInserted(uint8_t IndexPos, const uint8_t* Key, uint16_t KeySize, int32_t RecordNumber);
    void KeyDeleted(uint8_t IndexPos, const uint8_t* Key, uint16_t KeySize, int32_t RecordNumber);
    // BLOB chains: the signature counter before the first block changes, each existing block before its first
    // change, each block taken for the change (it goes back to the free chain), and the open values the
    // change writes.
    void KeepBlobCounters();
    void KeepBlock(const TBlock& Block);
    void BlockAllocated(int32_t BlockNumber);
    void KeepBlobValue(const TBlobBuffer& Value);
    bool Empty() const {
        return !FHasCounters && !FHasSlot && FKeys.empty() && !FHasBlobCounters && FBlocks.empty() &&
               FAllocatedBlocks.empty() && FBlobValues.empty();
    }
    // Reverses everything kept and forgets it. A step of the reversal that
    // fails does not stop the others: the caller reports the first failure.
    void Undo();
    void Clear();

  private:
    // The key's bytes are in FKeyBytes from Offset on.
    struct TKeyChange {
        uint8_t IndexPos = 0;
        bool Inserted = false;
        uint16_t KeySize = 0;
        uint32_t Offset = 0;
        int32_t RecordNumber = 0;
    };
    void KeepKey(uint8_t IndexPos, bool Inserted, const uint8_t* Key, uint16_t KeySize, int32_t RecordNumber);
    void UndoKey(const TKeyChange& Change);
    void UndoSlot();
    void UndoCounters();
    void UndoBlobs();
    struct TBlockImage {
        int32_t Number = 0;
        TBlockHeader Header;
        std::vector<uint8_t> Data;
    };
    struct TBlobValueState {
        const TBlobBuffer* Value = nullptr;
        int32_t Handle = 0;
        int32_t BlockNumber = 0;
        int32_t Signature = 0;
        bool IsDirty = false;
    };

    TDataCursor& FCursor;
    std::vector<TKeyChange> FKeys;
    std::vector<uint8_t> FKeyBytes;
    bool FHasCounters = false;
    int32_t FRecordCount = 0;
    int32_t FNextFreeRecord = 0; // 0: the end of the file
    int32_t FLastRecordID = 0;
    int32_t FLastAutoIncID = 0;
    bool FHasSlot = false;
    bool FAppended = false;
    int32_t FSlotNumber = 0;
    std::vector<uint8_t> FSlotImage;
    bool FHasBlobCounters = false;
    int32_t FLastBlobSignature = 0;
    std::vector<TBlockImage> FBlocks;
    std::vector<int32_t> FAllocatedBlocks;
    std::vector<TBlobValueState> FBlobValues;
};

} // namespace velqor
