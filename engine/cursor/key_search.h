#pragma once
// A search of the current index for a key built from a record buffer,
// and the range keys built the same way.

#include <cstdint>

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

struct TDataCursorParts::TKeySearch {
    static bool SearchByKey(TDataCursor& Cursor, uint8_t* Key, int32_t SearchFieldCount,
                            uint16_t PartialLength, bool Near, int32_t& CompareLength);
    static int32_t SearchLength(const TDataCursor& Cursor, int32_t SearchFieldCount, uint16_t PartialLength);
    static void SettleAfterSearch(TDataCursor& Cursor);
    static void MakeRangeKey(TDataCursor& Cursor, bool KeysProvided, const uint8_t* Buffer,
                             int32_t FieldCount, bool High, uint8_t* Key);
};

} // namespace velqor
