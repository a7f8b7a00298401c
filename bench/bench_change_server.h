#pragma once
// A database server in a forked child (this benchmark program started again
// with kChangeServerOption, see main.cpp) on 127.0.0.1, a free port, serving
// the record-change rows (bench_change_rows.h) as the database "Frota" to
// the user "frota" (password "senha"), loaded by the child before it
// serves, in the same 1 GB of cache as the local table; or, given a folder,
// serving that folder's tables as they are (kFolderServerOption). Made once
// for the run: the child ends when the object goes (or when the benchmark
// dies), and its own folder goes with the object. Absent() names why it is
// not there.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/bench_folder.h"
#include "bench/bench_server_cpu.h"

namespace velqor::bench {

// The option that makes the benchmark program the server's child.
constexpr const char* kChangeServerOption = "--change-server-child";
constexpr const char* kFolderServerOption = "--folder-server-child";

class TChangeServer {
  public:
    // Without Data the change rows in a folder of the server's own.
    explicit TChangeServer(const std::string& Data = {}) {
        const std::string data = Data.empty() ? FFolder / "dados" : Data;
        const std::string config = FFolder / "servidor";
        std::filesystem::create_directories(data);
        // Close-on-exec, so that the cluster's programs started later hold
        // no end of them: the child sees the stop pipe close with this
        // process, however it ends.
        int portPipe[2];
        int stopPipe[2];
        if (pipe2(portPipe, O_CLOEXEC) != 0 || pipe2(stopPipe, O_CLOEXEC) != 0) {
            FAbsent = "no pipes to the server's process";
            return;
        }
        const std::string portText = std::to_string(portPipe[1]), stopText = std::to_string(stopPipe[0]);
        FPid = fork();
        if (FPid == 0) {
            // A fresh program image: the child shares none of this process's
            // memory, whose pages would otherwise be copied on its next writes.
            fcntl(portPipe[1], F_SETFD, 0);
            fcntl(stopPipe[0], F_SETFD, 0);
            PinToBenchServerCpu();
            execl("/proc/self/exe", "velqor_bench", Data.empty() ? kChangeServerOption : kFolderServerOption,
                  data.c_str(), config.c_str(), portText.c_str(), stopText.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(portPipe[1]);
        close(stopPipe[0]);
        FStop = stopPipe[1];
        int32_t port = 0;
        if (FPid > 0 && read(portPipe[0], &port, sizeof port) == sizeof port) FPort = port;
        close(portPipe[0]);
        if (FPort <= 0) FAbsent = "the server's process did not load its rows or start";
    }
    ~TChangeServer() {
        if (FStop >= 0) close(FStop);
        if (FPid <= 0) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            if (waitpid(FPid, nullptr, WNOHANG) == FPid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
    }
    TChangeServer(const TChangeServer&) = delete;
    TChangeServer& operator=(const TChangeServer&) = delete;

    const std::string& Absent() const { return FAbsent; }
    int32_t Port() const { return FPort; }
    pid_t Pid() const { return FPid; }

  private:
    TBenchFolder FFolder;
    std::string FAbsent;
    pid_t FPid = -1;
    int FStop = -1;
    int32_t FPort = 0;
};

// The child's program: loads the rows into Data (unless LoadRows is false),
// serves them with its configuration in Config, writes its port to PortOut,
// and stops when StopIn closes; its exit status.
int RunChangeServer(const std::string& Data, const std::string& Config, int PortOut, int StopIn,
                    bool LoadRows);

// The one server of a run, started when first asked for.
inline TChangeServer& SharedChangeServer() {
    static TChangeServer server;
    return server;
}

} // namespace velqor::bench
