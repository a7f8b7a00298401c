#pragma once
// Benchmarks scale their data by this: full size when run by hand, tiny when
// the test command runs them once so that they keep building and running.
#include <cstdlib>
#include <cstring>

namespace velqor::bench {

inline bool Tiny() {
    const char* v = std::getenv("VELQOR_BENCH_TINY");
    return v != nullptr && std::strcmp(v, "0") != 0;
}

// n when run by hand, a small fraction (at least 1) in the tiny run.
inline long Scaled(long n) {
    return Tiny() ? (n / 1000 > 0 ? n / 1000 : 1) : n;
}

} // namespace velqor::bench
