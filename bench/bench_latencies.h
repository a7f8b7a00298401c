#pragma once
// The latencies of one client of a multi-client benchmark, each call timed
// on its own: its median and 99th percentile in microseconds (p50_us,
// p99_us; with several threads the average of theirs).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace velqor::bench {

class TLatencies {
  public:
    using Clock = std::chrono::steady_clock;

    void Add(Clock::time_point Started) {
        FMicroseconds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - Started).count());
    }
    void Report(benchmark::State& State) {
        if (FMicroseconds.empty()) return;
        State.counters["p50_us"] = benchmark::Counter(Percentile(0.50), benchmark::Counter::kAvgThreads);
        State.counters["p99_us"] = benchmark::Counter(Percentile(0.99), benchmark::Counter::kAvgThreads);
    }

  private:
    double Percentile(double Fraction) {
        const auto at = static_cast<size_t>(Fraction * static_cast<double>(FMicroseconds.size() - 1));
        std::nth_element(FMicroseconds.begin(), FMicroseconds.begin() + static_cast<std::ptrdiff_t>(at),
                         FMicroseconds.end());
        return FMicroseconds[at];
    }
    std::vector<double> FMicroseconds;
};

} // namespace velqor::bench
