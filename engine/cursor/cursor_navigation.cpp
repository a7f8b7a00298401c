// Positioning in index order (and the physical-order branches that share
// the entry points): the ends of the view, moves by n records, the counts.

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/cursor/btree_descent.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_table.h"
#include "engine/storage/field_helpers.h"
#include "engine/support/engine_error.h"

namespace velqor {

int32_t TDataCursor::TotalRecordCount() const {
    return Table().RecordCount();
}

int32_t TDataCursor::RecordCount() const {
    if (FFilters.FiltersInEffect()) return FFilters.FilterRecordCount();
    if (FBeginSequenceNumber <= 0 || FEndSequenceNumber <= 0) return 0;
    return std::max(0, FEndSequenceNumber - FBeginSequenceNumber + 1);
}

int32_t TDataCursor::RecordNumber() const {
    if (FIndexPos >= IndexSlotCount || FTree.Key().NoKeyStatistics()) return 0;
    if (RecordCount() == 0 || FTree.SequenceNumber() <= 0) return 0;
    return FTree.SequenceNumber() - FBeginSequenceNumber + 1;
}

int32_t TDataCursor::PhysicalRecordNumber() const {
    if (RecordCount() == 0) return 0;
    if (FIndexPos == PhysicalIndexPos) return FCurRecordNumber;
    if (FTree.CurrentPage() == nullptr || FTree.CurrentPage()->NumberOfKeys() == 0) return 0;
    return LeafRecordNumber(*FTree.CurrentPage(),
                            std::clamp<int32_t>(FTree.KeyCounter(), 1, FTree.CurrentPage()->NumberOfKeys()));
}

void TDataCursor::SetEmpty() {
    FTree.SetSequenceNumber(0);
    FBeginSequenceNumber = 0;
    FEndSequenceNumber = 0;
    FFilters.SetFilterRecordCount(0);
    FBOF = true;
    FEOF = true;
    if (FTree.CurrentPage()) {
        FTree.CurrentPage()->Initialize(FIndexPos);
        FTree.CurrentPage()->SetNumber(0);
    }
    FTree.SetKeyCounter(0);
    FCurRecordNumber = 0;
    FFilters.SetFilterKeyPos(0);
}

void TDataCursor::GotoFirst() {
    FTree.WithRestarts([&] { return GotoEdge(false); });
}

void TDataCursor::GotoLast() {
    FTree.WithRestarts([&] { return GotoEdge(true); });
}

bool TDataCursor::GotoEdge(bool Last) {
    if (FIndexPos == PhysicalIndexPos) {
        if (RecordCount() == 0) {
            SetEmpty();
            return true;
        }
        FBOF = FEOF = false;
        int32_t number = Last ? PhysicalRecordsUsed() + 1 : 0;
        if (Last ? FFilters.FilterBitmap().PriorBitSet(number) : FFilters.FilterBitmap().NextBitSet(number))
            FCurRecordNumber = number;
        else
            SetEmpty();
        return true;
    }
    if (FIndexPos >= IndexSlotCount || RecordCount() == 0) {
        SetEmpty();
        return true;
    }
    if (FFilters.FilterKeysServe(FIndexPos)) return GotoEdgeInFilterKeys(Last);
    TLeafPosition at;
    if (ViewBounded()) {
        auto choose = CountingChoice([&](TPage& Page) {
            return Last ? FTree.SearchPageUpperBound(Page, HighBound())
                        : FTree.SearchPageLowerBound(Page, LowBound());
        });
        if (!FTree.Descend(choose, at, true)) return false;
        if (at.Page != nullptr && !AdjustToRange(at)) return false;
    } else {
        auto choose = CountingChoice(
            [&](TPage& Page) { return Last ? FTree.LastPageKey(Page) : FTree.FirstPageKey(Page); });
        if (!FTree.Descend(choose, at, true)) return false;
    }
    if (at.Page == nullptr) {
        SetEmpty();
        return true;
    }
    if (FFilters.FiltersInEffect() && !KeyVisible(*at.Page, at.KeyCounter)) {
        const TKeyStep step = StepVisible(at, !Last, true, ViewBounded());
        if (step == ksRestart) return false;
        if (step != ksMoved) {
            FTree.ReleaseSearchPage(at.Page);
            SetEmpty();
            return true;
        }
    }
    FTree.PlaceOn(at);
    FBOF = FEOF = false;
    return true;
}

bool TDataCursor::GotoEdgeInFilterKeys(bool Last) {
    const int32_t pos = Last ? static_cast<int32_t>(FFilters.FilterKeys().size()) - 1 : 0;
    bool placed = false;
    if (!SeekKeyPositionOnce(FFilters.FilterKeys()[pos].data(), placed)) return false;
    if (!placed) {
        SetEmpty();
        return true;
    }
    FFilters.SetFilterKeyPos(pos);
    FBOF = FEOF = false;
    return true;
}

// The key a range descent reached may lie just outside the range: one step
// towards it, or nothing in range at all. No page is left when the range
// holds no key.
bool TDataCursor::AdjustToRange(TLeafPosition& At) {
    auto key = [&] { return At.Page->GetKey(At.KeyCounter); };
    const bool below = FTree.CompareKeys(key(), LowBound(), FTree.KeySize()) < 0;
    const bool above = !below && FTree.CompareKeys(key(), HighBound(), FTree.KeySize()) > 0;
    if (below || above) {
        const TKeyStep step = below ? NextKey(At) : PriorKey(At);
        if (step == ksRestart) return false;
        if (step != ksMoved || !KeyWithinBounds(key())) FTree.ReleaseSearchPage(At.Page);
    }
    return true;
}

void TDataCursor::MoveBy(int32_t N) {
    if (N == 0) return;
    if (FIndexPos == PhysicalIndexPos) return MoveByPhysical(N);
    if (FIndexPos >= IndexSlotCount) return;
    FTree.WithRestarts([&] { return MoveByOnce(N); });
}

void TDataCursor::MoveByPhysical(int32_t N) {
    if (RecordCount() == 0) return SetEmpty();
    int32_t number = FCurRecordNumber;
    const bool moved = N > 0 ? FFilters.FilterBitmap().NextBitsSet(number, N)
                             : FFilters.FilterBitmap().PriorBitsSet(number, -N);
    if (moved) {
        FCurRecordNumber = number;
    } else {
        FBOF = N < 0;
        FEOF = N > 0;
    }
}

bool TDataCursor::MoveByOnce(int32_t N) {
    if (RecordCount() == 0) {
        SetEmpty();
        return true;
    }
    if (FFilters.FilterKeysServe(FIndexPos)) {
        const int32_t last = static_cast<int32_t>(FFilters.FilterKeys().size()) - 1;
        const int64_t target = int64_t(FFilters.FilterKeyPos()) + N;
        const int32_t pos = static_cast<int32_t>(std::clamp<int64_t>(target, 0, last));
        bool placed = false;
        if (!SeekKeyPositionOnce(FFilters.FilterKeys()[pos].data(), placed)) return false;
        if (!placed) {
            SetEmpty();
            return true;
        }
        FFilters.SetFilterKeyPos(pos);
        FBOF = target < 0;
        FEOF = target > last;
        return true;
    }
    // From an empty position a move starts at the end it moves away from.
    if (FTree.CurrentPage()->NumberOfKeys() == 0 || FTree.CurrentPage()->Number() <= 0)
        return GotoEdge(N < 0);
    TLeafPosition at;
    if (!FTree.FetchSearchPage(FTree.CurrentPage()->Number(), at.Page)) return false;
    if (!IsLeafPage(at.Page->PageType()) || at.Page->NumberOfKeys() == 0) {
        // The page changed under the cursor: find the current key again.
        FTree.ReleaseSearchPage(at.Page);
        const std::vector<uint8_t> key(CurrentKey(), CurrentKey() + FTree.KeySize());
        bool found = false;
        if (!FindKeyOnce(key.data(), true, found)) return false;
        if (FBOF && FEOF) return true;
        if (!FTree.FetchSearchPage(FTree.CurrentPage()->Number(), at.Page)) return false;
        if (!IsLeafPage(at.Page->PageType()) || at.Page->NumberOfKeys() == 0) RaiseError(VELQOR_INDEXCORRUPT);
    }
    at.KeyCounter = std::clamp<int32_t>(FTree.KeyCounter(), 1, at.Page->NumberOfKeys());
    at.SequenceNumber = FTree.SequenceNumber();
    const bool forward = N > 0;
    const int64_t steps = std::llabs(int64_t(N));
    bool edge = false;
    for (int64_t i = 0; i < steps && !edge; ++i) {
        const TKeyStep step = StepFitting(at, forward);
        if (step == ksRestart) return false;
        edge = step != ksMoved;
    }
    if (edge) {
        if (!KeyFits(*at.Page, at.KeyCounter)) {
            const TKeyStep back = StepFitting(at, !forward);
            if (back == ksRestart) return false;
            if (back != ksMoved) {
                FTree.ReleaseSearchPage(at.Page);
                SetEmpty();
                return true;
            }
        }
        FEOF = forward;
        FBOF = !forward;
    } else {
        FBOF = FEOF = false;
    }
    FTree.PlaceOn(at);
    return true;
}

} // namespace velqor
