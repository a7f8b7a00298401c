// A key range set and its edge record read at once, for readers that set a
// new range for every row of another table (joins) and always start at
// one of its ends.

#include <algorithm>
#include <cstring>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/cursor_read_section.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_navigation.h"
#include "engine/support/engine_error.h"

namespace velqor {

int32_t TDataCursor::ReadKeyRangeEdge(const uint8_t* KeyRecord, int32_t FieldCount, bool Forward,
                                      uint8_t* RecordBuffer) {
    const TCursorReadSection read(*this);
    // The bounds are made in place: as SetBeginKey and SetEndKey leave
    // them, nothing past the key's size.
    MakeRangeKey(false, KeyRecord, FieldCount, false, FBeginBuffer.data());
    std::fill(FBeginBuffer.begin() + FTree.KeySize(), FBeginBuffer.end(), 0);
    MakeRangeKey(false, KeyRecord, FieldCount, true, FEndBuffer.data());
    std::fill(FEndBuffer.begin() + FTree.KeySize(), FEndBuffer.end(), 0);
    ActivateRange();
    RefreshRangeAndFilters();
    Forward ? GotoFirst() : TIndexNavigation::GotoLast(*this);
    const uint8_t direction = Forward ? DirectionForward : DirectionBackward;
    RefreshCurrentRecord(direction);
    VerifyCurrentRecord(direction);
    if (Forward ? FEOF : FBOF) {
        std::memset(RecordBuffer, 0, RecordSize());
        return Forward ? VELQOR_EOF : VELQOR_BOF;
    }
    std::memcpy(RecordBuffer, FCurrentRecord->Buffer(), RecordSize());
    return NavOk;
}

} // namespace velqor
