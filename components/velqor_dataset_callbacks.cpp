// The bridges from the engine cursor's hooks (progress, stepped progress,
// log lines, data about to be lost) to the dataset's events. The engine
// calls them with the dataset as client data; each passes the values on
// when the event has a handler and always lets the operation go on.
#include "components/velqor_dataset.h"

#include "engine/cursor/data_cursor.h"

namespace velqor {

namespace {

TVELQORDataSet* DataSetOf(void* ClientData) {
    return static_cast<TVELQORDataSet*>(ClientData);
}

} // namespace

bool TVELQORDataSet::BridgeProgress(TDataCursor& Cursor, const TProgressEvent TVELQORDataSet::*Event) {
    FProgressEvent = Event;
    Cursor.SetProgressCallback(this, [](void* ClientData, uint16_t PercentDone) {
        TVELQORDataSet* dataSet = DataSetOf(ClientData);
        const TProgressEvent& event = dataSet->*(dataSet->FProgressEvent);
        if (event) event(dataSet, PercentDone);
        return true;
    });
    return static_cast<bool>(this->*Event);
}

bool TVELQORDataSet::BridgeSteppedProgress(TDataCursor& Cursor,
                                           const TSteppedProgressEvent TVELQORDataSet::*Event) {
    FSteppedProgressEvent = Event;
    Cursor.SetSteppedProgressCallback(
        this, [](void* ClientData, const std::string& Step, uint16_t PercentDone) {
            TVELQORDataSet* dataSet = DataSetOf(ClientData);
            const TSteppedProgressEvent& event = dataSet->*(dataSet->FSteppedProgressEvent);
            if (event) event(dataSet, Step, PercentDone);
            return true;
        });
    return static_cast<bool>(this->*Event);
}

bool TVELQORDataSet::BridgeLog(TDataCursor& Cursor, const TLogEvent TVELQORDataSet::*Event) {
    FLogEvent = Event;
    Cursor.SetLogCallback(this, [](void* ClientData, const std::string& LogMessage) {
        TVELQORDataSet* dataSet = DataSetOf(ClientData);
        const TLogEvent& event = dataSet->*(dataSet->FLogEvent);
        if (event) event(dataSet, LogMessage);
        return true;
    });
    return static_cast<bool>(this->*Event);
}

bool TVELQORDataSet::BridgeDataLost(TDataCursor& Cursor) {
    Cursor.SetDataLostCallback(this, [](void* ClientData, uint8_t Cause, const std::string& ContextInfo,
                                        bool& Continue, bool& StopAsking) {
        TVELQORDataSet* dataSet = DataSetOf(ClientData);
        const TDataLossCause cause =
            Cause <= dlFieldConversion ? static_cast<TDataLossCause>(Cause) : dlUnknown;
        if (dataSet->OnDataLost) dataSet->OnDataLost(dataSet, cause, ContextInfo, Continue, StopAsking);
        return true;
    });
    return static_cast<bool>(OnDataLost);
}

void TVELQORDataSet::ReleaseBridges(TDataCursor& Cursor) {
    Cursor.SetProgressCallback(nullptr, nullptr);
    Cursor.SetSteppedProgressCallback(nullptr, nullptr);
    Cursor.SetLogCallback(nullptr, nullptr);
    Cursor.SetDataLostCallback(nullptr, nullptr);
}

} // namespace velqor
