#pragma once
// The depth-first walk over an index tree that freeing an index and the
// diagnostics share. A damaged tree cannot make it run on: every page is
// visited at most once, and only pages inside the file and within the
// deepest level a tree can have.

#include <vector>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor_parts.h"
#include "engine/cursor/index_page_access.h"
#include "engine/cursor/table_checks.h"
#include "engine/cursor/table_sizes.h"
#include "engine/support/engine_error.h"

namespace velqor {

struct TDataCursorParts::TIndexTreeWalk {
    // A page of the current index, read twice at most; 8965 when it cannot
    // be read.
    static TPage* FetchTreePage(TDataCursor& Cursor, int32_t PageNumber);
    // Depth-first over the tree under PageNumber: Visit(page, level) before
    // the children, Leave(page number) after them. Bounded by the file's
    // pages: a page outside the file, seen twice or too deep raises 8965.
    template <class TVisit, class TLeave>
    static void WalkIndexTree(TDataCursor& Cursor, int32_t PageNumber, int32_t Level, TDataBitmap& Seen,
                              TVisit Visit, TLeave Leave);
};

template <class TVisit, class TLeave>
void TIndexTreeWalk::WalkIndexTree(TDataCursor& Cursor, int32_t PageNumber, int32_t Level, TDataBitmap& Seen,
                                   TVisit Visit, TLeave Leave) {
    if (Level > TBTreeCursor::MaxIndexLevels || !TTableChecks::IndexFileHasPage(Cursor, PageNumber))
        Cursor.RaiseError(VELQOR_INDEXCORRUPT);
    if (Seen.BitCount() < PageNumber) Seen.SetBitCount(TTableSizes::PhysicalPagesUsed(Cursor));
    if (Seen.BitSet(PageNumber)) Cursor.RaiseError(VELQOR_INDEXCORRUPT);
    Seen.SetBit(PageNumber);
    TPage* page = FetchTreePage(Cursor, PageNumber);
    std::vector<int32_t> children;
    try {
        if (IsInnerPage(page->PageType()))
            for (int32_t k = 1; k <= page->NumberOfKeys(); ++k)
                children.push_back(page->GetRecordNumber(k));
        Visit(*page, Level);
    } catch (...) {
        TIndexPageAccess::PutIndexPage(Cursor, page);
        throw;
    }
    TIndexPageAccess::PutIndexPage(Cursor, page);
    for (const int32_t child : children)
        WalkIndexTree(Cursor, child, Level + 1, Seen, Visit, Leave);
    Leave(PageNumber);
}

} // namespace velqor
