// Key seeks and positioning by logical number: the descents from the root
// and how the cursor settles on the leaf they reach.

#include <algorithm>
#include <vector>

#include "engine/cursor/btree_descent.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/support/engine_error.h"

namespace velqor {

bool TDataCursor::FindKey(const uint8_t* Key, bool Near, bool KeepBounds) {
    const bool wasBOF = FBOF;
    const bool wasEOF = FEOF;
    bool found = false;
    FTree.WithRestarts([&] { return FindKeyOnce(Key, Near, found); });
    if (KeepBounds && RecordCount() > 0 && !(FBOF && FEOF)) {
        FBOF = FEOF = false;
        if (wasBOF) {
            MoveBy(-1);
            if (!FBOF) MoveBy(1);
        }
        if (wasEOF) {
            MoveBy(1);
            if (!FEOF) MoveBy(-1);
        }
        if (!wasBOF) FBOF = false;
        if (!wasEOF) FEOF = false;
    }
    return found;
}

bool TDataCursor::FindKeyOnce(const uint8_t* Key, bool Near, bool& Found) {
    Found = false;
    if (RecordCount() == 0) {
        SetEmpty();
        return true;
    }
    if (FFilters.FilterKeysServe(FIndexPos)) {
        bool restart = false;
        const bool done = FindKeyInFilterKeys(Key, Near, Found, restart);
        return done || !restart;
    }
    TLeafPosition at;
    bool keyFound = false;
    if (FRangeInEffect) {
        if (FTree.CompareKeys(Key, FBeginBuffer.data(), FTree.KeySize()) < 0) return GotoEdge(false);
        if (FTree.CompareKeys(Key, FEndBuffer.data(), FTree.KeySize()) > 0) return GotoEdge(true);
    }
    // Near a key outside the filter view: its first key, or its last with
    // EOF, without walking the keys between.
    if (Near && FilterViewOn()) {
        if (FTree.CompareKeys(Key, LowBound(), FTree.KeySize()) < 0) return GotoEdge(false);
        if (FTree.CompareKeys(Key, HighBound(), FTree.KeySize()) > 0) {
            if (!GotoEdge(true)) return false;
            if (!(FBOF && FEOF)) FEOF = true;
            return true;
        }
    }
    if (FRangeInEffect) {
        auto choose = CountingChoice(
            [&](TPage& Page) { return FTree.ScanPageInRange(Page, Key, FEndBuffer.data(), Near, keyFound); });
        if (!FTree.Descend(choose, at, true)) return false;
    } else {
        auto choose =
            CountingChoice([&](TPage& Page) { return FTree.SearchPageNear(Page, Key, Near, keyFound); });
        if (!FTree.Descend(choose, at, true)) return false;
    }
    if (at.Page == nullptr) {
        SetEmpty();
        return true;
    }
    return SettleOnLeaf(at, Key, Near, keyFound, Found);
}

bool TDataCursor::SettleOnLeaf(TLeafPosition& At, const uint8_t* Key, bool Near, bool KeyFound, bool& Found) {
    const bool visible = !FFilters.FiltersInEffect() || KeyVisible(*At.Page, At.KeyCounter);
    const bool below = FTree.CompareKeys(At.Page->GetKey(At.KeyCounter), Key, FTree.KeySize()) < 0;
    Found = KeyFound && visible;
    FBOF = FEOF = false;
    if (Found || !Near || (!below && KeyFits(*At.Page, At.KeyCounter))) {
        FTree.PlaceOn(At);
        return true;
    }
    // Near: on to the first fitting key at or after Key.
    const TKeyStep forward = StepFitting(At, true);
    if (forward == ksRestart) return false;
    if (forward == ksMoved) {
        FTree.PlaceOn(At);
        return true;
    }
    // None: the last fitting key before it, with EOF.
    if (below && KeyFits(*At.Page, At.KeyCounter)) {
        FTree.PlaceOn(At);
        FEOF = true;
        return true;
    }
    return SettleBefore(At);
}

// No fitting key after the position: the last one before it, with EOF, or
// nothing at all.
bool TDataCursor::SettleBefore(TLeafPosition& At) {
    const TKeyStep back = StepFitting(At, false);
    if (back == ksRestart) return false;
    if (back == ksMoved) {
        FTree.PlaceOn(At);
        FEOF = true;
        return true;
    }
    FTree.ReleaseSearchPage(At.Page);
    SetEmpty();
    return true;
}

bool TDataCursor::FindKeyInFilterKeys(const uint8_t* Key, bool Near, bool& Found, bool& Restart) {
    Restart = false;
    int32_t pos = 0;
    const bool hit = FFilters.FindFilterKey(Key, pos);
    if (!hit && !Near) return true;
    bool eof = false;
    if (pos >= static_cast<int32_t>(FFilters.FilterKeys().size())) {
        pos = static_cast<int32_t>(FFilters.FilterKeys().size()) - 1;
        eof = true;
    }
    bool placed = false;
    if (!SeekKeyPositionOnce(FFilters.FilterKeys()[pos].data(), placed)) {
        Restart = true;
        return false;
    }
    if (!placed) {
        SetEmpty();
        return true;
    }
    FFilters.SetFilterKeyPos(pos);
    FBOF = false;
    FEOF = eof;
    Found = hit;
    return true;
}

bool TDataCursor::SeekKeyPosition(const uint8_t* Key) {
    bool found = false;
    FTree.WithRestarts([&] { return SeekKeyPositionOnce(Key, found); });
    return found;
}

bool TDataCursor::SeekKeyPositionOnce(const uint8_t* Key, bool& Found) {
    bool empty = false;
    if (!FTree.SeekKeyOnce(Key, Found, empty)) return false;
    if (empty) SetEmpty();
    return true;
}

bool TDataCursor::FindExactKey(const uint8_t* Key) {
    // A non-unique key ends with the record ID, which an exact find ignores.
    const int32_t length = FTree.Key().KeyUnique() || IsTextIndex() ? FTree.KeySize() : FTree.KeySize() - 4;
    bool found = false;
    FTree.WithRestarts([&] {
        TLeafPosition at;
        auto choose = [&](TPage& Page, int32_t&) { return FTree.SearchPage(Page, Key, length, found); };
        if (!FTree.Descend(choose, at, false)) return false;
        if (at.Page == nullptr) return true;
        if (!found) {
            FTree.ReleaseSearchPage(at.Page);
            return true;
        }
        FTree.PlaceOn(at);
        FBOF = FEOF = false;
        return true;
    });
    return found;
}

bool TDataCursor::GotoSequenceNumber(int32_t Value) {
    if (FIndexPos == PhysicalIndexPos) {
        if (RecordCount() == 0) {
            SetEmpty();
            return false;
        }
        FBOF = FEOF = false;
        FTree.SetSequenceNumber(0);
        int32_t number = 0;
        if (Value < 1) {
            FBOF = true;
            if (FFilters.FilterBitmap().NextBitSet(number)) FCurRecordNumber = number;
            return false;
        }
        if (FFilters.FilterBitmap().NextBitsSet(number, Value)) {
            FCurRecordNumber = number;
            return true;
        }
        FEOF = true;
        return false;
    }
    // Without key counts there are no logical positions.
    if (FIndexPos >= IndexSlotCount || FTree.Key().NoKeyStatistics()) return false;
    bool reached = false;
    FTree.WithRestarts([&] { return GotoSequenceNumberOnce(Value, reached); });
    return reached && RecordNumber() == Value;
}

bool TDataCursor::GotoSequenceNumberOnce(int32_t Value, bool& Reached) {
    Reached = false;
    if (RecordCount() == 0) {
        SetEmpty();
        return true;
    }
    if (FFilters.FilterKeysServe(FIndexPos)) {
        int32_t low = 0, high = static_cast<int32_t>(FFilters.FilterKeys().size()) - 1;
        while (low <= high) {
            const int32_t mid = (low + high) / 2;
            bool placed = false;
            if (!SeekKeyPositionOnce(FFilters.FilterKeys()[mid].data(), placed)) return false;
            if (!placed) {
                SetEmpty();
                return true;
            }
            FFilters.SetFilterKeyPos(mid);
            FBOF = FEOF = false;
            const int32_t number = RecordNumber();
            if (number == Value) {
                Reached = true;
                return true;
            }
            if (number < Value)
                low = mid + 1;
            else
                high = mid - 1;
        }
        return true;
    }
    if (!GotoEdge(false)) return false;
    if (FBOF && FEOF) return true;
    if (Value < RecordNumber()) {
        FBOF = true;
        FEOF = false;
        return true;
    }
    if (!GotoEdge(true)) return false;
    if (FBOF && FEOF) return true;
    if (Value > RecordNumber()) {
        FBOF = false;
        FEOF = true;
        return true;
    }
    TLeafPosition at;
    auto choose = [&](TPage& Page, int32_t& Sequence) {
        return FTree.SearchPageBySequence(Page, int64_t(Value) + FBeginSequenceNumber - 1, Sequence);
    };
    if (!FTree.Descend(choose, at, true)) return false;
    if (at.Page == nullptr) {
        SetEmpty();
        return true;
    }
    const int32_t target = Value + FBeginSequenceNumber - 1;
    FBOF = FEOF = false;
    if (KeyFits(*at.Page, at.KeyCounter) && at.SequenceNumber >= target) {
        FTree.PlaceOn(at);
        Reached = true;
        return true;
    }
    const TKeyStep forward = StepFitting(at, true);
    if (forward == ksRestart) return false;
    if (forward == ksMoved) {
        FTree.PlaceOn(at);
        Reached = true;
        return true;
    }
    return SettleBefore(at);
}

void TDataCursor::GotoPhysicalRecord(int32_t Value) {
    if (FIndexPos != PhysicalIndexPos || Value == 0) return;
    FBOF = FEOF = false;
    FTree.SetSequenceNumber(0);
    const int32_t used = PhysicalRecordsUsed();
    if (used < 1) {
        SetEmpty();
        return;
    }
    Value = std::clamp(Value, 1, used);
    int32_t number = Value - 1;
    if (FFilters.FilterBitmap().NextBitSet(number)) {
        FCurRecordNumber = number;
        return;
    }
    number = Value + 1;
    if (FFilters.FilterBitmap().PriorBitSet(number)) {
        FCurRecordNumber = number;
        return;
    }
    SetEmpty();
}

} // namespace velqor
