/*
 * Builds a tree from sorted keys while holding one page of the current level at a time. Add fills
 * the held leaf; when a key does not fit, the leaf's first key, number and count go into FLeaves
 * and a new leaf is linked after it. Finish turns that list into inner pages, level by level,
 * until one page is left. Add calls come first, then a single Finish.
 */
#include "engine/cursor/index_bulk_load.h"

#include <cstring>

#include "engine/cursor/btree_cursor.h"
#include "engine/storage/index_page_format.h"
#include "engine/support/engine_error.h"

namespace velqor {

TIndexBulkLoad::TIndexBulkLoad(TBTreeCursor& Tree, bool EqualKeys)
    : FTree(Tree), FPages(Tree.Pages()), FKeySize(Tree.KeySize()), FEqualKeys(EqualKeys),
      FLastKey(static_cast<size_t>(FKeySize)) {
    if (FPages.RootPageNumber() != 0) FTree.RaiseError(VELQOR_INDEXCORRUPT);
}

TIndexBulkLoad::~TIndexBulkLoad() {
    if (FHeld != nullptr) FPages.PutIndexPage(FHeld);
}

TPage* TIndexBulkLoad::NewPage(uint8_t PageType) {
    FPages.CheckRoomForPages(1);
    TPage* page = nullptr;
    FPages.AllocateIndexPage(page);
    page->SetPageType(PageType);
    return page;
}

// Next must already be allocated, since both links need its number. Held is null for the first
// page of a level, which then has no left neighbour to link. Afterwards the caller's pointer
// stands for Next, which is marked dirty only when it is let go in turn.
void TIndexBulkLoad::Chain(TPage*& Held, TPage* Next) {
    if (Held != nullptr) {
        Held->SetRightNumber(Next->Number());
        Next->SetLeftNumber(Held->Number());
        Held->SetIsDirty(true);
        FPages.PutIndexPage(Held);
    }
    Held = Next;
}

void TIndexBulkLoad::Note(TLevel& Level, TPage& Page) const {
    Level.Keys.insert(Level.Keys.end(), Page.GetKey(1), Page.GetKey(1) + FKeySize);
    Level.Pages.push_back(Page.Number());
    Level.Counts.push_back(Page.TotalLowerKeyCount());
}

bool TIndexBulkLoad::LastKeyEquals(const uint8_t* Key) const {
    return FHasLastKey && FTree.CompareKeys(FLastKey.data(), Key, FKeySize) == 0;
}

void TIndexBulkLoad::Add(const uint8_t* Key, int32_t RecordNumber) {
    if (FHasLastKey) {
        const int32_t order = FTree.CompareKeys(FLastKey.data(), Key, FKeySize);
        // With 7 added last, a 5 raises; a second 7 raises unless FEqualKeys is set.
        if (order > 0 || (order == 0 && !FEqualKeys)) FTree.RaiseError(VELQOR_INDEXCORRUPT);
    }
    // A leaf takes keys until the next one would overflow it, as far as an
    // insert fills a leaf before it splits.
    if (FHeld == nullptr || !AppendToLeaf(Key, RecordNumber)) {
        // Noted before Chain, which gives the page back.
        if (FHeld != nullptr) Note(FLeaves, *FHeld);
        Chain(FHeld, NewPage(ptLeaf));
        FLeafRoom = IsCompressedLeaf(FHeld->Settings(), ptLeaf) ? -1 : FHeld->MaximumKeys();
        // A key refused by a fresh leaf fits nowhere, so this raises instead of taking yet another
        // page.
        if (!AppendToLeaf(Key, RecordNumber)) FTree.RaiseError(VELQOR_INDEXCORRUPT);
    }
    std::memcpy(FLastKey.data(), Key, static_cast<size_t>(FKeySize));
    FHasLastKey = true;
}

bool TIndexBulkLoad::AppendToLeaf(const uint8_t* Key, int32_t RecordNumber) {
    TPage& leaf = *FHeld;
    int32_t pos = leaf.NumberOfKeys();
    // An uncompressed leaf holds a fixed number of keys: no trial insert
    // for the one that does not fit.
    if (FLeafRoom >= 0) {
        if (pos >= FLeafRoom) return false;
        leaf.InsertKey(Key, pos);
        leaf.SetRecordNumber(pos, RecordNumber);
        return true;
    }
    leaf.InsertKey(Key, pos);
    leaf.SetRecordNumber(pos, RecordNumber);
    leaf.UpdateCompressedSize(pos, true, false);
    if (!leaf.PageDataOverflowed()) return true;
    // Undone in reverse order: the size is taken back while the entry is still at pos.
    leaf.UpdateCompressedSize(pos, false, false);
    leaf.DeleteKey(pos);
    return false;
}

TIndexBulkLoad::TLevel TIndexBulkLoad::WriteLevelAbove(const TLevel& Below) {
    TLevel above;
    TPage* page = nullptr;
    try {
        page = NewPage(ptInner);
        const size_t most = static_cast<size_t>(page->MaximumKeys());
        if (most < 2) FTree.RaiseError(VELQOR_INDEXCORRUPT);
        const size_t n = Below.Size();
        // Rounded up: 10 entries at 4 a page need 3 pages, which take 4, 3 and 3.
        const size_t pages = (n + most - 1) / most;
        if (pages == 1) page->SetPageType(ptRoot);
        // Even pages, so that none starts near the fill a delete rebalances.
        size_t next = 0;
        for (size_t p = 0; p < pages; ++p) {
            if (p > 0) {
                Note(above, *page);
                Chain(page, NewPage(ptInner));
            }
            const size_t take = n / pages + (p < n % pages ? 1 : 0);
            for (size_t i = 0; i < take; ++i, ++next) {
                int32_t pos = page->NumberOfKeys();
                page->InsertKey(&Below.Keys[next * FKeySize], pos);
                page->SetRecordNumber(pos, Below.Pages[next]);
                page->SetLowerKeyCount(pos, Below.Counts[next]);
                page->UpdateCompressedSize(pos, true, false);
            }
            // The shares come from MaximumKeys alone, so the filled page is still checked for its
            // real size.
            if (page->PageDataOverflowed()) FTree.RaiseError(VELQOR_INDEXCORRUPT);
        }
        Note(above, *page);
        page->SetIsDirty(true);
        FPages.PutIndexPage(page);
    } catch (...) {
        // If NewPage throws for the next page, Chain has not run yet and page is still the one
        // held.
        if (page != nullptr) FPages.PutIndexPage(page);
        throw;
    }
    return above;
}

void TIndexBulkLoad::Finish() {
    // Without any key no root is set, and the index stays empty.
    if (FHeld == nullptr) return;
    // No leaf noted yet means the held one is the whole tree. Its size is worked out again under
    // the new page type.
    if (FLeaves.Size() == 0) {
        FHeld->SetPageType(ptRootLeaf);
        FHeld->CalcCompressedSize();
        if (FHeld->PageDataOverflowed()) FTree.RaiseError(VELQOR_INDEXCORRUPT);
    }
    Note(FLeaves, *FHeld);
    FHeld->SetIsDirty(true);
    FPages.PutIndexPage(FHeld);
    // Keeps the destructor from putting the page back a second time.
    FHeld = nullptr;
    TLevel level = std::move(FLeaves);
    // With 1000 leaves and 100 entries a page, the levels have 10 pages, then 1. A lone leaf skips
    // the loop and is itself the root.
    for (int32_t depth = 1; level.Size() > 1; ++depth) {
        if (depth >= TBTreeCursor::MaxIndexLevels) FTree.RaiseError(VELQOR_INDEXCORRUPT);
        level = WriteLevelAbove(level);
    }
    FPages.SetRootPageNumber(level.Pages[0]);
}

} // namespace velqor
