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
}

void TDataCursor::ClearKeyReadFields() {
    FKeyReadsOn = false;
    FKeyReadFields.clear();
    FKeyReadSource = nullptr;
    FKeyReadIndexPos = NoIndexPos;
}

bool TDataCursor::ReadsFromKey() {
    // A cached-updates table keeps changed records outside the tree, and
    // expression fields are computed from fields the key may not hold.
    if (!FKeyReadsOn || IsRemote() || FIndexPos == PhysicalIndexPos || FIndexPos == NoIndexPos ||
        FParts->Cached.On() || FLayout.HasExpressionFields())
        return false;
    if (FKeyReadIndexPos != FIndexPos) {
        FKeyReadIndexPos = FIndexPos;
        FKeyHoldsReadFields = KeyReads::KeyHoldsFields(FTree.Key(), FKeyReadFields);
    }
    if (!FKeyHoldsReadFields) return false;
    // The filters check each record read against its image: they must find
    // their fields in it.
    for (const ICursorFilter* filter : FFilters.FilterList()) {
        if (!filter->IsActive()) continue;
        const TExpToken* condition = filter->Condition();
        if (condition == nullptr || !KeyReads::ConditionWithinKey(FTree.Key(), condition, FKeyReadSource))
            return false;
    }
    return true;
}

} // namespace velqor
