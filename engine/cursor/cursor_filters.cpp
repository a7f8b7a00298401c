// The filter list and the state navigation reads of it; the bit sets are
// in filter_bits.cpp, the filter view in filter_view.cpp.

#include "engine/cursor/cursor_filters.h"

#include <algorithm>

#include "engine/cursor/index_key.h"
#include "engine/storage/field_helpers.h"
#include "engine/storage/index_header.h"

namespace velqor {

TCursorFilters::TCursorFilters(IFilterHost& Host, const TCursorContext& Context)
    : FHost(Host), FContext(Context) {}

TCursorFilters::~TCursorFilters() = default;

void TCursorFilters::AttachFilter(ICursorFilter& Filter) {
    FFilterList.push_back(&Filter);
    ++FListChanges;
    UpdateFiltersInEffect();
}

void TCursorFilters::DetachFilter(ICursorFilter& Filter) {
    // Erases by address, so a filter that is not in the list leaves it unchanged, though the
    // change is still counted.
    std::erase(FFilterList, &Filter);
    ++FListChanges;
    UpdateFiltersInEffect();
}

void TCursorFilters::InsertFilter(ICursorFilter& Filter, bool BeforeUsingExisting) {
    auto at = FFilterList.end();
    // With A, B and C listed and only B starting from existing results, the new filter lands
    // between A and B, so B's start can include it. When no filter does so, it goes to the end.
    if (BeforeUsingExisting)
        at = std::find_if(FFilterList.begin(), FFilterList.end(),
                          [](const ICursorFilter* f) { return f->UseExistingBitmaps(); });
    FFilterList.insert(at, &Filter);
    ++FListChanges;
    UpdateFiltersInEffect();
}

bool TCursorFilters::HasActiveCallbackFilter() const {
    return std::any_of(FFilterList.begin(), FFilterList.end(),
                       [](const ICursorFilter* f) { return f->IsActive() && f->IsCallbackFilter(); });
}

void TCursorFilters::SetFiltersInEffect(bool Value, int32_t FilterRecordCount) {
    // Physical order forces the flag on: false passed at index position 255 still stores true.
    FFiltersInEffect = Value || FHost.IndexPos() == PhysicalIndexPos;
    FFilterRecordCount = FilterRecordCount;
}

void TCursorFilters::ClearOpenState() {
    // With the flag off, FilterKeysServe and FilterViewOn both answer false, so the key list and
    // view can stay in place unused.
    FFiltersInEffect = false;
    FFilterRecordCount = 0;
    FFilterKeyPos = 0;
}

bool TCursorFilters::Ranged() const {
    return FHost.RangeInEffect() && FHost.IndexPos() < IndexSlotCount;
}

bool TCursorFilters::KeyWithinView(const uint8_t* Key) const {
    const TIndexKey& key = FHost.IndexKey();
    // Both bounds are inclusive. The keys are compared by the navigated index's description, so
    // the view must stand on that same index.
    return key.CompareKeys(Key, FFilterView.Begin.data(), key.KeySize()) >= 0 &&
           key.CompareKeys(Key, FFilterView.End.data(), key.KeySize()) <= 0;
}

bool TCursorFilters::FindFilterKey(const uint8_t* Key, int32_t& Position) const {
    const TIndexKey& key = FHost.IndexKey();
    // The list must be sorted by the navigated index's key; FFilterKeyIndexPos is not checked
    // here, so callers ensure the match.
    return SortedFind(
        static_cast<int32_t>(FFilterKeys.size()),
        [&](int32_t i) { return key.CompareKeys(FFilterKeys[i].data(), Key, key.KeySize()); }, Position);
}

} // namespace velqor
