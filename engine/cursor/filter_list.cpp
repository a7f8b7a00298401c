// The cursor's filters: adding one (its text parsed, verified and made
// optimisable), finding, dropping, activating, deactivating and resetting
// them, each followed by the rebuild of the combined filter bitmap.
//
// An activation or reset whose evaluation fails leaves that filter inactive
// and the combined bitmap rebuilt from the others, so that a half-computed
// set is never navigated.

#include <chrono>
#include <exception>
#include <memory>
#include <vector>

#include "engine/cursor/current_record.h"
#include "engine/cursor/cursor_filters.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/cursor_read_section.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter.h"
#include "engine/cursor/filter_planning.h"
#include "engine/cursor/remote_branch.h"
#include "engine/expr/condition_rewriting.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_tree_tools.h"
#include "engine/expr/expression_verifier.h"
#include "engine/storage/data_engine.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"

namespace velqor {

// Owns the cursor's filters and what is needed to add more. Filters holds the ownership, while
// Handles maps handle numbers to the same objects, so a filter must leave Handles before it is
// destroyed. Parser and Verifier are made for the first text filter and reused.
struct TFilterState {
    THandleObjects Handles{TDataCursor::MaxFilters, false};
    std::vector<std::unique_ptr<TFilter>> Filters;
    std::unique_ptr<TExpressionParser> Parser;
    std::unique_ptr<TExpressionVerifier> Verifier;
};

// The struct is defined only in this file, so its deletion has to be compiled here, where the type
// is complete.
void TCursorFilters::TFilterStateDeleter::operator()(TFilterState* State) const {
    delete State;
}

// Created on first use, so a cursor that never has a filter carries no state; FilterStateIfAny
// lets readers look without creating it.
TFilterState& TCursorFilters::FilterState() {
    if (!FFilterState) FFilterState.reset(new TFilterState);
    return *FFilterState;
}

namespace {

// The verifier's column look-up for filter texts: the table's stored fields.
bool VerifyFilterField(IExpressionObject* ClientData, TExpToken* FieldToken) {
    const auto* layout = static_cast<const TRecordLayout*>(ClientData);
    const TFieldDefinition* field = layout->GetPhysicalFieldDefinitionForFieldName(FieldToken->FieldName);
    // Field number 0 is refused like an unknown name, so a filter cannot refer to it.
    if (field == nullptr || field->FieldNum == 0) return false;
    FieldToken->FieldNumber = field->FieldNum;
    FieldToken->SourceAlias.clear();
    FieldToken->DataType = field->DataType;
    FieldToken->SubType = field->SubType;
    FieldToken->SetDataSize(field->DataSize);
    FieldToken->DataDecimals = field->DataDecimals;
    return true;
}

// Relies on the comparison operators standing together in the enumeration from eoEQ to eoLE; an
// operator inserted between them would count as a comparison.
bool IsComparisonNode(const TExpToken* Token) {
    return Token != nullptr && Token->TokenType == etBINARY && Token->TokenOperator >= eoEQ &&
           Token->TokenOperator <= eoLE;
}

} // namespace

// Takes a filter as text, as a ready token tree, or as a callback alone, and raises an error when
// given none of them. Text is parsed, verified as boolean and turned into an optimisable tree; the
// other forms go straight to TFilter. The new filter is registered and listed here but not
// evaluated, which is left to activation.
void TDataCursor::AddFilter(void* ClientData, const char* FilterExpr, TExpToken* NextToken, bool FreeTokens,
                            pFilterFunction FilterCallBack, bool UseExisting, bool CalculateCosts,
                            bool CaseInsensitive, bool NoPartialMatch, int32_t& FilterHandle) {
    if (FilterCount() >= MaxFilters) RaiseError(VELQOR_INTERNALLIMIT);
    TFilterState& state = FFilters.FilterState();
    TExpressionErrorState errors;
    errors.ErrorCode = VELQOR_INVALIDFILTER;
    errors.ErrorDBName = ProperDataDirectoryName();
    errors.ErrorTableName = ProperTableName();
    errors.ErrorContext = "filter expression";
    std::string text;
    TExpToken* tree = NextToken;
    bool ownsTree = FreeTokens;
    if (FilterExpr != nullptr) {
        text = FilterExpr;
        if (!state.Parser)
            state.Parser = std::make_unique<TExpressionParser>(nullptr, FContext.ExpressionEngine());
        if (!state.Verifier)
            state.Verifier = std::make_unique<TExpressionVerifier>(nullptr, FContext.ExpressionEngine());
        TExpressionParser& parser = *state.Parser;
        // The cast assigns only the error part of the reused parser, replacing the table and
        // context names left from an earlier filter.
        static_cast<TExpressionErrorState&>(parser) = errors;
        parser.ObjectContext = &FLayout;
        parser.SetExpression(text, 1, 1);
        parser.NextToken();
        TExpTokenPtr parsed(parser.ParseExpression1({pmAllowExtPredicates}));
        // The whole text must be used up; words left over after a complete expression are an
        // error.
        parser.ErrorIfNotToken(tkEndOfText);
        TExpressionVerifier& verifier = *state.Verifier;
        static_cast<TExpressionErrorState&>(verifier) = errors;
        verifier.SetFieldCallback(&FLayout, &VerifyFilterField);
        verifier.VerifyExpression(parsed.get(), true, true);
        if (parsed->DataType != dtBoolean)
            errors.RaiseExpressionError("filter expression must be a boolean expression", parsed->Line,
                                        parsed->Column);
        TExpToken* root = parsed.get();
        // Steps through leading unary operators to the expression beneath them. Only that topmost
        // comparison is considered for mirroring, not those under a binary operator.
        while (root != nullptr && root->TokenType == etUNARY)
            root = root->LeftExpToken;
        // Brings the field to the left side: a filter such as 5 < Age is handled as Age > 5.
        if (IsComparisonNode(root) && !ReferencesFields(root->LeftExpToken) &&
            ReferencesFields(root->RightExpToken))
            MirrorComparison(root);
        // The parsed tokens are freed at the end of this block while tree lives on in the filter,
        // so the result must not share tokens with them.
        tree = BuildOptimizableExpression(parsed.get(), FContext.LocaleID, &TFilterPlanning::FilterFieldValue,
                                          &FLayout, CaseInsensitive, NoPartialMatch,
                                          FContext.ExpressionEngine());
        if (tree == nullptr) errors.RaiseExpressionError("invalid filter specified", 1, 1);
        ownsTree = true;
    } else if (tree == nullptr && FilterCallBack == nullptr) {
        errors.RaiseExpressionError("invalid filter specified", 1, 1);
    }
    std::unique_ptr<TFilter> filter;
    try {
        filter = std::make_unique<TFilter>(FParts->FilterHost, FContext, text, tree, ownsTree, UseExisting,
                                           CalculateCosts, ClientData, FilterCallBack);
    } catch (...) {
        // A tree built here from text has no other owner yet and is freed; a tree passed in stays
        // with the caller when construction fails.
        if (FilterExpr != nullptr) FreeExpression(tree);
        throw;
    }
    // The server's twin of the filter evaluates it, on its own copy of the
    // tree.
    if (IsRemote()) TRemoteBranch::AddFilter(*this, *filter, true, UseExisting, CalculateCosts);
    // Registered only after the server has accepted the filter, so a failed remote call leaves no
    // handle behind and the unique_ptr frees the object.
    state.Handles.AddObject(filter.get(), false);
    FilterHandle = filter->Handle();
    // Filters that start from the results of others follow all the rest.
    TFilter& added = *filter;
    state.Filters.push_back(std::move(filter));
    FFilters.InsertFilter(added, !UseExisting);
}

// Raises VELQOR_NOSUCHFILTER for zero, negative and unknown handles, so callers get a valid
// reference or an exception. Handle 0 as a name for all filters is dealt with in FiltersOf.
TFilter& TDataCursor::FindFilter(int32_t FilterHandle) const {
    TFilter* filter = nullptr;
    const TFilterState* state = FFilters.FilterStateIfAny();
    if (state != nullptr && FilterHandle > 0)
        filter = dynamic_cast<TFilter*>(state->Handles.FindObject(FilterHandle));
    if (filter == nullptr) RaiseError(VELQOR_NOSUCHFILTER);
    return *filter;
}

namespace {

// The filters a handle names: one, or every filter for 0.
std::vector<TFilter*> FiltersOf(TDataCursor& Cursor, int32_t FilterHandle,
                                const std::vector<std::unique_ptr<TFilter>>& All) {
    // The result is a separate list of pointers, which lets DropFilter erase from the owning
    // vector while looping. Handle 0 with no filters gives an empty list, not an error.
    std::vector<TFilter*> chosen;
    if (FilterHandle != 0) {
        chosen.push_back(&Cursor.FindFilter(FilterHandle));
    } else {
        for (const auto& filter : All)
            chosen.push_back(filter.get());
    }
    return chosen;
}

} // namespace

void TDataCursor::DropFilter(int32_t FilterHandle, bool NoRemoteCall) {
    // The server goes first, so if its call throws, the local filters are still as they were.
    if (IsRemote() && !NoRemoteCall)
        TRemoteBranch::ChangeFilter(*this, TRemoteFilterChange::Drop, FilterHandle);
    TFilterState& state = FFilters.FilterState();
    for (TFilter* filter : FiltersOf(*this, FilterHandle, state.Filters)) {
        // The filter leaves the cursor's list and the handle table before erase_if destroys it, or
        // both would keep a dangling pointer.
        FFilters.DetachFilter(*filter);
        state.Handles.RemoveObject(filter, false);
        std::erase_if(state.Filters, [&](const auto& owned) { return owned.get() == filter; });
    }
    FFilters.UpdateFiltersInEffect();
    if (!FIsOpen || IsRemote()) return;
    const TCursorReadSection read(*this);
    CalcRangeSequenceNumbers();
    // The view stood on the filters that were active: settled again.
    if (FFilters.FilterViewActive()) FFilters.EvaluateAllFilters();
    // The order is fixed: BuildFilterKeys reads the bitmap and count just combined, and
    // repositioning comes last, once both are current.
    FFilters.CombineFilterBitmaps();
    FFilters.BuildFilterKeys();
    TCurrentRecord::RepositionCurrentRecord(*this);
}

// Marks the chosen filters active, then evaluates either the view or the bit sets. A filter that
// fails is switched off while the rest go on, and the first failure is thrown only after the
// combined bitmap is rebuilt.
void TDataCursor::ActivateFilter(int32_t FilterHandle, bool KeepPosition) {
    const std::vector<TFilter*> chosen = FiltersOf(*this, FilterHandle, FFilters.FilterState().Filters);
    for (TFilter* filter : chosen)
        filter->Activate();
    FFilters.UpdateFiltersInEffect();
    if (IsRemote()) {
        try {
            TRemoteBranch::ChangeFilter(*this, TRemoteFilterChange::Activate, FilterHandle);
        } catch (...) {
            // The server left the one that failed inactive.
            for (TFilter* filter : chosen)
                filter->Deactivate();
            FFilters.UpdateFiltersInEffect();
            throw;
        }
        return;
    }
    const TCursorReadSection read(*this);
    CalcRangeSequenceNumbers();
    const auto before = std::chrono::steady_clock::now();
    std::exception_ptr failure;
    bool view = false;
    try {
        view = FFilters.SettleFilterView();
    } catch (...) {
        // The evaluation into bit sets below tells which filter failed.
        FFilters.ClearFilterView();
    }
    if (!view && PhysicalRecordsUsed() > 0) {
        FFilters.EnsureFilterBitCounts();
        if (FRangeInEffect) FFilters.BuildRangeBitmap();
        // Goes through all active filters, not only the chosen ones, since earlier bit sets may be
        // out of date after a view. The list is copied so that the loop does not depend on it
        // staying unchanged.
        for (ICursorFilter* filter : std::vector<ICursorFilter*>(FFilters.FilterList())) {
            if (!filter->IsActive()) continue;
            try {
                FFilters.StartAndEvaluate(*filter);
            } catch (...) {
                // Only the first failure is kept for the caller; later ones still deactivate their
                // filter.
                if (!failure) failure = std::current_exception();
                if (auto* own = dynamic_cast<TFilter*>(filter)) own->Deactivate();
            }
        }
    }
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before)
            .count();
    // Milliseconds become seconds: 1500 gives 1.5. The time includes the attempt to settle a view.
    FFilters.SetFilterExecutionTime(double(millis) / 1000.0);
    // A filter switched off above may have been the last active one, so the flag is worked out
    // again before combining.
    if (failure) FFilters.UpdateFiltersInEffect();
    FFilters.CombineFilterBitmaps();
    FFilters.BuildFilterKeys();
    if (failure) std::rethrow_exception(failure);
    if (KeepPosition) TCurrentRecord::RepositionCurrentRecord(*this);
}

