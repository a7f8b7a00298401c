// A key range set and its edge record read at once, for readers that set a
// new range for every row of another table (joins) and always start at
// one of its ends.

#include <algorithm>
#include <cstring>

#include "engine/cursor/current_record.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/cursor_read_section.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_navigation.h"
#include "engine/cursor/key_search.h"
#include "engine/cursor/read_steps.h"
#include "engine/support/engine_error.h"

namespace velqor {

int32_t TDataCursor::ReadKeyRangeEdge(const uint8_t* KeyRecord, int32_t FieldCount, bool Forward,
                                      uint8_t* RecordBuffer) {
    const TCursorReadSection read(*this);
    // The bounds are made in place, over the key's size only: past it they
    // hold zeros already, since every change of index clears them whole
    // and every bound set since wrote no further than this index's keys.
    TKeySearch::MakeRangeKey(*this, false, KeyRecord, FieldCount, false, FBeginBuffer.data());
    TKeySearch::MakeRangeKey(*this, false, KeyRecord, FieldCount, true, FEndBuffer.data());
    TIndexNavigation::ActivateRange(*this);
    // Filters count what they let through as they are evaluated; a bare
    // range is counted only when asked.
    if (FFilters.FiltersInEffect())
        RefreshRangeAndFilters();
    else
        TIndexNavigation::DeferRangeCounts(*this);
    try {
        Forward ? GotoFirst() : TIndexNavigation::GotoLast(*this);
    } catch (...) {
        // Not placed: the counts cannot wait on a record of the range.
        TIndexNavigation::SettleRangeCounts(*this);
        throw;
    }
    if (Forward && FIndexPos != PhysicalIndexPos) TReadSteps::PrefetchIndexAhead(*this);
    const uint8_t direction = Forward ? DirectionForward : DirectionBackward;
    TCurrentRecord::RefreshCurrentRecord(*this, direction);
    TCurrentRecord::VerifyCurrentRecord(*this, direction);
    if (Forward ? FEOF : FBOF) {
        std::memset(RecordBuffer, 0, RecordSize());
        return Forward ? VELQOR_EOF : VELQOR_BOF;
    }
    std::memcpy(RecordBuffer, FCurrentRecord->Buffer(), RecordSize());
    return NavOk;
}

} // namespace velqor
