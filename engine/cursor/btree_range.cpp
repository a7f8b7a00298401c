// Key ranges: the begin and end keys, their logical bounds from the key
// counts, and the scan of a key range into a set of record numbers.

#include <algorithm>
#include <cstring>

#include "engine/cursor/btree_descent.h"
#include "engine/cursor/cursor_read_section.h"
#include "engine/cursor/data_cursor.h"
#include "engine/support/engine_error.h"

namespace velqor {

void TDataCursor::SetBeginKey(const uint8_t* Key) {
    FBeginBuffer.fill(0);
    std::memcpy(FBeginBuffer.data(), Key, KeySize());
}

void TDataCursor::SetEndKey(const uint8_t* Key) {
    FEndBuffer.fill(0);
    std::memcpy(FEndBuffer.data(), Key, KeySize());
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
    if (!indexed || ((!FRangeInEffect || FFiltersInEffect) && !NoKeyStatistics())) {
        FBeginSequenceNumber = 1;
        FEndSequenceNumber = TotalRecordCount();
        return;
    }
    if (FRangeInEffect && CompareKeys(FBeginBuffer.data(), FEndBuffer.data(), KeySize()) > 0) {
        FBeginSequenceNumber = FEndSequenceNumber = 0;
        return;
    }
    if (NoKeyStatistics()) {
        // No counts to descend by: the keys are counted.
        const int32_t count = CountKeysInRange();
        FBeginSequenceNumber = count > 0 ? 1 : 0;
        FEndSequenceNumber = count;
        return;
    }
    int32_t begin = 0, end = 0;
    FTree.WithRestarts([&] {
        return CalcBeginSequenceNumber(FBeginBuffer.data(), begin) &&
               CalcEndSequenceNumber(FEndBuffer.data(), end);
    });
    FBeginSequenceNumber = begin;
    FEndSequenceNumber = end;
}

bool TDataCursor::CalcBeginSequenceNumber(const uint8_t* BeginKey, int32_t& Value) {
    Value = 0;
    TLeafPosition at;
    auto choose = CountingChoice([&](TPage& Page) { return FTree.SearchPageLowerBound(Page, BeginKey); });
    if (!FTree.Descend(choose, at, true)) return false;
    if (at.Page == nullptr) return true;
    if (CompareKeys(at.Page->GetKey(at.KeyCounter), BeginKey, KeySize()) < 0) {
        const TKeyStep step = NextKey(at);
        if (step == ksRestart) return false;
        if (step != ksMoved || CompareKeys(at.Page->GetKey(at.KeyCounter), BeginKey, KeySize()) < 0) {
            FTree.ReleaseSearchPage(at.Page);
            return true;
        }
    }
    Value = at.SequenceNumber;
    FTree.ReleaseSearchPage(at.Page);
    return true;
}

bool TDataCursor::CalcEndSequenceNumber(const uint8_t* EndKey, int32_t& Value) {
    Value = 0;
    TLeafPosition at;
    auto choose = CountingChoice([&](TPage& Page) { return FTree.SearchPageUpperBound(Page, EndKey); });
    if (!FTree.Descend(choose, at, true)) return false;
    if (at.Page == nullptr) return true;
    if (CompareKeys(at.Page->GetKey(at.KeyCounter), EndKey, KeySize()) > 0) {
        const TKeyStep step = PriorKey(at);
        if (step == ksRestart) return false;
        if (step != ksMoved || CompareKeys(at.Page->GetKey(at.KeyCounter), EndKey, KeySize()) > 0) {
            FTree.ReleaseSearchPage(at.Page);
            return true;
        }
    }
    Value = at.SequenceNumber;
    FTree.ReleaseSearchPage(at.Page);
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
    const TCursorReadSection read(*this, false);
    if (FIndexPos >= IndexSlotCount || NoKeyStatistics() || CompareKeys(BeginKey, EndKey, KeySize()) > 0)
        return 0;
    int32_t first = 0, last = 0;
    FTree.WithRestarts(
        [&] { return CalcBeginSequenceNumber(BeginKey, first) && CalcEndSequenceNumber(EndKey, last); });
    return first > 0 && last >= first ? last - first + 1 : 0;
}

// Visit is called with the record number of each key from BeginKey to
// EndKey in key order; Reset before each round, as a restart begins again.
template <class TReset, class TVisit>
void TDataCursor::VisitKeyRange(const uint8_t* BeginKey, const uint8_t* EndKey, TReset Reset, TVisit Visit) {
    if (CompareKeys(BeginKey, EndKey, KeySize()) > 0) return;
    FTree.WithRestarts([&] {
        Reset();
        TLeafPosition at;
        auto choose = [&](TPage& Page, int32_t&) { return FTree.SearchPageLowerBound(Page, BeginKey); };
        if (!FTree.Descend(choose, at, false)) return false;
        if (at.Page == nullptr) return true;
        if (CompareKeys(at.Page->GetKey(at.KeyCounter), BeginKey, KeySize()) < 0) {
            const TKeyStep step = NextKey(at);
            if (step == ksRestart) return false;
            if (step != ksMoved || CompareKeys(at.Page->GetKey(at.KeyCounter), BeginKey, KeySize()) < 0)
                return true;
        }
        return VisitKeysUpTo(at, EndKey, Visit);
    });
}

template <class TVisit>
bool TDataCursor::VisitKeysUpTo(TLeafPosition& At, const uint8_t* EndKey, TVisit Visit) {
    for (;;) {
        TPage& page = *At.Page;
        const int32_t n = page.NumberOfKeys();
        const bool whole = CompareKeys(page.GetKey(n), EndKey, KeySize()) <= 0;
        int32_t last = n;
        if (!whole) {
            last = FTree.SearchPageUpperBound(page, EndKey);
            if (CompareKeys(page.GetKey(last), EndKey, KeySize()) > 0) last = At.KeyCounter - 1;
        }
        const int32_t used = PhysicalRecordsUsed();
        for (int32_t k = At.KeyCounter; k <= last; ++k)
            Visit(LeafRecordNumber(page, k, used));
        if (!whole) return true;
        bool restart = false;
        int32_t counter = 0;
        if (!FTree.NextLeafPage(At.Page, restart, counter)) return !restart;
        At.KeyCounter = counter;
    }
}

void TDataCursor::ScanKeyRange(const uint8_t* BeginKey, const uint8_t* EndKey, TDataBitmap& Bitmap) {
    Bitmap.ClearBits();
    VisitKeyRange(
        BeginKey, EndKey,
        [&] {
            Bitmap.ClearBits();
            Bitmap.SetBitCount(std::max(Bitmap.BitCount(), PhysicalRecordsUsed()));
        },
        [&](int32_t Number) { Bitmap.SetBit(Number); });
}

void TDataCursor::ScanKeyRange(const uint8_t* BeginKey, const uint8_t* EndKey,
                               std::vector<int32_t>& Numbers) {
    Numbers.clear();
    VisitKeyRange(
        BeginKey, EndKey, [&] { Numbers.clear(); }, [&](int32_t Number) { Numbers.push_back(Number); });
}

} // namespace velqor
