// The dataset's filters: the filter text and the OnFilterRecord handler
// each become an engine filter on the cursor, added when the dataset is
// open and filtered (or a search filters internally), activated and
// deactivated with Filtered, and dropped when replaced or when the cursor
// closes.
#include "components/velqor_dataset.h"

#include "engine/cursor/data_cursor.h"
#include "platform/data/exception_handler.h"

namespace velqor {

// Makes the filter on the cursor but leaves activating it to ReplaceFilter. Empty text gives 0,
// which the other methods read as no filter. The cursor must be open, since FHandle is used
// without a check.
int32_t TVELQORDataSet::AddExprFilter(std::string_view Text, TFilterOptions Options) {
    if (Text.empty()) return 0;
    // A string_view need not end in a null character, so the text is copied before c_str() is
    // passed on.
    const std::string text(Text);
    int32_t handle = 0;
    FHandle->AddFilter(nullptr, text.c_str(), nullptr, true, nullptr, false, true,
                       Options.Contains(foCaseInsensitive), Options.Contains(foNoPartialCompare), handle);
    return handle;
}

int32_t TVELQORDataSet::AddFuncFilter() {
    if (!OnFilterRecord()) return 0;
    int32_t handle = 0;
    FHandle->AddFilter(this, nullptr, nullptr, false, &FilterRecordBridge, true, true, false, false, handle);
    return handle;
}

bool TVELQORDataSet::FilterRecordBridge(void* ClientData, TDataCursor&, int32_t, const uint8_t* RecordBuffer,
                                        int32_t) {
    auto* dataSet = static_cast<TVELQORDataSet*>(ClientData);
    // A record is accepted unless the handler says otherwise, also when the handler throws before
    // it has set accept.
    bool accept = true;
    dataSet->InTempState(TDataSetState::dsFilter, const_cast<uint8_t*>(RecordBuffer), [dataSet, &accept] {
        try {
            if (dataSet->OnFilterRecord()) dataSet->OnFilterRecord()(dataSet, accept);
        } catch (...) {
            // The scan goes on; the record keeps the answer given so far.
            dataSet->InternalHandleException();
        }
    });
    return accept;
}

// Swaps the filter held in Handle for NewHandle, where 0 on either side means none: with Handle 3
// and NewHandle 0, filter 3 is dropped and the field becomes 0. The new filter is activated just
// when the dataset filters, for the program or for a search, so those flags must be set before the
// call.
void TVELQORDataSet::ReplaceFilter(int32_t& Handle, int32_t NewHandle) {
    if (Filtered() || FInternalFiltered) {
        PositionChanged();
        if (Handle != 0) FHandle->DropFilter(Handle);
        Handle = NewHandle;
        if (Handle != 0) FHandle->ActivateFilter(Handle);
    } else {
        if (Handle != 0) FHandle->DropFilter(Handle);
        Handle = NewHandle;
    }
}

// On an open, filtered dataset the cursor's filter is swapped at once and the view returns to the
// first record, even if nothing changed. Otherwise the values are just stored, and ActivateFilters
// builds the filter from them later.
void TVELQORDataSet::ChangeExprFilter(std::string_view Text, TFilterOptions Options) {
    const bool live = Active() && Filtered();
    if (live) {
        CheckBrowseMode();
        if (Text != Filter() || Options != FilterOptions()) {
            // Made before the old filter is dropped and before the new text is stored, so an
            // exception here leaves both as they were.
            const int32_t handle = AddExprFilter(Text, Options);
            FFilterExecutionTime = 0;
            ReplaceFilter(FExprFilter, handle);
            FFilterExecutionTime = FHandle->FilterExecutionTime();
        }
    }
    TVELQORBaseDataSet::SetFilter(Text);
    TVELQORBaseDataSet::SetFilterOptions(Options);
    if (live) First();
}

void TVELQORDataSet::SetFilter(std::string_view Value) {
    ChangeExprFilter(Value, FilterOptions());
}

void TVELQORDataSet::SetFilterOptions(TFilterOptions Value) {
    ChangeExprFilter(Filter(), Value);
}

void TVELQORDataSet::SetFiltered(bool Value) {
    if (!Active()) {
        TVELQORBaseDataSet::SetFiltered(Value);
        return;
    }
    CheckBrowseMode();
    if (Value != Filtered()) {
        // The flag is stored first because ReplaceFilter, reached through ActivateFilters, reads
        // it to decide whether to activate.
        TVELQORBaseDataSet::SetFiltered(Value);
        if (Value)
            ActivateFilters();
        else
            DeactivateFilters();
    }
    First();
}

void TVELQORDataSet::SetOnFilterRecord(const TFilterRecordEvent& Value) {
    if (!Active() || !Filtered()) {
        TVELQORBaseDataSet::SetOnFilterRecord(Value);
        return;
    }
    CheckBrowseMode();
    // Stored before AddFuncFilter, which reads the handler back. An empty handler makes it return
    // 0, and ReplaceFilter then just drops the old filter.
    TVELQORBaseDataSet::SetOnFilterRecord(Value);
    const int32_t handle = AddFuncFilter();
    FFilterExecutionTime = 0;
    ReplaceFilter(FFuncFilter, handle);
    FFilterExecutionTime = FHandle->FilterExecutionTime();
    First();
}

// Turns the filters on for a search without touching Filtered. Unlike SetFiltered it does not call
// First, because FindRecord has to go on from the cursor's present position.
void TVELQORDataSet::SetInternalFiltered(bool Value) {
    if (!Active()) return;
    CheckBrowseMode();
    if (Value == FInternalFiltered) return;
    FInternalFiltered = Value;
    if (Value)
        ActivateFilters();
    else
        DeactivateFilters();
}

// Builds the filters anew each time, since text, options and handler may have changed while the
// dataset was unfiltered and the setters just stored them.
void TVELQORDataSet::ActivateFilters() {
    FFilterExecutionTime = 0;
    if (!FHandle) return;
    // A handle left from a text or handler since cleared is dropped.
    if (!Filter().empty()) {
        ReplaceFilter(FExprFilter, AddExprFilter(Filter(), FilterOptions()));
        FFilterExecutionTime += FHandle->FilterExecutionTime();
    } else if (FExprFilter != 0) {
        ReplaceFilter(FExprFilter, 0);
    }
    if (OnFilterRecord()) {
        ReplaceFilter(FFuncFilter, AddFuncFilter());
        FFilterExecutionTime += FHandle->FilterExecutionTime();
    } else if (FFuncFilter != 0) {
        ReplaceFilter(FFuncFilter, 0);
    }
}

// The handles are kept, so the filters stay on the cursor, inactive, until ActivateFilters
// replaces them.
void TVELQORDataSet::DeactivateFilters() {
    if (!FHandle) return;
    PositionChanged();
    if (FExprFilter != 0) FHandle->DeactivateFilter(FExprFilter);
    if (FFuncFilter != 0) FHandle->DeactivateFilter(FFuncFilter);
}

} // namespace velqor
