#pragma once
// One step of a read in either direction, and the records it asks the
// cache for early on the way.

#include <cstdint>

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

struct TDataCursorParts::TReadSteps {
    // The next (Forward) or prior visible record into RecordBuffer: NavOk,
    // or the code of the edge.
    static int32_t ReadStep(TDataCursor& Cursor, bool Forward, uint8_t* RecordBuffer);
    // A forward read in physical order stepped from slot Before to the
    // current one: where that step passed over hidden slots, the blocks of
    // the slots some visible ones further on are asked for early, so that
    // their memory is near when the reads get there.
    static void PrefetchAhead(TDataCursor& Cursor, int32_t Before);
    // A forward read in an index's order: the records of the keys a few
    // places further on the current leaf are asked for early, in the same
    // three stages, since index order scatters them over the cache.
    static void PrefetchIndexAhead(TDataCursor& Cursor);
};

} // namespace velqor
