// Key ranges: the begin and end keys, their logical bounds from the key
// counts, and the scan of a key range into a set of record numbers.

#include <algorithm>
#include <cstring>

#include "engine/cursor/btree_descent.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/cursor_read_section.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_navigation.h"
#include "engine/support/engine_error.h"

namespace velqor {

// Turns a begin and an end key into bounds, counts and sets of record numbers. Setting the keys
// computes nothing; the sequence numbers follow later, at once or deferred until settled, from two
// counting descents or, where the index keeps no counts, from a walk over its keys. Counting and
// scanning descend to the lower bound, step once more where the leaf ended too early, and go on
// from there. The bodies run under WithRestarts return false to be run again, so no result of a
// broken round may survive into the next.
void TIndexNavigation::SetBeginKey(TDataCursor& Cursor, const uint8_t* Key) {
    Cursor.FBeginBuffer.fill(0);
    std::memcpy(Cursor.FBeginBuffer.data(), Key, Cursor.FTree.KeySize());
}

void TIndexNavigation::SetEndKey(TDataCursor& Cursor, const uint8_t* Key) {
    Cursor.FEndBuffer.fill(0);
    std::memcpy(Cursor.FEndBuffer.data(), Key, Cursor.FTree.KeySize());
}

void TIndexNavigation::ClearRange(TDataCursor& Cursor) {
    // A remote cursor keeps its buffers and numbers; just the flag changes. Locally the bounds
    // return to the whole table, or to 1 and 0 without one.
    if (!Cursor.IsRemote()) {
        Cursor.FBeginBuffer.fill(0);
        Cursor.FEndBuffer.fill(0);
        Cursor.FBeginSequenceNumber = 1;
        Cursor.FEndSequenceNumber = Cursor.FDataTable != nullptr ? Cursor.TotalRecordCount() : 0;
    }
    Cursor.FRangeInEffect = false;
}

void TDataCursor::CalcRangeSequenceNumbers() {
    const bool indexed = FIndexPos < IndexSlotCount;
    // With key counts, no range or an active filter means the bounds of the whole table. An index
    // without counts goes on even then, to have its keys counted.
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
        const int32_t count = TIndexNavigation::CountKeysInRange(*this);
        // These bounds number the keys within the counted set, not within the index: seven keys
        // give 1 and 7.
        FBeginSequenceNumber = count > 0 ? 1 : 0;
        FEndSequenceNumber = count;
        return;
    }
    // Locals take the results so that both bounds come from one round that no restart interrupted.
    int32_t begin = 0, end = 0;
    FTree.WithRestarts([&] {
        return TIndexNavigation::CalcBeginSequenceNumber(*this, FTree, FBeginBuffer.data(), begin) &&
               TIndexNavigation::CalcEndSequenceNumber(*this, FTree, FEndBuffer.data(), end);
    });
    FBeginSequenceNumber = begin;
    FEndSequenceNumber = end;
}

void TIndexNavigation::DeferRangeCounts(TDataCursor& Cursor) {
    // What is put off is the case that needs two descents; a reversed range, for one, takes a
    // single comparison and is settled at once.
    const bool counted = Cursor.FIndexPos < IndexSlotCount && Cursor.FRangeInEffect &&
                         !Cursor.FFilters.FiltersInEffect() && !Cursor.FTree.Key().NoKeyStatistics() &&
                         Cursor.FTree.CompareKeys(Cursor.FBeginBuffer.data(), Cursor.FEndBuffer.data(),
                                                  Cursor.FTree.KeySize()) <= 0;
    if (!counted) return Cursor.CalcRangeSequenceNumbers();
    Cursor.FBeginSequenceNumber = Cursor.FEndSequenceNumber = RangeCountsPending;
}

void TIndexNavigation::SettleRangeCounts(const TDataCursor& Cursor) {
    // Both bounds are marked together, so testing the first covers both. This has to run before
    // either number is used, or the marker would be taken for a position.
    if (Cursor.FBeginSequenceNumber == RangeCountsPending)
        const_cast<TDataCursor&>(Cursor).CalcRangeSequenceNumbers();
}

