// velqor-server: the database server as a console program.
//
//   velqor-server [settings-file] | --help | --version
//
// Reads its settings (see velqor-server.conf), locks the folder of its
// configuration file, reads that file, starts the administration and main
// listeners, prints one "ready" line on stdout and serves until SIGTERM or
// SIGINT, when it stops its listeners, frees the server (which writes its
// configuration when it changed) and exits 0. SIGHUP opens the log file
// again, after a rotation moved it away.
//
// Exit status 2: nothing a restart would mend (bad settings, a configuration
// file that cannot be read, the folder held by another server); 1: any
// other failure to start.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "engine/server/daemon/daemon_log.h"
#include "engine/server/daemon/daemon_settings.h"
#include "engine/server/daemon/server_folder_lock.h"
#include "engine/server/data_socket.h"
#include "engine/server/database_server.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/wire_versions.h"
#include "engine/support/engine_error.h"

using namespace velqor;

namespace {

constexpr int kExitBadSettings = 2;
constexpr int kExitFailed = 1;

constexpr const char* kUsage = "usage: velqor-server [SETTINGS-FILE]\n"
                               "       velqor-server --help | --version\n"
                               "Serves the databases of its configuration file until SIGTERM; the settings\n"
                               "file's keys are those of the sample velqor-server.conf.\n";

std::string ShownAddress(const std::string& Address) {
    return Address.empty() ? std::string("0.0.0.0") : Address;
}

// Warns while a password anyone can read in the documentation still guards
// the server.
void WarnOfDefaults(const TDaemonSettings& Settings, TDataEngine& Engine) {
    if (Settings.Server.ServerEncryptionPassword == kDefaultServerPassword)
        std::cerr << "velqor-server: warning: the connections are enciphered with the default key; "
                     "set ServerEncryptionPassword\n";
    if (Settings.Server.ServerConfigPassword == kDefaultServerPassword)
        std::cerr
            << "velqor-server: warning: the configuration file is enciphered with the default password; "
               "set ServerConfigPassword\n";
    auto* server = static_cast<TDatabaseServer*>(Engine.DataServer());
    if (server != nullptr && server->Config().LoginUser("Admin", "QtRovel"))
        std::cerr << "velqor-server: warning: the user Admin still has its default password\n";
}

// The full name of a file, for messages.
std::string FullName(const std::string& FileName) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(FileName, error);
    return error ? FileName : full.lexically_normal().string();
}

} // namespace

int main(int argc, char** argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h") {
        std::cout << kUsage;
        return 0;
    }
    if (first == "--version") {
        std::cout << "velqor-server " << kWireEngineVersion / 10000 << '.' << kWireEngineVersion % 10000 / 100
                  << '\n';
        return 0;
    }
    if (argc > 2 || (first.size() > 1 && first[0] == '-')) {
        std::cerr << "velqor-server: " << (argc > 2 ? "too many arguments" : "unknown option " + first)
                  << '\n'
                  << kUsage;
        return kExitBadSettings;
    }
    TDaemonSettings settings;
    if (argc > 1) {
        std::ifstream file(argv[1], std::ios::binary);
        if (!file) {
            std::cerr << "velqor-server: cannot read the settings file '" << argv[1] << "'\n";
            return kExitBadSettings;
        }
        std::stringstream text;
        text << file.rdbuf();
        try {
            settings = ParseDaemonSettings(text.str());
        } catch (const TDaemonSettingsError& e) {
            std::cerr << "velqor-server: settings file '" << argv[1] << "' " << e.what() << '\n';
            return kExitBadSettings;
        }
    }
    if (!settings.WorkingFolder.empty() && chdir(settings.WorkingFolder.c_str()) != 0) {
        std::cerr << "velqor-server: cannot work in '" << settings.WorkingFolder
                  << "': " << std::strerror(errno) << '\n';
        return kExitBadSettings;
    }

    const std::string configFile =
        FullName(TConfiguration::ConfigFileName(settings.Server.ServerConfigFileName));
    std::unique_ptr<TServerFolderLock> folderLock;
    try {
        folderLock =
            std::make_unique<TServerFolderLock>(std::filesystem::path(configFile).parent_path().string());
    } catch (const std::exception& e) {
        std::cerr << "velqor-server: " << e.what() << '\n';
        return kExitBadSettings;
    }

    // Every thread the server starts inherits this mask: the signals reach
    // only the wait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    try {
        TDaemonLog log(settings.LogFile);
        TDataEngine engine;
        engine.SetIsServer(true);
        InstallDataServer(engine);
        log.Attach(engine);
        engine.Initialize("velqor.lck", settings.Server);
        auto& server = static_cast<TDatabaseServer&>(*engine.DataServer());
        // Serving from made-up defaults would admit the default
        // administrator and lose every user and database of the file.
        if (const std::string why = server.Config().ReadError(); !why.empty()) {
            // The log's last word must not be the engine's "starting using
            // default settings".
            server.LogEvent(lcError, leConfiguration,
                            "Server not started: the configuration file cannot be read");
            std::cerr << "velqor-server: cannot read the configuration file '" << configFile << "': " << why
                      << "; it is left as it is and the server does not start\n";
            engine.Reset();
            return kExitBadSettings;
        }
        WarnOfDefaults(settings, engine);
        try {
            engine.StartAdminServer();
            engine.StartMainServer();
        } catch (const EVELQOREngineError& e) {
            if (e.ErrorCode != VELQOR_REMOTECONNECT) throw;
            std::cerr << "velqor-server: " << ListenFailureText(e) << '\n';
            return kExitFailed;
        }
        std::cout << "velqor-server ready main=" << ShownAddress(settings.Server.ServerMainAddress) << ':'
                  << server.MainPort() << " admin=" << ShownAddress(settings.Server.ServerAdminAddress) << ':'
                  << server.AdminPort() << std::endl;

        int received = 0;
        while (sigwait(&stopSignals, &received) == 0 && received == SIGHUP)
            if (!log.Reopen())
                std::cerr << "velqor-server: cannot open the log file again: " << std::strerror(errno)
                          << '\n';
        std::cerr << "velqor-server: stopping on signal " << received << '\n';
        engine.StopMainServer();
        engine.StopAdminServer();
        engine.Reset();
    } catch (const std::exception& e) {
        std::cerr << "velqor-server: " << e.what() << '\n';
        return kExitFailed;
    }
    return 0;
}
