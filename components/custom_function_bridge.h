#pragma once
// The bridges between the engine's custom-function hooks and the engine
// instance: the list of functions the engine asks for when it starts, and
// each call of a function, which runs the instance's OnCustomFunction with
// the arguments as parameters and hands its result back in the engine's
// form. Both take the instance as client data.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/engine_callbacks.h"
#include "platform/data/variant.h"

namespace velqor {

// Fills the definitions from the instance's Functions.
bool GetCustomFunctionsBridge(void* ClientData, uint16_t& FunctionCount,
                              TFunctionDefinitionSlots& Definitions);

bool CustomFunctionBridge(void* ClientData, const std::string& FunctionName, uint16_t InParamCount,
                          const TFieldDefinition* InParamDefinitions, const uint8_t* InRecordBuffer,
                          uint8_t ResultDataType, uint8_t ResultSubType, int32_t& ResultSize,
                          std::vector<uint8_t>& ResultBuffer);

// A function's result in the engine's form of its result type, the buffer
// sized to the value: nothing (size 0) for an empty or null result and for
// one that does not convert; a text as its bytes and a zero byte; a BLOB
// (and a memo) result of a text whole; any other value written in its own
// engine form (a date as day number x 86,400,000 + milliseconds) and
// converted to the result type.
void WriteCustomFunctionResult(const Variant& Result, uint8_t ResultDataType, uint8_t ResultSubType,
                               int32_t& ResultSize, std::vector<uint8_t>& ResultBuffer);

} // namespace velqor
