#include "engine/cursor/index_page_change.h"

#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_table.h"
#include "engine/support/engine_error.h"

namespace velqor {

TPage& TPageChangeStore::Image(size_t Index, TIndexFile& File) {
    if (Index == FImages.size()) FImages.push_back(std::make_unique<TPage>(&File));
    return *FImages[Index];
}

TIndexPageChange::TIndexPageChange(TDataCursor& Cursor)
    : FCursor(Cursor), FStore(Cursor.FSparePageChange), FPages(FStore->Pages) {
    FPages.clear();
    FRootPage = Cursor.RootPageNumber();
    const int32_t head = Cursor.NextFreePageNumber();
    // An empty chain is stored as 0: the end of the file moves.
    FNextFreePage = head == Cursor.PhysicalPagesUsed() + 1 ? 0 : head;
}

TIndexPageChange::~TIndexPageChange() {
    for (THeldPage& held : FPages)
        FCursor.PutIndexPage(held.Page);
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
    if (!FCursor.GetIndexPage(PageNum, Page)) return false;
    FPages.push_back(THeldPage{Page, nullptr, false});
    if (FProtected) KeepCopy(FPages.back());
    return true;
}

void TIndexPageChange::Allocate(TPage*& Page) {
    Page = nullptr;
    FCursor.AllocateIndexPage(Page);
    FPages.push_back(THeldPage{Page, nullptr, true});
}

void TIndexPageChange::Free(TPage& Page) {
    Page.SetLeftNumber(0);
    Page.SetRightNumber(0);
    FCursor.ReleaseIndexPage(&Page);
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
    Held.Before = &FStore->Image(FImagesUsed++, FCursor.DataTable()->IndexFile());
    Held.Before->Copy(*Held.Page);
}

void TIndexPageChange::Undo() {
    for (THeldPage& held : FPages) {
        if (held.Before == nullptr) continue;
        held.Page->Copy(*held.Before);
        held.Page->SetIsDirty(true);
    }
    FCursor.SetRootPageNumber(FRootPage);
    // Pages freed went to the head of the chain; their copies hold their
    // old links, so the head is all that moves back.
    if (FFreed) FCursor.SetNextFreePageNumber(FNextFreePage);
    // Pages taken go back in reverse, which rebuilds the chain in its order.
    for (auto it = FPages.rbegin(); it != FPages.rend(); ++it) {
        if (!it->Allocated) continue;
        TPage& page = *it->Page;
        page.SetLeftNumber(0);
        page.SetRightNumber(0);
        FCursor.ReleaseIndexPage(&page);
    }
}

} // namespace velqor
