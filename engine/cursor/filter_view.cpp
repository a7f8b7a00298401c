// The filter view: when a condition of the active filters is a key range of
// the cursor's own index, navigation keeps to that range instead of
// following bit sets over every record slot. The other conditions of the
// filters, if any, are checked on the range's records only, and only while
// the range holds few of them; otherwise the filters are evaluated into bit
// sets as usual.
//
// Only conditions that an index answers exactly narrow the range (the same
// ones a bit set would take from that index), so the records visible are the
// same either way, in the same order. Which conditions those are is the
// cursor's to say (NarrowToCondition, by the optimiser's key ranges).

#include <algorithm>
#include <exception>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter.h"
#include "engine/cursor/filter_planning.h"
#include "engine/cursor/index_key.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_tree_tools.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/record_header.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

bool IsAndNode(const TExpToken* Token) {
    return (Token->TokenType == etBINARY || Token->TokenType == etCOMPARE) && Token->TokenOperator == eoAND;
}

// Conditions checked record by record are worth it only for a range this
// small beside the table.
bool FewForChecks(int32_t Count, int32_t Total) {
    return Count <= std::max(256, Total / 128);
}

} // namespace

bool TFilterPlanning::NarrowToCondition(TDataCursor& Cursor, TExpToken* Token, uint8_t* Begin, uint8_t* End) {
    if (Token->OptimizeLevel != olFull || !ReferencesFields(Token)) return false;
    const uint8_t own = Cursor.FIndexPos;
    TKeyRangeSet set;
    {
        bool upper = false;
        uint8_t pos = 0;
        const TExpOperator op = Token->TokenOperator;
        if ((Token->TokenType == etBINARY || Token->TokenType == etCOMPARE) && op >= eoEQ && op <= eoLE &&
            op != eoNE && !IsTextSearchToken(Token->LeftExpToken)) {
            if (IndexForOperand(Cursor, Token->LeftExpToken, Token->CaseInsensitive, upper, pos) == nullptr ||
                pos != own)
                return false;
            ComparisonRanges(Cursor, Cursor.FTree.Key(), op,
                             Token->TokenType == etCOMPARE ? Token->PartialLength : 0, Token->RightExpToken,
                             upper, set);
        } else if (Token->TokenType == etEXTBINARY && op == eoBETWEEN) {
            if (IndexForOperand(Cursor, Token->GetArgumentExpToken(0), Token->CaseInsensitive, upper, pos) ==
                    nullptr ||
                pos != own)
                return false;
            BetweenRanges(Cursor, Cursor.FTree.Key(), op, Token->GetArgumentExpToken(1),
                          Token->GetArgumentExpToken(2), upper, set);
        } else {
            return false;
        }
    }
    if (set.Include.size() != 1 || !set.Exclude.empty() || set.Complement) return false;
    const auto& [begin, end] = set.Include.front();
    if (Cursor.FTree.CompareKeys(begin.data(), Begin, Cursor.FTree.KeySize()) > 0)
        std::copy_n(begin.data(), Cursor.FTree.KeySize(), Begin);
    if (Cursor.FTree.CompareKeys(end.data(), End, Cursor.FTree.KeySize()) < 0)
        std::copy_n(end.data(), Cursor.FTree.KeySize(), End);
    return true;
}

bool TCursorFilters::SettleFilterView() {
    FFilterView.Active = false;
    FFilterView.Checked = false;
    FFilterView.Passing.clear();
    if (!FHost.FilterViewPossible()) return false;
    std::vector<TFilter*> active;
    for (ICursorFilter* filter : FFilterList) {
        if (!filter->IsActive()) continue;
        auto* own = dynamic_cast<TFilter*>(filter);
        if (own == nullptr || own->IsCallbackFilter() || own->FilterTokens() == nullptr) return false;
        active.push_back(own);
    }
    if (active.empty()) return false;
    TFilterView& view = FFilterView;
    if (FHost.RangeInEffect()) {
        std::copy_n(FHost.RangeBeginKey(), MaxKeyBufferSize, view.Begin.data());
        std::copy_n(FHost.RangeEndKey(), MaxKeyBufferSize, view.End.data());
    } else {
        view.Begin.fill(0);
        view.End.fill(0);
        Key().LowestKey(view.Begin.data());
        Key().HighestKey(view.End.data());
    }
    bool narrowed = false;
    bool checked = false;
    const auto walk = [&](auto& Self, TExpToken* Token) -> void {
        if (IsAndNode(Token)) {
            Self(Self, Token->LeftExpToken);
            Self(Self, Token->RightExpToken);
        } else if (FHost.NarrowToCondition(Token, view.Begin.data(), view.End.data())) {
            narrowed = true;
        } else {
            checked = true;
        }
    };
    for (TFilter* filter : active)
        walk(walk, filter->FilterTokens());
    if (!narrowed) return false;
    view.IndexPos = FHost.IndexPos();
    view.Checked = checked;
    if (checked) {
        const bool empty = Key().CompareKeys(view.Begin.data(), view.End.data(), Key().KeySize()) > 0;
        const int32_t count =
            empty ? 0 : FHost.CountKeysInRange(view.IndexPos, view.Begin.data(), view.End.data());
        if (!FewForChecks(count, FHost.TotalRecordCount())) return false;
        CollectPassingRecords();
    }
    view.Active = true;
    return true;
}

