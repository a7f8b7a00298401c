// Counts the heap allocations of this test binary: every form of new is
// replaced, so a test can count what a piece of code allocates.
#include "engine/cursor/allocation/allocation_count.h"

#include <cstdlib>
#include <new>

namespace velqor::testing {

std::atomic<bool> CountingAllocations{false};
std::atomic<long> Allocations{0};

long WarmAllocations(const std::function<void()>& Run) {
    Run();
    Allocations = 0;
    CountingAllocations = true;
    Run();
    CountingAllocations = false;
    return Allocations.load();
}

} // namespace velqor::testing

using velqor::testing::Allocations;
using velqor::testing::CountingAllocations;

// Every form of new that a plain delete may free takes its blocks from
// malloc (the library's temporary buffers use the nothrow form).
void* operator new(std::size_t Size) {
    if (CountingAllocations) ++Allocations;
    if (void* p = std::malloc(Size == 0 ? 1 : Size)) return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t Size) {
    return operator new(Size);
}

void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
    if (CountingAllocations) ++Allocations;
    return std::malloc(Size == 0 ? 1 : Size);
}

void* operator new[](std::size_t Size, const std::nothrow_t& Tag) noexcept {
    return operator new(Size, Tag);
}

// The blocks above come from malloc, so free gives them back.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void operator delete(void* P) noexcept {
    std::free(P);
}

void operator delete(void* P, std::size_t) noexcept {
    std::free(P);
}

void operator delete[](void* P) noexcept {
    std::free(P);
}

void operator delete[](void* P, std::size_t) noexcept {
    std::free(P);
}

void operator delete(void* P, const std::nothrow_t&) noexcept {
    std::free(P);
}

void operator delete[](void* P, const std::nothrow_t&) noexcept {
    std::free(P);
}
