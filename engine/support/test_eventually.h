#pragma once
// Test helper: waits for what another thread or process brings about (a
// session swept, a client cut), polling every 10 ms.

#include <chrono>
#include <thread>

namespace velqor::testing {

// Whether Condition came to hold within Within.
template <class F> bool Eventually(F Condition, std::chrono::milliseconds Within = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + Within;
    while (!Condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace velqor::testing
