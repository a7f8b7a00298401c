#pragma once
// The resident memory a benchmark's work takes at its peak, over what the
// process held when it started: the kernel's high-water mark is reset at the
// start (writing 5 to /proc/self/clear_refs) and read at the end, so the
// benchmarks run before, and the data both sides load once, do not count.
// The heap's free pages are given back first, and the block caches' spare
// chunks with them: memory freed or kept by earlier work (a check run of the
// same statements, the benchmark before) and used again would otherwise not
// show.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "engine/storage/buffer_pool.h"

#include <fstream>
#include <string>

namespace velqor::bench {

class TPeakMemory {
  public:
    TPeakMemory() {
        velqor::TBufferPool::FreeSpareChunks();
        ::malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        FStart = StatusKiB("VmRSS:");
    }

    // Sets the counter peak_mib: the peak since the start, less the start
    // (nothing when the kernel does not say).
    void Report(benchmark::State& State) const {
        const long peak = StatusKiB("VmHWM:");
        if (peak < 0 || FStart < 0) return;
        State.counters["peak_mib"] = static_cast<double>(peak > FStart ? peak - FStart : 0) / 1024.0;
    }

  private:
    // The value of a line of /proc/self/status in KiB, or -1.
    static long StatusKiB(const std::string& Key) {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.compare(0, Key.size(), Key) == 0) return std::stol(line.substr(Key.size()));
        return -1;
    }

    long FStart = -1;
};

} // namespace velqor::bench
