// Positioning in index order (and the physical-order branches that share
// the entry points): the ends of the view, moves by n records, the counts.

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/cursor/btree_descent.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_navigation.h"
#include "engine/storage/data_table.h"
#include "engine/storage/field_helpers.h"
#include "engine/support/engine_error.h"

namespace velqor {

int32_t TDataCursor::TotalRecordCount() const {
    return Table().RecordCount();
}

// Without filters the count comes from the sequence numbers of the range's two ends, both
// included: 5 to 9 gives 5. The ends may not be counted yet, so they are settled before being
// read. A number of zero or less at either end means an empty view.
int32_t TDataCursor::RecordCount() const {
    if (IsRemote()) return FParts->RemoteRecordCount;
    if (FFilters.FiltersInEffect()) return FFilters.FilterRecordCount();
    TIndexNavigation::SettleRangeCounts(*this);
    if (FBeginSequenceNumber <= 0 || FEndSequenceNumber <= 0) return 0;
    return std::max(0, FEndSequenceNumber - FBeginSequenceNumber + 1);
}

// The position within the view, counted from 1: sequence number 7 in a range that begins at 5
// gives 3. Zero stands for no number, as with an empty view or a key without statistics.
int32_t TDataCursor::RecordNumber() const {
    if (IsRemote()) return FParts->RemoteRecordNumber;
    if (FIndexPos >= IndexSlotCount || FTree.Key().NoKeyStatistics()) return 0;
    if (RecordCount() == 0 || FTree.SequenceNumber() <= 0) return 0; // settles the counts
    return FTree.SequenceNumber() - FBeginSequenceNumber + 1;
}

// In index order the number is read from the current leaf key, not from FCurRecordNumber. Keys on
// a page count from 1, and the empty page is ruled out first because the clamp needs an upper
// bound of at least 1.
int32_t TDataCursor::PhysicalRecordNumber() const {
    if (IsRemote()) return FCurRecordNumber;
    if (TIndexNavigation::ViewKnownEmpty(*this)) return 0;
    if (FIndexPos == PhysicalIndexPos) return FCurRecordNumber;
    if (FTree.CurrentPage() == nullptr || FTree.CurrentPage()->NumberOfKeys() == 0) return 0;
    return TIndexNavigation::LeafRecordNumber(
        *this, *FTree.CurrentPage(),
        std::clamp<int32_t>(FTree.KeyCounter(), 1, FTree.CurrentPage()->NumberOfKeys()));
}

// Sets both BOF and EOF, which callers read as an empty view. The page is left with number 0 and
// the key counter at 0, and MoveByOnce recognises this state and starts again from an end.
void TIndexNavigation::SetEmpty(TDataCursor& Cursor) {
    Cursor.FTree.SetSequenceNumber(0);
    Cursor.FBeginSequenceNumber = 0;
    Cursor.FEndSequenceNumber = 0;
    Cursor.FFilters.SetFilterRecordCount(0);
    Cursor.FBOF = true;
    Cursor.FEOF = true;
    if (Cursor.FTree.CurrentPage()) {
        Cursor.FTree.CurrentPage()->Initialize(Cursor.FIndexPos);
        Cursor.FTree.CurrentPage()->SetNumber(0);
    }
    Cursor.FTree.SetKeyCounter(0);
    Cursor.FCurRecordNumber = 0;
    Cursor.FFilters.SetFilterKeyPos(0);
}

void TDataCursor::GotoFirst() {
    FTree.WithRestarts([&] { return TIndexNavigation::GotoEdge(*this, false); });
    FParts->RecordBehindPosition = true;
}

void TIndexNavigation::GotoLast(TDataCursor& Cursor) {
    Cursor.FTree.WithRestarts([&] { return GotoEdge(Cursor, true); });
}

// Returns false when the tree asks for a restart, and WithRestarts then runs it again. True means
// settled, including when the view turned out empty.
bool TIndexNavigation::GotoEdge(TDataCursor& Cursor, bool Last) {
    if (Cursor.FIndexPos == TDataCursor::PhysicalIndexPos) {
        if (Cursor.RecordCount() == 0) {
            SetEmpty(Cursor);
            return true;
        }
        Cursor.FBOF = Cursor.FEOF = false;
        // Starts one place outside the slots, so that the first or last slot itself can be found:
        // with ten slots, 0 going forward and 11 going back.
        int32_t number = Last ? Cursor.PhysicalRecordsUsed() + 1 : 0;
        if (Last ? Cursor.FFilters.FilterBitmap().PriorBitSet(number)
                 : Cursor.FFilters.FilterBitmap().NextBitSet(number))
            Cursor.FCurRecordNumber = number;
        else
            SetEmpty(Cursor);
        return true;
    }
    // A range whose counts wait is found empty by the descent itself.
    if (Cursor.FIndexPos >= IndexSlotCount || ViewKnownEmpty(Cursor)) {
        SetEmpty(Cursor);
        return true;
    }
    if (Cursor.FFilters.FilterKeysServe(Cursor.FIndexPos)) return GotoEdgeInFilterKeys(Cursor, Last);
    TLeafPosition at;
    if (TViewBounds::ViewBounded(Cursor)) {
        auto choose = CountingChoice([&](TPage& Page) {
            return Last ? Cursor.FTree.SearchPageUpperBound(Page, TViewBounds::HighBound(Cursor))
                        : Cursor.FTree.SearchPageLowerBound(Page, TViewBounds::LowBound(Cursor));
        });
        if (!Cursor.FTree.Descend(choose, at, true)) return false;
        // AdjustToRange may give the page up when no key is in range, so the null test further
        // down covers this case as well as an empty tree.
        if (at.Page != nullptr && !AdjustToRange(Cursor, at)) return false;
    } else {
        auto choose = CountingChoice([&](TPage& Page) {
            return Last ? Cursor.FTree.LastPageKey(Page) : Cursor.FTree.FirstPageKey(Page);
        });
        if (!Cursor.FTree.Descend(choose, at, true)) return false;
    }
    if (at.Page == nullptr) {
        SetEmpty(Cursor);
        return true;
    }
    if (Cursor.FFilters.FiltersInEffect() && !KeyVisible(Cursor, *at.Page, at.KeyCounter)) {
        // The end key is hidden by a filter, so the search goes inward: forward from the first
        // key, backward from the last.
        const TKeyStep step = StepVisible(Cursor, at, !Last, true, TViewBounds::ViewBounded(Cursor));
        if (step == ksRestart) return false;
        if (step != ksMoved) {
            Cursor.FTree.ReleaseSearchPage(at.Page);
            SetEmpty(Cursor);
            return true;
        }
    }
    // The cursor takes the position over only here, after the last step that can ask for a
    // restart.
    Cursor.FTree.PlaceOn(at);
    Cursor.FBOF = Cursor.FEOF = false;
    return true;
}

// Needs at least one entry, since Last would otherwise give position -1; both callers ask
// FilterKeysServe first. The list position is set only after the tree has found the key, so the
// two stay together.
bool TIndexNavigation::GotoEdgeInFilterKeys(TDataCursor& Cursor, bool Last) {
    const int32_t pos = Last ? static_cast<int32_t>(Cursor.FFilters.FilterKeys().size()) - 1 : 0;
    bool placed = false;
    if (!SeekKeyPositionOnce(Cursor, Cursor.FFilters.FilterKeys()[pos].data(), placed)) return false;
    if (!placed) {
        SetEmpty(Cursor);
        return true;
    }
    Cursor.FFilters.SetFilterKeyPos(pos);
    Cursor.FBOF = Cursor.FEOF = false;
    return true;
}

// The key a range descent reached may lie just outside the range: one step
// towards it, or nothing in range at all. No page is left when the range
// holds no key.
bool TIndexNavigation::AdjustToRange(TDataCursor& Cursor, TLeafPosition& At) {
    // Reads through At at each call, so after a step it gives the new key.
    auto key = [&] { return At.Page->GetKey(At.KeyCounter); };
    const bool below =
        Cursor.FTree.CompareKeys(key(), TViewBounds::LowBound(Cursor), Cursor.FTree.KeySize()) < 0;
    const bool above =
        !below && Cursor.FTree.CompareKeys(key(), TViewBounds::HighBound(Cursor), Cursor.FTree.KeySize()) > 0;
    // With a range of 10 to 20, landing on 8 steps forward. If the next key is 12 it is kept; if
    // it is 25 the range holds nothing and the page is released.
    if (below || above) {
        const TKeyStep step = below ? NextKey(Cursor, At) : PriorKey(Cursor, At);
        if (step == ksRestart) return false;
        if (step != ksMoved || !TViewBounds::KeyWithinBounds(Cursor, key()))
            Cursor.FTree.ReleaseSearchPage(At.Page);
    }
    return true;
}

void TDataCursor::MoveBy(int32_t N) {
    if (N == 0) return;
    FParts->RecordBehindPosition = true;
    TIndexNavigation::StepBy(*this, N);
}

void TIndexNavigation::StepBy(TDataCursor& Cursor, int32_t N) {
    if (Cursor.FIndexPos == TDataCursor::PhysicalIndexPos) return MoveByPhysical(Cursor, N);
    if (Cursor.FIndexPos >= IndexSlotCount) return;
    Cursor.FTree.WithRestarts([&] { return MoveByOnce(Cursor, N); });
}

// Works on a copy of the record number. If fewer than N bits remain, the cursor stays on its
// record and only BOF or EOF is raised, whereas a move through the filter keys goes to the end
// entry.
void TIndexNavigation::MoveByPhysical(TDataCursor& Cursor, int32_t N) {
    if (Cursor.RecordCount() == 0) return SetEmpty(Cursor);
    int32_t number = Cursor.FCurRecordNumber;
    const bool moved = N > 0 ? Cursor.FFilters.FilterBitmap().NextBitsSet(number, N)
                             : Cursor.FFilters.FilterBitmap().PriorBitsSet(number, -N);
    if (moved) {
        Cursor.FCurRecordNumber = number;
    } else {
        Cursor.FBOF = N < 0;
        Cursor.FEOF = N > 0;
    }
}

bool TIndexNavigation::MoveByOnce(TDataCursor& Cursor, int32_t N) {
    if (ViewKnownEmpty(Cursor)) {
        SetEmpty(Cursor);
        return true;
    }
    if (Cursor.FFilters.FilterKeysServe(Cursor.FIndexPos)) {
        const int32_t last = static_cast<int32_t>(Cursor.FFilters.FilterKeys().size()) - 1;
        // Added in 64 bits so a large N cannot overflow. From entry 1 of three, a move by 4 gives
        // target 5: the cursor goes to entry 2 and EOF is set because the target lay past it.
        const int64_t target = int64_t(Cursor.FFilters.FilterKeyPos()) + N;
        const int32_t pos = static_cast<int32_t>(std::clamp<int64_t>(target, 0, last));
        bool placed = false;
        if (!SeekKeyPositionOnce(Cursor, Cursor.FFilters.FilterKeys()[pos].data(), placed)) return false;
        if (!placed) {
            SetEmpty(Cursor);
            return true;
        }
        Cursor.FFilters.SetFilterKeyPos(pos);
        Cursor.FBOF = target < 0;
        Cursor.FEOF = target > last;
        return true;
    }
    // From an empty position a move starts at the end it moves away from.
    if (Cursor.FTree.CurrentPage()->NumberOfKeys() == 0 || Cursor.FTree.CurrentPage()->Number() <= 0)
        return GotoEdge(Cursor, N < 0);
    TLeafPosition at;
    if (!Cursor.FTree.FetchSearchPage(Cursor.FTree.CurrentPage()->Number(), at.Page)) return false;
    if (!IsLeafPage(at.Page->PageType()) || at.Page->NumberOfKeys() == 0) {
        // The page changed under the cursor: find the current key again.
        Cursor.FTree.ReleaseSearchPage(at.Page);
        // Copied because the search moves the cursor, and the current key may change with it.
        const std::vector<uint8_t> key(Cursor.CurrentKey(), Cursor.CurrentKey() + Cursor.FTree.KeySize());
        bool found = false;
        if (!FindKeyOnce(Cursor, key.data(), true, found)) return false;
        // Both flags together mean the search found the view empty, so no page is left to step
        // from.
        if (Cursor.FBOF && Cursor.FEOF) return true;
        if (!Cursor.FTree.FetchSearchPage(Cursor.FTree.CurrentPage()->Number(), at.Page)) return false;
        // The key was just looked up afresh, so a page that is still no leaf with keys is treated
        // as a damaged index.
        if (!IsLeafPage(at.Page->PageType()) || at.Page->NumberOfKeys() == 0)
            Cursor.RaiseError(VELQOR_INDEXCORRUPT);
    }
    // The page may hold fewer keys than when the cursor was placed on it.
    at.KeyCounter = std::clamp<int32_t>(Cursor.FTree.KeyCounter(), 1, at.Page->NumberOfKeys());
    at.SequenceNumber = Cursor.FTree.SequenceNumber();
    const bool forward = N > 0;
    // Widened first, because the smallest 32-bit number has no positive counterpart in 32 bits.
    const int64_t steps = std::llabs(int64_t(N));
    bool edge = false;
    for (int64_t i = 0; i < steps && !edge; ++i) {
        const TKeyStep step = StepFitting(Cursor, at, forward);
        if (step == ksRestart) return false;
        edge = step != ksMoved;
    }
    if (edge) {
        // When the move ran out of keys, the one it stands on may itself not belong to the view.
        // One step the other way finds the nearest that does; if there is none, the view is empty.
        if (!KeyFits(Cursor, *at.Page, at.KeyCounter)) {
            const TKeyStep back = StepFitting(Cursor, at, !forward);
            if (back == ksRestart) return false;
            if (back != ksMoved) {
                Cursor.FTree.ReleaseSearchPage(at.Page);
                SetEmpty(Cursor);
                return true;
            }
        }
        // The flag is raised although the cursor stands on a key: moving 5 forward with only 2
        // left ends on the last fitting key with EOF set.
        Cursor.FEOF = forward;
        Cursor.FBOF = !forward;
    } else {
        Cursor.FBOF = Cursor.FEOF = false;
    }
    Cursor.FTree.PlaceOn(at);
    return true;
}

} // namespace velqor
