#pragma once
// Cached updates: the cursor's private in-memory copy of its records, filled
// from the table and freed with its session.

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

struct TDataCursorParts::TCachedUpdates {
    // Fills the copy again with the cursor's records (none made: nothing).
    static void PopulateCachedUpdates(TDataCursor& Cursor);
    static bool CachedUpdates(const TDataCursor& Cursor) { return Cursor.FCachedUpdates; }
    static void SetCachedUpdates(TDataCursor& Cursor, bool Value) { Cursor.FCachedUpdates = Value; }
    // Closes and frees the copy, its database and its session.
    static void FreeCachedUpdates(TDataCursor& Cursor);
};

} // namespace velqor
