// Cached updates: the dataset reads and changes the cursor's private copy
// of its records until the changes are applied to the table or dropped.
// The filters and the range in effect are put aside meanwhile and come
// back afterwards. A change that fails while applying goes to
// OnCachedUpdateError with the failing record.
#include "components/velqor_dataset.h"

#include <cstring>

#include "components/velqor_record.h"
#include "engine/cursor/data_cursor.h"

namespace velqor {

// Swaps the dataset's cursor for the cursor's private copy and keeps the table's own in
// FCachedHandle until caching ends. A second call while caching does nothing, so the saved cursor
// and filter state are not overwritten.
void TVELQORDataSet::BeginCachedUpdates() {
    CheckActive();
    if (FCachingUpdates) return;
    // A record still being edited belongs to the table's cursor, so the swap waits for browse
    // mode.
    CheckBrowseMode();
    FCachedHandle = FHandle;
    try {
        FHandle = FCachedHandle->GetCachedUpdatesCursor();
        FCachingUpdates = true;
        // Runs after the swap and clears the dataset's settings, so the copy is shown without
        // filter or range while the table's values wait in the FSave fields.
        SaveFilterState();
        PositionChanged();
        Resync({});
    } catch (...) {
        FHandle = FCachedHandle;
        FCachedHandle = nullptr;
        FCachingUpdates = false;
        PositionChanged();
        throw;
    }
}

// Caching ends on both paths: after success the copy is no longer needed, and after a failure
// CancelCachedUpdates drops what was not applied before the error goes on to the caller.
void TVELQORDataSet::ApplyCachedUpdates() {
    if (!FCachingUpdates) return;
    try {
        CheckBrowseMode();
        // Decided once, so the callback is removed exactly when it was installed, even if the
        // handler clears OnCachedUpdateError while the changes are being applied.
        const bool handled = static_cast<bool>(OnCachedUpdateError);
        if (handled) FCachedHandle->SetCacheErrorCallback(this, &CacheErrorBridge);
        try {
            FHandle->ApplyCachedUpdatesToCursor(*FCachedHandle, false);
        } catch (...) {
            // The callback carries this dataset as client data, so it must not stay on the cursor
            // after the call, whether that succeeds or throws.
            if (handled) FCachedHandle->SetCacheErrorCallback(nullptr, nullptr);
            throw;
        }
        if (handled) FCachedHandle->SetCacheErrorCallback(nullptr, nullptr);
    } catch (...) {
        CancelCachedUpdates();
        throw;
    }
    CancelCachedUpdates();
}

void TVELQORDataSet::CancelCachedUpdates() {
    if (!FCachingUpdates) return;
    const TDataSetState state = State();
    // An open edit or search key belongs to the copy and is dropped before the cursors change
    // places.
    if (state == TDataSetState::dsEdit || state == TDataSetState::dsInsert ||
        state == TDataSetState::dsSetKey)
        Cancel();
    // The order matters. Filters and ranges set during caching are cleared while FHandle is still
    // the copy, then the table's cursor returns, and only then do the saved settings go back.
    ClearFilterState();
    EndCachedUpdates();
    RestoreFilterState();
    // The table may have changed during caching, by the apply or through another dataset, so its
    // cursor is refreshed before the rows are fetched again.
    FHandle->Refresh();
    PositionChanged();
    UpdateCursorPos();
    Resync({});
}

// Only swaps the cursors back and leaves the filter settings alone, so the caller clears them
// before and restores them after.
void TVELQORDataSet::EndCachedUpdates() {
    if (!FCachingUpdates) return;
    FHandle = FCachedHandle;
    FCachedHandle = nullptr;
    FCachingUpdates = false;
    PositionChanged();
}

bool TVELQORDataSet::CacheErrorBridge(void* ClientData, int32_t RecordNumber, uint16_t, uint8_t* RecordBuffer,
                                      uint8_t* OldRecordBuffer, const std::exception& E,
                                      uint8_t OperationType, bool, uint8_t& Response) {
    auto* dataSet = static_cast<TVELQORDataSet*>(ClientData);
    // The failing record belongs to the table's cursor, which is the target of the apply, and not
    // to the copy in FHandle.
    TDataCursor* cursor = dataSet->FCachedHandle;
    if (!dataSet->OnCachedUpdateError || !cursor) return true;
    // One record object is made at the first failure and bound again for each later one, so a
    // handler must not keep it for use after it returns.
    if (!dataSet->FCacheCallbackRecordObject)
        dataSet->FCacheCallbackRecordObject = std::make_unique<TVELQORRecord>();
    // The handler reads BLOBs from copies of its own.
    if (cursor->Layout().BlobFieldCount() > 0) cursor->CreateBlobCopies(RecordBuffer, false);
    dataSet->FCacheCallbackRecordObject->Bind(cursor, RecordNumber, false, RecordBuffer, OldRecordBuffer);
    static constexpr TUpdateType Types[] = {utInsert, utUpdate, utDelete};
    // 0, 1 and 2 stand for insert, update and delete; a larger value is reported as an update
    // instead of reading past the array.
    const TUpdateType type = OperationType < 3 ? Types[OperationType] : utUpdate;
    // Preset before the call, so a handler that leaves the action alone lets the error be raised.
    TUpdateAction action = TUpdateAction::uaFail;
    dataSet->OnCachedUpdateError(dataSet, dataSet->FCacheCallbackRecordObject.get(), E, type, action);
    switch (action) {
    case TUpdateAction::uaFail:
        Response = 0;
        break;
    case TUpdateAction::uaAbort:
        Response = 1;
        break;
    case TUpdateAction::uaRetry:
        Response = 2;
        break;
    case TUpdateAction::uaSkip:
    // Answered like uaSkip: the engine gets the same response for both.
    case TUpdateAction::uaApplied:
        Response = 3;
        break;
    }
    return true;
}

// ---- The filter state put aside ----

void TVELQORDataSet::SaveFilterState() {
    FSaveFiltered = Filtered();
    FSaveInternalFiltered = FInternalFiltered;
    FSaveFilterText = Filter();
    FSaveFilterOptions = FilterOptions();
    FSaveExprFilter = FExprFilter;
    FSaveFuncFilter = FFuncFilter;
    FSaveFilterExecutionTime = FFilterExecutionTime;
    // The handler too: the callback filter put aside still calls it.
    FSaveOnFilterRecord = OnFilterRecord();
    // Zeroed once saved, so the dataset does not use the table cursor's filter numbers on the
    // copy.
    FExprFilter = FFuncFilter = 0;
    FFilterExecutionTime = 0;
    FInternalFiltered = false;
    // Naming the base class bypasses any override in this class, so only the base class's setters
    // run here.
    TVELQORBaseDataSet::SetFiltered(false);
    TVELQORBaseDataSet::SetFilter("");
    TVELQORBaseDataSet::SetFilterOptions({});
    for (int32_t i = 0; i < KeyBufferCount; ++i) {
        uint8_t* key = KeyBuffer(i);
        // Each key buffer is copied before it is zeroed, which lets the searches and ranges made
        // during caching start from empty keys.
        FSaveKeyBuffers[static_cast<size_t>(i)].assign(key, key + KeyBufferSize());
        std::memset(key, 0, KeyBufferSize());
    }
}

// Uses the dataset's ordinary setters, unlike the saving and restoring around it, so it has to run
// while the cursor whose filters are to go is still in FHandle.
void TVELQORDataSet::ClearFilterState() {
    SetFiltered(false);
    SetInternalFiltered(false);
    SetOnFilterRecord(nullptr);
    SetFilter("");
    SetFilterOptions({});
    CancelRangeForFilterState();
}

void TVELQORDataSet::RestoreFilterState() {
    // The saved filter numbers are put back as they were, not created anew, so FHandle must be the
    // table's cursor again by now.
    FExprFilter = FSaveExprFilter;
    FFuncFilter = FSaveFuncFilter;
    FInternalFiltered = FSaveInternalFiltered;
    FFilterExecutionTime = FSaveFilterExecutionTime;
    TVELQORBaseDataSet::SetFilter(FSaveFilterText);
    TVELQORBaseDataSet::SetFilterOptions(FSaveFilterOptions);
    TVELQORBaseDataSet::SetFiltered(FSaveFiltered);
    TVELQORBaseDataSet::SetOnFilterRecord(FSaveOnFilterRecord);
    for (int32_t i = 0; i < KeyBufferCount; ++i) {
        const std::vector<uint8_t>& saved = FSaveKeyBuffers[static_cast<size_t>(i)];
        // A saved key is copied only if its length still matches; otherwise the buffer is cleared,
        // which prevents reading past the saved bytes or leaving a partial key.
        if (saved.size() == KeyBufferSize())
            std::memcpy(KeyBuffer(i), saved.data(), KeyBufferSize());
        else
            std::memset(KeyBuffer(i), 0, KeyBufferSize());
    }
    std::memset(KeyBuffer(kiCurRangeStart), 0, KeyBufferSize());
    std::memset(KeyBuffer(kiCurRangeEnd), 0, KeyBufferSize());
}

} // namespace velqor
