// A remote cursor's filters and the server's callbacks it answers
// (remote_branch.h).

#include <memory>
#include <string>

#include "engine/cursor/cursor_filters.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/filter.h"
#include "engine/cursor/remote_branch.h"
#include "engine/storage/data_directory.h"

namespace velqor {

namespace {

// The cursor of the client's database whose server handle is RemoteID (0:
// the requesting cursor itself).
TDataCursor* CallbackCursor(TDataCursor& Cursor, int32_t RemoteID) {
    if (RemoteID == 0 || RemoteID == Cursor.RemoteID()) return &Cursor;
    // The cast gives null both when no cursor has that handle and when the one found is not a
    // TDataCursor, so callers have to test the result.
    return dynamic_cast<TDataCursor*>(Cursor.DataDirectory().FindCursorByRemoteID(RemoteID));
}

// Routes what the server asks during a request back to the client. Record sizes and filter
// questions carry a RemoteID and go to the cursor it names, while progress, log, data loss and
// cache errors go to the requesting cursor. It holds that cursor by reference, so the cursor must
// outlive it.
class TCursorCallbacks final : public IRemoteCursorCallbacks {
  public:
    explicit TCursorCallbacks(TDataCursor& Cursor) : FCursor(Cursor) {}

    size_t CallbackRecordSize(int32_t RemoteID) override {
        const TDataCursor* cursor = CallbackCursor(FCursor, RemoteID);
        // An unknown cursor gives size 0, and FilterRecord below likewise answers false for one.
        return cursor != nullptr ? cursor->RecordSize() : 0;
    }
    bool FilterRecord(int32_t RemoteID, std::span<const uint8_t> Record, int32_t RecordNumber) override {
        TDataCursor* cursor = CallbackCursor(FCursor, RemoteID);
        return cursor != nullptr && TRemoteBranch::FilterRecord(*cursor, Record, RecordNumber);
    }
    void Progress(uint16_t PercentDone) override { FCursor.DoProgress(PercentDone); }
    void SteppedProgress(const std::string& Step, uint16_t PercentDone) override {
        FCursor.DoSteppedProgress(Step, PercentDone);
    }
    void Log(const std::string& Message) override { FCursor.DoLog(Message); }
    void DataLost(uint8_t Cause, const std::string& ContextInfo, bool& Continue, bool& StopAsking) override {
        FCursor.DoDataLost(Cause, ContextInfo, Continue, StopAsking);
    }
    uint8_t CacheError(int32_t RecordNumber, std::span<uint8_t> Record, std::span<uint8_t> OldRecord,
                       uint8_t OperationType, bool Retrying, const std::exception* Error) override {
        return TRemoteBranch::CacheError(FCursor, RecordNumber, Record, OldRecord, OperationType, Retrying,
                                         Error);
    }

