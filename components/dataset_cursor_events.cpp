#include "components/dataset_cursor_events.h"

#include "engine/cursor/data_cursor.h"

namespace velqor {

TCursorEventHooks::~TCursorEventHooks() {
    if (FProgress) FCursor.SetProgressCallback(nullptr, nullptr);
    if (FSteppedProgress) FCursor.SetSteppedProgressCallback(nullptr, nullptr);
    if (FLog) FCursor.SetLogCallback(nullptr, nullptr);
    if (FDataLost) FCursor.SetDataLostCallback(nullptr, nullptr);
}

bool TCursorEventHooks::Progress(const TProgressEvent& Event) {
    if (!Event) return false;
    FProgress = &Event;
    FCursor.SetProgressCallback(this, ProgressBridge);
    return true;
}

bool TCursorEventHooks::SteppedProgress(const TDataSetSteppedProgressEvent& Event) {
    if (!Event) return false;
    FSteppedProgress = &Event;
    FCursor.SetSteppedProgressCallback(this, SteppedProgressBridge);
    return true;
}

bool TCursorEventHooks::Log(const TDataSetLogEvent& Event) {
    if (!Event) return false;
    FLog = &Event;
    FCursor.SetLogCallback(this, LogBridge);
    return true;
}

bool TCursorEventHooks::DataLost(const TDataLostEvent& Event) {
    if (!Event) return false;
    FDataLost = &Event;
    FCursor.SetDataLostCallback(this, DataLostBridge);
    return true;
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
    (*hooks->FDataLost)(hooks->FSender, static_cast<TDataLossCause>(Cause), ContextInfo, Continue,
                        StopAsking);
    return true;
}

} // namespace velqor
