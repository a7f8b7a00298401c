// Steps from key to key along the leaves of a tree. A step that fails
// leaves the caller's position as it was; walks are bounded by the pages of
// the file, so a looping chain ends as damage.

#include "engine/cursor/btree_cursor.h"
#include "engine/support/engine_error.h"

namespace velqor {

bool TBTreeCursor::NextLeafPage(TPage*& Page, bool& Restart, int32_t& KeyCounter) {
    return FetchSiblingLeaf(Page, Restart, KeyCounter, true);
}

bool TBTreeCursor::PriorLeafPage(TPage*& Page, bool& Restart, int32_t& KeyCounter) {
    return FetchSiblingLeaf(Page, Restart, KeyCounter, false);
}

// The old page is kept when there is no sibling, else released.
bool TBTreeCursor::FetchSiblingLeaf(TPage*& Page, bool& Restart, int32_t& KeyCounter, bool Right) {
    Restart = false;
    const int32_t number = Right ? Page->RightNumber() : Page->LeftNumber();
    if (number == 0) return false;
    if (WalkedPastFile()) RaiseError(VELQOR_INDEXCORRUPT);
    TPage* sibling = nullptr;
    const bool fetched = FetchSearchPage(number, sibling);
    ReleaseSearchPage(Page);
    if (!fetched) {
        Restart = true;
        return false;
    }
    if (sibling->PageType() != ptLeaf) RaiseError(VELQOR_INDEXCORRUPT);
    if (sibling->NumberOfKeys() == 0) {
        ReleaseSearchPage(sibling);
        // Another process may be changing the tree; once the read lock is
        // held, or when no one else can change it, this is damage.
        if (FRestarted || !FPages.PagesShared()) RaiseError(VELQOR_INDEXCORRUPT);
        Restart = true;
        return false;
    }
    Page = sibling;
    KeyCounter = Right ? 1 : sibling->NumberOfKeys();
    return true;
}

// One key on. A page left behind is released unless it is Keep; on failure
// Here's page is released unless it is Keep.
TKeyStep TBTreeCursor::StepOne(TLeafPosition& Here, bool Forward, TPage* Keep) {
    const int32_t n = Here.Page->NumberOfKeys();
    if (Forward ? Here.KeyCounter < n : Here.KeyCounter > 1) {
        Here.KeyCounter += Forward ? 1 : -1;
        Here.SequenceNumber += Forward ? 1 : -1;
        return ksMoved;
    }
    TPage* page = Here.Page;
    if (page == Keep) HoldSearchPage(page);
    bool restart = false;
    int32_t counter = 0;
    if (FetchSiblingLeaf(page, restart, counter, Forward)) {
        Here.Page = page;
        Here.KeyCounter = counter;
        Here.SequenceNumber += Forward ? 1 : -1;
        return ksMoved;
    }
    if (!restart) ReleaseSearchPage(page);
    return restart ? ksRestart : ksEnd;
}

} // namespace velqor
