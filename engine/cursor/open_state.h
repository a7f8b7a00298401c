#pragma once
// What an open cursor holds of its table and what a close gives back: the
// field definitions and record buffers, the tree's page, the range and the
// filters' state, and the table object itself.

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

struct TDataCursorParts::TOpenState {
    // The table's field definitions into the layout, with new record buffers.
    static void CopyTableDefinitions(TDataCursor& Cursor);
    static void InitializeOpenState(TDataCursor& Cursor);
    static void ClearOpenState(TDataCursor& Cursor);
    static void ReleaseTableObject(TDataCursor& Cursor, bool FreeIfTemporary);
};

} // namespace velqor
