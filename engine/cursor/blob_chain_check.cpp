// The walk of one BLOB's block chain for verify and repair, and the count of
// the BLOB file's used space. Every walk is bounded by the file's blocks:
// the chain check marks each block it reaches and never goes to a marked
// one, and the free-chain walk stops with 8963 after more steps than the
// file has blocks.

#include <algorithm>
#include <string>

#include "engine/cursor/cursor_read_section.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/read_ahead.h"
#include "engine/cursor/storage_access.h"
#include "engine/cursor/table_checks.h"
#include "engine/cursor/table_sizes.h"
#include "engine/storage/data_table.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"

namespace velqor {

// Returns the block held for the caller, who must put it back, or null when the number lies
// outside the file or the block cannot be used. Null lets the check log a finding instead of
// stopping with an error.
TBlock* TTableChecks::FetchCheckedChainBlock(TDataCursor& Cursor, int32_t Number, int32_t ReadAhead) {
    if (Number < 1 || Number > TTableSizes::PhysicalBlocksUsed(Cursor)) return nullptr;
    TBlock* block = nullptr;
    try {
        // A failed read is tried once more. The error raised after the second failure is caught
        // just below, so it too ends as null; errors with another code pass through to the caller.
        if (!TStorageAccess::GetBlobBlock(Cursor, Number, TDataCursor::DirectionForward, block, ReadAhead) &&
            !TStorageAccess::GetBlobBlock(Cursor, Number, TDataCursor::DirectionForward, block, ReadAhead))
            Cursor.RaiseError(VELQOR_MEMOCORRUPT);
    } catch (const EVELQOREngineError& e) {
        // A block whose own header is unusable ends the chain where it is
        // reached, like a pointer outside the file.
        if (e.ErrorCode != VELQOR_MEMOCORRUPT) throw;
        return nullptr;
    }
    return block;
}

// Walks the chain from its head and returns true when nothing was found. FirstBlock is the
// caller's own number and becomes 0 in a repair when the chain cannot be used from its head. Other
// damage is mended by cutting the chain or correcting lengths, so the readable part stays.
bool TTableChecks::CheckBlobChain(TDataCursor& Cursor, TDataBitmap& SeenBlocks, bool VerifyOnly,
                                  int32_t& FirstBlock, int32_t ExpectedSignature,
                                  int32_t PhysicalRecordNumber, int32_t LogicalRecordID, bool FixSignatures) {
    if (FirstBlock == 0) return true;
    const auto finding = [&](const std::string& Text) {
        Cursor.DoLog(Text + " in BLOB file for physical record # " + std::to_string(PhysicalRecordNumber) +
                     " (logical record ID of " + std::to_string(LogicalRecordID) +
                     (VerifyOnly ? ")" : "), error fixed"));
    };
    // Does not put the head back, so a path that already holds it must do that first.
    const auto giveUp = [&] {
        finding("Invalid BLOB offset");
        if (!VerifyOnly) FirstBlock = 0;
        return false;
    };
    const int32_t bufferSize = TTableSizes::BlobBlockBufferSize(Cursor);
    TBlock* first = FetchCheckedChainBlock(Cursor, FirstBlock, 1);
    if (first == nullptr) return giveUp();
    bool valid = true;
    if (first->Signature() != ExpectedSignature) {
        if (!FixSignatures) {
            TStorageAccess::PutBlobBlock(Cursor, first);
            return giveUp();
        }
        // Verify only says what a repair would mend.
        if (VerifyOnly) {
            finding("Invalid BLOB offset");
            valid = false;
        } else {
            first->SetSignature(ExpectedSignature);
        }
    }
    const int32_t total = first->TotalLength();
    if (!VerifyOnly) first->SetPrevNumber(0);
    // The bitmap comes from the caller, so marks left in it by earlier chains count too: a head
    // that another chain already reached is refused.
    if (SeenBlocks.BitSet(FirstBlock)) {
        TStorageAccess::PutBlobBlock(Cursor, first);
        return giveUp();
    }
    SeenBlocks.SetBit(FirstBlock);
    int64_t read = 0;
    TBlock* current = first;
    int32_t currentNumber = FirstBlock;
    // A total of zero or less skips the loop. A negative one then differs from the 0 bytes read
    // and is reported as a size mismatch.
    while (total > 0 && read < total) {
        // With 500 bytes to a block and a total of 1200, the blocks must hold 500, 500 and 200
        // bytes.
        const int32_t expected = static_cast<int32_t>(std::min<int64_t>(bufferSize, total - read));
        if (current->Length() != expected) {
            finding("Invalid block size");
            valid = false;
            if (!VerifyOnly) current->SetLength(static_cast<uint16_t>(expected));
        }
        const int32_t next = current->NextNumber();
        if (next == 0) break;
        if (next < 0 || next > TTableSizes::PhysicalBlocksUsed(Cursor)) {
            finding("Invalid intra-block pointer");
            valid = false;
            if (!VerifyOnly) current->SetNextNumber(0);
            break;
        }
        if (SeenBlocks.BitSet(next)) {
            finding("Recursive intra-block pointer");
            valid = false;
            if (!VerifyOnly) current->SetNextNumber(0);
            break;
        }
        const int32_t blocksLeft = static_cast<int32_t>((total - read + bufferSize - 1) / bufferSize);
        TBlock* following =
            FetchCheckedChainBlock(Cursor, next, TReadAhead::BlobReadAheadCount(Cursor, blocksLeft));
        if (following == nullptr) {
            finding("Invalid intra-block pointer");
            valid = false;
            if (!VerifyOnly) current->SetNextNumber(0);
            break;
        }
        SeenBlocks.SetBit(next);
        read += current->Length();
        if (!VerifyOnly) following->SetPrevNumber(currentNumber);
        // The current block is held until the next one is in hand, because a failed fetch has to
        // cut the link in it.
        TStorageAccess::PutBlobBlock(Cursor, current);
        current = following;
        currentNumber = next;
    }
    // A break leaves the current block uncounted, with read still below total. When the loop ends
    // by its condition, the block held lies past the value, or heads an empty one, and must not be
    // counted.
    if (read < total) read += current->Length();
    TStorageAccess::PutBlobBlock(Cursor, current);
    if (read != total) {
        finding("BLOB size mismatch");
        valid = false;
        if (!VerifyOnly) {
            // The head is fetched again since it was put back above. If two blocks of 500 were
            // found for a total of 1200, the total becomes 1000.
            TBlock* head = FetchCheckedChainBlock(Cursor, FirstBlock, 1);
            if (head == nullptr) Cursor.RaiseError(VELQOR_MEMOCORRUPT);
            head->SetTotalLength(static_cast<int32_t>(read));
            TStorageAccess::PutBlobBlock(Cursor, head);
        }
    }
    return valid;
}

// Gives bytes in whole blocks: those each value needs by its total length, then those on the free
// chain. Value chains are not walked; only their heads are read.
int64_t TTableChecks::GetBlobSpaceUsed(TDataCursor& Cursor) {
    if (!Cursor.Table().HasBlobFields()) return 0;
    const TCursorReadSection read(Cursor);
    const int64_t blockSize = Cursor.BlobBlockSize();
    const int64_t bufferSize = TTableSizes::BlobBlockBufferSize(Cursor);
    const int32_t blocks = TTableSizes::PhysicalBlocksUsed(Cursor);
    int64_t used = 0;
    const int32_t slots = Cursor.PhysicalRecordsUsed();
    for (int32_t n = 1; n <= slots; ++n) {
        TRecord* record = nullptr;
        if (!Cursor.GetDataRecord(n, true, false, record, TDataCursor::DirectionForward) &&
            !Cursor.GetDataRecord(n, true, false, record, TDataCursor::DirectionForward))
            Cursor.RaiseError(VELQOR_HEADERCORRUPT);
        for (const TFieldDefinition& field : Cursor.Table().FieldDefinitions()) {
            if (field.DataType != dtBlob || record->Buffer()[field.Offset] == 0) continue;
            const int32_t first = GetLE<int32_t>(record->Buffer() + field.Offset + 1);
            if (first < 1 || first > blocks) continue;
            TBlock* block = FetchCheckedChainBlock(Cursor, first, 1);
            if (block == nullptr) continue;
            // Rounded up to whole blocks: 1200 bytes at 500 usable bytes in a 512-byte block take
            // 3 blocks, or 1536 bytes.
            used += (int64_t{block->TotalLength()} + bufferSize - 1) / bufferSize * blockSize;
            TStorageAccess::PutBlobBlock(Cursor, block);
        }
        Cursor.PutDataRecord(record);
    }
    // The free chain, walked at most once over every block.
    int32_t next = TStorageAccess::NextFreeBlockNumber(Cursor);
    // A next free number just past the last block means that there is no free chain to walk.
    if (next == blocks + 1) return used;
    for (int32_t steps = 0; next != 0; ++steps) {
        if (steps >= blocks) Cursor.RaiseError(VELQOR_MEMOCORRUPT);
        TBlock* block = nullptr;
        if (!TStorageAccess::GetBlobBlock(Cursor, next, TDataCursor::DirectionNone, block, 1) &&
            !TStorageAccess::GetBlobBlock(Cursor, next, TDataCursor::DirectionNone, block, 1))
            Cursor.RaiseError(VELQOR_MEMOCORRUPT);
        used += blockSize;
        next = block->NextNumber();
        TStorageAccess::PutBlobBlock(Cursor, block);
    }
    return used;
}

} // namespace velqor
