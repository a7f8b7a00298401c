#pragma once
// Records placed straight into new slots of a table being made (optimize,
// alter, copy), with every index built over the slots afterwards.

#include <cstdint>

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

struct TAppendedKeys;

struct TDataCursorParts::TPlacedRecords {
    // For a table being made, exclusive and unindexed so far: the record
    // (its ID as given, the stored fields, BLOB values open in it) into a new
    // slot, auto-increment values given and validity checked as an append
    // does; then every index built over the slots, records that violate a
    // unique key dropped (or, unless suppressed, as the data-lost callback
    // answers: false when it stopped). Keys, where given, gathers the key
    // of each record placed (TKeyDeferral::StartPlacedKeys): its index is
    // loaded from them where they stand for every record and no key of a
    // unique index can be a duplicate, without reading the records back;
    // they are let go once their index is built.
    static void PlaceNewRecord(TDataCursor& Cursor, uint8_t* RecordBuffer, bool SetRecordHash,
                               bool SkipAutoInc, TAppendedKeys* Keys = nullptr);
    static bool BuildPlacedIndexes(TDataCursor& Cursor, bool SuppressKeyViolation,
                                   TAppendedKeys* Keys = nullptr);
    // The open table's files are new and named by nothing until a file
    // replacement takes them: they are written without the journal.
    static void WriteUnnamedFiles(TDataCursor& Cursor);
};

} // namespace velqor
