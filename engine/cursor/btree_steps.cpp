// Steps from key to key along the leaves, with or without the range and the
// filter bitmap. A step that fails leaves the caller's position as it was;
// walks are bounded by the pages of the file, so a looping chain ends as
// damage.

#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/support/engine_error.h"

namespace velqor {

bool TDataCursor::NextLeafPage(TPage*& Page, bool& Restart, int32_t& KeyCounter) {
    return FetchSiblingLeaf(Page, Restart, KeyCounter, true);
}

bool TDataCursor::PriorLeafPage(TPage*& Page, bool& Restart, int32_t& KeyCounter) {
    return FetchSiblingLeaf(Page, Restart, KeyCounter, false);
}

// The old page is kept when there is no sibling, else released.
bool TDataCursor::FetchSiblingLeaf(TPage*& Page, bool& Restart, int32_t& KeyCounter, bool Right) {
    Restart = false;
    const int32_t number = Right ? Page->RightNumber() : Page->LeftNumber();
    if (number == 0) return false;
    if (++FLeafPagesWalked > PhysicalPagesUsed()) RaiseError(VELQOR_INDEXCORRUPT);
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
        if (FRestarted || Unshared()) RaiseError(VELQOR_INDEXCORRUPT);
        Restart = true;
        return false;
    }
    Page = sibling;
    KeyCounter = Right ? 1 : sibling->NumberOfKeys();
    return true;
}

// One key on. A page left behind is released unless it is Keep; on failure
// Here's page is released unless it is Keep.
TDataCursor::TKeyStep TDataCursor::StepOne(TLeafPosition& Here, bool Forward, TPage* Keep) {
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

TDataCursor::TKeyStep TDataCursor::StepVisible(TLeafPosition& At, bool Forward, bool Visible, bool InRange) {
    TLeafPosition here = At;
    for (;;) {
        const TKeyStep step = StepOne(here, Forward, At.Page);
        if (step != ksMoved) return step;
        const uint8_t* key = here.Page->GetKey(here.KeyCounter);
        const bool outside = InRange && (Forward ? CompareKeys(key, HighBound(), KeySize()) > 0
                                                 : CompareKeys(key, LowBound(), KeySize()) < 0);
        if (outside) {
            if (here.Page != At.Page) ReleaseSearchPage(here.Page);
            return ksOutside;
        }
        if (!Visible || KeyVisible(*here.Page, here.KeyCounter)) {
            if (here.Page != At.Page) ReleaseSearchPage(At.Page);
            At = here;
            return ksMoved;
        }
    }
}

TDataCursor::TKeyStep TDataCursor::NextKey(TLeafPosition& At) {
    return StepVisible(At, true, false, false);
}

TDataCursor::TKeyStep TDataCursor::PriorKey(TLeafPosition& At) {
    return StepVisible(At, false, false, false);
}

TDataCursor::TKeyStep TDataCursor::NextKeyInRange(TLeafPosition& At) {
    return StepVisible(At, true, false, true);
}

TDataCursor::TKeyStep TDataCursor::PriorKeyInRange(TLeafPosition& At) {
    return StepVisible(At, false, false, true);
}

TDataCursor::TKeyStep TDataCursor::NextVisibleKey(TLeafPosition& At) {
    return StepVisible(At, true, true, false);
}

TDataCursor::TKeyStep TDataCursor::PriorVisibleKey(TLeafPosition& At) {
    return StepVisible(At, false, true, false);
}

TDataCursor::TKeyStep TDataCursor::NextVisibleKeyInRange(TLeafPosition& At) {
    return StepVisible(At, true, true, true);
}

TDataCursor::TKeyStep TDataCursor::PriorVisibleKeyInRange(TLeafPosition& At) {
    return StepVisible(At, false, true, true);
}

TDataCursor::TKeyStep TDataCursor::StepFitting(TLeafPosition& At, bool Forward) {
    return StepVisible(At, Forward, FFiltersInEffect, ViewBounded());
}

bool TDataCursor::KeyFits(const TPage& Page, int32_t KeyCounter) const {
    if (FFiltersInEffect && !KeyVisible(Page, KeyCounter)) return false;
    if (!ViewBounded()) return true;
    return KeyWithinBounds(const_cast<TPage&>(Page).GetKey(KeyCounter));
}

int32_t TDataCursor::CountConsecutiveRecords(TPage& Page, int32_t Count, int32_t Position,
                                             bool Forward) const {
    const int32_t n = Page.NumberOfKeys();
    if (n == 0) RaiseError(VELQOR_INDEXCORRUPT);
    int32_t pos = std::clamp(Position, 1, n);
    const int32_t used = PhysicalRecordsUsed();
    int32_t previous = LeafRecordNumber(Page, pos, used);
    int32_t result = 1;
    const int32_t step = Forward ? 1 : -1;
    while (result < Count) {
        const int32_t next = pos + step;
        if (next < 1 || next > n) break;
        const int32_t number = LeafRecordNumber(Page, next, used);
        if (number != previous + step) break;
        previous = number;
        pos = next;
        ++result;
    }
    return result;
}

} // namespace velqor
