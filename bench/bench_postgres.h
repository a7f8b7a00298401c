#pragma once
// A throw-away PostgreSQL cluster for benchmarks that compare with it: made
// with initdb in a fresh folder, listening on 127.0.0.1 only (no Unix
// socket outside its folder), trusting local connections, stopped and
// removed with the object. Its commits are synced as PostgreSQL syncs them
// by default, so that they compare with the engine's forced flushes. initdb
// refuses to run as root, so as root the cluster's programs run as the user
// "postgres" that Debian's package makes. Absent() names what is missing
// when PostgreSQL cannot be started here.

#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/bench_server_cpu.h"

namespace velqor::bench {

class TBenchPostgres {
  public:
    TBenchPostgres() {
        FBin = FindBin();
        if (FBin.empty()) {
            FAbsent = "no PostgreSQL server programs (Debian's postgresql package) in /usr/lib/postgresql";
            return;
        }
        FPort = FreePort();
        const std::string data = FFolder / "data";
        if (getuid() == 0) {
            const passwd* user = getpwnam("postgres");
            if (user == nullptr) {
                FAbsent = "running as root and no user 'postgres' to run the cluster";
                return;
            }
            FUid = user->pw_uid;
            FGid = user->pw_gid;
            if (chown(FFolder.Path().c_str(), FUid, FGid) != 0) {
                FAbsent = "cannot hand the cluster's folder to the user 'postgres'";
                return;
            }
        }
        if (Run({FBin + "/initdb", "-D", data, "-A", "trust", "-U", "bench", "--no-sync"}) != 0) {
            FAbsent = "initdb failed";
            return;
        }
        // Room for the soak's clients, which connect at once.
        const std::string options =
            "-c listen_addresses=127.0.0.1 -c max_connections=300 -c port=" + std::to_string(FPort) +
            " -c unix_socket_directories=" + FFolder.Path();
        if (Run({FBin + "/pg_ctl", "-D", data, "-o", options, "-l", FFolder / "server.log", "-w", "start"}) !=
            0) {
            FAbsent = "the cluster did not start";
            return;
        }
        FStarted = true;
    }
    ~TBenchPostgres() {
        if (FStarted) Run({FBin + "/pg_ctl", "-D", FFolder / "data", "-m", "fast", "-w", "stop"});
    }
    TBenchPostgres(const TBenchPostgres&) = delete;
    TBenchPostgres& operator=(const TBenchPostgres&) = delete;

    // Empty when the cluster runs; else why it does not.
    const std::string& Absent() const { return FAbsent; }
    std::string ConnectionText() const {
        return "host=127.0.0.1 port=" + std::to_string(FPort) + " user=bench dbname=postgres";
    }

  private:
    static std::string FindBin() {
        std::error_code error;
        std::string best;
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
            const std::string bin = entry.path().string() + "/bin";
            if (std::filesystem::exists(bin + "/initdb") && std::filesystem::exists(bin + "/pg_ctl") &&
                bin > best)
                best = bin;
        }
        return best;
    }

    static int FreePort() {
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        int port = 0;
        if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port = ntohs(address.sin_port);
        close(probe);
        return port;
    }

    // Runs a program of the cluster, as its user, on the benchmarks' server
    // core, with its output in the cluster's folder; its exit status. The
    // postmaster that pg_ctl starts, and every backend it forks, inherit
    // the core.
    int Run(const std::vector<std::string>& Arguments) const {
        // All the child needs is made before the fork: a child of a process
        // with other threads must not allocate (an allocator lock another
        // thread held at the fork stays held in the child for ever).
        std::vector<char*> argv;
        for (const std::string& a : Arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const std::string log = FFolder / "programs.log";
        const pid_t child = fork();
        if (child == 0) {
            PinToBenchServerCpu();
            if (FUid != 0 && (setgid(FGid) != 0 || setuid(FUid) != 0)) _exit(126);
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
                close(out);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TBenchFolder FFolder;
    std::string FBin;
    std::string FAbsent;
    int FPort = 0;
    uid_t FUid = 0;
    gid_t FGid = 0;
    bool FStarted = false;
};

// The one cluster of a run, started when first asked for.
inline TBenchPostgres& SharedPostgres() {
    static TBenchPostgres cluster;
    return cluster;
}

} // namespace velqor::bench
