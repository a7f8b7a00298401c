#pragma once
// The cursor's own steps of change detection: seeing the changes of others
// after a lock, and letting go of the table's read lock.

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

struct TDataCursorParts::TChangeDetection {
    // Exclusive and marked read-only cursors take no lock-file locks and
    // see no changes of others.
    static bool Unshared(const TDataCursor& Cursor) { return Cursor.FExclusive || Cursor.FMarkedReadOnly; }
    // Sees only what the table object knows already; takes no lock.
    static void DetectChanges(TDataCursor& Cursor);
    // Refresh after a lock that reported changes, or when the cursor's
    // stamps differ from the table's.
    static void RefreshAfterLock(TDataCursor& Cursor, bool Changed);
    // Lets go of the read lock even under a hold, as before waiting for the
    // write lock, which must not wait for this process's own reader.
    static void ReleaseTableReadLock(TDataCursor& Cursor);
    // Never for an exclusive or marked read-only cursor.
    static bool PerformChangeDetection(const TDataCursor& Cursor);
    // Holds the table's read lock from the next read that takes it until
    // the hold ends (TTableReadHold): the calls in between take the lock
    // and check for changes by others once. A cursor that closes ends its
    // holds.
    static void HoldTableRead(TDataCursor& Cursor);
    static void EndTableReadHold(TDataCursor& Cursor);
    static int32_t LastIndexUpdateStamp(const TDataCursor& Cursor) { return Cursor.FLastIndexUpdateStamp; }
    static int32_t LastBlobUpdateStamp(const TDataCursor& Cursor) { return Cursor.FLastBlobUpdateStamp; }
    // How often the cursor refreshed after a change (tests and statistics).
    static int32_t RefreshCount(const TDataCursor& Cursor) { return Cursor.FRefreshCount; }
};

} // namespace velqor
