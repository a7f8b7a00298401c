#pragma once
// Many forked client processes against one server for a bounded time, as
// the server's soak runs them: each child connects and prepares, all start
// together, each times its point lookups and its update transactions and
// hands its figures back through a file of the run's folder. The children
// leave with _exit, so that nothing of the parent (its server objects, its
// cluster) is torn down twice.
//
// VELQOR_SOAK_CLIENTS children (16 by default, 2 in the tiny run) for
// VELQOR_SOAK_SECONDS seconds (5 by default, 1 in the tiny run).

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/bench_size.h"

namespace velqor::bench {

// The children's turns to connect and log in: at most kLoginsAtOnce of them
// at a time, tokens in a pipe that the run fills before it forks. A server
// closes the oldest of more than 32 connections of one address that have
// not logged in yet (a flood's), and every child comes from 127.0.0.1.
constexpr int kLoginsAtOnce = 16;
inline int& LoginTokens() {
    static int tokens = -1;
    return tokens;
}
inline int& LoginTokensBack() {
    static int back = -1;
    return back;
}

// Holds a turn for its scope; without the run's pipe (outside a run) no
// wait.
class TLoginTurn {
  public:
    TLoginTurn() {
        char token = 0;
        FHeld = LoginTokens() >= 0 && read(LoginTokens(), &token, 1) == 1;
    }
    ~TLoginTurn() {
        const char token = 1;
        if (FHeld && write(LoginTokensBack(), &token, 1) != 1) {
            // The run is over: nobody waits for the token.
        }
    }
    TLoginTurn(const TLoginTurn&) = delete;
    TLoginTurn& operator=(const TLoginTurn&) = delete;

