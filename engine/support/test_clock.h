#pragma once
// Elapsed wall time for tests that check that a wait did or did not happen.

#include <chrono>

namespace velqor::testutil {

using Clock = std::chrono::steady_clock;

inline long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

} // namespace velqor::testutil
