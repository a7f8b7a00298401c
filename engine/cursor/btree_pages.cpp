// The tree cursor and the pages a tree search holds. Every page a search
// fetches is noted, so that a failure or a restart lets go of all of them.

#include <algorithm>
#include <cstring>

#include "engine/cursor/btree_cursor.h"
#include "engine/cursor/index_page_change.h"
#include "engine/support/engine_error.h"

namespace velqor {

TBTreeCursor::TBTreeCursor(IIndexPages& Pages, const TRecordLayout& Layout, const TCursorContext& Context)
    : FPages(Pages), FContext(Context), FKey(Layout, Context) {}

TBTreeCursor::~TBTreeCursor() = default;

void TBTreeCursor::RaiseError(uint16_t Code) const {
    FContext.RaiseError(Code);
}

bool TBTreeCursor::FetchSearchPage(int32_t PageNum, TPage*& Page) {
    Page = nullptr;
    if (!FPages.GetIndexPage(PageNum, Page)) {
        ForgetSearchPages();
        return false;
    }
    FSearchPages.push_back(Page);
    return true;
}

// A fetch that asks for a restart saw another process's change, and the
// table's cache went with it: the pages the search held are freed memory
// now, never to be put back.
void TBTreeCursor::ForgetSearchPages() {
    FGonePages.insert(FGonePages.end(), FSearchPages.begin(), FSearchPages.end());
    FSearchPages.clear();
}

bool TBTreeCursor::FetchSearchRoot(TPage*& Page, bool& Restart) {
    Page = nullptr;
    Restart = false;
    const int32_t root = FPages.RootPageNumber();
    if (root == 0) return false;
    if (!FPages.GetIndexPage(root, Page)) {
        ForgetSearchPages();
        Restart = true;
        return false;
    }
    const uint8_t type = Page->PageType();
    if ((type != ptRoot && type != ptRootLeaf) || Page->NumberOfKeys() == 0) {
        FPages.PutIndexPage(Page);
        Page = nullptr;
        RaiseError(VELQOR_INDEXCORRUPT);
    }
    FSearchPages.push_back(Page);
    return true;
}

void TBTreeCursor::HoldSearchPage(TPage* Page) {
    Page->IncUseCount();
    FSearchPages.push_back(Page);
}

void TBTreeCursor::ReleaseSearchPage(TPage*& Page) {
    if (Page == nullptr) return;
    if (const auto gone = std::find(FGonePages.begin(), FGonePages.end(), Page); gone != FGonePages.end()) {
        FGonePages.erase(gone);
        Page = nullptr;
        return;
    }
    const auto it = std::find(FSearchPages.rbegin(), FSearchPages.rend(), Page);
    if (it != FSearchPages.rend()) FSearchPages.erase(std::next(it).base());
    FPages.PutIndexPage(Page);
    Page = nullptr;
}

void TBTreeCursor::ReleaseSearchPages() {
    FGonePages.clear();
    while (!FSearchPages.empty()) {
        TPage* page = FSearchPages.back();
        FSearchPages.pop_back();
        FPages.PutIndexPage(page);
    }
}

// The copy only tells where the cursor stands: a move along the same page
// whose header and slot the copy already holds needs no copy.
bool TBTreeCursor::PageCopyCurrent(TPage& Page, int32_t KeyCounter) const {
    TPage& copy = *FCurrentPage;
    if (copy.Number() != Page.Number() || copy.Number() <= 0) return false;
    const TPageHeader& a = copy.Header();
    const TPageHeader& b = Page.Header();
    if (a.PageType != b.PageType || a.NumberOfKeys != b.NumberOfKeys || a.LeftNumber != b.LeftNumber ||
        a.RightNumber != b.RightNumber || copy.KeySize() != Page.KeySize())
        return false;
    if (KeyCounter < 1 || KeyCounter > b.NumberOfKeys) return false;
    return copy.GetRecordNumber(KeyCounter) == Page.GetRecordNumber(KeyCounter) &&
           std::memcmp(copy.GetKey(KeyCounter), Page.GetKey(KeyCounter), Page.KeySize()) == 0;
}

void TBTreeCursor::Close() {
    FCurrentPage.reset();
    FParentPages.fill(0);
    FIndexKeyCounters.fill(0);
    FCurIndexLevel = 1;
    FKeyCounter = 0;
    FSequenceNumber = 0;
}

void TBTreeCursor::PlaceOn(TLeafPosition& At) {
    if (!PageCopyCurrent(*At.Page, At.KeyCounter)) FCurrentPage->Copy(*At.Page);
    FKeyCounter = At.KeyCounter;
    FSequenceNumber = At.SequenceNumber;
    ReleaseSearchPage(At.Page);
}

} // namespace velqor
