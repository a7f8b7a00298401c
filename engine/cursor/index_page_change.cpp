#include "engine/cursor/index_page_change.h"

#include <algorithm>

#include "engine/cursor/btree_cursor.h"
#include "engine/support/engine_error.h"

namespace velqor {

TPage& TPageChangeStore::Image(size_t Index, const IIndexPages& Pages) {
    if (Index == FImages.size()) FImages.push_back(Pages.CreateIndexPage());
    return *FImages[Index];
}

TIndexPageChange::TIndexPageChange(TBTreeCursor& Tree)
    : FIndexPages(Tree.Pages()), FStore(Tree.FSparePageChange), FPages(FStore->Pages) {
    FPages.clear();
    FRootPage = FIndexPages.RootPageNumber();
    const int32_t head = FIndexPages.NextFreePageNumber();
    // An empty chain is stored as 0: the end of the file moves.
    FNextFreePage = head == FIndexPages.PhysicalPagesUsed() + 1 ? 0 : head;
}

TIndexPageChange::~TIndexPageChange() {
    for (THeldPage& held : FPages)
        FIndexPages.PutIndexPage(held.Page);
    FPages.clear();
}

bool TIndexPageChange::Fetch(int32_t PageNum, TPage*& Page) {
    for (THeldPage& held : FPages) {
        if (held.Page->Number() == PageNum) {
            Page = held.Page;
            return true;
        }
    }
    Page = nullptr;
    if (!FIndexPages.GetIndexPage(PageNum, Page)) return false;
    FPages.push_back(THeldPage{Page, nullptr, false});
    if (FProtected) KeepCopy(FPages.back());
    return true;
}

void TIndexPageChange::Allocate(TPage*& Page) {
    Page = nullptr;
    FIndexPages.AllocateIndexPage(Page);
    FPages.push_back(THeldPage{Page, nullptr, true});
}

void TIndexPageChange::Free(TPage& Page) {
    Page.SetLeftNumber(0);
    Page.SetRightNumber(0);
    FIndexPages.ReleaseIndexPage(&Page);
    FFreed = true;
}

void TIndexPageChange::Protect() {
    if (FProtected) return;
    FProtected = true;
    for (THeldPage& held : FPages)
        KeepCopy(held);
}

void TIndexPageChange::KeepCopy(THeldPage& Held) {
    if (Held.Allocated || Held.Before != nullptr) return;
    Held.Before = &FStore->Image(FImagesUsed++, FIndexPages);
    Held.Before->Copy(*Held.Page);
}

void TIndexPageChange::Undo() {
    for (THeldPage& held : FPages) {
        if (held.Before == nullptr) continue;
        held.Page->Copy(*held.Before);
        held.Page->SetIsDirty(true);
    }
    FIndexPages.SetRootPageNumber(FRootPage);
    // Pages freed went to the head of the chain; their copies hold their
    // old links, so the head is all that moves back.
    if (FFreed) FIndexPages.SetNextFreePageNumber(FNextFreePage);
    // Pages taken go back in reverse, which rebuilds the chain in its order.
    for (auto it = FPages.rbegin(); it != FPages.rend(); ++it) {
        if (!it->Allocated) continue;
        TPage& page = *it->Page;
        page.SetLeftNumber(0);
        page.SetRightNumber(0);
        FIndexPages.ReleaseIndexPage(&page);
    }
}

} // namespace velqor
