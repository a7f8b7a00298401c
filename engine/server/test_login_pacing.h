#pragma once
// Test helper: refused logins paced as the server's defaults pace them, only
// a hundred times quicker, for tests that make many refusals.

#include <chrono>

#include "engine/server/login_guard.h"

namespace velqor::testing {

inline TLoginPacing QuickLoginPacing() {
    TLoginPacing pacing;
    pacing.Pause = std::chrono::milliseconds(10);
    pacing.Step = std::chrono::milliseconds(10);
    pacing.MaxPause = std::chrono::milliseconds(300);
    return pacing;
}

} // namespace velqor::testing
