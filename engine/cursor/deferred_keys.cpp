// The keys of records appended while keys were deferred, put into every
// index at once: a build over the records in slot order, bottom-up into an
// index that is still empty, instead of a descent per record.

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

void TDataCursor::DeferKeys() {
    FParts->KeysDeferred = true;
}

bool TDataCursor::KeysDeferred() const {
    return FParts->KeysDeferred;
}

void TDataCursor::BuildDeferredKeys() {
    if (!FParts->KeysDeferred) return;
    FParts->KeysDeferred = false;
    const uint8_t previous = FIndexPos;
    // The build is a step of the caller's own work, which reports its
    // progress itself.
    const TProgressCallback progress = FParts->Callbacks.Progress;
    FParts->Callbacks.Progress = nullptr;
    const int32_t readAhead = FReadAheadRecords;
    FReadAheadRecords = BuildReadAheadRecords;
    const auto restore = [&] {
        FParts->Callbacks.Progress = progress;
        FReadAheadRecords = readAhead;
        FIndexPos = NoIndexPos;
        SelectIndex(previous);
    };
    WriteLockTable();
    try {
        const uint8_t count = IndexCount();
        for (uint8_t pos = 0; pos <= count && pos < MaxSecondaryIndexes + 1; ++pos) {
            if (GetIndexDefinition(pos).KeySize == 0) continue;
            TDataBitmap dropped;
            TIndexManagement::BuildIndexKeys(*this, pos, true, dropped);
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
