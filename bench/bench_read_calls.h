#pragma once
// Read calls per iteration: the read system calls (read, pread and their
// vector forms) the process made, from the kernel's count in /proc/self/io,
// so that a report whose blocks leave the cache and come back shows it as
// a column ("reads/iter") beside its time, on either side of a pair.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace velqor::bench {

// The read calls this process made so far; 0 where the count is not
// available.
inline int64_t ReadCallsSoFar() {
    std::ifstream io("/proc/self/io");
    std::string name;
    int64_t value = 0;
    while (io >> name >> value)
        if (name == "syscr:") return value;
    return 0;
}

// Counts the read calls from its creation to its end over the state's
// iterations. Reading the count is itself a read call, made outside the
// timed loop.
class TReadCallCount {
  public:
    explicit TReadCallCount(benchmark::State& State) : FState(State), FStart(ReadCallsSoFar()) {}
    ~TReadCallCount() {
        const int64_t reads = ReadCallsSoFar() - FStart;
        FState.counters["reads/iter"] =
            benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kAvgIterations);
    }
    TReadCallCount(const TReadCallCount&) = delete;
    TReadCallCount& operator=(const TReadCallCount&) = delete;

  private:
    benchmark::State& FState;
    int64_t FStart;
};

} // namespace velqor::bench
