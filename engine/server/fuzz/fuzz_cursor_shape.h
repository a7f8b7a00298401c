#pragma once
// The cursor the cursor targets' requests and replies measure, chosen by
// bits of the input.

#include <cstdint>

#include "engine/cursor/remote_cursor_requests.h"
#include "engine/support/field_types.h"

namespace velqor::fuzz {

// Shape bits: record size 8 << (s & 3), bookmark 4 or 12, key 0 or 6, and
// a BLOB field after the two fixed ones.
inline TCursorShape ShapeFrom(uint8_t Bits) {
    TCursorShape shape;
    shape.RecordSize = size_t(8) << (Bits & 3);
    shape.BookmarkSize = (Bits & 4) != 0 ? 12 : 4;
    shape.KeySize = (Bits & 8) != 0 ? 6 : 0;
    shape.Fields = {{dtInteger, 4}, {dtString, 3}};
    if ((Bits & 16) != 0) shape.Fields.push_back({dtBlob, 8});
    return shape;
}

} // namespace velqor::fuzz
