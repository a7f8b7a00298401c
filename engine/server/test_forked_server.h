#pragma once
// Test helper: a database server in a forked child, so that a test can
// throw hostile input at it and see whether it crashed, how much memory it
// holds, and whether it still serves a good client. The child listens on
// 127.0.0.1 with a free port (and its administration port on another), has
// the users "ana" (password "senha"), "rui" ("chave") and the administrator
// "root" ("raiz"), and stops when the helper goes. Given a database folder,
// it serves it as "Frota" to "ana" with every right.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "engine/server/database_server.h"
#include "engine/storage/data_engine.h"

namespace velqor::testing {

struct ForkedServerSettings {
    uint16_t TimeoutSeconds = 1;
    uint16_t MaxConnections = 32;
    bool EncryptedOnly = false;
    std::string DatabaseFolder;
    // Seconds a dead session keeps its locks.
    uint16_t DeadReleaseSeconds = TServerConfigFields{}.DeadRelease;
    // How refused logins are paced: tests that make many shrink it.
    TLoginPacing Pacing;
    // The strangers' bound in ms (0: the server's own).
    int32_t StrangerBoundMs = 0;
    // The budget of messages in flight (0: the server's own).
    int64_t MessageBudgetBytes = 0;
    TSessionBounds Bounds;
    // The child's soft limit of descriptors; 0 keeps the inherited one.
    rlim_t DescriptorLimit = 0;
};

class ForkedServer {
  public:
    // Folder: where the child keeps its lock and configuration files.
    ForkedServer(const std::string& Folder, const ForkedServerSettings& Settings) {
        int portPipe[2];
        int stopPipe[2];
        if (pipe(portPipe) != 0 || pipe(stopPipe) != 0) return;
        FPid = fork();
        if (FPid == 0) {
            close(portPipe[0]);
            close(stopPipe[1]);
            _exit(RunChild(Folder, Settings, portPipe[1], stopPipe[0]));
        }
        close(portPipe[1]);
        close(stopPipe[0]);
        FStop = stopPipe[1];
        FAnswers = portPipe[0];
        int32_t ports[2] = {};
        if (read(FAnswers, ports, sizeof ports) == sizeof ports) {
            FPort = ports[0];
            FAdminPort = ports[1];
        }
    }
    ~ForkedServer() {
        if (FAnswers >= 0) close(FAnswers);
        if (FPid <= 0) return;
        Stop(10000);
        if (FPid > 0) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
    }
    ForkedServer(const ForkedServer&) = delete;
    ForkedServer& operator=(const ForkedServer&) = delete;

    int32_t Port() const { return FPort; }
    int32_t AdminPort() const { return FAdminPort; }
    pid_t Pid() const { return FPid; }
    bool Alive() const { return FPid > 0 && waitpid(FPid, nullptr, WNOHANG) == 0; }

    // The child's resident memory in KiB, from /proc; 0 when unknown.
    long ResidentKiB() const { return StatusKiB("VmRSS:"); }
    // The most the child's resident memory has been so far.
    long PeakResidentKiB() const { return StatusKiB("VmHWM:"); }
    long StatusKiB(const std::string& Wanted) const {
        std::ifstream status("/proc/" + std::to_string(FPid) + "/status");
        std::string key;
        while (status >> key) {
            if (key == Wanted) {
                long value = 0;
                status >> value;
                return value;
            }
            status.ignore(4096, '\n');
        }
        return 0;
    }

    // Has the child sweep its dead sessions at once, whatever their age;
    // false when it did not answer.
    bool RemoveDeadSessions() {
        const char command = 'd';
        char done = 0;
        return FStop >= 0 && write(FStop, &command, 1) == 1 && read(FAnswers, &done, 1) == 1;
    }

    // Asks the child to stop and returns its exit status within the time
    // (128 + signal when a signal ended it), or -1.
    int Stop(int TimeoutMs) {
        if (FStop >= 0) {
            close(FStop);
            FStop = -1;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(FPid, &status, WNOHANG) == FPid) {
                FPid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

  private:
    static int RunChild(const std::string& Folder, const ForkedServerSettings& Settings, int PortOut,
                        int StopIn) {
        signal(SIGPIPE, SIG_IGN);
        if (Settings.DescriptorLimit != 0) {
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = Settings.DescriptorLimit;
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 4;
        }
        try {
            TDataEngine engine;
            engine.SetIsServer(true);
            InstallDataServer(engine);
            TDataServerSettings settings;
            settings.ServerName = "FROTA01";
            settings.ServerMainAddress = "127.0.0.1";
            settings.ServerMainPort = 0;
            settings.ServerMainThreadCacheSize = 2;
            settings.ServerAdminAddress = "127.0.0.1";
            settings.ServerAdminPort = 0;
            settings.ServerEncryptedOnly = Settings.EncryptedOnly;
            settings.ServerConfigFileName = Folder + "/forked";
            engine.Initialize("velqor.lck", settings);
            engine.AddServerUser("ana", "senha", "", false, 1000);
            engine.AddServerUser("rui", "chave", "", false, 1);
            engine.AddServerUser("root", "raiz", "", true, 16);
            if (!Settings.DatabaseFolder.empty()) {
                engine.AddServerDatabase("Frota", "", Settings.DatabaseFolder);
                engine.AddServerDatabaseUser("Frota", "ana", TConfiguration::GetAdminRights());
                // A transaction that cannot start says so quickly.
                engine.SetTransLockRetries(2);
                engine.SetTransLockWaitTime(10);
            }
            auto& server = static_cast<TDatabaseServer&>(*engine.DataServer());
            TServerConfigFields fields;
            server.Config().GetServer(fields);
            fields.ConnectTimeout = Settings.TimeoutSeconds;
            fields.MaxConnect = Settings.MaxConnections;
            fields.DeadRelease = Settings.DeadReleaseSeconds;
            fields.Bounds = Settings.Bounds;
            server.Config().ModifyServer(fields);
            server.LoginGuard().SetPacing(Settings.Pacing);
            if (Settings.StrangerBoundMs > 0) server.SetStrangerBoundMs(Settings.StrangerBoundMs);
            if (Settings.MessageBudgetBytes > 0) server.MessageBudget().SetTotal(Settings.MessageBudgetBytes);
            engine.StartAdminServer();
            engine.StartMainServer();
            const int32_t ports[2] = {server.MainPort(), server.AdminPort()};
            if (write(PortOut, ports, sizeof ports) != sizeof ports) return 3;
            char command = 0;
            while (read(StopIn, &command, 1) > 0) {
                if (command != 'd') continue;
                server.Config().GetServer(fields);
                const uint16_t kept = fields.MaxDead;
                fields.MaxDead = 0;
                server.Config().ModifyServer(fields);
                server.RemoveDeadSessions();
                fields.MaxDead = kept;
                server.Config().ModifyServer(fields);
                if (write(PortOut, &command, 1) != 1) return 3;
            }
            close(PortOut);
            engine.StopMainServer();
            engine.Reset();
        } catch (...) {
            return 2;
        }
        return 0;
    }

    pid_t FPid = -1;
    int FStop = -1;
    int FAnswers = -1;
    int32_t FPort = 0;
    int32_t FAdminPort = 0;
};

} // namespace velqor::testing
