#pragma once
// The two shapes every tree search shares: the bounded restart, and the
// descent from the root to a leaf. Included by the B-tree code only.

#include "engine/cursor/btree_cursor.h"
#include "engine/support/engine_error.h"

namespace velqor {

// A fetch that found the table changed asks for a restart. The second round
// holds the table's read lock, so nothing can change under it: a second
// request is damage, and so is any request on a table no one else can
// change.
template <class TAttempt> void TBTreeCursor::WithRestarts(TAttempt Attempt) {
    FRestarted = false;
    for (;;) {
        FPagesWalked = 0;
        bool done = false;
        try {
            done = Attempt();
        } catch (...) {
            ReleaseSearchPages();
            FRestarted = false;
            throw;
        }
        ReleaseSearchPages();
        if (done) {
            FRestarted = false;
            return;
        }
        if (FRestarted || !FPages.PagesShared()) {
            FRestarted = false;
            RaiseError(VELQOR_INDEXCORRUPT);
        }
        FRestarted = true;
        FPages.PrepareRestart();
    }
}

// A choice on each page that also counts the keys before the chosen entry,
// so that the descent ends with the sequence number of the leaf entry.
template <class TPick> auto CountingChoice(TPick Pick) {
    return [Pick](TPage& Page, int32_t& Sequence) {
        const int32_t pos = Pick(Page);
        Page.AddPageKeyCount(pos, Sequence);
        return pos;
    };
}

template <class TChoose> bool TBTreeCursor::Descend(TChoose Choose, TLeafPosition& At, bool Counting) {
    At = TLeafPosition{};
    TPage* page = nullptr;
    bool restart = false;
    if (!FetchSearchRoot(page, restart)) return !restart;
    int32_t sequence = 1;
    for (int32_t level = 1;; ++level) {
        int32_t pos = 0;
        try {
            pos = Choose(*page, sequence);
        } catch (...) {
            ReleaseSearchPage(page);
            throw;
        }
        if (IsLeafPage(page->PageType())) {
            At = TLeafPosition{page, pos, Counting ? sequence : 0};
            return true;
        }
        const int32_t child = page->GetRecordNumber(pos);
        ReleaseSearchPage(page);
        if (level >= MaxIndexLevels) RaiseError(VELQOR_INDEXCORRUPT);
        if (!FetchSearchPage(child, page)) return false;
        // Below the root only inner pages and leaves, never without keys.
        const uint8_t type = page->PageType();
        if ((type != ptInner && type != ptLeaf) || page->NumberOfKeys() == 0) RaiseError(VELQOR_INDEXCORRUPT);
    }
}

} // namespace velqor
