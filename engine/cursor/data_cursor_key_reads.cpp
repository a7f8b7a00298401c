// Reads of the current record from the current index's key (key_reads.h):
// the reader's fields, and whether the key holds them now.

#include "engine/cursor/cursor_filters.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/key_reads.h"

namespace velqor {

void TDataCursor::SetKeyReadFields(std::vector<uint16_t> Fields, const IExpressionObject* Source) {
    FKeyReadsOn = true;
    FKeyReadFields = std::move(Fields);
    FKeyReadSource = Source;
    FKeyReadIndexPos = NoIndexPos;
    FKeyReadFiltersKnown = false;
}

void TDataCursor::ClearKeyReadFields() {
    FKeyReadsOn = false;
    FKeyReadFields.clear();
    FKeyReadSource = nullptr;
    FKeyReadIndexPos = NoIndexPos;
    FKeyReadFiltersKnown = false;
}

bool TDataCursor::ReadsFromKey() {
    // A cached-updates table keeps changed records outside the tree, and
    // expression fields are computed from fields the key may not hold.
    if (!FKeyReadsOn || FIndexPos == PhysicalIndexPos || FIndexPos == NoIndexPos || FParts->Cached.On() ||
        FLayout.HasExpressionFields())
        return false;
    if (FKeyReadIndexPos != FIndexPos) {
        FKeyReadIndexPos = FIndexPos;
        // A remote cursor stays remote: asked once with the key.
        FKeyHoldsReadFields = !IsRemote() && KeyReads::KeyHoldsFields(FTree.Key(), FKeyReadFields);
        FKeyReadFiltersKnown = false;
    }
    if (!FKeyHoldsReadFields) return false;
    // The filters check each record read against its image: they must find
    // their fields in it. Asked for every record: the conditions are walked
    // again only when the list or the active filters changed.
    if (!FKeyReadFiltersKnown || FKeyReadListChanges != FFilters.ListChanges() || !SameActiveFilters()) {
        FKeyReadFiltersKnown = true;
        FKeyReadListChanges = FFilters.ListChanges();
        FKeyReadActiveFilters.clear();
        FKeyReadFiltersWithinKey = true;
        for (const ICursorFilter* filter : FFilters.FilterList()) {
            if (!filter->IsActive()) continue;
            FKeyReadActiveFilters.push_back(filter);
            const TExpToken* condition = filter->Condition();
            if (condition == nullptr || !KeyReads::ConditionWithinKey(FTree.Key(), condition, FKeyReadSource))
                FKeyReadFiltersWithinKey = false;
        }
    }
    return FKeyReadFiltersWithinKey;
}

bool TDataCursor::SameActiveFilters() const {
    size_t at = 0;
    for (const ICursorFilter* filter : FFilters.FilterList()) {
        if (!filter->IsActive()) continue;
        if (at == FKeyReadActiveFilters.size() || FKeyReadActiveFilters[at] != filter) return false;
        ++at;
    }
    return at == FKeyReadActiveFilters.size();
}

} // namespace velqor
