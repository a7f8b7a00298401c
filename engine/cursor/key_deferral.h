#pragma once
// The cursor's side of deferred keys (deferred_keys.h): records appended
// alone, their keys built at the end.

#include <cstdint>

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

struct TDataCursorParts::TKeyDeferral {
    // While keys are deferred, AppendRecord writes the record alone: no
    // index holds its keys until BuildDeferredKeys puts every record's keys
    // into each index, bottom-up where the index was empty. For a table that
    // this cursor holds alone and only appends to meanwhile, neither reading
    // nor positioning on it until the keys are built.
    static void DeferKeys(TDataCursor& Cursor);
    static bool KeysDeferred(const TDataCursor& Cursor);
    static void BuildDeferredKeys(TDataCursor& Cursor);
    // Whether AppendUnindexed may serve the cursor: its table held alone,
    // outside a transaction, without triggers, cached updates or a text
    // index, its keys deferred.
    static bool AppendsDirectly(const TDataCursor& Cursor);
    // Writes Record into the next free slot as AppendRecord does without
    // key checks, new auto-increment values or a record hash (Record's own
    // header hash is kept), its BLOB values with it, but with no record
    // lock, undo list or flush of its own: the table is only flushed when
    // the keys are built. Record gets its slot number.
    static void AppendUnindexed(TDataCursor& Cursor, uint8_t* Record);
};

} // namespace velqor
