#pragma once
// The definition of one custom SQL and filter function, as the host
// registers it with the engine.

#include <array>
#include <cstdint>
#include <string>

namespace velqor {

struct TFunctionDefinition {
    std::string FunctionName;  // at most 128 characters
    uint8_t ResultType = 0;
    uint8_t ResultSubType = 0;
    uint8_t ParamCount = 0;
    // Parameter i: the data type at byte 2i, the subtype at byte 2i + 1.
    std::array<uint8_t, 128> ParamDefinitions{};
};

}  // namespace velqor