void TDataCursor::DeactivateFilter(int32_t FilterHandle) {
    for (TFilter* filter : FiltersOf(*this, FilterHandle, FFilters.FilterState().Filters))
        filter->Deactivate();
    FFilters.UpdateFiltersInEffect();
    if (IsRemote()) return TRemoteBranch::ChangeFilter(*this, TRemoteFilterChange::Deactivate, FilterHandle);
    const TCursorReadSection read(*this);
    CalcRangeSequenceNumbers();
    // UpdateFiltersInEffect has already dropped the view if no filter is active any more, so this
    // runs only when others still stand on it.
    if (FFilters.FilterViewActive()) FFilters.EvaluateAllFilters();
    FFilters.CombineFilterBitmaps();
    FFilters.BuildFilterKeys();
    TCurrentRecord::RepositionCurrentRecord(*this);
}

// Gives the filter new constants from the caller's record and evaluates it again. On failure the
// filter is switched off, the bitmap and key list are rebuilt from the others, and the error is
// passed on without repositioning.
void TDataCursor::ResetFilter(int32_t FilterHandle, const uint8_t* RecordBuffer,
                              IExpressionObject* ClientData, pEvaluateFieldCallback FieldCallback,
                              int32_t LocaleID) {
    TFilter& filter = FindFilter(FilterHandle);
    if (IsRemote()) {
        // The server evaluates the filter: the constants are taken here,
        // from the caller's record, and the server's filter made anew.
        filter.ResetFilterExpression(RecordBuffer, ClientData, FieldCallback, LocaleID);
        return TRemoteBranch::ResetFilter(*this, filter, FilterHandle);
    }
    const TCursorReadSection read(*this);
    // The record numbers count from the range's first key, as after an
    // activation: a view the old constants made may have moved it.
    CalcRangeSequenceNumbers();
    // Noted before the evaluation, which may settle or give up the view and so lose the answer the
    // catch block needs.
    const bool wasView = FFilters.FilterViewActive();
    try {
        filter.ResetFilterExpression(RecordBuffer, ClientData, FieldCallback, LocaleID);
        // Does nothing for an inactive filter, whose new constants then wait for its activation.
        FFilters.EvaluateFilter(filter);
    } catch (...) {
        filter.Deactivate();
        FFilters.UpdateFiltersInEffect();
        // Under the view the others had no bit sets of their own.
        if (wasView) FFilters.EvaluateAllFilters();
        FFilters.CombineFilterBitmaps();
        FFilters.BuildFilterKeys();
        throw;
    }
    FFilters.CombineFilterBitmaps();
    FFilters.BuildFilterKeys();
    TCurrentRecord::RepositionCurrentRecord(*this);
}

void TFilterPlanning::FreeAllFilters(TDataCursor& Cursor) {
    if (TFilterState* state = Cursor.FFilters.FilterStateIfAny()) {
        for (auto& filter : state->Filters) {
            // Detached and taken out of the handle table before reset destroys the filter, as in
            // DropFilter. The state itself stays, so its parser and verifier can serve later
            // filters.
            Cursor.FFilters.DetachFilter(*filter);
            state->Handles.RemoveObject(filter.get(), false);
            filter.reset();
        }
        state->Filters.clear();
    }
    // Only the flags are brought up to date, along with the view and key list that depend on them;
    // no bitmap is rebuilt and the position is not restored.
    Cursor.FFilters.UpdateFiltersInEffect();
}

} // namespace velqor
