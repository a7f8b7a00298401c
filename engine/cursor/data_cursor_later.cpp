// The steps of open, close and refresh that belong to the cursor's
// navigation, filter, BLOB and text-index code. They stand here as the
// least an open or a refresh needs until that code fills them in.

#include "engine/cursor/data_cursor.h"

namespace velqor {

void TDataCursor::RefreshRangeAndFilters() {
    // Without filters, physical order sees every slot.
    if (FIndexPos == PhysicalIndexPos) {
        FFilterBitmap.SetBitCount(PhysicalRecordsUsed());
        FFilterBitmap.SetBits();
        FFilterRecordCount = TotalRecordCount();
    }
    CalcRangeSequenceNumbers();
}

void TDataCursor::RepositionCurrentRecord() {}

void TDataCursor::SetToBegin() {
    GotoFirst();
    if (!FEOF) FBOF = true;
}

void TDataCursor::ReadTextIndexParams() {}

void TDataCursor::WriteTextIndexParams() {}

void TDataCursor::FreeAllBlobs() {}

void TDataCursor::FreeAllFilters() {}

} // namespace velqor
