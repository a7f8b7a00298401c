// The automatic primary index built afresh over every record, when a
// table's index file was missing and made anew, or an explicit primary index
// gave way to it.

#include <vector>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_table.h"
#include "engine/storage/record_header.h"
#include "engine/support/engine_error.h"

namespace velqor {

bool TDataCursor::ReadLiveRecord(int32_t RecordNumber, std::vector<uint8_t>& Record) {
    TRecord* buffer = nullptr;
    // The caller holds the write lock or the table alone: a second read
    // cannot ask again.
    if (!GetDataRecord(RecordNumber, true, false, buffer, DirectionForward) &&
        !GetDataRecord(RecordNumber, true, false, buffer, DirectionForward))
        RaiseError(VELQOR_HEADERCORRUPT);
    const bool live = buffer->Status() != rsDeleted;
    if (live) Record.assign(buffer->Buffer(), buffer->Buffer() + buffer->Size());
    PutDataRecord(buffer);
    return live;
}

void TDataCursor::BuildPrimaryKeys() {
    const uint8_t previous = FIndexPos;
    Table().DataFile().SetRecordCount(0);
    std::vector<uint8_t> key(MaxKeyBufferSize);
    std::vector<uint8_t> record;
    try {
        SelectIndex(0);
        const int32_t used = PhysicalRecordsUsed();
        for (int32_t slot = 1; slot <= used; ++slot) {
            if (!ReadLiveRecord(slot, record)) continue;
            IncRecordCount();
            GetKeyValues(record.data(), key.data());
            FTree.InsertIndexKey(key.data(), slot);
        }
    } catch (...) {
        SelectIndex(previous);
        throw;
    }
    SelectIndex(previous);
}

void TDataCursor::RebuildPrimaryIndex() {
    WriteLockTable();
    try {
        BuildPrimaryKeys();
        Table().IndexFile().MarkIndexesDirty();
        FlushBuffers(true, false, false, true, false);
    } catch (...) {
        WriteUnlockTable();
        throw;
    }
    WriteUnlockTable();
}

} // namespace velqor
