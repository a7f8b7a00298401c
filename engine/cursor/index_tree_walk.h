#pragma once
// The depth-first walk over an index tree that freeing an index and the
// diagnostics share. A damaged tree cannot make it run on: every page is
// visited at most once, and only pages inside the file and within the
// deepest level a tree can have.

#include <vector>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_checks.h"
#include "engine/support/engine_error.h"

namespace velqor {

template <class TVisit, class TLeave>
void TDataCursor::WalkIndexTree(int32_t PageNumber, int32_t Level, TDataBitmap& Seen, TVisit Visit,
                                TLeave Leave) {
    if (Level > TBTreeCursor::MaxIndexLevels || !TTableChecks::IndexFileHasPage(*this, PageNumber))
        RaiseError(VELQOR_INDEXCORRUPT);
    if (Seen.BitCount() < PageNumber) Seen.SetBitCount(PhysicalPagesUsed());
    if (Seen.BitSet(PageNumber)) RaiseError(VELQOR_INDEXCORRUPT);
    Seen.SetBit(PageNumber);
    TPage* page = FetchTreePage(PageNumber);
    std::vector<int32_t> children;
    try {
        if (IsInnerPage(page->PageType()))
            for (int32_t k = 1; k <= page->NumberOfKeys(); ++k)
                children.push_back(page->GetRecordNumber(k));
        Visit(*page, Level);
    } catch (...) {
        PutIndexPage(page);
        throw;
    }
    PutIndexPage(page);
    for (const int32_t child : children)
        WalkIndexTree(child, Level + 1, Seen, Visit, Leave);
    Leave(PageNumber);
}

} // namespace velqor
