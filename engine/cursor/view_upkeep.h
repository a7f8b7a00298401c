#pragma once
// How the cursor's view follows a change: a switch of its index, and the
// range's counts, the filters' bits and the filter keys after one record
// was updated or deleted.

#include <cstdint>

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

struct TDataCursorParts::TViewUpkeep {
    // Onto the index at NewIndexPos: the range goes, the filters follow and
    // the current record is found again in the new order.
    static void ChangeIndex(TDataCursor& Cursor, uint8_t NewIndexPos);
    static void RefreshRangeAndFilterUpdate(TDataCursor& Cursor, int32_t RecordUpdated,
                                            const uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer);
    static void RefreshRangeAndFilterDelete(TDataCursor& Cursor, int32_t RecordDeleted,
                                            const uint8_t* RecordBuffer);
};

} // namespace velqor
