#pragma once
// Test helper: the code of the engine error an action raises.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "engine/support/engine_error.h"

namespace velqor::testing {

// The code of the engine error fn raises, 0 when none.
inline uint16_t RaisedCode(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const EVELQOREngineError& e) {
        return e.ErrorCode;
    }
    return 0;
}

// The code and table name of the engine error fn raises, {0, ""} when none.
inline std::pair<uint16_t, std::string> RaisedCodeAndTable(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const EVELQOREngineError& e) {
        return {e.ErrorCode, e.ErrorTableName};
    }
    return {0, ""};
}

} // namespace velqor::testing
