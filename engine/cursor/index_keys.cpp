// The current index: selecting it loads its key description.

#include "engine/cursor/data_cursor.h"

#include "engine/cursor/cursor_parts.h"

namespace velqor {

void TDataCursor::SelectIndex(uint8_t NewIndexPos) {
    if (NewIndexPos == FIndexPos) return;
    FIndexPos = NewIndexPos;
    LoadKeyDefinition();
    if (NewIndexPos == PhysicalIndexPos) FFilters.SetFiltersInEffect(true);
}

void TDataCursor::LoadKeyDefinition() {
    // Cleared first: a closed cursor's failure leaves no stale description.
    FTree.Key().Clear();
    if (FIndexPos >= IndexSlotCount) return;
    FTree.Key().Load(GetIndexDefinition(FIndexPos), FIndexPos);
}

} // namespace velqor
