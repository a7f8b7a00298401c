/*
 * Leads the cursor's callbacks to the dataset's events. Each registering method keeps the address
 * of its event and gives the cursor this object as client data with a static bridge; the bridge
 * casts the client data back and calls the event with FSender. DataLostBridge also notes a refused
 * loss, which RaiseRefusedLoss turns into an error once the operation has ended. The events are
 * held by pointer, so they must outlive the hooks.
 */
#include "components/dataset_cursor_events.h"

#include "engine/cursor/data_cursor.h"
#include "engine/support/engine_error.h"
#include "platform/data/database_errors.h"
#include "platform/data/dataset.h"

namespace velqor {

TCursorEventHooks::~TCursorEventHooks() {
    // The pointer doubles as the record that this object set the callback. Clearing it keeps the
    // cursor from calling a bridge with the address of a destroyed object.
    if (FProgress) FCursor.SetProgressCallback(nullptr, nullptr);
    if (FSteppedProgress) FCursor.SetSteppedProgressCallback(nullptr, nullptr);
    if (FLog) FCursor.SetLogCallback(nullptr, nullptr);
    if (FDataLostSet) FCursor.SetDataLostCallback(nullptr, nullptr);
}

bool TCursorEventHooks::Progress(const TProgressEvent& Event) {
    if (!Event) return false;
    FProgress = &Event;
    FCursor.SetProgressCallback(this, ProgressBridge);
    return true;
}

bool TCursorEventHooks::SteppedProgress(const TSteppedProgressEvent& Event) {
    if (!Event) return false;
    FSteppedProgress = &Event;
    FCursor.SetSteppedProgressCallback(this, SteppedProgressBridge);
    return true;
}

bool TCursorEventHooks::Log(const TLogEvent& Event) {
    if (!Event) return false;
    FLog = &Event;
    FCursor.SetLogCallback(this, LogBridge);
    return true;
}

bool TCursorEventHooks::DataLost(const TDataLostEvent& Event) {
    FDataLost = &Event;
    FDataLostSet = true;
    FCursor.SetDataLostCallback(this, DataLostBridge);
    return true;
}

void TCursorEventHooks::RaiseRefusedLoss(const TDataSet* Table, const std::string& TableName) const {
    // Without a refusal noted by DataLostBridge this returns quietly, so it can follow an
    // operation that lost nothing.
    if (!FLossRefused) return;
    if (FRefusedCause == dlKeyViolation) FCursor.Context().RaiseError(VELQOR_KEYVIOL, {}, FRefusedContext);
    DatabaseErrorFmt("Rows of table '%s' would be lost (%s); the table was left as it was",
                     {TableName, FRefusedContext}, Table);
}

bool TCursorEventHooks::ProgressBridge(void* ClientData, uint16_t PercentDone) {
    auto* hooks = static_cast<TCursorEventHooks*>(ClientData);
    (*hooks->FProgress)(hooks->FSender, PercentDone);
    return true;
}

bool TCursorEventHooks::SteppedProgressBridge(void* ClientData, const std::string& Step,
                                              uint16_t PercentDone) {
    auto* hooks = static_cast<TCursorEventHooks*>(ClientData);
    (*hooks->FSteppedProgress)(hooks->FSender, Step, PercentDone);
    return true;
}

bool TCursorEventHooks::LogBridge(void* ClientData, const std::string& LogMessage) {
    auto* hooks = static_cast<TCursorEventHooks*>(ClientData);
    (*hooks->FLog)(hooks->FSender, LogMessage);
    return true;
}

bool TCursorEventHooks::DataLostBridge(void* ClientData, uint8_t Cause, const std::string& ContextInfo,
                                       bool& Continue, bool& StopAsking) {
    auto* hooks = static_cast<TCursorEventHooks*>(ClientData);
    const auto cause = static_cast<TDataLossCause>(Cause);
    // A handler starts from the Continue value the cursor passed in; without one, Continue is
    // overwritten and StopAsking stays as it came.
    if (*hooks->FDataLost)
        (*hooks->FDataLost)(hooks->FSender, cause, ContextInfo, Continue, StopAsking);
    else
        Continue = cause == dlFieldDeletion || cause == dlFieldConversion;
    // Only the first refusal is kept: if a key violation is refused and another loss after it, the
    // error still reports the key violation and its context.
    if (!Continue && !hooks->FLossRefused) {
        hooks->FLossRefused = true;
        hooks->FRefusedCause = cause;
        hooks->FRefusedContext = ContextInfo;
    }
    return true;
}

} // namespace velqor
