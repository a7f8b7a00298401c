#pragma once
// How far the data and BLOB caches read ahead on a miss: the records
// and blocks a read in the cursor's direction will want next.

#include <algorithm>
#include <cstdint>

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

struct TDataCursorParts::TReadAhead {
    // Read-ahead the data cache asks for on a miss.
    static int32_t ReadAheadCount(TDataCursor& Cursor, int32_t Count, uint8_t Direction);
    static int32_t BlobBlocksNeeded(const TDataCursor& Cursor, int32_t Size, int32_t Offset);
    static int32_t BlobReadAheadCount(const TDataCursor& Cursor, int32_t Count);
    static int32_t ReadAheadBlocks(const TDataCursor& Cursor) { return Cursor.FReadAheadBlocks; }
    static int64_t TotalReadAheads(const TDataCursor& Cursor) { return Cursor.FTotalReadAheads; }
    static int64_t TotalSizeReadAheads(const TDataCursor& Cursor) { return Cursor.FTotalSizeReadAheads; }
    // A scan over a bit set in physical order tells the records its next
    // miss reads (0 when no such scan runs): its place, not the cursor's.
    static void SetScanReadAhead(TDataCursor& Cursor, int32_t Records) {
        Cursor.FScanReadAhead = std::max(0, Records);
    }
};

} // namespace velqor
