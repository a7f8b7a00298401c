// The keys of records appended while keys were deferred, put into every
// index at once: a build over the records in slot order, bottom-up into an
// index that is still empty, instead of a descent per record.

#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_table.h"

namespace velqor {

void TDataCursor::BuildDeferredKeys() {
    if (!FKeysDeferred) return;
    FKeysDeferred = false;
    const uint8_t previous = FIndexPos;
    // The build is a step of the caller's own work, which reports its
    // progress itself.
    const TProgressCallback progress = FProgress;
    FProgress = nullptr;
    const auto restore = [&] {
        FProgress = progress;
        FIndexPos = NoIndexPos;
        SelectIndex(previous);
    };
    WriteLockTable();
    try {
        const uint8_t count = IndexCount();
        for (uint8_t pos = 0; pos <= count && pos < MaxSecondaryIndexes + 1; ++pos) {
            if (GetIndexDefinition(pos).KeySize == 0) continue;
            TDataBitmap dropped;
            BuildIndexKeys(pos, true, dropped);
        }
        FlushBuffers(false, false, true, true, false);
    } catch (...) {
        restore();
        WriteUnlockTable();
        throw;
    }
    restore();
    WriteUnlockTable();
}

} // namespace velqor
