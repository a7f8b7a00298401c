// The automatic primary index built afresh over every record, when a
// table's index file was missing and made anew.

#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_table.h"
#include "engine/storage/record_header.h"
#include "engine/support/engine_error.h"

namespace velqor {

void TDataCursor::BuildPrimaryKeys() {
    const uint8_t previous = FIndexPos;
    Table().DataFile().SetRecordCount(0);
    std::vector<uint8_t> key(MaxKeyBufferSize);
    std::vector<uint8_t> record;
    try {
        const int32_t used = PhysicalRecordsUsed();
        for (int32_t slot = 1; slot <= used; ++slot) {
            TRecord* buffer = nullptr;
            // The caller holds the write lock: a second read cannot ask again.
            if (!GetDataRecord(slot, true, false, buffer, 1) && !GetDataRecord(slot, true, false, buffer, 1))
                RaiseError(VELQOR_HEADERCORRUPT);
            const bool live = buffer->Status() != rsDeleted;
            if (live) record.assign(buffer->Buffer(), buffer->Buffer() + buffer->Size());
            PutDataRecord(buffer);
            if (!live) continue;
            IncRecordCount();
            SelectIndex(0);
            GetKeyValues(record.data(), key.data());
            InsertIndexKey(key.data(), slot);
            SelectIndex(PhysicalIndexPos);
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
