// The filters a live SELECT keeps from one execution to the next. The first
// execution places a filter for each WHERE condition, as every execution
// did; the next one rebuilds each condition's rewritten copy with its new
// "?" values and, where the copy is the kept filter's tree but for the
// values of its constants, gives those values to the kept filter and
// evaluates it again: the filter, its index choice and its compiled record
// test are kept. Everything else places the filters afresh: a condition
// whose costs choose between the sides of an AND (new values may make
// another index the better one), a plan asked for, a copy of another shape
// (other types of the values, a text value that became a prefix), a filter
// the program dropped or added on the result cursor.

#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter.h"
#include "engine/expr/condition_rewriting.h"
#include "engine/expr/expression_tree_tools.h"
#include "engine/sql/column_bounds.h"
#include "engine/sql/condition_shapes.h"
#include "engine/sql/data_query.h"

namespace velqor {

namespace {

// Whether Fresh is the tree Kept but for the values of its constants: the
// same nodes, operators, columns, types, sizes, text options and optimise
// levels, and every part without a column a constant.
bool SameButValues(const TExpToken* Kept, const TExpToken* Fresh) {
    if (Kept == nullptr || Fresh == nullptr) return Kept == Fresh;
    const TExpToken& k = *Kept;
    const TExpToken& f = *Fresh;
    if (k.TokenType != f.TokenType || k.TokenOperator != f.TokenOperator ||
        k.OptimizeLevel != f.OptimizeLevel || k.FieldNumber != f.FieldNumber ||
        k.PartialLength != f.PartialLength || k.CaseInsensitive != f.CaseInsensitive ||
        k.Descending != f.Descending || k.DataType != f.DataType || k.SubType != f.SubType ||
        k.DataDecimals != f.DataDecimals || k.DataSize() != f.DataSize() ||
        k.FunctionDefinition != f.FunctionDefinition || k.ArgumentCount() != f.ArgumentCount())
        return false;
    if (f.TokenType == etCONST) return k.IsNull == f.IsNull && k.InvalidValue == f.InvalidValue;
    if (!ReferencesFields(&f)) return false;
    if (!SameButValues(k.LeftExpToken, f.LeftExpToken) || !SameButValues(k.RightExpToken, f.RightExpToken))
        return false;
    for (int32_t i = 0; i < f.ArgumentCount(); ++i)
        if (!SameButValues(k.GetArgumentExpToken(i), f.GetArgumentExpToken(i))) return false;
    return true;
}

// Gives the constants of Kept the values of those of Fresh, a tree that
// SameButValues accepted.
void CopyConstants(TExpToken* Kept, const TExpToken* Fresh) {
    if (Kept == nullptr) return;
    if (Kept->TokenType == etCONST) return Kept->CopyValue(*Fresh);
    CopyConstants(Kept->LeftExpToken, Fresh->LeftExpToken);
    CopyConstants(Kept->RightExpToken, Fresh->RightExpToken);
    for (int32_t i = 0; i < Kept->ArgumentCount(); ++i)
        CopyConstants(Kept->GetArgumentExpToken(i), Fresh->GetArgumentExpToken(i));
}

} // namespace

void TDataQuery::KeepLiveFilter(bool FirstPass, TExpToken* Node, TSourceTable& Table, int32_t Handle,
                                bool Costs) {
    if (!LiveResult() || FirstPass) return;
    TKeptFilter kept{Node, &Table, Handle, nullptr};
    if (Handle != 0) kept.Filter = static_cast<const ICursorFilter*>(&Table.DataCursor()->FindFilter(Handle));
    FKeptFilters.push_back(kept);
    if (Costs) FFiltersKeepable = false;
}

bool TDataQuery::CanKeepFilters() const {
    return FFiltersKept && !GeneratePlan() && SubSelectType() == stNone && MergeType() == mtNone;
}

void TDataQuery::PlaceLiveFilters() {
    DropKeptFilters();
    FFiltersKeepable = true;
    ApplyWhereConditions(false);
    FFiltersKept = FFiltersKeepable;
}

void TDataQuery::DropKeptFilters() {
    FFiltersKept = false;
    FKeptFilters.clear();
    for (const auto& table : FSourceTables)
        if (TDataCursor* cursor = table->DataCursor(); cursor != nullptr && cursor->FilterCount() > 0)
            cursor->DropFilter(0);
}

bool TDataQuery::RebindKeptFilters() {
    FFiltersKept = false;
    // Each cursor holds the kept filters and no others.
    for (const auto& table : FSourceTables) {
        const TDataCursor* cursor = table->DataCursor();
        if (cursor == nullptr) return false;
        const auto ofTable = [&](const TKeptFilter& kept) {
            return kept.Table == table.get() && kept.Handle != 0;
        };
        if (std::count_if(FKeptFilters.begin(), FKeptFilters.end(), ofTable) != cursor->FilterCount())
            return false;
    }
    for (const TKeptFilter& kept : FKeptFilters) {
        if (kept.Handle == 0) continue;
        const std::vector<ICursorFilter*>& filters = kept.Table->DataCursor()->FilterList();
        if (std::find(filters.begin(), filters.end(), kept.Filter) == filters.end()) return false;
    }
    // Each condition's copy with this execution's values, as placing the
    // filter afresh would make it.
    for (const TKeptFilter& kept : FKeptFilters) {
        TDataCursor& cursor = *kept.Table->DataCursor();
        TExpToken* tree = BuildOptimizableExpression(kept.Condition, LocaleID(), &TDataQuery::EvaluateField,
                                                     this, false, false, ExpressionEngine());
        MergeColumnBounds(tree);
        const TExpTokenPtr fresh(tree);
        if (!fresh || kept.Handle == 0) {
            if (fresh || kept.Handle != 0) return false;
            continue;
        }
        if (ContainsAnd(fresh.get())) return false;
        cursor.GetExpressionOptimizeLevel(fresh.get(), false);
        TFilter& filter = cursor.FindFilter(kept.Handle);
        if (filter.IsCallbackFilter() || !SameButValues(filter.FilterTokens(), fresh.get())) return false;
        CopyConstants(filter.FilterTokens(), fresh.get());
    }
    for (const TKeptFilter& kept : FKeptFilters) {
        if (kept.Handle == 0) continue;
        TDataCursor& cursor = *kept.Table->DataCursor();
        SetWhereCostSet(true);
        SetTotalWhereCost(TotalWhereCost() + cursor.FindFilter(kept.Handle).FilterTokens()->OptimizeCost);
        // The execution sets the result cursor to its beginning next.
        cursor.ActivateFilter(kept.Handle, &cursor != ResultTable());
    }
    FFiltersKept = true;
    return true;
}

} // namespace velqor
