#pragma once
// The checks a maintenance operation of the cursor runs before it
// changes anything.

#include <cstdint>

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

struct TDataCursorParts::TMaintenanceChecks {
    // 10253 unless exclusive, 11013 when read-only, 10031 when open.
    static void CheckExclusive(const TDataCursor& Cursor);
    static void CheckNotReadOnly(const TDataCursor& Cursor);
    static void CheckNotOpen(const TDataCursor& Cursor);
    // Commits the database's open transaction, unless the cursor is a result
    // set of its own.
    static void CheckTransaction(TDataCursor& Cursor);
};

} // namespace velqor
