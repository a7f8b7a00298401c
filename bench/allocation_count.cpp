#include "bench/allocation_count.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// The parsed flags of the benchmark library: it exports them but declares
// no getter, and the reporters must follow what they ask.
namespace benchmark {
extern std::string FLAGS_benchmark_format;
extern std::string FLAGS_benchmark_out;
extern std::string FLAGS_benchmark_out_format;
} // namespace benchmark

namespace {

// Relaxed: a benchmark reads it only between its runs.
std::atomic<int64_t> gAllocations{0};

void* CountedAllocation(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* CountedAlignedAllocation(std::size_t size, std::align_val_t align) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    const auto alignment = static_cast<std::size_t>(align);
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    if (void* p = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded)) return p;
    throw std::bad_alloc();
}

class TCountingManager : public benchmark::MemoryManager {
  public:
    void Start() override { FStart = gAllocations.load(std::memory_order_relaxed); }
    void Stop(Result* result) override { Stop(*result); }
    void Stop(Result& result) override {
        result.num_allocs = gAllocations.load(std::memory_order_relaxed) - FStart;
    }

  private:
    int64_t FStart = 0;
};

using TRuns = std::vector<benchmark::BenchmarkReporter::Run>;

// The runs as TReporter shows them, with the allocations of a counted run
// as one more counter.
template <class TReporter> class TWithAllocations : public TReporter {
  public:
    using TReporter::TReporter;
    void ReportRuns(const TRuns& Runs) override {
        TRuns Shown = Runs;
        for (benchmark::BenchmarkReporter::Run& Run : Shown)
            if (Run.memory_result != nullptr)
                Run.counters["allocs/iter"] = benchmark::Counter(Run.allocs_per_iter);
        TReporter::ReportRuns(Shown);
    }
};

// The reporter of Format with the count; nullptr for the formats the
// library keeps. The console table keeps its colours and tabular counters
// on the terminal; in a file it is plain, as the library writes it there.
std::unique_ptr<benchmark::BenchmarkReporter> ReporterFor(const std::string& Format, bool ToFile) {
    using benchmark::ConsoleReporter;
    if (Format == "console")
        return std::make_unique<TWithAllocations<ConsoleReporter>>(ToFile ? ConsoleReporter::OO_None
                                                                          : ConsoleReporter::OO_Defaults);
    if (Format == "json") return std::make_unique<TWithAllocations<benchmark::JSONReporter>>();
    return nullptr;
}

} // namespace

// Every heap allocation of the benchmark program is counted. (GCC takes the
// free() of these replacements for a mismatch with new.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    return CountedAllocation(size);
}
void* operator new[](std::size_t size) {
    return CountedAllocation(size);
}
// The non-throwing forms too (std::stable_sort's buffer comes from one), so
// that everything the replaced deletes free came from malloc.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t align) {
    return CountedAlignedAllocation(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return CountedAlignedAllocation(size, align);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace velqor::bench {

int64_t AllocationsSoFar() {
    return gAllocations.load(std::memory_order_relaxed);
}

void CountAllocations() {
    static TCountingManager manager;
    benchmark::RegisterMemoryManager(&manager);
}

TAllocationReporters MakeAllocationReporters() {
    TAllocationReporters Reporters;
    Reporters.Display = ReporterFor(benchmark::FLAGS_benchmark_format, false);
    // The library refuses a file reporter when no file is named.
    if (!benchmark::FLAGS_benchmark_out.empty())
        Reporters.File = ReporterFor(benchmark::FLAGS_benchmark_out_format, true);
    return Reporters;
}

} // namespace velqor::bench
