#pragma once
// Counts the heap allocations of a benchmark run. Every benchmark runs once
// more under the count, and the reports carry the allocations of one
// iteration as the counter "allocs/iter": a column of the console table
// beside the time, a counter of each run in the JSON, so that a read path
// that allocates per record shows it at once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace velqor::bench {

// Every heap allocation the program made so far.
int64_t AllocationsSoFar();

// Registers the count with the benchmark library; the reporters show it.
void CountAllocations();

// The reporters that show the count, made as the library's flags
// (--benchmark_format, --benchmark_out, --benchmark_out_format, or their
// environment variables) ask, so after benchmark::Initialize. A format other
// than console and json is left to the library (nullptr), which reports it
// without the counter or refuses it.
struct TAllocationReporters {
    // The report on standard output.
    std::unique_ptr<benchmark::BenchmarkReporter> Display;
    // The report into the --benchmark_out file; nullptr without one.
    std::unique_ptr<benchmark::BenchmarkReporter> File;
};
TAllocationReporters MakeAllocationReporters();

} // namespace velqor::bench
