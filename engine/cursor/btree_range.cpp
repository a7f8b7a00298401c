// Key ranges: the begin and end keys, their logical bounds from the key
// counts, and the scan of a key range into a set of record numbers.

#include <algorithm>
#include <cstring>

#include "engine/cursor/btree_descent.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/cursor_read_section.h"
#include "engine/cursor/data_cursor.h"
#include "engine/support/engine_error.h"

namespace velqor {

void TDataCursor::SetBeginKey(const uint8_t* Key) {
    FBeginBuffer.fill(0);
    std::memcpy(FBeginBuffer.data(), Key, FTree.KeySize());
}

void TDataCursor::SetEndKey(const uint8_t* Key) {
    FEndBuffer.fill(0);
    std::memcpy(FEndBuffer.data(), Key, FTree.KeySize());
}

void TDataCursor::ClearRange() {
    if (!IsRemote()) {
        FBeginBuffer.fill(0);
        FEndBuffer.fill(0);
        FBeginSequenceNumber = 1;
        FEndSequenceNumber = FDataTable != nullptr ? TotalRecordCount() : 0;
    }
    FRangeInEffect = false;
}

void TDataCursor::CalcRangeSequenceNumbers() {
    const bool indexed = FIndexPos < IndexSlotCount;
    if (!indexed || ((!FRangeInEffect || FFilters.FiltersInEffect()) && !FTree.Key().NoKeyStatistics())) {
        FBeginSequenceNumber = 1;
        FEndSequenceNumber = TotalRecordCount();
        return;
    }
    if (FRangeInEffect && FTree.CompareKeys(FBeginBuffer.data(), FEndBuffer.data(), FTree.KeySize()) > 0) {
        FBeginSequenceNumber = FEndSequenceNumber = 0;
        return;
    }
    if (FTree.Key().NoKeyStatistics()) {
        // No counts to descend by: the keys are counted.
        const int32_t count = CountKeysInRange();
        FBeginSequenceNumber = count > 0 ? 1 : 0;
        FEndSequenceNumber = count;
        return;
    }
    int32_t begin = 0, end = 0;
    FTree.WithRestarts([&] {
        return CalcBeginSequenceNumber(FTree, FBeginBuffer.data(), begin) &&
               CalcEndSequenceNumber(FTree, FEndBuffer.data(), end);
    });
    FBeginSequenceNumber = begin;
    FEndSequenceNumber = end;
}

TKeyStep TDataCursor::StepKey(TBTreeCursor& Tree, TLeafPosition& At, bool Forward) {
    TLeafPosition here = At;
    const TKeyStep step = Tree.StepOne(here, Forward, At.Page);
    if (step != ksMoved) return step;
    if (here.Page != At.Page) Tree.ReleaseSearchPage(At.Page);
    At = here;
    return ksMoved;
}

bool TDataCursor::CalcBeginSequenceNumber(TBTreeCursor& Tree, const uint8_t* BeginKey, int32_t& Value) {
    Value = 0;
    TLeafPosition at;
    const uint16_t size = Tree.KeySize();
    auto choose = CountingChoice([&](TPage& Page) { return Tree.SearchPageLowerBound(Page, BeginKey); });
    if (!Tree.Descend(choose, at, true)) return false;
    if (at.Page == nullptr) return true;
    if (Tree.CompareKeys(at.Page->GetKey(at.KeyCounter), BeginKey, size) < 0) {
        const TKeyStep step = StepKey(Tree, at, true);
        if (step == ksRestart) return false;
        if (step != ksMoved || Tree.CompareKeys(at.Page->GetKey(at.KeyCounter), BeginKey, size) < 0) {
            Tree.ReleaseSearchPage(at.Page);
            return true;
        }
    }
    Value = at.SequenceNumber;
    Tree.ReleaseSearchPage(at.Page);
    return true;
}

bool TDataCursor::CalcEndSequenceNumber(TBTreeCursor& Tree, const uint8_t* EndKey, int32_t& Value) {
    Value = 0;
    TLeafPosition at;
    const uint16_t size = Tree.KeySize();
    auto choose = CountingChoice([&](TPage& Page) { return Tree.SearchPageUpperBound(Page, EndKey); });
    if (!Tree.Descend(choose, at, true)) return false;
    if (at.Page == nullptr) return true;
    if (Tree.CompareKeys(at.Page->GetKey(at.KeyCounter), EndKey, size) > 0) {
        const TKeyStep step = StepKey(Tree, at, false);
        if (step == ksRestart) return false;
        if (step != ksMoved || Tree.CompareKeys(at.Page->GetKey(at.KeyCounter), EndKey, size) > 0) {
            Tree.ReleaseSearchPage(at.Page);
            return true;
        }
    }
    Value = at.SequenceNumber;
    Tree.ReleaseSearchPage(at.Page);
    return true;
}

int32_t TDataCursor::CountKeysInRange() {
    int32_t count = 0;
    FTree.WithRestarts([&] {
        count = 0;
        TLeafPosition at;
        auto choose = [&](TPage& Page, int32_t&) {
            return FRangeInEffect ? FTree.SearchPageLowerBound(Page, FBeginBuffer.data())
                                  : FTree.FirstPageKey(Page);
        };
        if (!FTree.Descend(choose, at, false)) return false;
        if (at.Page == nullptr) return true;
        if (FRangeInEffect && !KeyFits(*at.Page, at.KeyCounter)) {
            const TKeyStep step = NextKeyInRange(at);
            if (step == ksRestart) return false;
            if (step != ksMoved || !KeyFits(*at.Page, at.KeyCounter)) return true;
        }
        for (;;) {
            ++count;
            const TKeyStep step = FRangeInEffect ? NextKeyInRange(at) : NextKey(at);
            if (step == ksRestart) return false;
            if (step != ksMoved) return true;
        }
    });
    return count;
}

int32_t TDataCursor::CountKeysInRange(const uint8_t* BeginKey, const uint8_t* EndKey) {
    if (FIndexPos >= IndexSlotCount) {
        const TCursorReadSection read(*this, false);
        return 0;
    }
    return CountKeysInRange(FTree, BeginKey, EndKey);
}

int32_t TDataCursor::CountKeysInRange(TBTreeCursor& Tree, const uint8_t* BeginKey, const uint8_t* EndKey) {
    const TCursorReadSection read(*this, false);
    if (Tree.Key().NoKeyStatistics() || Tree.CompareKeys(BeginKey, EndKey, Tree.KeySize()) > 0) return 0;
    int32_t first = 0, last = 0;
    Tree.WithRestarts([&] {
        return CalcBeginSequenceNumber(Tree, BeginKey, first) && CalcEndSequenceNumber(Tree, EndKey, last);
    });
    return first > 0 && last >= first ? last - first + 1 : 0;
}

// Visit is called with the record number of each key from BeginKey to
// EndKey in key order; Reset before each round, as a restart begins again.
template <class TReset, class TVisit>
void TDataCursor::VisitKeyRange(TBTreeCursor& Tree, const uint8_t* BeginKey, const uint8_t* EndKey,
                                TReset Reset, TVisit Visit) {
    const uint16_t size = Tree.KeySize();
    if (Tree.CompareKeys(BeginKey, EndKey, size) > 0) return;
    Tree.WithRestarts([&] {
        Reset();
        TLeafPosition at;
        auto choose = [&](TPage& Page, int32_t&) { return Tree.SearchPageLowerBound(Page, BeginKey); };
        if (!Tree.Descend(choose, at, false)) return false;
        if (at.Page == nullptr) return true;
        if (Tree.CompareKeys(at.Page->GetKey(at.KeyCounter), BeginKey, size) < 0) {
            const TKeyStep step = StepKey(Tree, at, true);
            if (step == ksRestart) return false;
            if (step != ksMoved || Tree.CompareKeys(at.Page->GetKey(at.KeyCounter), BeginKey, size) < 0)
                return true;
        }
        return VisitKeysUpTo(Tree, at, EndKey, Visit);
    });
}

template <class TVisit>
bool TDataCursor::VisitKeysUpTo(TBTreeCursor& Tree, TLeafPosition& At, const uint8_t* EndKey, TVisit Visit) {
    const uint16_t size = Tree.KeySize();
    for (;;) {
        TPage& page = *At.Page;
        const int32_t n = page.NumberOfKeys();
        const bool whole = Tree.CompareKeys(page.GetKey(n), EndKey, size) <= 0;
        int32_t last = n;
        if (!whole) {
            last = Tree.SearchPageUpperBound(page, EndKey);
            if (Tree.CompareKeys(page.GetKey(last), EndKey, size) > 0) last = At.KeyCounter - 1;
        }
        const int32_t used = PhysicalRecordsUsed();
        for (int32_t k = At.KeyCounter; k <= last; ++k)
            Visit(LeafRecordNumber(page, k, used));
        if (!whole) return true;
        bool restart = false;
        int32_t counter = 0;
        if (!Tree.NextLeafPage(At.Page, restart, counter)) return !restart;
        At.KeyCounter = counter;
    }
}

void TDataCursor::ScanKeyRange(const uint8_t* BeginKey, const uint8_t* EndKey, TDataBitmap& Bitmap) {
    ScanKeyRange(FTree, BeginKey, EndKey, Bitmap);
}

void TDataCursor::ScanKeyRange(TBTreeCursor& Tree, const uint8_t* BeginKey, const uint8_t* EndKey,
                               TDataBitmap& Bitmap) {
    Bitmap.ClearBits();
    VisitKeyRange(
        Tree, BeginKey, EndKey,
        [&] {
            Bitmap.ClearBits();
            Bitmap.SetBitCount(std::max(Bitmap.BitCount(), PhysicalRecordsUsed()));
        },
        [&](int32_t Number) { Bitmap.SetBit(Number); });
}

void TDataCursor::ScanKeyRange(const uint8_t* BeginKey, const uint8_t* EndKey,
                               std::vector<int32_t>& Numbers) {
    ScanKeyRange(FTree, BeginKey, EndKey, Numbers);
}

void TDataCursor::ScanKeyRange(TBTreeCursor& Tree, const uint8_t* BeginKey, const uint8_t* EndKey,
                               std::vector<int32_t>& Numbers) {
    Numbers.clear();
    VisitKeyRange(
        Tree, BeginKey, EndKey, [&] { Numbers.clear(); }, [&](int32_t Number) { Numbers.push_back(Number); });
}

} // namespace velqor
