// The pages a tree search holds. Every page a search fetches is noted, so
// that a failure or a restart lets go of all of them.

#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/support/engine_error.h"

namespace velqor {

bool TDataCursor::FetchSearchPage(int32_t PageNum, TPage*& Page) {
    Page = nullptr;
    if (!GetIndexPage(PageNum, Page)) return false;
    FSearchPages.push_back(Page);
    return true;
}

bool TDataCursor::FetchSearchRoot(TPage*& Page, bool& Restart) {
    if (!GetRootPage(Page, Restart)) return false;
    FSearchPages.push_back(Page);
    return true;
}

void TDataCursor::HoldSearchPage(TPage* Page) {
    Page->IncUseCount();
    FSearchPages.push_back(Page);
}

void TDataCursor::ReleaseSearchPage(TPage*& Page) {
    if (Page == nullptr) return;
    const auto it = std::find(FSearchPages.rbegin(), FSearchPages.rend(), Page);
    if (it != FSearchPages.rend()) FSearchPages.erase(std::next(it).base());
    PutIndexPage(Page);
    Page = nullptr;
}

void TDataCursor::ReleaseSearchPages() {
    while (!FSearchPages.empty()) {
        TPage* page = FSearchPages.back();
        FSearchPages.pop_back();
        PutIndexPage(page);
    }
}

int32_t TDataCursor::LeafRecordNumber(const TPage& Page, int32_t KeyCounter) const {
    return LeafRecordNumber(Page, KeyCounter, PhysicalRecordsUsed());
}

int32_t TDataCursor::LeafRecordNumber(const TPage& Page, int32_t KeyCounter, int32_t RecordsUsed) const {
    const int32_t number = Page.GetRecordNumber(KeyCounter);
    // A damaged number must never reach a bit set or a record read.
    if (number < 1 || number > RecordsUsed) RaiseError(VELQOR_INDEXCORRUPT);
    return number;
}

bool TDataCursor::KeyVisible(const TPage& Page, int32_t KeyCounter) const {
    if (FilterViewOn())
        return FilterViewVisible(LeafRecordNumber(Page, KeyCounter),
                                 const_cast<TPage&>(Page).GetKey(KeyCounter));
    return FFilterBitmap.BitSet(LeafRecordNumber(Page, KeyCounter));
}

// The copy only tells where the cursor stands: a move along the same page
// whose header and slot the copy already holds needs no copy.
bool TDataCursor::PageCopyCurrent(TPage& Page, int32_t KeyCounter) const {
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

void TDataCursor::PlaceCursor(TLeafPosition& At) {
    if (!PageCopyCurrent(*At.Page, At.KeyCounter)) FCurrentPage->Copy(*At.Page);
    FCurKeyCounter = At.KeyCounter;
    FSequenceNumber = At.SequenceNumber;
    ReleaseSearchPage(At.Page);
}

} // namespace velqor
