// Steps from key to key in the cursor's view: along the leaves (see
// btree_leaf_steps.cpp), with or without the range and the filter bitmap,
// and the record numbers of leaf keys. A step that fails leaves the
// caller's position as it was.

#include <algorithm>
#include <bitset>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_navigation.h"
#include "engine/support/engine_error.h"

namespace velqor {

int32_t TIndexNavigation::LeafRecordNumber(const TDataCursor& Cursor, const TPage& Page, int32_t KeyCounter) {
    return LeafRecordNumber(Cursor, Page, KeyCounter, Cursor.PhysicalRecordsUsed());
}

int32_t TIndexNavigation::LeafRecordNumber(const TDataCursor& Cursor, const TPage& Page, int32_t KeyCounter,
                                           int32_t RecordsUsed) {
    const int32_t number = Page.GetRecordNumber(KeyCounter);
    // A damaged number must never reach a bit set or a record read.
    if (number < 1 || number > RecordsUsed) Cursor.RaiseError(VELQOR_INDEXCORRUPT);
    return number;
}

bool TIndexNavigation::KeyVisible(const TDataCursor& Cursor, const TPage& Page, int32_t KeyCounter) {
    if (TViewBounds::FilterViewOn(Cursor))
        return TViewBounds::FilterViewVisible(Cursor, LeafRecordNumber(Cursor, Page, KeyCounter),
                                              const_cast<TPage&>(Page).GetKey(KeyCounter));
    return Cursor.FFilters.FilterBitmap().BitSet(LeafRecordNumber(Cursor, Page, KeyCounter));
}

TKeyStep TIndexNavigation::StepVisible(TDataCursor& Cursor, TLeafPosition& At, bool Forward, bool Visible,
                                       bool InRange) {
    TLeafPosition here = At;
    for (;;) {
        const TKeyStep step = Cursor.FTree.StepOne(here, Forward, At.Page);
        if (step != ksMoved) return step;
        const uint8_t* key = here.Page->GetKey(here.KeyCounter);
        const bool outside =
            InRange &&
            (Forward
                 ? Cursor.FTree.CompareKeys(key, TViewBounds::HighBound(Cursor), Cursor.FTree.KeySize()) > 0
                 : Cursor.FTree.CompareKeys(key, TViewBounds::LowBound(Cursor), Cursor.FTree.KeySize()) < 0);
        if (outside) {
            if (here.Page != At.Page) Cursor.FTree.ReleaseSearchPage(here.Page);
            return ksOutside;
        }
        if (!Visible || KeyVisible(Cursor, *here.Page, here.KeyCounter)) {
            if (here.Page != At.Page) Cursor.FTree.ReleaseSearchPage(At.Page);
            At = here;
            return ksMoved;
        }
    }
}

TKeyStep TIndexNavigation::NextKey(TDataCursor& Cursor, TLeafPosition& At) {
    return StepVisible(Cursor, At, true, false, false);
}

TKeyStep TIndexNavigation::PriorKey(TDataCursor& Cursor, TLeafPosition& At) {
    return StepVisible(Cursor, At, false, false, false);
}

TKeyStep TIndexNavigation::NextKeyInRange(TDataCursor& Cursor, TLeafPosition& At) {
    return StepVisible(Cursor, At, true, false, true);
}

TKeyStep TIndexNavigation::PriorKeyInRange(TDataCursor& Cursor, TLeafPosition& At) {
    return StepVisible(Cursor, At, false, false, true);
}

TKeyStep TIndexNavigation::NextVisibleKey(TDataCursor& Cursor, TLeafPosition& At) {
    return StepVisible(Cursor, At, true, true, false);
}

TKeyStep TIndexNavigation::PriorVisibleKey(TDataCursor& Cursor, TLeafPosition& At) {
    return StepVisible(Cursor, At, false, true, false);
}

TKeyStep TIndexNavigation::NextVisibleKeyInRange(TDataCursor& Cursor, TLeafPosition& At) {
    return StepVisible(Cursor, At, true, true, true);
}

TKeyStep TIndexNavigation::PriorVisibleKeyInRange(TDataCursor& Cursor, TLeafPosition& At) {
    return StepVisible(Cursor, At, false, true, true);
}

TKeyStep TIndexNavigation::StepFitting(TDataCursor& Cursor, TLeafPosition& At, bool Forward) {
    return StepVisible(Cursor, At, Forward, Cursor.FFilters.FiltersInEffect(),
                       TViewBounds::ViewBounded(Cursor));
}

bool TIndexNavigation::KeyFits(const TDataCursor& Cursor, const TPage& Page, int32_t KeyCounter) {
    if (Cursor.FFilters.FiltersInEffect() && !KeyVisible(Cursor, Page, KeyCounter)) return false;
    if (!TViewBounds::ViewBounded(Cursor)) return true;
    return TViewBounds::KeyWithinBounds(Cursor, const_cast<TPage&>(Page).GetKey(KeyCounter));
}

int32_t TIndexNavigation::CountConsecutiveRecords(const TDataCursor& Cursor, TPage& Page, int32_t Count,
                                                  int32_t Position, bool Forward) {
    const int32_t n = Page.NumberOfKeys();
    if (n == 0) Cursor.RaiseError(VELQOR_INDEXCORRUPT);
    int32_t pos = std::clamp(Position, 1, n);
    const int32_t used = Cursor.PhysicalRecordsUsed();
    const int32_t first = LeafRecordNumber(Cursor, Page, pos, used);
    int32_t previous = first;
    int32_t result = 1;
    const int32_t step = Forward ? 1 : -1;
    while (result < Count) {
        const int32_t next = pos + step;
        if (next < 1 || next > n) return result;
        // Past the range's end nothing will be read: a lookup through a
        // range of one key must not push the cache's blocks out for records
        // that merely follow in the file.
        if (TViewBounds::ViewBounded(Cursor) && !TViewBounds::KeyWithinBounds(Cursor, Page.GetKey(next)))
            return result;
        const int32_t number = LeafRecordNumber(Cursor, Page, next, used);
        if (number != previous + step) break;
        previous = number;
        pos = next;
        ++result;
    }
    if (result >= Count) return result;
    // Where the keys interleave runs of records (rows made group by group
    // and read back in key order), a record's neighbours in the file are
    // read by keys a little further on: the read also takes the records the
    // next keys of the leaf point at, as long as they lie close ahead.
    constexpr int32_t MostKeys = 256;
    const int32_t keys = std::min(Count, MostKeys);
    std::bitset<MostKeys> needed;
    // Keys in no such order (a lookup in an index unrelated to the file's
    // order) show it within the first few: the look stops there.
    constexpr int32_t FirstLook = 16;
    bool anyNear = false;
    for (int32_t at = pos + step, seen = 0; at >= 1 && at <= n && seen < keys; at += step, ++seen) {
        if (seen == FirstLook && !anyNear) break;
        if (TViewBounds::ViewBounded(Cursor) && !TViewBounds::KeyWithinBounds(Cursor, Page.GetKey(at))) break;
        const int64_t offset =
            (static_cast<int64_t>(LeafRecordNumber(Cursor, Page, at, used)) - first) * step;
        if (offset > 0 && offset < keys) {
            needed.set(static_cast<size_t>(offset));
            anyNear = true;
        }
    }
    // Small gaps are read through, as in physical order: one wider read
    // costs less than the reads it saves.
    const int32_t gap = keys / 4 + 2;
    for (int32_t offset = result; offset < keys && offset - result < gap; ++offset)
        if (needed.test(static_cast<size_t>(offset))) result = offset + 1;
    return result;
}

} // namespace velqor
