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

class TDataServer {
  public:
    virtual ~TDataServer() = default;
};

// Makes a server object from its settings; it may raise an engine error.
using TDataServerFactory = std::unique_ptr<TDataServer> (*)(const TDataServerSettings& settings);

} // namespace velqor
