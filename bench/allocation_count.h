#pragma once
// Counts the heap allocations of a benchmark run. Every benchmark runs once
// more under the count, and the console shows the allocations of one
// iteration beside its time ("allocs/iter"), so that a read path that
// allocates per record shows it at once.
#include <benchmark/benchmark.h>

#include <cstdint>

namespace velqor::bench {

// Every heap allocation the program made so far.
int64_t AllocationsSoFar();

// Registers the count with the benchmark library; the reporter shows it.
void CountAllocations();

// The console reporter with the count of each run as one more column.
class TAllocationReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& reports) override;
};

} // namespace velqor::bench
