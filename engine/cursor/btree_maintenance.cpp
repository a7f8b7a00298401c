// Inserting and deleting keys: the descents that record the path, the
// insert that splits upward, the delete that removes empty pages and
// rebalances inner pages, and the key tests of unique indexes.
//
// A change holds every page it touches. When a step may need another page
// (a split, a removed page), the pages are protected first, so a failing
// fetch or allocation leaves the tree as it was.

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/btree_cursor.h"
#include "engine/cursor/index_page_change.h"
#include "engine/support/engine_error.h"

namespace velqor {

template <class TChange> void TBTreeCursor::ChangeTree(TChange Change) {
    for (int32_t attempt = 0;; ++attempt) {
        bool done = false;
        {
            TIndexPageChange change(*this);
            try {
                done = Change(change);
            } catch (...) {
                change.Undo();
                FCurIndexLevel = 1;
                throw;
            }
            if (!done) change.Undo();
        }
        FCurIndexLevel = 1;
        if (done) return;
        // The second round holds the read lock: asking again is damage.
        if (attempt > 0 || !FPages.PagesShared()) RaiseError(VELQOR_INDEXCORRUPT);
        FPages.PrepareRestart();
    }
}

void TBTreeCursor::InsertIndexKey(const uint8_t* Key, int32_t RecordNumber) {
    ChangeTree([&](TIndexPageChange& Change) { return InsertKeyFromRoot(Change, Key, RecordNumber); });
}

bool TBTreeCursor::InsertNewIndexKey(const uint8_t* Key, int32_t RecordNumber) {
    bool refused = false;
    ChangeTree([&](TIndexPageChange& Change) {
        refused = false;
        return InsertKeyFromRoot(Change, Key, RecordNumber, &refused);
    });
    return !refused;
}

void TBTreeCursor::DeleteIndexKey(const uint8_t* Key) {
    ChangeTree([&](TIndexPageChange& Change) { return DeleteKeyFromRoot(Change, Key); });
}

void TBTreeCursor::ModifyIndexKey(const uint8_t* OldKey, const uint8_t* NewKey, int32_t RecordNumber) {
    const std::vector<uint8_t> oldKey(OldKey, OldKey + KeySize());
    DeleteIndexKey(oldKey.data());
    try {
        InsertIndexKey(NewKey, RecordNumber);
    } catch (...) {
        // The record keeps its old key rather than none.
        try {
            InsertIndexKey(oldKey.data(), RecordNumber);
        } catch (...) {
        }
        throw;
    }
}

bool TBTreeCursor::DescendForChange(TIndexPageChange& Change, const uint8_t* Key, bool ForInsert,
                                    bool& LeafFound) {
    // Every level down to the leaf is set on the way; a change reads no
    // level below it.
    LeafFound = false;
    FCurIndexLevel = 1;
    TPage* page = nullptr;
    if (!Change.Fetch(FPages.RootPageNumber(), page)) return false;
    if ((page->PageType() != ptRoot && page->PageType() != ptRootLeaf) || page->NumberOfKeys() == 0)
        RaiseError(VELQOR_INDEXCORRUPT);
    int32_t parent = 0;
    for (int32_t level = 1;; ++level) {
        FPathPages[level] = page;
        FParentPages[level - 1] = parent;
        // The floor; an insert into a leaf goes after it, even before the
        // first key (0).
        bool found = false;
        const int32_t floor = SearchPageAtLevel(*page, level, Key, found);
        FIndexKeyCounters[level - 1] = ForInsert && IsLeafPage(page->PageType()) ? floor : std::max(1, floor);
        if (IsLeafPage(page->PageType())) {
            FCurIndexLevel = static_cast<uint8_t>(level);
            LeafFound = found;
            return true;
        }
        if (level >= MaxIndexLevels) RaiseError(VELQOR_INDEXCORRUPT);
        parent = page->Number();
        if (!Change.Fetch(page->GetRecordNumber(FIndexKeyCounters[level - 1]), page)) return false;
        if ((page->PageType() != ptInner && page->PageType() != ptLeaf) || page->NumberOfKeys() == 0)
            RaiseError(VELQOR_INDEXCORRUPT);
    }
}

bool TBTreeCursor::InsertKeyFromRoot(TIndexPageChange& Change, const uint8_t* Key, int32_t RecordNumber,
                                     bool* Refused) {
    if (FPages.RootPageNumber() == 0) {
        FPages.CheckRoomForPages(1);
        TPage* page = nullptr;
        Change.Allocate(page);
        page->SetPageType(ptRootLeaf);
        int32_t pos = 0;
        page->InsertKey(Key, pos);
        page->SetRecordNumber(pos, RecordNumber);
        page->UpdateCompressedSize(pos, true, false);
        FPages.SetRootPageNumber(page->Number());
        return true;
    }
    bool found = false;
    if (!DescendForChange(Change, Key, true, found)) return false;
    // Nothing is changed yet: the pages held go back as they were.
    if (found && Refused != nullptr) {
        *Refused = true;
        return true;
    }
    const int32_t leafLevel = FCurIndexLevel;
    if (LeafMaySplit(*FPathPages[leafLevel])) {
        Change.Protect();
        int32_t pages = 1;
        int32_t level = leafLevel - 1;
        while (level >= 1 && FPathPages[level]->NumberOfKeys() + 1 > FPathPages[level]->MaximumKeys()) {
            ++pages;
            --level;
        }
        // The root splits too: a new root above it.
        if (level == 0) ++pages;
        FPages.CheckRoomForPages(pages);
    }
    for (int32_t level = 1; level < leafLevel; ++level)
        FPathPages[level]->IncLowerKeyCount(FIndexKeyCounters[level - 1]);
    return InsertKeyIntoPage(Change, Key, 0, RecordNumber);
}

bool TBTreeCursor::LeafMaySplit(TPage& Leaf) const {
    if (IsCompressedLeaf(Leaf.Settings(), Leaf.PageType())) {
        // The new key's entry, and the next key's entry that may lose the
        // bytes it shared with its old neighbour.
        const int32_t growth = 2 * LeafEntrySize(Leaf.Settings(), 0, 0);
        return Leaf.CompressedSize() + growth > FPages.PageBodySize();
    }
    return Leaf.NumberOfKeys() + 1 > Leaf.MaximumKeys();
}

bool TBTreeCursor::InsertKeyIntoPage(TIndexPageChange& Change, const uint8_t* Key, int32_t LowerCount,
                                     int32_t Number) {
    const int32_t level = FCurIndexLevel;
    TPage& page = *FPathPages[level];
    int32_t pos = FIndexKeyCounters[level - 1];
    page.InsertKey(Key, pos);
    FIndexKeyCounters[level - 1] = pos;
    // The next of an ascending run lands right after this entry.
    FLevelHints[level - 1] = pos;
    page.SetRecordNumber(pos, Number);
    page.SetLowerKeyCount(pos, LowerCount);
    page.UpdateCompressedSize(pos, true, false);
    if (pos == 1) UpdateParentKey(Key);
    if (!page.PageDataOverflowed()) return true;
    // Only a protected change may take pages.
    if (!Change.Protected()) RaiseError(VELQOR_INDEXCORRUPT);
    TPage* right = nullptr;
    if (page.RightNumber() != 0 && !Change.Fetch(page.RightNumber(), right)) return false;
    TPage* newPage = nullptr;
    Change.Allocate(newPage);
    SplitPage(page, *newPage, right);
    if (level == 1) {
        TPage* root = nullptr;
        Change.Allocate(root);
        root->SetPageType(ptRoot);
        int32_t at = 0;
        root->InsertKey(page.GetKey(1), at);
        root->SetRecordNumber(at, page.Number());
        root->SetLowerKeyCount(at, page.TotalLowerKeyCount());
        root->InsertKey(newPage->GetKey(1), at);
        root->SetRecordNumber(at, newPage->Number());
        root->SetLowerKeyCount(at, newPage->TotalLowerKeyCount());
        FPages.SetRootPageNumber(root->Number());
        return true;
    }
    FPathPages[level - 1]->SetLowerKeyCount(FIndexKeyCounters[level - 2], page.TotalLowerKeyCount());
    const std::vector<uint8_t> newKey(newPage->GetKey(1), newPage->GetKey(1) + KeySize());
    DecIndexLevel();
    const bool done =
        InsertKeyIntoPage(Change, newKey.data(), newPage->TotalLowerKeyCount(), newPage->Number());
    FCurIndexLevel = static_cast<uint8_t>(level);
    return done;
}

// A new first key of the page at the current level goes up into the parent
// entries above it, as far as it stays a first key.
void TBTreeCursor::UpdateParentKey(const uint8_t* Key) {
    for (int32_t level = FCurIndexLevel; level > 1 && FIndexKeyCounters[level - 1] == 1; --level) {
        int32_t& pos = FIndexKeyCounters[level - 2];
        if (pos == 0) pos = 1;
        FPathPages[level - 1]->UpdateKey(Key, pos);
    }
}

bool TBTreeCursor::DeleteKeyFromRoot(TIndexPageChange& Change, const uint8_t* Key) {
    if (FPages.RootPageNumber() == 0) RaiseError(VELQOR_INDEXCORRUPT);
    bool found = false;
    if (!DescendForChange(Change, Key, false, found)) return false;
    const int32_t leafLevel = FCurIndexLevel;
    TPage& leaf = *FPathPages[leafLevel];
    // A key not in the index: nothing has changed yet.
    if (CompareKeys(leaf.GetKey(FIndexKeyCounters[leafLevel - 1]), Key, KeySize()) != 0)
        RaiseError(VELQOR_INDEXCORRUPT);
    // Only a leaf that empties changes the tree's shape.
    if (leaf.NumberOfKeys() == 1) Change.Protect();
    for (int32_t level = 1; level < leafLevel; ++level)
        FPathPages[level]->DecLowerKeyCount(FIndexKeyCounters[level - 1]);
    return DeleteKeyFromPage(Change);
}

bool TBTreeCursor::DeleteKeyFromPage(TIndexPageChange& Change) {
    const int32_t level = FCurIndexLevel;
    TPage& page = *FPathPages[level];
    int32_t pos = FIndexKeyCounters[level - 1];
    page.UpdateCompressedSize(pos, false, false);
    page.DeleteKey(pos);
    FIndexKeyCounters[level - 1] = pos;
    if (page.NumberOfKeys() > 0) UpdateParentKey(page.GetKey(pos));
    if (IsInnerPage(page.PageType())) return RebalanceInnerPage(Change);
    if (page.NumberOfKeys() > 0) return true;
    return RemoveEmptyPage(Change);
}

// A page without keys leaves its level and its parent's entry goes; the
// root without keys leaves an empty tree.
bool TBTreeCursor::RemoveEmptyPage(TIndexPageChange& Change) {
    const int32_t level = FCurIndexLevel;
    TPage& page = *FPathPages[level];
    if (level == 1) {
        Change.Free(page);
        FPages.SetRootPageNumber(0);
        return true;
    }
    TPage* left = nullptr;
    TPage* right = nullptr;
    if (page.LeftNumber() != 0 && !Change.Fetch(page.LeftNumber(), left)) return false;
    if (page.RightNumber() != 0 && !Change.Fetch(page.RightNumber(), right)) return false;
    if ((left != nullptr && left->RightNumber() != page.Number()) ||
        (right != nullptr && right->LeftNumber() != page.Number()))
        RaiseError(VELQOR_INDEXCORRUPT);
    if (right != nullptr) right->SetLeftNumber(page.LeftNumber());
    if (left != nullptr) left->SetRightNumber(page.RightNumber());
    Change.Free(page);
    DecIndexLevel();
    const bool done = DeleteKeyFromPage(Change);
    FCurIndexLevel = static_cast<uint8_t>(level);
    return done;
}

} // namespace velqor
