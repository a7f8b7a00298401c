// The automatic primary index built afresh over every record, when a
// table's index file was missing and made anew, or an explicit primary index
// gave way to it.

#include <vector>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_build.h"
#include "engine/storage/data_table.h"
#include "engine/storage/record_header.h"
#include "engine/support/engine_error.h"

namespace velqor {

bool TIndexBuild::ReadLiveRecord(TDataCursor& Cursor, int32_t RecordNumber, std::vector<uint8_t>& Record) {
    TRecord* buffer = nullptr;
    // The caller holds the write lock or the table alone: a second read
    // cannot ask again.
    if (!Cursor.GetDataRecord(RecordNumber, true, false, buffer, TDataCursor::DirectionForward) &&
        !Cursor.GetDataRecord(RecordNumber, true, false, buffer, TDataCursor::DirectionForward))
        Cursor.RaiseError(VELQOR_HEADERCORRUPT);
    const bool live = buffer->Status() != rsDeleted;
    if (live) Record.assign(buffer->Buffer(), buffer->Buffer() + buffer->Size());
    Cursor.PutDataRecord(buffer);
    return live;
}

void TIndexBuild::BuildPrimaryKeys(TDataCursor& Cursor) {
    const uint8_t previous = Cursor.FIndexPos;
    Cursor.Table().DataFile().SetRecordCount(0);
    std::vector<uint8_t> key(MaxKeyBufferSize);
    std::vector<uint8_t> record;
    try {
        Cursor.SelectIndex(0);
        const int32_t used = Cursor.PhysicalRecordsUsed();
        for (int32_t slot = 1; slot <= used; ++slot) {
            if (!TIndexBuild::ReadLiveRecord(Cursor, slot, record)) continue;
            Cursor.IncRecordCount();
            Cursor.GetKeyValues(record.data(), key.data());
            Cursor.FTree.InsertIndexKey(key.data(), slot);
        }
    } catch (...) {
        Cursor.SelectIndex(previous);
        throw;
    }
    Cursor.SelectIndex(previous);
}

void TIndexBuild::RebuildPrimaryIndex(TDataCursor& Cursor) {
    Cursor.WriteLockTable();
    try {
        TIndexBuild::BuildPrimaryKeys(Cursor);
        Cursor.Table().IndexFile().MarkIndexesDirty();
        Cursor.FlushBuffers(true, false, false, true, false);
    } catch (...) {
        Cursor.WriteUnlockTable();
        throw;
    }
    Cursor.WriteUnlockTable();
}

} // namespace velqor
