#pragma once
// The events a dataset offers for the long operations of its engine
// cursor (progress, stepped progress, log lines, rows that would be lost)
// and the hooks that lead the cursor's callbacks to them for the length of
// one operation.

#include <cstdint>
#include <string>

#include "components/velqor_events.h"

namespace velqor {

class TDataCursor;
class TDataSet;

// Points the cursor's callbacks at the given events while it lives, and
// takes back every callback it set when it goes, however the operation
// ended. An event without a handler leaves the cursor's progress or log
// callback unset. Each call answers the Send flag to pass with the
// operation: true exactly when the event has a handler. The callbacks
// always answer "continue"; the data-lost one hands the handler's Continue
// and StopAsking back to the cursor.
class TCursorEventHooks {
  public:
    TCursorEventHooks(TDataCursor& Cursor, TDataSet* Sender) : FCursor(Cursor), FSender(Sender) {}
    ~TCursorEventHooks();
    TCursorEventHooks(const TCursorEventHooks&) = delete;
    TCursorEventHooks& operator=(const TCursorEventHooks&) = delete;

    bool Progress(const TProgressEvent& Event);
    bool SteppedProgress(const TSteppedProgressEvent& Event);
    bool Log(const TLogEvent& Event);
    // The data-lost callback is always set, so that the cursor asks before
    // it drops anything: without a handler, the values of a field deleted
    // or converted may go and rows may not (the operation then leaves the
    // table as it was). Answers true.
    bool DataLost(const TDataLostEvent& Event);
    // After the operation: a refused loss raises, as the engine's key
    // violation for a key violation, else as a database error naming the
    // table, instead of the cursor's silent stop.
    void RaiseRefusedLoss(const TDataSet* Table, const std::string& TableName) const;

  private:
    static bool ProgressBridge(void* ClientData, uint16_t PercentDone);
    static bool SteppedProgressBridge(void* ClientData, const std::string& Step, uint16_t PercentDone);
    static bool LogBridge(void* ClientData, const std::string& LogMessage);
    static bool DataLostBridge(void* ClientData, uint8_t Cause, const std::string& ContextInfo,
                               bool& Continue, bool& StopAsking);

    TDataCursor& FCursor;
    TDataSet* FSender;
    const TProgressEvent* FProgress = nullptr;
    const TSteppedProgressEvent* FSteppedProgress = nullptr;
    const TLogEvent* FLog = nullptr;
    const TDataLostEvent* FDataLost = nullptr;
    bool FDataLostSet = false;
    bool FLossRefused = false;
    TDataLossCause FRefusedCause = dlUnknown;
    std::string FRefusedContext;
};

} // namespace velqor
