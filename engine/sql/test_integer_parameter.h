#pragma once
// Test helper: the hand-over of one int32 "?" value to a statement.

#include <cstdint>
#include <cstring>

#include "engine/sql/statement_parameters.h"
#include "engine/storage/field_definition.h"
#include "engine/support/field_types.h"

namespace velqor::testing {

// One int32 "?" value.
struct TIntegerParameter {
    explicit TIntegerParameter(int32_t Value) {
        Definition.DataType = dtInteger;
        Definition.DataSize = 4;
        Definition.Offset = 0;
        Buffer[0] = 1;
        std::memcpy(Buffer + 1, &Value, 4);
        Params.ParamCount = 1;
        Params.ParamDefinitions = Definitions;
        Params.RecordBuffer = Buffer;
        Params.RecordBufferSize = sizeof Buffer;
    }
    TFieldDefinition Definition;
    const TFieldDefinition* Definitions[1] = {&Definition};
    uint8_t Buffer[5] = {};
    TStatementParameters Params;
};

} // namespace velqor::testing
