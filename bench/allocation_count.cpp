#include "bench/allocation_count.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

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

void TAllocationReporter::ReportRuns(const std::vector<Run>& reports) {
    std::vector<Run> shown = reports;
    for (Run& run : shown)
        if (run.memory_result != nullptr)
            run.counters["allocs/iter"] = benchmark::Counter(run.allocs_per_iter);
    ConsoleReporter::ReportRuns(shown);
}

} // namespace velqor::bench
