#pragma once
// The events through which the components report the engine's long
// operations (progress, log lines, data about to be lost) and a cached
// update that failed.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "platform/data/provider_support.h"

namespace velqor {

class TComponent;
class TVELQORRecord;

using TSteppedProgressEvent =
    std::function<void(TComponent* Sender, const std::string& Step, uint16_t PercentDone)>;
using TLogEvent = std::function<void(TComponent* Sender, const std::string& LogMessage)>;
using TProgressEvent = std::function<void(TComponent* Sender, uint16_t PercentDone)>;

enum TDataLossCause : uint8_t {
    dlUnknown,
    dlKeyViolation,
    dlValidityCheckFail,
    dlFieldDeletion,
    dlFieldConversion
};
using TDataLostEvent = std::function<void(TComponent* Sender, TDataLossCause Cause,
                                          const std::string& ContextInfo, bool& Continue, bool& StopAsking)>;

enum TUpdateType : uint8_t { utInsert, utUpdate, utDelete };
using TCachedUpdateErrorEvent =
    std::function<void(TComponent* Sender, TVELQORRecord* CurrentRecord, const std::exception& E,
                       TUpdateType UpdateType, TUpdateAction& Action)>;

} // namespace velqor
