// velqor-server: the database server as a console program.
//
//   velqor-server [settings-file]
//
// Reads its settings (see velqor-server.conf), starts the administration
// and main listeners, prints one "ready" line on stdout and serves until
// SIGTERM or SIGINT, when it stops its listeners, frees the server (which
// writes its configuration when it changed) and exits 0. SIGHUP opens the
// log file again, after a rotation moved it away.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "engine/server/daemon/daemon_log.h"
#include "engine/server/daemon/daemon_settings.h"
#include "engine/server/database_server.h"
#include "engine/storage/data_engine.h"
#include "engine/support/engine_error.h"

using namespace velqor;

namespace {

constexpr int kExitBadSettings = 2;
constexpr int kExitFailed = 1;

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

} // namespace

int main(int argc, char** argv) {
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
        WarnOfDefaults(settings, engine);
        engine.StartAdminServer();
        engine.StartMainServer();
        auto& server = static_cast<TDatabaseServer&>(*engine.DataServer());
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
