// The current index: selecting it loads its key description.

#include "engine/cursor/data_cursor.h"

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/storage_access.h"

namespace velqor {

void TDataCursor::SelectIndex(uint8_t NewIndexPos) {
    if (NewIndexPos == FIndexPos) return;
    FIndexPos = NewIndexPos;
    FParts->RecordBehindPosition = false;
    TStorageAccess::LoadKeyDefinition(*this);
    if (NewIndexPos == PhysicalIndexPos) FFilters.SetFiltersInEffect(true);
}

void TStorageAccess::LoadKeyDefinition(TDataCursor& Cursor) {
    // Cleared first: a closed cursor's failure leaves no stale description.
    Cursor.FTree.Key().Clear();
    if (Cursor.FIndexPos >= IndexSlotCount) return;
    Cursor.FTree.Key().Load(Cursor.GetIndexDefinition(Cursor.FIndexPos), Cursor.FIndexPos);
}

} // namespace velqor
