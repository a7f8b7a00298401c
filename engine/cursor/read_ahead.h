#pragma once
// How far the data and BLOB caches read ahead on a miss: the records
// and blocks a read in the cursor's direction will want next.

#include <cstdint>

#include "engine/cursor/data_cursor.h"

namespace velqor {

struct TDataCursor::TReadAhead {
    // Read-ahead the data cache asks for on a miss.
    static int32_t ReadAheadCount(TDataCursor& Cursor, int32_t Count, uint8_t Direction);
    static int32_t BlobBlocksNeeded(const TDataCursor& Cursor, int32_t Size, int32_t Offset);
    static int32_t BlobReadAheadCount(const TDataCursor& Cursor, int32_t Count);
};

} // namespace velqor