  private:
    bool FHeld = false;
};

inline int SoakSetting(const char* Name, int Default, int TinyDefault) {
    const char* v = std::getenv(Name);
    if (v != nullptr && std::atoi(v) > 0) return std::atoi(v);
    return Tiny() ? TinyDefault : Default;
}
inline int SoakClients() {
    return SoakSetting("VELQOR_SOAK_CLIENTS", 16, 2);
}
inline int SoakSeconds() {
    return SoakSetting("VELQOR_SOAK_SECONDS", 5, 1);
}

// One child's figures: latencies in microseconds, the transactions that
// had to be started again, and the seconds it ran.
struct TSoakFigures {
    std::vector<float> lookups, updates;
    uint64_t retries = 0;
    double seconds = 0;
};

// What a child does: connect and prepare, call Ready() once it can run,
// then work until the time point Ready() gave back; an empty string when
// all went well, else what failed.
using TSoakClient = std::function<std::string(
    int Index, const std::function<std::chrono::steady_clock::time_point()>& Ready, TSoakFigures& Figures)>;

// The resident size of a process in MiB, 0 when it is gone.
inline double ResidentMiB(pid_t Pid) {
    std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

class TSoakRun {
  public:
    // Runs the clients (Clients of them, or VELQOR_SOAK_CLIENTS); Server's
    // resident size is taken at the half and at the end of the run when it
    // is given. Failed() is empty when every child finished its work.
    void Run(const TSoakClient& Client, pid_t Server, int Clients = 0) {
        const int clients = Clients > 0 ? Clients : SoakClients();
        FClients = clients;
        const int seconds = SoakSeconds();
        int ready[2], go[2], logins[2];
        if (pipe(ready) != 0 || pipe(go) != 0) {
            FFailed = "no pipes for the clients";
            return;
        }
        if (pipe(logins) != 0) {
            close(ready[0]);
            close(ready[1]);
            close(go[0]);
            close(go[1]);
            FFailed = "no pipes for the clients";
            return;
        }
        for (int i = 0; i < kLoginsAtOnce; ++i) {
            const char token = 1;
            if (write(logins[1], &token, 1) != 1) break;
        }
        LoginTokens() = logins[0];
        LoginTokensBack() = logins[1];
        std::vector<pid_t> children;
        for (int i = 0; i < clients; ++i) {
            std::fflush(nullptr);
            const pid_t child = fork();
            if (child == 0) {
                close(ready[0]);
                close(go[1]);
                _exit(RunChild(Client, i, seconds, ready[1], go[0]));
            }
            if (child > 0) children.push_back(child);
        }
        close(ready[1]);
        close(go[0]);
        close(logins[0]);
        close(logins[1]);
        LoginTokens() = -1;
        LoginTokensBack() = -1;
        // Each child says it is ready, or ends (and its end is read as 0).
        char byte = 0;
        for (size_t i = 0; i < children.size() && read(ready[0], &byte, 1) == 1; ++i) {
        }
        close(ready[0]);
        close(go[1]);
        if (Server > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(seconds * 500));
            FResidentHalf = ResidentMiB(Server);
        }
        for (pid_t child : children) {
            int status = 0;
            waitpid(child, &status, 0);
        }
        if (Server > 0) FResidentEnd = ResidentMiB(Server);
        for (int i = 0; i < clients; ++i)
            Collect(i);
        if (static_cast<int>(children.size()) != clients && FFailed.empty())
            FFailed = "a client did not start";
    }

    const std::string& Failed() const { return FFailed; }

    void Report(benchmark::State& State) {
        State.counters["clients"] = FClients;
        State.counters["requests_per_s"] = FRate;
        State.counters["lookup_p50_us"] = Percentile(FLookups, 0.50);
        State.counters["lookup_p99_us"] = Percentile(FLookups, 0.99);
        State.counters["update_p50_us"] = Percentile(FUpdates, 0.50);
        State.counters["update_p99_us"] = Percentile(FUpdates, 0.99);
        State.counters["retries"] = static_cast<double>(FRetries);
        if (FResidentEnd > 0) {
            State.counters["server_rss_half_mib"] = FResidentHalf;
            State.counters["server_rss_end_mib"] = FResidentEnd;
        }
    }

  private:
    std::string FileOf(int Index) const { return FFolder / ("client" + std::to_string(Index)); }

    int RunChild(const TSoakClient& Client, int Index, int Seconds, int Ready, int Go) {
        TSoakFigures figures;
        bool told = false;
        auto tellReady = [&] {
            told = true;
            const char byte = 1;
            const bool written = write(Ready, &byte, 1) == 1;
            // Closed at once, so that the parent sees the end of the pipe
            // even when a child dies before it is ready.
            close(Ready);
            if (!written) return std::chrono::steady_clock::now();
            char ignored = 0;
            while (read(Go, &ignored, 1) > 0) {
            }
            return std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        };
        std::string failed;
        try {
            failed = Client(Index, tellReady, figures);
        } catch (const std::exception& e) {
            failed = e.what();
        } catch (...) {
            failed = "an unknown failure";
        }
        if (!told) tellReady();
        std::FILE* out = std::fopen(FileOf(Index).c_str(), "wb");
        if (out == nullptr) return 3;
        const uint64_t counts[3] = {figures.lookups.size(), figures.updates.size(), figures.retries};
        const uint64_t failedSize = failed.size();
        bool written = std::fwrite(counts, sizeof counts, 1, out) == 1 &&
                       std::fwrite(&figures.seconds, sizeof figures.seconds, 1, out) == 1 &&
                       std::fwrite(&failedSize, sizeof failedSize, 1, out) == 1 &&
                       std::fwrite(failed.data(), 1, failed.size(), out) == failed.size();
        written = written && WriteFloats(figures.lookups, out) && WriteFloats(figures.updates, out);
        return std::fclose(out) == 0 && written && failed.empty() ? 0 : 2;
    }

    void Collect(int Index) {
        std::FILE* in = std::fopen(FileOf(Index).c_str(), "rb");
        if (in == nullptr) {
            if (FFailed.empty()) FFailed = "a client left no figures";
            return;
        }
        uint64_t counts[3] = {0, 0, 0}, failedSize = 0;
        double seconds = 0;
        bool read = std::fread(counts, sizeof counts, 1, in) == 1 &&
                    std::fread(&seconds, sizeof seconds, 1, in) == 1 &&
                    std::fread(&failedSize, sizeof failedSize, 1, in) == 1 && failedSize < (1 << 20);
        std::string failed(read ? failedSize : 0, '\0');
        read = read && std::fread(failed.data(), 1, failed.size(), in) == failed.size();
        const size_t lookups = FLookups.size(), updates = FUpdates.size();
        if (read) {
            FLookups.resize(lookups + counts[0]);
            FUpdates.resize(updates + counts[1]);
            read = ReadFloats(FLookups, lookups, in) && ReadFloats(FUpdates, updates, in);
        }
        std::fclose(in);
        if (!read && FFailed.empty()) FFailed = "a client's figures are cut short";
        if (!failed.empty() && FFailed.empty()) FFailed = "client " + std::to_string(Index) + ": " + failed;
        FRetries += counts[2];
        if (seconds > 0) FRate += static_cast<double>(counts[0] + counts[1]) / seconds;
    }

    // A run may have no lookups or no updates: an empty list writes and
    // reads nothing (and hands no null pointer to the C library).
    static bool WriteFloats(const std::vector<float>& Values, std::FILE* Out) {
        return Values.empty() ||
               std::fwrite(Values.data(), sizeof(float), Values.size(), Out) == Values.size();
    }
    static bool ReadFloats(std::vector<float>& Values, size_t From, std::FILE* In) {
        const size_t count = Values.size() - From;
        return count == 0 || std::fread(Values.data() + From, sizeof(float), count, In) == count;
    }

    static double Percentile(std::vector<float>& Values, double Fraction) {
        if (Values.empty()) return 0;
        const auto at = static_cast<size_t>(Fraction * static_cast<double>(Values.size() - 1));
        std::nth_element(Values.begin(), Values.begin() + static_cast<std::ptrdiff_t>(at), Values.end());
        return Values[at];
    }

    TBenchFolder FFolder;
    std::string FFailed;
    std::vector<float> FLookups, FUpdates;
    uint64_t FRetries = 0;
    double FRate = 0, FResidentHalf = 0, FResidentEnd = 0;
    int FClients = 0;
};

// Each iteration of State is one run of the clients, reported; a failed run
// ends the benchmark with its error.
inline void RunSoak(benchmark::State& State, const TSoakClient& Client, pid_t Server, int Clients = 0) {
    for (auto _ : State) {
        TSoakRun run;
        run.Run(Client, Server, Clients);
        if (!run.Failed().empty()) {
            State.SkipWithError(run.Failed().c_str());
            return;
        }
        run.Report(State);
    }
}

// Microseconds since Started.
inline float MicrosecondsSince(std::chrono::steady_clock::time_point Started) {
    return std::chrono::duration<float, std::micro>(std::chrono::steady_clock::now() - Started).count();
}

} // namespace velqor::bench
