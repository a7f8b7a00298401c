// The steps of open, close and refresh that belong to the cursor's index,
// navigation, range, filter, BLOB and text-index code. They stand here as
// the least an open or a refresh needs until that code fills them in.

#include "engine/cursor/data_cursor.h"

namespace velqor {

void TDataCursor::SelectIndex(uint8_t /*NewIndexPos*/) {
    // The B-tree code loads the index's key description; until then an open
    // cursor has no current index.
    FIndexPos = NoIndexPos;
}

void TDataCursor::LoadKeyDefinition() {}

void TDataCursor::RebuildPrimaryIndex() {}

void TDataCursor::RefreshRangeAndFilters() {}

void TDataCursor::RepositionCurrentRecord() {}

void TDataCursor::SetToBegin() {
    FBOF = true;
    FEOF = false;
    FCurRecordNumber = 0;
    FSequenceNumber = 0;
}

void TDataCursor::ReadTextIndexParams() {}

void TDataCursor::WriteTextIndexParams() {}

void TDataCursor::FreeAllBlobs() {}

void TDataCursor::FreeAllFilters() {}

} // namespace velqor
