#pragma once
// The diagnostics over an index tree: its text dump and its space figures.

#include <string>

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

struct TDataCursorParts::TIndexDump {
    // The tree as text, for diagnostics; empty for an empty index.
    static std::string DumpIndex(TDataCursor& Cursor, int32_t IndexPosToDump);
    // Each adds the index's pages and their free (used) bytes to the counts.
    static void GetIndexFreeSpaceStats(TDataCursor& Cursor, uint8_t IndexPosToCheck, int32_t& InternalCount,
                                       int32_t& InternalSpace, int32_t& ExternalCount,
                                       int32_t& ExternalSpace);
    static void GetIndexSpaceStats(TDataCursor& Cursor, uint8_t IndexPosToCheck, int32_t& InternalCount,
                                   int32_t& InternalSpace, int32_t& ExternalCount, int32_t& ExternalSpace,
                                   int32_t& KeyCount);
    // The diagnostics' walk over slot Position, inside the read lock.
    template <class TVisit>
    static void WalkIndexForDiagnostics(TDataCursor& Cursor, uint8_t Position, TVisit Visit);
};

} // namespace velqor
