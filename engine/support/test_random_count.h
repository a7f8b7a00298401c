#pragma once
// Test helper: how many cases a randomised test runs, from an environment
// variable, so that a long run can be asked for by hand.

#include <cstdlib>
#include <string>

namespace velqor::testing {

inline int RandomCaseCount(const char* Variable, int Default) {
    const char* text = std::getenv(Variable);
    if (text == nullptr || *text == '\0') return Default;
    const int count = std::atoi(text);
    return count > 0 ? count : Default;
}

} // namespace velqor::testing
