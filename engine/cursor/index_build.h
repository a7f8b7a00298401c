#pragma once
// The index build's own steps: reading the live records in turn, and the
// automatic primary index built afresh over them.

#include <cstdint>
#include <vector>

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

struct TDataCursorParts::TIndexBuild {
    // A copy of slot RecordNumber's bytes; false for a deleted slot.
    static bool ReadLiveRecord(TDataCursor& Cursor, int32_t RecordNumber, std::vector<uint8_t>& Record);
    // The primary index's keys of every live record, the record count
    // counted again on the way.
    static void BuildPrimaryKeys(TDataCursor& Cursor);
    // BuildPrimaryKeys under the write lock, the index file flushed.
    static void RebuildPrimaryIndex(TDataCursor& Cursor);
};

} // namespace velqor