bool TIndexNavigation::ViewKnownEmpty(const TDataCursor& Cursor) {
    // False also covers the case not yet known: pending counts are not settled here, which spares
    // the descents.
    return Cursor.FBeginSequenceNumber != RangeCountsPending && Cursor.RecordCount() == 0;
}

TKeyStep TIndexNavigation::StepKey(TDataCursor& /*Cursor*/, TBTreeCursor& Tree, TLeafPosition& At,
                                   bool Forward) {
    // The step is tried on a copy: where there is no further key, At still stands on its old one
    // and the caller still has that page to release.
    TLeafPosition here = At;
    const TKeyStep step = Tree.StepOne(here, Forward, At.Page);
    if (step != ksMoved) return step;
    if (here.Page != At.Page) Tree.ReleaseSearchPage(At.Page);
    At = here;
    return ksMoved;
}

// False reports a restart. True with a Value of 0 means that no key at or above BeginKey was
// found.
bool TIndexNavigation::CalcBeginSequenceNumber(TDataCursor& Cursor, TBTreeCursor& Tree,
                                               const uint8_t* BeginKey, int32_t& Value) {
    Value = 0;
    TLeafPosition at;
    const uint16_t size = Tree.KeySize();
    auto choose = CountingChoice([&](TPage& Page) { return Tree.SearchPageLowerBound(Page, BeginKey); });
    if (!Tree.Descend(choose, at, true)) return false;
    if (at.Page == nullptr) return true;
    // With leaves 10, 20 and 30, 40 a begin key of 25 leads to the first leaf, where the capped
    // lower bound is 20. One step forward reaches 30, the true start of the range.
    if (Tree.CompareKeys(at.Page->GetKey(at.KeyCounter), BeginKey, size) < 0) {
        const TKeyStep step = StepKey(Cursor, Tree, at, true);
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

bool TIndexNavigation::CalcEndSequenceNumber(TDataCursor& Cursor, TBTreeCursor& Tree, const uint8_t* EndKey,
                                             int32_t& Value) {
    Value = 0;
    TLeafPosition at;
    const uint16_t size = Tree.KeySize();
    auto choose = CountingChoice([&](TPage& Page) { return Tree.SearchPageUpperBound(Page, EndKey); });
    if (!Tree.Descend(choose, at, true)) return false;
    if (at.Page == nullptr) return true;
    // The upper bound is never below 1, so with a first key of 10 and an end key of 5 it still
    // names 10. The step back then finds nothing and Value stays 0.
    if (Tree.CompareKeys(at.Page->GetKey(at.KeyCounter), EndKey, size) > 0) {
        const TKeyStep step = StepKey(Cursor, Tree, at, false);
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

int32_t TIndexNavigation::CountKeysInRange(TDataCursor& Cursor) {
    int32_t count = 0;
    Cursor.FTree.WithRestarts([&] {
        count = 0;
        TLeafPosition at;
        auto choose = [&](TPage& Page, int32_t&) {
            return Cursor.FRangeInEffect ? Cursor.FTree.SearchPageLowerBound(Page, Cursor.FBeginBuffer.data())
                                         : Cursor.FTree.FirstPageKey(Page);
        };
        if (!Cursor.FTree.Descend(choose, at, false)) return false;
        if (at.Page == nullptr) return true;
        // The descent may land on a key outside the range. One step on is tried; if that key does
        // not fit either, the range is empty and the count stays 0.
        if (Cursor.FRangeInEffect && !KeyFits(Cursor, *at.Page, at.KeyCounter)) {
            const TKeyStep step = NextKeyInRange(Cursor, at);
            if (step == ksRestart) return false;
            if (step != ksMoved || !KeyFits(Cursor, *at.Page, at.KeyCounter)) return true;
        }
        for (;;) {
            ++count;
            const TKeyStep step = Cursor.FRangeInEffect ? NextKeyInRange(Cursor, at) : NextKey(Cursor, at);
            if (step == ksRestart) return false;
            if (step != ksMoved) return true;
        }
    });
    return count;
}

int32_t TIndexNavigation::CountKeysInRange(TDataCursor& Cursor, const uint8_t* BeginKey,
                                           const uint8_t* EndKey) {
    if (Cursor.FIndexPos >= IndexSlotCount) {
        const TCursorReadSection read(Cursor, false);
        return 0;
    }
    return CountKeysInRange(Cursor, Cursor.FTree, BeginKey, EndKey);
}

bool TIndexNavigation::CountKeysInOneLeaf(TBTreeCursor& Tree, const uint8_t* BeginKey, const uint8_t* EndKey,
                                          int32_t& Count) {
    // Beyond this many keys the counts of the pages are the cheaper way.
    constexpr int32_t MostKeysWalked = 64;
    Count = -1;
    TLeafPosition at;
    auto choose = [&](TPage& Page, int32_t&) { return Tree.SearchPageLowerBound(Page, BeginKey); };
    if (!Tree.Descend(choose, at, false)) return false;
    if (at.Page == nullptr) {
        Count = 0;
        return true;
    }
    TPage& page = *at.Page;
    const uint16_t size = Tree.KeySize();
    const int32_t n = page.NumberOfKeys();
    // Where the leaf's keys all lie before the range, it starts on a later
    // leaf: left to the counts.
    if (at.KeyCounter >= 1 && at.KeyCounter <= n &&
        Tree.CompareKeys(page.GetKey(at.KeyCounter), BeginKey, size) >= 0) {
        const int32_t stop = std::min(n, at.KeyCounter + MostKeysWalked - 1);
        int32_t k = at.KeyCounter;
        // With keys 10, 20, 30, 40 and a range of 15 to 30 the walk starts at 2, stops at 4 and
        // counts 2. A range up to 40 meets no greater key; the next leaf may continue it, so Count
        // stays -1.
        while (k <= stop && Tree.CompareKeys(page.GetKey(k), EndKey, size) <= 0)
            ++k;
        // Only a key past the range's end, on this leaf, ends the count.
        if (k <= stop) Count = k - at.KeyCounter;
    }
    Tree.ReleaseSearchPage(at.Page);
    return true;
}

int32_t TIndexNavigation::CountKeysInRange(TDataCursor& Cursor, TBTreeCursor& Tree, const uint8_t* BeginKey,
                                           const uint8_t* EndKey) {
    const TCursorReadSection read(Cursor, false);
    if (Tree.Key().NoKeyStatistics() || Tree.CompareKeys(BeginKey, EndKey, Tree.KeySize()) > 0) return 0;
    // A short range (a look-up by a whole key) is counted on its leaf with
    // one descent; a longer one by the key counts of two descents.
    int32_t count = -1;
    Tree.WithRestarts([&] { return CountKeysInOneLeaf(Tree, BeginKey, EndKey, count); });
    if (count >= 0) return count;
    int32_t first = 0, last = 0;
    Tree.WithRestarts([&] {
        return CalcBeginSequenceNumber(Cursor, Tree, BeginKey, first) &&
               CalcEndSequenceNumber(Cursor, Tree, EndKey, last);
    });
    // Keys 10, 20, 30 and a range of 12 to 18 give first 2 and last 1, hence 0. A range of 31 to
    // 40 gives first 0 and last 3, which is why first is tested too.
    return first > 0 && last >= first ? last - first + 1 : 0;
}

// Visit is called with the record number of each key from BeginKey to
// EndKey in key order; Reset before each round, as a restart begins again.
template <class TReset, class TVisit>
void TIndexNavigation::VisitKeyRange(TDataCursor& Cursor, TBTreeCursor& Tree, const uint8_t* BeginKey,
                                     const uint8_t* EndKey, TReset Reset, TVisit Visit) {
    const uint16_t size = Tree.KeySize();
    if (Tree.CompareKeys(BeginKey, EndKey, size) > 0) return;
    Tree.WithRestarts([&] {
        Reset();
        TLeafPosition at;
        auto choose = [&](TPage& Page, int32_t&) { return Tree.SearchPageLowerBound(Page, BeginKey); };
        if (!Tree.Descend(choose, at, false)) return false;
        if (at.Page == nullptr) return true;
        if (Tree.CompareKeys(at.Page->GetKey(at.KeyCounter), BeginKey, size) < 0) {
            const TKeyStep step = StepKey(Cursor, Tree, at, true);
            if (step == ksRestart) return false;
            if (step != ksMoved || Tree.CompareKeys(at.Page->GetKey(at.KeyCounter), BeginKey, size) < 0)
                return true;
        }
        return VisitKeysUpTo(Cursor, Tree, at, EndKey, Visit);
    });
}

template <class TVisit>
bool TIndexNavigation::VisitKeysUpTo(TDataCursor& Cursor, TBTreeCursor& Tree, TLeafPosition& At,
                                     const uint8_t* EndKey, TVisit Visit) {
    const uint16_t size = Tree.KeySize();
    for (;;) {
        TPage& page = *At.Page;
        const int32_t n = page.NumberOfKeys();
        const bool whole = Tree.CompareKeys(page.GetKey(n), EndKey, size) <= 0;
        int32_t last = n;
        if (!whole) {
            last = Tree.SearchPageUpperBound(page, EndKey);
            // If even the first key is past EndKey, the search still returns 1. Setting last
            // before the start leaves the loop below empty, so that key is not visited.
            if (Tree.CompareKeys(page.GetKey(last), EndKey, size) > 0) last = At.KeyCounter - 1;
        }
        const int32_t used = Cursor.PhysicalRecordsUsed();
        for (int32_t k = At.KeyCounter; k <= last; ++k)
            Visit(LeafRecordNumber(Cursor, page, k, used));
        if (!whole) return true;
        bool restart = false;
        int32_t counter = 0;
        // No next leaf means either the end of the tree, which completes the visit, or a restart,
        // after which Reset discards the numbers already visited.
        if (!Tree.NextLeafPage(At.Page, restart, counter)) return !restart;
        At.KeyCounter = counter;
    }
}

void TIndexNavigation::ScanKeyRange(TDataCursor& Cursor, const uint8_t* BeginKey, const uint8_t* EndKey,
                                    TDataBitmap& Bitmap) {
    ScanKeyRange(Cursor, Cursor.FTree, BeginKey, EndKey, Bitmap);
}

void TIndexNavigation::ScanKeyRange(TDataCursor& Cursor, TBTreeCursor& Tree, const uint8_t* BeginKey,
                                    const uint8_t* EndKey, TDataBitmap& Bitmap) {
    // Cleared here as well, since a reversed range returns from VisitKeyRange before its first
    // Reset and would leave old bits standing.
    Bitmap.ClearBits();
    VisitKeyRange(
        Cursor, Tree, BeginKey, EndKey,
        [&] {
            Bitmap.ClearBits();
            // The bitmap grows to the records in use and does not shrink: 100 bits with 250
            // records become 250. Each round reads the number anew, before any bit is set.
            Bitmap.SetBitCount(std::max(Bitmap.BitCount(), Cursor.PhysicalRecordsUsed()));
        },
        [&](int32_t Number) { Bitmap.SetBit(Number); });
}

void TIndexNavigation::ScanKeyRange(TDataCursor& Cursor, const uint8_t* BeginKey, const uint8_t* EndKey,
                                    std::vector<int32_t>& Numbers) {
    ScanKeyRange(Cursor, Cursor.FTree, BeginKey, EndKey, Numbers);
}

void TIndexNavigation::ScanKeyRange(TDataCursor& Cursor, TBTreeCursor& Tree, const uint8_t* BeginKey,
                                    const uint8_t* EndKey, std::vector<int32_t>& Numbers) {
    Numbers.clear();
    // The numbers arrive in key order, which a bitmap cannot keep.
    VisitKeyRange(
        Cursor, Tree, BeginKey, EndKey, [&] { Numbers.clear(); },
        [&](int32_t Number) { Numbers.push_back(Number); });
}

} // namespace velqor
