#pragma once
// The settings of velqor-server: a text file of "key = value" lines, where
// '#' starts a comment line and blank lines are passed over. The keys are
// the fields of the server's settings, then the working folder and the log
// file. A line that is not understood stops the program with its number.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/storage/data_server.h"

namespace velqor {

// A settings line that cannot be read: its number and why.
class TDaemonSettingsError : public std::runtime_error {
  public:
    TDaemonSettingsError(int LineNumber, const std::string& Why)
        : std::runtime_error("line " + std::to_string(LineNumber) + ": " + Why), Line(LineNumber) {}
    int Line;
};

struct TDaemonSettings {
    TDaemonSettings();

    TDataServerSettings Server;
    // Where the server works (its configuration file and relative
    // database folders resolve there); empty: where it was started.
    std::string WorkingFolder;
    std::string LogFile = "velqor-server.log";
};

// The defaults every key starts from: the main port 12005 on all
// addresses, the administration port 12006 on 127.0.0.1.
constexpr int32_t kDefaultMainPort = 12005;
constexpr int32_t kDefaultAdminPort = 12006;
constexpr const char* kDefaultAdminAddress = "127.0.0.1";
// The engine's default password, for the connections' cipher and the
// configuration file alike.
constexpr const char* kDefaultServerPassword = "quorumplank";

// Reads the settings text; raises TDaemonSettingsError for a bad line.
TDaemonSettings ParseDaemonSettings(const std::string& Text);

} // namespace velqor
