// Key seeks and positioning by logical number: the descents from the root
// and how the cursor settles on the leaf they reach.

#include <algorithm>
#include <vector>

#include "engine/cursor/btree_descent.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_navigation.h"
#include "engine/support/engine_error.h"

namespace velqor {

// Places the cursor by key, by logical number or by physical record. In an index order a choose
// callback picks the way down through the pages Descend visits; the leaf position that comes back
// is either handed to PlaceOn or has its page released. An attempt that returns false asks
// WithRestarts to run it again, so the outcome travels in reference arguments, not in the return
// value. Near seeks and moves by number that reach an unfitting key step forward to a fitting one,
// else back with EOF set. BOF and EOF together mean there is nothing to stand on.
bool TDataCursor::FindKey(const uint8_t* Key, bool Near, bool KeepBounds) {
    // Both flags are taken before the search because the search rewrites them.
    const bool wasBOF = FBOF;
    const bool wasEOF = FEOF;
    bool found = false;
    FTree.WithRestarts([&] { return TIndexNavigation::FindKeyOnce(*this, Key, Near, found); });
    // Set on a miss as well, since FindKeyOnce can move the cursor without finding Key.
    // FindExactKey sets it on a hit only, as its misses leave the position alone.
    FParts->RecordBehindPosition = true;
    if (KeepBounds && RecordCount() > 0 && !(FBOF && FEOF)) {
        // This also drops the EOF a near seek sets past the last key: with KeepBounds a flag
        // survives only if it was set before and still holds at the new position.
        FBOF = FEOF = false;
        if (wasBOF) {
            // A step back that runs into BOF shows that the seek ended on the first key, so the
            // old flag still holds. Otherwise the step is undone.
            MoveBy(-1);
            if (!FBOF) MoveBy(1);
        }
        if (wasEOF) {
            MoveBy(1);
            if (!FEOF) MoveBy(-1);
        }
        // The probing steps can raise the opposite flag too, so a flag that was clear before the
        // seek is cleared again.
        if (!wasBOF) FBOF = false;
        if (!wasEOF) FEOF = false;
    }
    return found;
}

// Returns the record number stored with an exact match, or 0 when the tree is empty or lacks the
// key. LeafRecordNumber raises an error for numbers below 1, so 0 can't be mistaken for a record.
// The cursor doesn't move, because the leaf is released and not placed on.
int32_t TIndexNavigation::FindKeySlot(TDataCursor& Cursor, const uint8_t* Key) {
    int32_t slot = 0;
    Cursor.FTree.WithRestarts([&] {
        // Reset inside the attempt, as a restart runs the whole body again.
        slot = 0;
        bool found = false;
        TLeafPosition at;
        auto choose = [&](TPage& Page, int32_t&) {
            return Cursor.FTree.SearchPageNear(Page, Key, false, found);
        };
        if (!Cursor.FTree.Descend(choose, at, false)) return false;
        if (at.Page == nullptr) return true;
        if (found) slot = LeafRecordNumber(Cursor, *at.Page, at.KeyCounter);
        Cursor.FTree.ReleaseSearchPage(at.Page);
        return true;
    });
    return slot;
}

// One attempt: false means restart, true means settled, with the outcome in Found. The cheaper
// answers come first (no records, the filter key list, a key outside the bounds), and only then
// the descent.
bool TIndexNavigation::FindKeyOnce(TDataCursor& Cursor, const uint8_t* Key, bool Near, bool& Found) {
    Found = false;
    if (Cursor.RecordCount() == 0) {
        SetEmpty(Cursor);
        return true;
    }
    if (Cursor.FFilters.FilterKeysServe(Cursor.FIndexPos)) {
        bool restart = false;
        const bool done = FindKeyInFilterKeys(Cursor, Key, Near, Found, restart);
        return done || !restart;
    }
    TLeafPosition at;
    bool keyFound = false;
    if (Cursor.FRangeInEffect) {
        // A key outside the range is not searched for. In a range from 10 to 20, seeking 5 goes to
        // the first edge and 25 to the last, with Found still false and whether or not Near is
        // set.
        if (Cursor.FTree.CompareKeys(Key, Cursor.FBeginBuffer.data(), Cursor.FTree.KeySize()) < 0)
            return GotoEdge(Cursor, false);
        if (Cursor.FTree.CompareKeys(Key, Cursor.FEndBuffer.data(), Cursor.FTree.KeySize()) > 0)
            return GotoEdge(Cursor, true);
    }
    // Near a key outside the filter view: its first key, or its last with
    // EOF, without walking the keys between.
    if (Near && TViewBounds::FilterViewOn(Cursor)) {
        if (Cursor.FTree.CompareKeys(Key, TViewBounds::LowBound(Cursor), Cursor.FTree.KeySize()) < 0)
            return GotoEdge(Cursor, false);
        if (Cursor.FTree.CompareKeys(Key, TViewBounds::HighBound(Cursor), Cursor.FTree.KeySize()) > 0) {
            if (!GotoEdge(Cursor, true)) return false;
            if (!(Cursor.FBOF && Cursor.FEOF)) Cursor.FEOF = true;
            return true;
        }
    }
    if (Cursor.FRangeInEffect) {
        auto choose = CountingChoice([&](TPage& Page) {
            return Cursor.FTree.ScanPageInRange(Page, Key, Cursor.FEndBuffer.data(), Near, keyFound);
        });
        if (!Cursor.FTree.Descend(choose, at, true)) return false;
    } else {
        auto choose = CountingChoice(
            [&](TPage& Page) { return Cursor.FTree.SearchPageNear(Page, Key, Near, keyFound); });
        if (!Cursor.FTree.Descend(choose, at, true)) return false;
    }
    // The record count was not zero, yet the descent met no leaf, so the cursor becomes empty as
    // it does for no records.
    if (at.Page == nullptr) {
        SetEmpty(Cursor);
        return true;
    }
    return SettleOnLeaf(Cursor, at, Key, Near, keyFound, Found);
}

// Decides where a finished descent leaves the cursor. Without Near it stands on the key reached,
// even a hidden one, and Found tells whether that was a visible match. With Near and keys 10, 20
// and 30 where 20 is filtered out, seeking 20 matches a hidden key, steps on to 30 and reports
// Found as false.
bool TIndexNavigation::SettleOnLeaf(TDataCursor& Cursor, TLeafPosition& At, const uint8_t* Key, bool Near,
                                    bool KeyFound, bool& Found) {
    const bool visible = !Cursor.FFilters.FiltersInEffect() || KeyVisible(Cursor, *At.Page, At.KeyCounter);
    // The descent may end on the key just before Key. Such a key is no answer to a near seek
    // unless nothing fitting follows it.
    const bool below =
        Cursor.FTree.CompareKeys(At.Page->GetKey(At.KeyCounter), Key, Cursor.FTree.KeySize()) < 0;
    Found = KeyFound && visible;
    Cursor.FBOF = Cursor.FEOF = false;
    if (Found || !Near || (!below && KeyFits(Cursor, *At.Page, At.KeyCounter))) {
        Cursor.FTree.PlaceOn(At);
        return true;
    }
    // Near: on to the first fitting key at or after Key.
    const TKeyStep forward = StepFitting(Cursor, At, true);
    // A step that finds nothing leaves At unchanged, so the tests further down still look at the
    // key the descent reached.
    if (forward == ksRestart) return false;
    if (forward == ksMoved) {
        Cursor.FTree.PlaceOn(At);
        return true;
    }
    // None: the last fitting key before it, with EOF.
    if (below && KeyFits(Cursor, *At.Page, At.KeyCounter)) {
        Cursor.FTree.PlaceOn(At);
        Cursor.FEOF = true;
        return true;
    }
    return SettleBefore(Cursor, At);
}

// No fitting key after the position: the last one before it, with EOF, or
// nothing at all.
bool TIndexNavigation::SettleBefore(TDataCursor& Cursor, TLeafPosition& At) {
    const TKeyStep back = StepFitting(Cursor, At, false);
    if (back == ksRestart) return false;
    if (back == ksMoved) {
        Cursor.FTree.PlaceOn(At);
        Cursor.FEOF = true;
        return true;
    }
    // No PlaceOn took the page over, so it is released here before the cursor is emptied.
    Cursor.FTree.ReleaseSearchPage(At.Page);
    SetEmpty(Cursor);
    return true;
}

// Looks Key up in the list of filter keys, then seeks the listed key in the tree to get a real
// position. It returns false only together with Restart.
bool TIndexNavigation::FindKeyInFilterKeys(TDataCursor& Cursor, const uint8_t* Key, bool Near, bool& Found,
                                           bool& Restart) {
    Restart = false;
    int32_t pos = 0;
    const bool hit = Cursor.FFilters.FindFilterKey(Key, pos);
    // An exact seek that misses ends here, before any descent, so the cursor keeps its place and
    // its flags.
    if (!hit && !Near) return true;
    bool eof = false;
    // With three listed keys, a position of 3 is past the end and becomes 2, the last key, with
    // EOF.
    if (pos >= static_cast<int32_t>(Cursor.FFilters.FilterKeys().size())) {
        pos = static_cast<int32_t>(Cursor.FFilters.FilterKeys().size()) - 1;
        eof = true;
    }
    bool placed = false;
    if (!SeekKeyPositionOnce(Cursor, Cursor.FFilters.FilterKeys()[pos].data(), placed)) {
        Restart = true;
        return false;
    }
    if (!placed) {
        SetEmpty(Cursor);
        return true;
    }
    // The list position is set only once the tree position is in place, so that the two name the
    // same key.
    Cursor.FFilters.SetFilterKeyPos(pos);
    Cursor.FBOF = false;
    Cursor.FEOF = eof;
    // Taken from the list lookup and not from placed: a near seek that lands on a neighbour is
    // placed but not found.
    Found = hit;
    return true;
}

bool TIndexNavigation::SeekKeyPosition(TDataCursor& Cursor, const uint8_t* Key) {
    bool found = false;
    Cursor.FTree.WithRestarts([&] { return SeekKeyPositionOnce(Cursor, Key, found); });
    return found;
}

// An empty tree empties the cursor, while a plain miss leaves it where it was. Found is false in
// both cases.
bool TIndexNavigation::SeekKeyPositionOnce(TDataCursor& Cursor, const uint8_t* Key, bool& Found) {
    bool empty = false;
    if (!Cursor.FTree.SeekKeyOnce(Key, Found, empty)) return false;
    if (empty) SetEmpty(Cursor);
    return true;
}

// Looks at neither range nor filters, so the key reached may lie outside the view. With a KeySize
// of 12, a non-unique index that is no text index compares 8 bytes, and several keys can match.
bool TDataCursor::FindExactKey(const uint8_t* Key) {
    // A non-unique key ends with the record ID, which an exact find ignores.
    const int32_t length =
        FTree.Key().KeyUnique() || TViewBounds::IsTextIndex(*this) ? FTree.KeySize() : FTree.KeySize() - 4;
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
    if (found) FParts->RecordBehindPosition = true;
    return found;
}

// Logical numbers start at 1. In physical order they count the records set in the filter bitmap: a
// Value below 1 gives BOF, one past the last gives EOF, and both return false.
bool TIndexNavigation::GotoSequenceNumber(TDataCursor& Cursor, int32_t Value) {
    if (Cursor.FIndexPos == TDataCursor::PhysicalIndexPos) {
        if (Cursor.RecordCount() == 0) {
            SetEmpty(Cursor);
            return false;
        }
        Cursor.FBOF = Cursor.FEOF = false;
        Cursor.FTree.SetSequenceNumber(0);
        int32_t number = 0;
        if (Value < 1) {
            Cursor.FBOF = true;
            if (Cursor.FFilters.FilterBitmap().NextBitSet(number)) Cursor.FCurRecordNumber = number;
            return false;
        }
        if (Cursor.FFilters.FilterBitmap().NextBitsSet(number, Value)) {
            Cursor.FCurRecordNumber = number;
            return true;
        }
        Cursor.FEOF = true;
        return false;
    }
    // Without key counts there are no logical positions.
    if (Cursor.FIndexPos >= IndexSlotCount || Cursor.FTree.Key().NoKeyStatistics()) return false;
    bool reached = false;
    Cursor.FTree.WithRestarts([&] { return GotoSequenceNumberOnce(Cursor, Value, reached); });
    // An attempt can settle on a neighbour when the wanted key doesn't fit the view, so the number
    // is read back and must equal Value.
    return reached && Cursor.RecordNumber() == Value;
}

bool TIndexNavigation::GotoSequenceNumberOnce(TDataCursor& Cursor, int32_t Value, bool& Reached) {
    Reached = false;
    if (Cursor.RecordCount() == 0) {
        SetEmpty(Cursor);
        return true;
    }
    if (Cursor.FFilters.FilterKeysServe(Cursor.FIndexPos)) {
        // A binary search that moves the cursor with each probe. If the listed keys have numbers
        // 2, 5 and 9 and Value is 6, it probes 5, then 9, and ends there with Reached false.
        int32_t low = 0, high = static_cast<int32_t>(Cursor.FFilters.FilterKeys().size()) - 1;
        while (low <= high) {
            const int32_t mid = (low + high) / 2;
            bool placed = false;
            if (!SeekKeyPositionOnce(Cursor, Cursor.FFilters.FilterKeys()[mid].data(), placed)) return false;
            if (!placed) {
                SetEmpty(Cursor);
                return true;
            }
            Cursor.FFilters.SetFilterKeyPos(mid);
            Cursor.FBOF = Cursor.FEOF = false;
            const int32_t number = Cursor.RecordNumber();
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
    // The two edges give the lowest and highest logical numbers. A Value beyond either leaves the
    // cursor on that edge with BOF or EOF and saves the descent.
    if (!GotoEdge(Cursor, false)) return false;
    if (Cursor.FBOF && Cursor.FEOF) return true;
    if (Value < Cursor.RecordNumber()) {
        Cursor.FBOF = true;
        Cursor.FEOF = false;
        return true;
    }
    if (!GotoEdge(Cursor, true)) return false;
    if (Cursor.FBOF && Cursor.FEOF) return true;
    if (Value > Cursor.RecordNumber()) {
        Cursor.FBOF = false;
        Cursor.FEOF = true;
        return true;
    }
    TLeafPosition at;
    // Must come before the descent, whose callback reads FBeginSequenceNumber. With a range that
    // begins at tree number 11, logical number 3 is tree number 11 + 3 - 1 = 13.
    SettleRangeCounts(Cursor);
    auto choose = [&](TPage& Page, int32_t& Sequence) {
        return Cursor.FTree.SearchPageBySequence(Page, int64_t(Value) + Cursor.FBeginSequenceNumber - 1,
                                                 Sequence);
    };
    if (!Cursor.FTree.Descend(choose, at, true)) return false;
    if (at.Page == nullptr) {
        SetEmpty(Cursor);
        return true;
    }
    const int32_t target = Value + Cursor.FBeginSequenceNumber - 1;
    Cursor.FBOF = Cursor.FEOF = false;
    // The descent can stop short of the target or on a hidden key; then the first fitting key
    // after it is taken.
    if (KeyFits(Cursor, *at.Page, at.KeyCounter) && at.SequenceNumber >= target) {
        Cursor.FTree.PlaceOn(at);
        Reached = true;
        return true;
    }
    const TKeyStep forward = StepFitting(Cursor, at, true);
    if (forward == ksRestart) return false;
    if (forward == ksMoved) {
        Cursor.FTree.PlaceOn(at);
        Reached = true;
        return true;
    }
    return SettleBefore(Cursor, at);
}

// Works in physical order only and ignores 0. Other values are clamped to the records in use, so a
// negative Value starts at record 1.
void TIndexNavigation::GotoPhysicalRecord(TDataCursor& Cursor, int32_t Value) {
    if (Cursor.FIndexPos != TDataCursor::PhysicalIndexPos || Value == 0) return;
    Cursor.FBOF = Cursor.FEOF = false;
    Cursor.FTree.SetSequenceNumber(0);
    const int32_t used = Cursor.PhysicalRecordsUsed();
    if (used < 1) {
        SetEmpty(Cursor);
        return;
    }
    Value = std::clamp(Value, 1, used);
    // The search looks after the number it is given, so starting one lower lets Value itself
    // match. With records 3 and 5 set and Value 7, nothing follows, and the backward search from 8
    // finds 5.
    int32_t number = Value - 1;
    if (Cursor.FFilters.FilterBitmap().NextBitSet(number)) {
        Cursor.FCurRecordNumber = number;
        return;
    }
    number = Value + 1;
    if (Cursor.FFilters.FilterBitmap().PriorBitSet(number)) {
        Cursor.FCurRecordNumber = number;
        return;
    }
    SetEmpty(Cursor);
}

} // namespace velqor
