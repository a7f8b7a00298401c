#pragma once
// What the server's parts report to its log: a category, an event type and
// a text. The server object turns each entry into a log record and hands it
// to the host; the parts below it (the configuration) write through this
// interface so that they need not know the server.

#include <cstdint>
#include <string>

namespace velqor {

enum TLogCategory : uint8_t {
    lcInformation = 0,
    lcWarning = 1,
    lcError = 2,
};

enum TLogEventType : uint8_t {
    leNone = 0,
    leServerStart = 1,
    leServerStop = 2,
    leConnect = 3,
    leReconnect = 4,
    leDisconnect = 5,
    leLogin = 6,
    leLogout = 7,
    leDeadSession = 8,
    leNoSession = 9,
    leAddressBlock = 10,
    leMaxConnect = 11,
    leInvalidLogin = 12,
    leLoginDenied = 13,
    leConfiguration = 14,
    leScheduledEvent = 15,
    leEncryptionMismatch = 16,
    leVersionMismatch = 17,
};

class IServerLog {
  public:
    virtual ~IServerLog() = default;
    // Called from any thread; the implementation serialises the entries.
    virtual void LogEvent(TLogCategory Category, TLogEventType EventType, const std::string& Text) = 0;
};

} // namespace velqor
