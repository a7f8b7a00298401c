#pragma once
// The allocation counter of the allocation tests (allocation_count.cpp
// replaces the global operator new of their binary).

#include <atomic>
#include <functional>

namespace velqor::testing {

extern std::atomic<bool> CountingAllocations;
extern std::atomic<long> Allocations;

// The allocations of Run once it has run before: caches and buffers made on
// first use are not counted.
long WarmAllocations(const std::function<void()>& Run);

} // namespace velqor::testing