void TCursorFilters::CollectPassingRecords() {
    std::vector<int32_t>& passing = FFilterView.Passing;
    FHost.ScanKeyRange(FFilterView.IndexPos, FFilterView.Begin.data(), FFilterView.End.data(), passing);
    std::sort(passing.begin(), passing.end());
    std::vector<uint8_t> record;
    const auto gone = std::remove_if(passing.begin(), passing.end(), [&](int32_t Number) {
        if (!FHost.ReadRecord(Number, true, record)) FContext.RaiseError(VELQOR_HEADERCORRUPT);
        try {
            return !(record[0] != rsDeleted && PassesActiveFilters(Number, record.data()));
        } catch (const std::exception& e) {
            // A record changed or deleted meanwhile does not pass.
            if (TDataEngine::ConvertExceptionToCode(e) != VELQOR_KEYORRECDELETED) throw;
            return true;
        }
    });
    passing.erase(gone, passing.end());
}

bool TCursorFilters::PassesActiveFilters(int32_t RecordNumber, const uint8_t* RecordBuffer) {
    for (ICursorFilter* filter : FFilterList)
        if (filter->IsActive() && !static_cast<TFilter*>(filter)->Passes(RecordNumber, RecordBuffer))
            return false;
    return true;
}

void TCursorFilters::CopyVisibleRecords(TDataBitmap& Bits) {
    if (!FFilterView.Active) {
        Bits = FFilterBitmap;
        return;
    }
    Bits.SetBitCount(FHost.PhysicalRecordsUsed());
    Bits.ClearBits();
    if (!FFilterView.Checked) {
        FHost.ScanKeyRange(FFilterView.IndexPos, FFilterView.Begin.data(), FFilterView.End.data(), Bits);
        return;
    }
    for (const int32_t slot : FFilterView.Passing)
        Bits.SetBit(slot);
}

void CopyFilteredRecords(TDataCursor& Cursor, TDataBitmap& Bits) {
    Cursor.Filters().CopyVisibleRecords(Bits);
}

int32_t TCursorFilters::FilterViewCount() {
    if (FFilterView.Checked) return static_cast<int32_t>(FFilterView.Passing.size());
    if (Key().CompareKeys(FFilterView.Begin.data(), FFilterView.End.data(), Key().KeySize()) > 0) return 0;
    return std::min(
        FHost.CountKeysInRange(FFilterView.IndexPos, FFilterView.Begin.data(), FFilterView.End.data()),
        FHost.TotalRecordCount());
}

bool TCursorFilters::FilterViewVisible(int32_t RecordNumber, const uint8_t* Key) const {
    if (!KeyWithinView(Key)) return false;
    const std::vector<int32_t>& passing = FFilterView.Passing;
    return !FFilterView.Checked || std::binary_search(passing.begin(), passing.end(), RecordNumber);
}

bool TCursorFilters::VerifyFilterView(int32_t RecordNumber, const uint8_t* RecordBuffer,
                                      const uint8_t* KnownKey) {
    if (RecordBuffer == nullptr || RecordBuffer[0] == rsDeleted) {
        DeleteRangeAndFilterBits(RecordNumber);
        return false;
    }
    // Read for every record: the key buffer is left unset, the key fills it.
    std::array<uint8_t, MaxKeyBufferSize> built;
    const uint8_t* key = KnownKey;
    if (key == nullptr) {
        Key().GetKeyValues(RecordBuffer, built.data());
        key = built.data();
    }
    // Without other conditions the range answers the filters exactly.
    const bool visible =
        KeyWithinView(key) && (!FFilterView.Checked || PassesActiveFilters(RecordNumber, RecordBuffer));
    MarkFilterViewRecord(RecordNumber, visible);
    return visible;
}

void TCursorFilters::MarkFilterViewRecord(int32_t RecordNumber, bool Passes) {
    if (!FFilterView.Checked) return;
    std::vector<int32_t>& passing = FFilterView.Passing;
    const auto at = std::lower_bound(passing.begin(), passing.end(), RecordNumber);
    const bool present = at != passing.end() && *at == RecordNumber;
    if (Passes && !present) passing.insert(at, RecordNumber);
    if (!Passes && present) passing.erase(at);
}

void TCursorFilters::UseFilterBitmaps() {
    if (!FFilterView.Active) return;
    FFilterView.Active = false;
    FFilterView.Passing.clear();
    EvaluateFilterBitmaps();
    CombineFilterBitmaps();
}

} // namespace velqor
