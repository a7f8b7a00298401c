#pragma once
// The settings of the benchmarks' database servers: both ports on
// 127.0.0.1, each on a free port the system picks, the configuration file
// where the caller says.

#include <string>

#include "engine/storage/data_server.h"

namespace velqor::bench {

inline TDataServerSettings LoopbackServerSettings(const std::string& ConfigFileName) {
    TDataServerSettings settings;
    settings.ServerMainAddress = "127.0.0.1";
    settings.ServerMainPort = 0;
    settings.ServerMainThreadCacheSize = 32;
    settings.ServerAdminAddress = "127.0.0.1";
    settings.ServerAdminPort = 0;
    settings.ServerConfigFileName = ConfigFileName;
    return settings;
}

} // namespace velqor::bench
