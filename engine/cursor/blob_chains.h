#pragma once
// The block chains behind open BLOB values: reading a value's chain,
// writing a changed value over it, and the BLOB step of a record change.

#include <cstdint>
#include <string>

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

class TBlobBuffer;

struct TDataCursorParts::TBlobChains {
    // For the fields of RecordBuffer holding a value to write back: with
    // StoredRecordBuffer, values without a chain take the field's stored
    // chain and unchanged values its stored signature, and fields holding
    // no such value keep what is stored; then every field holding a value
    // gets its chain and signature.
    static void UpdateBlobBlocks(TDataCursor& Cursor, uint8_t* RecordBuffer,
                                 const uint8_t* StoredRecordBuffer, bool UsePhysicalFields);
    // A new signature for each changed value RecordBuffer holds.
    static void UpdateBlobSignatures(TDataCursor& Cursor, uint8_t* RecordBuffer, bool UsePhysicalFields);
    // Writes the changed values RecordBuffer holds into their chains; true
    // when any was written. 8963, before anything is written, for changed
    // values opened from two records.
    static bool WriteDirtyBlobs(TDataCursor& Cursor, const uint8_t* RecordBuffer, bool UsePhysicalFields);
    // Reads a value's chain; false when another user changed the chain.
    static bool ReadBlobBlocks(TDataCursor& Cursor, TBlobBuffer& Value);
    static void WriteBlobBlocks(TDataCursor& Cursor, TBlobBuffer& Value);
    static void ClearBlobBlocks(TDataCursor& Cursor, TBlobBuffer& Value);
    // Chain blocks fetched for a write, each kept for undo first.
    static TBlock* FetchChainBlock(TDataCursor& Cursor, int32_t BlockNum, int32_t ReadAhead);
    static TBlock* AllocateChainBlock(TDataCursor& Cursor);
    static void CheckChainBlockNumber(const TDataCursor& Cursor, int32_t BlockNum);
    // Checks the values Record holds before any chain changes: 9998 for a
    // handle of no open value, 8963 for a value opened from another
    // record's chain.
    static void CheckRecordBlobs(const TDataCursor& Cursor, const uint8_t* Record, const uint8_t* Stored,
                                 bool UsePhysicalFields);
    // The BLOB step of a record change: the values Record holds written
    // into the chains of Stored (the slot's image before the change), with
    // the fields of Record set to them. True when a chain was written.
    static bool WriteRecordBlobs(TDataCursor& Cursor, uint8_t* Record, const uint8_t* Stored,
                                 bool UsePhysicalFields);
    // Empties the chains of a record being deleted.
    static bool DeleteRecordBlobs(TDataCursor& Cursor, uint8_t* RecordBuffer);
    // A parameter record's BLOB value into a field, opened by the engine.
    static void PutBlobParam(TDataCursor& Cursor, uint16_t FieldNum, uint8_t* RecordBuffer,
                             const std::string& Value);
};

} // namespace velqor
