// The filter bitmap the navigation follows: the range's bit set ANDed with
// the bit sets of the active filters, the count of visible records, and
// the sorted key list kept when very few records pass. The bits follow the
// records the cursor itself reads, changes and deletes.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table.h"

namespace velqor {

void TDataCursor::AttachFilter(ICursorFilter& Filter) {
    FFilterList.push_back(&Filter);
    UpdateFiltersInEffect();
}

void TDataCursor::DetachFilter(ICursorFilter& Filter) {
    std::erase(FFilterList, &Filter);
    UpdateFiltersInEffect();
}

bool TDataCursor::HasActiveCallbackFilter() const {
    return std::any_of(FFilterList.begin(), FFilterList.end(),
                       [](const ICursorFilter* f) { return f->IsActive() && f->IsCallbackFilter(); });
}

void TDataCursor::UpdateFiltersInEffect() {
    const bool active = std::any_of(FFilterList.begin(), FFilterList.end(),
                                    [](const ICursorFilter* f) { return f->IsActive(); });
    FFiltersInEffect = active || FIndexPos == PhysicalIndexPos;
    if (!active) FFilterView = {};
    if (!FFiltersInEffect) ClearFilterKeys();
}

// Every bit set is numbered by slot, up to the slots in use.
void TDataCursor::EnsureFilterBitCounts() {
    const int32_t used = PhysicalRecordsUsed();
    if (FFilterBitmap.BitCount() != used) FFilterBitmap.SetBitCount(used);
    if (!FRangeBitmapStore) FRangeBitmapStore = std::make_unique<TDataBitmap>();
    if (FRangeBitmapStore->BitCount() != used) FRangeBitmapStore->SetBitCount(used);
    for (ICursorFilter* filter : FFilterList)
        if (filter->Bitmap().BitCount() != used) filter->Bitmap().SetBitCount(used);
}

void TDataCursor::EvaluateAllFilters() {
    if (SettleFilterView()) return;
    EvaluateFilterBitmaps();
}

void TDataCursor::EvaluateFilterBitmaps() {
    if (PhysicalRecordsUsed() == 0) return;
    EnsureFilterBitCounts();
    if (FRangeInEffect) BuildRangeBitmap();
    for (ICursorFilter* filter : FFilterList)
        if (filter->IsActive()) StartAndEvaluate(*filter);
}

void TDataCursor::EvaluateFilter(ICursorFilter& Filter) {
    if (!Filter.IsActive()) return;
    // Without the view the other filters' bit sets are current only when
    // the view was off before too.
    const bool wasView = FFilterView.Active;
    if (SettleFilterView()) return;
    if (wasView) return EvaluateFilterBitmaps();
    if (PhysicalRecordsUsed() == 0) return;
    EnsureFilterBitCounts();
    if (FRangeInEffect) BuildRangeBitmap();
    StartAndEvaluate(Filter);
}

void TDataCursor::StartAndEvaluate(ICursorFilter& Filter) {
    TDataBitmap& start = Filter.Bitmap();
    const bool ranged = FRangeInEffect && FIndexPos < IndexSlotCount;
    bool underAnd = ranged;
    if (ranged)
        start.Assign(*FRangeBitmapStore);
    else
        start.SetBits();
    if (Filter.OptimizeLevel() != olFull && Filter.UseExistingBitmaps()) {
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
    Filter.Evaluate(PhysicalRecordsUsed(), underAnd);
}

void TDataCursor::BuildRangeBitmap() {
    if (!FRangeInEffect || FIndexPos >= IndexSlotCount) return;
    EnsureFilterBitCounts();
    ScanKeyRange(FBeginBuffer.data(), FEndBuffer.data(), *FRangeBitmapStore);
}

void TDataCursor::CombineFilterBitmaps() {
    if (!FFiltersInEffect) return;
    if (FFilterView.Active) {
        FFilterRecordCount = FilterViewCount();
        return;
    }
    EnsureFilterBitCounts();
    const int32_t used = PhysicalRecordsUsed();
    if (used == 0) {
        FFilterRecordCount = 0;
        return;
    }
    const auto firstActive =
        std::find_if(FFilterList.begin(), FFilterList.end(), [](ICursorFilter* f) { return f->IsActive(); });
    const bool ranged = FRangeInEffect && FIndexPos < IndexSlotCount;
    if (!ranged && firstActive == FFilterList.end()) {
        // Physical order without filters: every slot, deleted ones included;
        // readers skip those themselves.
        FFilterBitmap.SetBits();
        FFilterRecordCount = TotalRecordCount();
        return;
    }
    if (ranged)
        FFilterBitmap.Assign(*FRangeBitmapStore);
    else
        FFilterBitmap.Assign((*firstActive)->Bitmap());
    for (auto it = firstActive; it != FFilterList.end(); ++it)
        if ((*it)->IsActive()) FFilterBitmap.AndBits((*it)->Bitmap());
    FFilterRecordCount = std::min(FFilterBitmap.TotalBitsSet(), TotalRecordCount());
}

void TDataCursor::ClearFilterKeys() {
    while (!FFilterKeys.empty())
        FFilterKeys.pop_back();
    FFilterKeyPos = 0;
}

void TDataCursor::BuildFilterKeys() {
    ClearFilterKeys();
    if (!FFiltersInEffect || FIndexPos >= IndexSlotCount || FRangeInEffect || FFilterView.Active) return;
    const int32_t used = PhysicalRecordsUsed();
    if (used == 0 || FFilterRecordCount == 0) return;
    const double percent = double(FFilterRecordCount) / double(used) * 100.0;
    if (percent > FContext.Engine->FilterIndexThreshhold()) return;
    FFilterKeyIndexPos = FIndexPos;
    std::vector<uint8_t> key(MaxKeyBufferSize);
    int32_t number = 0;
    while (FFilterBitmap.NextBitSet(number)) {
        TRecord* record = nullptr;
        if (!GetDataRecord(number, false, false, record) && !GetDataRecord(number, false, false, record))
            continue;
        if (record->Status() == 0) {
            GetKeyValues(record->Buffer(), key.data());
            FFilterKeys.emplace_back(key.begin(), key.begin() + KeySize());
        }
        PutDataRecord(record);
    }
    std::sort(FFilterKeys.begin(), FFilterKeys.end(),
              [&](const auto& a, const auto& b) { return CompareKeys(a.data(), b.data(), KeySize()) < 0; });
    ReadUnlockTable();
}

bool TDataCursor::RecordKeyInRange(const uint8_t* RecordBuffer) {
    // Asked for every record read in a range: no allocation per call.
    std::array<uint8_t, MaxKeyBufferSize> key{};
    GetKeyValues(RecordBuffer, key.data());
    return CompareKeys(key.data(), FBeginBuffer.data(), KeySize()) >= 0 &&
           CompareKeys(key.data(), FEndBuffer.data(), KeySize()) <= 0;
}

bool TDataCursor::VerifyRangeAndFilters(int32_t RecordNumber, const uint8_t* RecordBuffer) {
    if (FIndexPos == PhysicalIndexPos) return true;
    const bool ranged = FRangeInEffect && FIndexPos < IndexSlotCount;
    const bool deleted = RecordBuffer == nullptr || RecordBuffer[0] != 0;
    if (!FFiltersInEffect) return !deleted && (!ranged || RecordKeyInRange(RecordBuffer));
    if (FilterViewOn()) return VerifyFilterView(RecordNumber, RecordBuffer);
    if (PhysicalRecordsUsed() == 0) return false;
    EnsureFilterBitCounts();
    if (RecordNumber < 1 || RecordNumber > FFilterBitmap.BitCount()) return false;
    if (deleted) {
        DeleteRangeAndFilterBits(RecordNumber);
        return false;
    }
    bool visible = true;
    if (ranged) {
        visible = RecordKeyInRange(RecordBuffer);
        if (visible)
            FRangeBitmapStore->SetBit(RecordNumber);
        else
            FRangeBitmapStore->ClearBit(RecordNumber);
    }
    for (ICursorFilter* filter : FFilterList)
        if (filter->IsActive() && !filter->VerifyRecord(RecordNumber, RecordBuffer)) visible = false;
    return visible;
}

void TDataCursor::UpdateRangeAndFilterBits(int32_t RecordNumber, const uint8_t* RecordBuffer) {
    if (FilterViewOn()) {
        VerifyFilterView(RecordNumber, RecordBuffer);
        return;
    }
    if (!FFiltersInEffect || PhysicalRecordsUsed() == 0) return;
    EnsureFilterBitCounts();
    if (RecordNumber < 1 || RecordNumber > FFilterBitmap.BitCount()) return;
    if (FRangeInEffect && FIndexPos < IndexSlotCount) {
        if (RecordKeyInRange(RecordBuffer))
            FRangeBitmapStore->SetBit(RecordNumber);
        else
            FRangeBitmapStore->ClearBit(RecordNumber);
    }
    for (ICursorFilter* filter : FFilterList)
        if (filter->IsActive()) filter->VerifyRecord(RecordNumber, RecordBuffer);
}

void TDataCursor::DeleteRangeAndFilterBits(int32_t RecordNumber) {
    if (FFilterView.Active) {
        MarkFilterViewRecord(RecordNumber, false);
        if (FFilterRecordCount > 0) --FFilterRecordCount;
        return;
    }
    if (!FFiltersInEffect || PhysicalRecordsUsed() == 0) return;
    EnsureFilterBitCounts();
    if (RecordNumber < 1 || RecordNumber > FFilterBitmap.BitCount()) return;
    FRangeBitmapStore->ClearBit(RecordNumber);
    for (ICursorFilter* filter : FFilterList)
        if (filter->IsActive()) filter->DeleteRecord(RecordNumber);
    if (FFilterRecordCount > 0) --FFilterRecordCount;
}

void TDataCursor::UpdateFilterKey(int32_t RecordNumber, const uint8_t* RecordBuffer,
                                  const uint8_t* OldRecordBuffer) {
    if (FFilterKeys.empty() || FFilterKeyIndexPos != FIndexPos) return;
    RemoveFilterKey(OldRecordBuffer);
    if (RecordNumber < 1 || RecordNumber > FFilterBitmap.BitCount() || !FFilterBitmap.BitSet(RecordNumber))
        return;
    std::vector<uint8_t> key(MaxKeyBufferSize);
    GetKeyValues(RecordBuffer, key.data());
    key.resize(KeySize());
    int32_t position = 0;
    if (FindFilterKey(key.data(), position)) return;
    FFilterKeys.insert(FFilterKeys.begin() + position, std::move(key));
}

void TDataCursor::RemoveFilterKey(const uint8_t* RecordBuffer) {
    if (FFilterKeys.empty() || FFilterKeyIndexPos != FIndexPos || RecordBuffer == nullptr) return;
    std::vector<uint8_t> key(MaxKeyBufferSize);
    GetKeyValues(RecordBuffer, key.data());
    int32_t position = 0;
    if (!FindFilterKey(key.data(), position)) return;
    FFilterKeys.erase(FFilterKeys.begin() + position);
    if (FFilterKeyPos >= position && FFilterKeyPos > 0) --FFilterKeyPos;
}

} // namespace velqor
