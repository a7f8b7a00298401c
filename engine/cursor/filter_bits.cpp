// The filter bitmap the navigation follows: the range's bit set ANDed with
// the bit sets of the active filters, the count of visible records, and
// the sorted key list kept when very few records pass. The bits follow the
// records the cursor itself reads, changes and deletes.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/cursor/cursor_filters.h"
#include "engine/cursor/index_key.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/index_header.h"
#include "engine/storage/record_header.h"

namespace velqor {

// Physical order counts as filters in effect even with none active, so the other methods then work
// on the bitmap too. Without an active filter the view has nothing to stand on and is dropped, and
// the key list goes once the flag is off. Run this after filters are activated, deactivated or
// dropped, because the methods below test FFiltersInEffect before they do their work.
void TCursorFilters::UpdateFiltersInEffect() {
    const bool active = std::any_of(FFilterList.begin(), FFilterList.end(),
                                    [](const ICursorFilter* f) { return f->IsActive(); });
    FFiltersInEffect = active || FHost.IndexPos() == PhysicalIndexPos;
    if (!active) FFilterView = {};
    if (!FFiltersInEffect) ClearFilterKeys();
}

// Every bit set is numbered by slot, up to the slots in use.
void TCursorFilters::EnsureFilterBitCounts() {
    const int32_t used = FHost.PhysicalRecordsUsed();
    if (FFilterBitmap.BitCount() != used) {
        // The slots added start clear.
        if (used > FFilterBitmap.BitCount()) FAllSlotsVisible = false;
        FFilterBitmap.SetBitCount(used);
    }
    if (!FRangeBitmapStore) FRangeBitmapStore = std::make_unique<TDataBitmap>();
    if (FRangeBitmapStore->BitCount() != used) FRangeBitmapStore->SetBitCount(used);
    // Inactive filters are resized as well, so the sets that Assign and AndBits later bring
    // together have the same bit count.
    for (ICursorFilter* filter : FFilterList)
        if (filter->Bitmap().BitCount() != used) filter->Bitmap().SetBitCount(used);
}

// A settled view stands in for the filters' own bit sets, so those are evaluated only when
// SettleFilterView returns false. The bits found here reach FFilterBitmap only through a following
// CombineFilterBitmaps.
void TCursorFilters::EvaluateAllFilters() {
    if (SettleFilterView()) return;
    EvaluateFilterBitmaps();
}

void TCursorFilters::EvaluateFilterBitmaps() {
    if (FHost.PhysicalRecordsUsed() == 0) return;
    EnsureFilterBitCounts();
    // The range bits must be ready first, since StartAndEvaluate copies them as a filter's
    // starting set. The filters then run in list order, because one may start from the results of
    // those before it.
    if (FHost.RangeInEffect()) BuildRangeBitmap();
    for (ICursorFilter* filter : FFilterList)
        if (filter->IsActive()) StartAndEvaluate(*filter);
}

void TCursorFilters::EvaluateFilter(ICursorFilter& Filter) {
    if (!Filter.IsActive()) return;
    // Without the view the other filters' bit sets are current only when
    // the view was off before too.
    const bool wasView = FFilterView.Active;
    if (SettleFilterView()) return;
    if (wasView) return EvaluateFilterBitmaps();
    if (FHost.PhysicalRecordsUsed() == 0) return;
    EnsureFilterBitCounts();
    if (FHost.RangeInEffect()) BuildRangeBitmap();
    StartAndEvaluate(Filter);
}

// Prepares the starting set in the filter's own bitmap, then has the filter evaluate itself over
// it. The start is the range's bits, or every bit without a range; underAnd tells Evaluate whether
// the range or earlier filters have already narrowed it.
void TCursorFilters::StartAndEvaluate(ICursorFilter& Filter) {
    TDataBitmap& start = Filter.Bitmap();
    const bool ranged = Ranged();
    bool underAnd = ranged;
    if (ranged)
        start.Assign(*FRangeBitmapStore);
    else
        start.SetBits();
    if (Filter.OptimizeLevel() != olFull && Filter.UseExistingBitmaps()) {
        // With active filters A and B ahead of this one and no range, A's bits replace the all-set
        // start and B's are ANDed in, giving A AND B. With a range, both are ANDed into the
        // range's bits. The loop stops at the filter itself, as later filters may not have been
        // evaluated yet.
        bool replace = !ranged;
        for (ICursorFilter* before : FFilterList) {
            if (before == &Filter) break;
            if (!before->IsActive()) continue;
            if (replace)
                start.Assign(before->Bitmap());
            else
                start.AndBits(before->Bitmap());
            replace = false;
            underAnd = true;
        }
    }
    Filter.Evaluate(FHost.PhysicalRecordsUsed(), underAnd);
}

void TCursorFilters::BuildRangeBitmap() {
    if (!Ranged()) return;
    // The scan writes through FRangeBitmapStore, which may not exist until this call creates and
    // sizes it.
    EnsureFilterBitCounts();
    FHost.ScanKeyRange(FHost.IndexPos(), FHost.RangeBeginKey(), FHost.RangeEndKey(), *FRangeBitmapStore);
}

void TCursorFilters::CombineFilterBitmaps() {
    if (!FFiltersInEffect) return;
    // Under the view only the count is refreshed; FFilterBitmap keeps whatever it held and must
    // not be taken as current.
    if (FFilterView.Active) {
        FAllSlotsVisible = false;
        FFilterRecordCount = FilterViewCount();
        return;
    }
    EnsureFilterBitCounts();
    const int32_t used = FHost.PhysicalRecordsUsed();
    if (used == 0) {
        FFilterRecordCount = 0;
        return;
    }
    const auto firstActive =
        std::find_if(FFilterList.begin(), FFilterList.end(), [](ICursorFilter* f) { return f->IsActive(); });
    const bool ranged = Ranged();
    if (!ranged && firstActive == FFilterList.end()) {
        // Physical order without filters: every slot, deleted ones included;
        // readers skip those themselves.
        FFilterBitmap.SetBits();
        FAllSlotsVisible = true;
        FFilterRecordCount = FHost.TotalRecordCount();
        return;
    }
    FAllSlotsVisible = false;
    // Without a range the first active filter is the base, and one must exist because the branch
    // above has returned otherwise. The loop ANDs that filter with itself, which changes nothing,
    // so both cases can share it.
    if (ranged)
        FFilterBitmap.Assign(*FRangeBitmapStore);
    else
        FFilterBitmap.Assign((*firstActive)->Bitmap());
    for (auto it = firstActive; it != FFilterList.end(); ++it)
        if ((*it)->IsActive()) FFilterBitmap.AndBits((*it)->Bitmap());
    // The count is capped at the table's record total: 12 set bits with 10 records give 10.
    FFilterRecordCount = std::min(FFilterBitmap.TotalBitsSet(), FHost.TotalRecordCount());
}

// A shortcut for a table that has grown while every slot was visible: only the new bits are set,
// instead of a whole refresh. It returns false with nothing changed when a range or an active
// filter applies, and the caller then has to refresh in full.
bool TCursorFilters::ExtendAllSlotsVisible() {
    if (!FAllSlotsVisible || !FFiltersInEffect || Ranged() ||
        std::any_of(FFilterList.begin(), FFilterList.end(), [](ICursorFilter* f) { return f->IsActive(); }))
        return false;
    // What the whole refresh leaves besides the bits: no view, no key list.
    FFilterView.Active = false;
    FFilterView.Checked = false;
    FFilterView.Passing.clear();
    ClearFilterKeys();
    const int32_t before = FFilterBitmap.BitCount();
    EnsureFilterBitCounts();
    const int32_t used = FHost.PhysicalRecordsUsed();
    // Slots count from 1, so growth from 10 to 12 sets bits 11 and 12; without growth the loop
    // does nothing.
    for (int32_t slot = before + 1; slot <= used; ++slot)
        FFilterBitmap.SetBit(slot);
    // EnsureFilterBitCounts took the flag away when it added clear slots; it holds again now that
    // their bits are set.
    FAllSlotsVisible = true;
    FFilterRecordCount = used == 0 ? 0 : FHost.TotalRecordCount();
    return true;
}

void TCursorFilters::ClearFilterKeys() {
    while (!FFilterKeys.empty())
        FFilterKeys.pop_back();
    FFilterKeyPos = 0;
}

// Needs the bitmap and count that CombineFilterBitmaps leaves, so it must run after it. The list
// stays empty within a range, under the view, or when too large a share of the slots passes.
void TCursorFilters::BuildFilterKeys() {
    ClearFilterKeys();
    if (!FFiltersInEffect || FHost.IndexPos() >= IndexSlotCount || FHost.RangeInEffect() ||
        FFilterView.Active)
        return;
    const int32_t used = FHost.PhysicalRecordsUsed();
    if (used == 0 || FFilterRecordCount == 0) return;
    // With 1000 slots in use and 5 records passing, percent is 0.5, and the list is built unless
    // that exceeds the engine's threshold.
    const double percent = double(FFilterRecordCount) / double(used) * 100.0;
    if (percent > FContext.Engine->FilterIndexThreshhold()) return;
    // The keys belong to one index; the position is kept so that updates are ignored while the
    // cursor stands on another.
    FFilterKeyIndexPos = FHost.IndexPos();
    std::vector<uint8_t> key(MaxKeyBufferSize);
    std::vector<uint8_t> record;
    int32_t number = 0;
    while (FFilterBitmap.NextBitSet(number)) {
        if (!FHost.ReadRecord(number, false, record)) continue;
        // Deleted records, like those that cannot be read, add no key, so the list can be shorter
        // than FFilterRecordCount.
        if (record[0] != rsDeleted) {
            Key().GetKeyValues(record.data(), key.data());
            FFilterKeys.emplace_back(key.begin(), key.begin() + Key().KeySize());
        }
    }
    std::sort(FFilterKeys.begin(), FFilterKeys.end(), [&](const auto& a, const auto& b) {
        return Key().CompareKeys(a.data(), b.data(), Key().KeySize()) < 0;
    });
    FHost.ReadUnlockTable();
}

bool TCursorFilters::RecordKeyInRange(const uint8_t* RecordBuffer, const uint8_t* KnownKey) {
    // Asked for every record read in a range: no allocation per call.
    std::array<uint8_t, MaxKeyBufferSize> built;
    const uint8_t* key = KnownKey;
    if (key == nullptr) {
        Key().GetKeyValues(RecordBuffer, built.data());
        key = built.data();
    }
    // Both ends belong to the range: with bounds 10 and 20, the keys 10 and 20 both pass.
    return Key().CompareKeys(key, FHost.RangeBeginKey(), Key().KeySize()) >= 0 &&
           Key().CompareKeys(key, FHost.RangeEndKey(), Key().KeySize()) <= 0;
}

// Decides whether a record just read is visible and brings its range and filter bits into line
// with its contents on the way. A null RecordBuffer counts as deleted.
bool TCursorFilters::VerifyRangeAndFilters(int32_t RecordNumber, const uint8_t* RecordBuffer,
                                           const uint8_t* KnownKey) {
    if (FHost.IndexPos() == PhysicalIndexPos) return true;
    const bool ranged = Ranged();
    const bool deleted = RecordBuffer == nullptr || RecordBuffer[0] == rsDeleted;
    if (!FFiltersInEffect) return !deleted && (!ranged || RecordKeyInRange(RecordBuffer, KnownKey));
    if (FilterViewOn(FHost.IndexPos())) return VerifyFilterView(RecordNumber, RecordBuffer, KnownKey);
    if (FHost.PhysicalRecordsUsed() == 0) return false;
    EnsureFilterBitCounts();
    if (RecordNumber < 1 || RecordNumber > FFilterBitmap.BitCount()) return false;
    if (deleted) {
        DeleteRangeAndFilterBits(RecordNumber);
        return false;
    }
    bool visible = true;
    if (ranged) {
        visible = RecordKeyInRange(RecordBuffer, KnownKey);
        if (visible)
            FRangeBitmapStore->SetBit(RecordNumber);
        else
            FRangeBitmapStore->ClearBit(RecordNumber);
    }
    // VerifyRecord runs for each active filter even after one has refused, since stopping early
    // would leave the later filters' bits unrefreshed.
    for (ICursorFilter* filter : FFilterList)
        if (filter->IsActive() && !filter->VerifyRecord(RecordNumber, RecordBuffer)) visible = false;
    return visible;
}

// Called for its effect on the bits alone, so the verdicts of VerifyFilterView and VerifyRecord
// are dropped.
void TCursorFilters::UpdateRangeAndFilterBits(int32_t RecordNumber, const uint8_t* RecordBuffer) {
    if (FilterViewOn(FHost.IndexPos())) {
        VerifyFilterView(RecordNumber, RecordBuffer);
        return;
    }
    if (!FFiltersInEffect || FHost.PhysicalRecordsUsed() == 0) return;
    EnsureFilterBitCounts();
    if (RecordNumber < 1 || RecordNumber > FFilterBitmap.BitCount()) return;
    if (Ranged()) {
        if (RecordKeyInRange(RecordBuffer))
            FRangeBitmapStore->SetBit(RecordNumber);
        else
            FRangeBitmapStore->ClearBit(RecordNumber);
    }
    for (ICursorFilter* filter : FFilterList)
        if (filter->IsActive()) filter->VerifyRecord(RecordNumber, RecordBuffer);
}

void TCursorFilters::DeleteRangeAndFilterBits(int32_t RecordNumber) {
    if (FFilterView.Active) {
        MarkFilterViewRecord(RecordNumber, false);
        if (FFilterRecordCount > 0) --FFilterRecordCount;
        return;
    }
    if (!FFiltersInEffect || FHost.PhysicalRecordsUsed() == 0) return;
    EnsureFilterBitCounts();
    if (RecordNumber < 1 || RecordNumber > FFilterBitmap.BitCount()) return;
    // Cleared even when no range is in effect; the store exists because EnsureFilterBitCounts has
    // just run.
    FRangeBitmapStore->ClearBit(RecordNumber);
    for (ICursorFilter* filter : FFilterList)
        if (filter->IsActive()) filter->DeleteRecord(RecordNumber);
    if (FFilterRecordCount > 0) --FFilterRecordCount;
}

void TCursorFilters::UpdateFilterKey(int32_t RecordNumber, const uint8_t* RecordBuffer,
                                     const uint8_t* OldRecordBuffer) {
    if (FFilterKeys.empty() || FFilterKeyIndexPos != FHost.IndexPos()) return;
    // The old key goes first, so that the position found below fits the list without it. A null
    // old buffer removes nothing.
    RemoveFilterKey(OldRecordBuffer);
    if (RecordNumber < 1 || RecordNumber > FFilterBitmap.BitCount() || !FFilterBitmap.BitSet(RecordNumber))
        return;
    std::vector<uint8_t> key(MaxKeyBufferSize);
    Key().GetKeyValues(RecordBuffer, key.data());
    key.resize(Key().KeySize());
    int32_t position = 0;
    // When the key is absent, position is where it belongs in the sorted list. A key already
    // listed is not added twice.
    if (FindFilterKey(key.data(), position)) return;
    FFilterKeys.insert(FFilterKeys.begin() + position, std::move(key));
}

void TCursorFilters::RemoveFilterKey(const uint8_t* RecordBuffer) {
    if (FFilterKeys.empty() || FFilterKeyIndexPos != FHost.IndexPos() || RecordBuffer == nullptr) return;
    std::vector<uint8_t> key(MaxKeyBufferSize);
    Key().GetKeyValues(RecordBuffer, key.data());
    int32_t position = 0;
    if (!FindFilterKey(key.data(), position)) return;
    FFilterKeys.erase(FFilterKeys.begin() + position);
    // Keeps the position on the same key when an earlier one goes: at 5, removing entry 2 gives 4.
    // It does not drop below 0.
    if (FFilterKeyPos >= position && FFilterKeyPos > 0) --FFilterKeyPos;
}

} // namespace velqor
