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
    TIndexKey& key = Cursor.FTree.Key();
    if (Cursor.FIndexPos >= IndexSlotCount) {
        key.Clear();
        return;
    }
    // A failure, a closed cursor's among them, leaves no stale description.
    try {
        key.Load(Cursor.GetIndexDefinition(Cursor.FIndexPos), Cursor.FIndexPos);
    } catch (...) {
        key.Clear();
        throw;
    }
}

} // namespace velqor
