// The keys of records appended while keys were deferred, put into every
// index at once: a build over the records in slot order, bottom-up into an
// index that is still empty, instead of a descent per record.

#include "engine/cursor/deferred_keys.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_management.h"
#include "engine/storage/data_table.h"

namespace velqor {

namespace {

// Records read ahead while the build walks the slots in order: the rows
// appended have mostly left a small cache by now, and one read per record
// would cost a system call each.
constexpr int32_t BuildReadAheadRecords = 64;

} // namespace

void TDataCursor::TKeyDeferral::DeferKeys(TDataCursor& Cursor) {
    Cursor.FParts->KeysDeferred = true;
}

bool TDataCursor::TKeyDeferral::KeysDeferred(const TDataCursor& Cursor) {
    return Cursor.FParts->KeysDeferred;
}

void TDataCursor::TKeyDeferral::BuildDeferredKeys(TDataCursor& Cursor) {
    if (!Cursor.FParts->KeysDeferred) return;
    Cursor.FParts->KeysDeferred = false;
    const uint8_t previous = Cursor.FIndexPos;
    // The build is a step of the caller's own work, which reports its
    // progress itself.
    const TProgressCallback progress = Cursor.FParts->Callbacks.Progress;
    Cursor.FParts->Callbacks.Progress = nullptr;
    const int32_t readAhead = Cursor.FReadAheadRecords;
    Cursor.FReadAheadRecords = BuildReadAheadRecords;
    const auto restore = [&] {
        Cursor.FParts->Callbacks.Progress = progress;
        Cursor.FReadAheadRecords = readAhead;
        Cursor.FIndexPos = NoIndexPos;
        Cursor.SelectIndex(previous);
    };
    Cursor.WriteLockTable();
    try {
        const uint8_t count = Cursor.IndexCount();
        for (uint8_t pos = 0; pos <= count && pos < MaxSecondaryIndexes + 1; ++pos) {
            if (Cursor.GetIndexDefinition(pos).KeySize == 0) continue;
            TDataBitmap dropped;
            TIndexManagement::BuildIndexKeys(Cursor, pos, true, dropped);
        }
        Cursor.FlushBuffers(false, false, true, true, false);
    } catch (...) {
        restore();
        Cursor.WriteUnlockTable();
        throw;
    }
    restore();
    Cursor.WriteUnlockTable();
}

} // namespace velqor