  private:
    TDataCursor& FCursor;
};

} // namespace

std::unique_ptr<IRemoteCursorCallbacks> TRemoteBranch::NewCallbacks(TDataCursor& Cursor) {
    return std::make_unique<TCursorCallbacks>(Cursor);
}

// The first callback filter in the list decides alone. A record of the wrong size, or a cursor
// without a callback filter, counts as not passing.
bool TRemoteBranch::FilterRecord(TDataCursor& Cursor, std::span<const uint8_t> Record, int32_t RecordNumber) {
    // Passes gets a bare pointer without a length, so the size has to match before the call.
    if (Record.size() != Cursor.RecordSize()) return false;
    for (ICursorFilter* filter : Cursor.FFilters.FilterList())
        if (auto* own = dynamic_cast<TFilter*>(filter); own != nullptr && own->IsCallbackFilter())
            return own->Passes(RecordNumber, Record.data());
    return false;
}

uint8_t TRemoteBranch::CacheError(TDataCursor& Cursor, int32_t RecordNumber, std::span<uint8_t> Record,
                                  std::span<uint8_t> OldRecord, uint8_t OperationType, bool Retrying,
                                  const std::exception* Error) {
    // Without an error there is nothing to ask about, and the dereference below needs one.
    if (Error == nullptr) return 0;
    return Cursor.FParts->Cached.AskOnError(RecordNumber, uint16_t(Record.size()), Record.data(),
                                            OldRecord.data(), *Error, OperationType, Retrying);
}

// A callback filter runs on the client, so the server gets no tokens for it and its level is set
// to olNone. An expression filter sends its tokens and takes the level the server reports. Either
// way the server's handle is kept in Filter for later changes.
void TRemoteBranch::AddFilter(TDataCursor& Cursor, TFilter& Filter, bool FreeTokens, bool UseExisting,
                              bool CalculateCosts) {
    if (Filter.IsCallbackFilter()) {
        Filter.SetRemote(Cursor.Remote().AddCallbackFilter(Cursor.FRemoteID, UseExisting, CalculateCosts),
                         olNone);
        return;
    }
    uint8_t level = 0;
    const int32_t handle = Cursor.Remote().AddExpressionFilter(
        Cursor.FRemoteID, Filter.FilterTokens(), FreeTokens, UseExisting, CalculateCosts, level);
    Filter.SetRemote(handle, static_cast<TOptimizeLevel>(level));
}

void TRemoteBranch::ChangeFilter(TDataCursor& Cursor, TRemoteFilterChange What, int32_t FilterHandle) {
    // Callers use the client's handle and the server knows only its own: if client filter 3 has
    // RemoteID 12, 12 is sent. Zero is passed on untranslated, as it means all filters.
    const int32_t remote = FilterHandle == 0 ? 0 : Cursor.FindFilter(FilterHandle).RemoteID();
    double time = 0;
    TakeState(Cursor, Cursor.Remote().ChangeFilter(Cursor.FRemoteID, What, Position(Cursor), remote,
                                                   Cursor.BookmarkSize(), time));
    // The time is stored for an activation only, so dropping or deactivating leaves the last one
    // in place.
    if (What == TRemoteFilterChange::Activate) Cursor.FFilters.SetFilterExecutionTime(time);
}

// FilterHandle must be the client's handle of this same Filter, because ChangeFilter looks the
// filter up by it. An inactive callback filter needs no request at all.
void TRemoteBranch::ResetFilter(TDataCursor& Cursor, TFilter& Filter, int32_t FilterHandle) {
    // Read before any request, since the steps below change the filter on the server and the last
    // one depends on how it stood at the start.
    const bool active = Filter.IsActive();
    if (!Filter.IsCallbackFilter()) {
        double time = 0;
        TakeState(Cursor,
                  Cursor.Remote().ChangeFilter(Cursor.FRemoteID, TRemoteFilterChange::Drop, Position(Cursor),
                                               Filter.RemoteID(), Cursor.BookmarkSize(), time));
        // The old handle is dead once dropped; clearing it now keeps the filter from naming it if
        // adding the new one throws.
        Filter.SetRemote(0, olNone);
        // The client's tree stays the filter's: the server frees its copy.
        uint8_t level = 0;
        const int32_t handle = Cursor.Remote().AddExpressionFilter(
            Cursor.FRemoteID, Filter.FilterTokens(), false, Filter.UseExistingBitmaps(), false, level);
        Filter.SetRemote(handle, static_cast<TOptimizeLevel>(level));
    } else if (active) {
        // Switching the filter off here and on again below makes the server ask the callback
        // afresh.
        ChangeFilter(Cursor, TRemoteFilterChange::Deactivate, FilterHandle);
    }
    // For an expression filter this has to follow SetRemote, as ChangeFilter reads the RemoteID at
    // this point and so activates the new server filter.
    if (active) ChangeFilter(Cursor, TRemoteFilterChange::Activate, FilterHandle);
}

} // namespace velqor
