#pragma once
// A custom function as the host registers it with the engine: its name,
// result type and parameter types. The engine owns the definitions; the
// expression parser, verifier and evaluator look them up by name.

#include <array>
#include <cstdint>
#include <string>

namespace velqor {

struct TFunctionDefinition {
    static constexpr size_t MaxNameLength = 128;
    static constexpr size_t MaxParams = 64;

    std::string FunctionName; // at most MaxNameLength characters
    uint8_t ResultType = 0;
    uint8_t ResultSubType = 0;
    uint8_t ParamCount = 0;
    // For parameter i (from 0): the data type at byte 2i, the subtype at 2i + 1.
    std::array<uint8_t, 2 * MaxParams> ParamDefinitions{};

    uint8_t ParamDataType(int i) const { return ParamDefinitions[2 * i]; }
    uint8_t ParamSubType(int i) const { return ParamDefinitions[2 * i + 1]; }
};

using pFunctionDefinition = const TFunctionDefinition*;

} // namespace velqor
