/*
 * Keeps an index tree's pages in a vector, page n at position n - 1, and hands out pointers to
 * them. Freed pages form a chain from FNextFreePage through their right links to 0; allocation
 * takes its head first and grows the vector when the chain is empty. Fetching and allocating raise
 * the held count, and putting back lowers it.
 */
#include "engine/cursor/memory_index_pages.h"

#include "engine/storage/index_page.h"
#include "engine/support/engine_error.h"

namespace velqor {

TMemoryIndexPages::TMemoryIndexPages(TDataEngine& Engine, const std::vector<TFieldDefinition>& Fields,
                                     const TIndexDefinition& Definition, uint8_t IndexPos, int32_t PageSize)
    : FOwner(Fields, PageSize), FFile(&FOwner, Engine), FIndexPos(IndexPos) {
    FFile.SetIndexDefinition(IndexPos, Definition);
}

TMemoryIndexPages::~TMemoryIndexPages() = default;

bool TMemoryIndexPages::GetIndexPage(int32_t PageNum, TPage*& Page) {
    if (PageNum < 1 || PageNum > PhysicalPagesUsed()) RaiseTableError(FOwner, VELQOR_INDEXCORRUPT);
    Page = FPages[PageNum - 1].get();
    ++FPagesHeld;
    return true;
}

void TMemoryIndexPages::PutIndexPage(TPage* Page) {
    if (Page != nullptr) --FPagesHeld;
}

std::unique_ptr<TPage> TMemoryIndexPages::CreateIndexPage() const {
    auto page = std::make_unique<TPage>(const_cast<TIndexFile*>(&FFile));
    page->Initialize(FIndexPos);
    return page;
}

int32_t TMemoryIndexPages::NextFreePageNumber() const {
    // With 3 pages and an empty chain this gives 4, the value by which AllocateIndexPage knows
    // that it must grow.
    return FNextFreePage == 0 ? PhysicalPagesUsed() + 1 : FNextFreePage;
}

void TMemoryIndexPages::AllocateIndexPage(TPage*& Page) {
    const int32_t head = NextFreePageNumber();
    if (head == PhysicalPagesUsed() + 1) {
        FPages.push_back(CreateIndexPage());
        FPages.back()->SetNumber(head);
        FNextFreePage = 0;
    } else {
        if (FPages[head - 1]->NumberOfKeys() != 0) RaiseTableError(FOwner, VELQOR_INDEXCORRUPT);
        FNextFreePage = FPages[head - 1]->RightNumber();
    }
    Page = FPages[head - 1].get();
    Page->Initialize(FIndexPos);
    Page->SetNumber(head);
    Page->SetIsDirty(true);
    ++FPagesHeld;
}

// The zero key count is what AllocateIndexPage checks before reusing the page. The held count
// stays as it is, so the caller still has to put the page back.
void TMemoryIndexPages::ReleaseIndexPage(TPage* Page) {
    Page->SetNumberOfKeys(0);
    Page->SetRightNumber(FNextFreePage);
    FNextFreePage = Page->Number();
}

int32_t TMemoryIndexPages::PageBodySize() const {
    return FFile.BufferSize();
}

void TMemoryIndexPages::CheckRoomForPages(int32_t Pages) {
    if (FNextFreePage != 0) return;
    if (PhysicalPagesUsed() + Pages > FMaxPages) RaiseTableError(FOwner, VELQOR_TABLEFULL);
}

int32_t TMemoryIndexPages::FreePageCount() const {
    int32_t count = 0;
    // The bound ends the walk on a chain that loops: with 3 pages it stops at a count of 4.
    for (int32_t page = FNextFreePage; page != 0 && count <= PhysicalPagesUsed();
         page = FPages[page - 1]->RightNumber())
        ++count;
    return count;
}

} // namespace velqor
