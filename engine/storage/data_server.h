#pragma once
// The database server object of a server engine. The engine makes one in
// Initialize when it runs as a server and frees it in Reset; an engine that
// is not a server never has one. The server library implements TDataServer
// and hands its factory to the engine; until it does, a server engine cannot
// start.

#include <cstdint>
#include <memory>
#include <string>

namespace velqor {

// The settings a server object is created with.
struct TDataServerSettings {
    std::string ServerName;
    std::string ServerDescription;
    std::string ServerMainAddress;
    int32_t ServerMainPort = 0;
    int32_t ServerMainThreadCacheSize = 0;
    std::string ServerAdminAddress;
    int32_t ServerAdminPort = 0;
    int32_t ServerAdminThreadCacheSize = 0;
    bool ServerEncryptedOnly = false;
    std::string ServerEncryptionPassword;
    std::string ServerConfigFileName;
    std::string ServerConfigPassword;
};

class IServerConfiguration;

// What the server knows of one of its main-port sessions.
struct TDataServerSessionInfo {
    int32_t SessionID = 0;
    double CreatedOn = 0;
    double LastConnectedOn = 0;
    std::string SessionUserName;
    std::string SessionUserAddress;
    bool IsEncryptedSession = false;
    std::string LastUserAddress;
    // What the session holds: its transactions and table locks as the
    // server describes them ("-" for none, "busy" while a request runs on
    // it); empty from a server that does not tell.
    std::string HeldLocks;
    bool operator==(const TDataServerSessionInfo&) const = default;
};

// The engine passes its server administration here. Each operation that a
// server has not implemented answers as a client engine would: nothing
// done, counts and times 0, false.
class TDataServer {
  public:
    virtual ~TDataServer() = default;

    // Users, databases, procedures, events and settings; nil when the server
    // keeps none.
    virtual IServerConfiguration* Configuration() { return nullptr; }

    // The listeners; failures raise.
    virtual void StartMainServer() {}
    virtual void StopMainServer() {}
    virtual void StartAdminServer() {}
    virtual void StopAdminServer() {}
    // The dead-session timer starts again with this interval.
    virtual void SetDeadSessionInterval(int32_t /*Milliseconds*/) {}

    virtual double GetUTCDateTime() { return 0; }
    virtual int64_t GetUpTime() { return 0; }
    virtual double GetMemoryUsage() { return 0; }
    virtual int32_t GetServerSessionCount() { return 0; }
    virtual int32_t GetConnectedServerSessionCount() { return 0; }
    virtual bool GetServerSessionInfo(int32_t /*SessionNum*/, TDataServerSessionInfo& /*Info*/) {
        return false;
    }
    virtual bool DisconnectServerSession(int32_t /*SessionID*/) { return false; }
    virtual bool RemoveServerSession(int32_t /*SessionID*/) { return false; }
};

class TDataEngine;

// Makes the server object of an engine from its settings; it may raise an
// engine error.
using TDataServerFactory = std::unique_ptr<TDataServer> (*)(TDataEngine& Engine,
                                                            const TDataServerSettings& settings);

} // namespace velqor
