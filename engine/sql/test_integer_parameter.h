/*
 * Packs int32 values into a record buffer, each as one byte set to 1 followed by the four value
 * bytes, and points Params at that buffer and at the field definitions that describe it. Params
 * refers to storage owned by the same object, so the object must stay alive and in place while a
 * statement reads it.
 */
#pragma once
// Test helper: the hand-over of int32 "?" values to a statement.

#include <cstdint>
#include <cstring>
#include <vector>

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

// Several int32 "?" values in one record buffer, set before each execution.
class TIntegerParameters {
  public:
    explicit TIntegerParameters(uint32_t Count) : FDefinitions(Count), FPointers(Count), FBuffer(Count * 5) {
        for (uint32_t i = 0; i < Count; ++i) {
            FDefinitions[i].DataType = dtInteger;
            FDefinitions[i].DataSize = 4;
            // Each value takes 5 bytes, so the third one (i = 2) starts at offset 10 and its int32
            // fills bytes 11 to 14.
            FDefinitions[i].Offset = static_cast<uint16_t>(i * 5);
            FPointers[i] = &FDefinitions[i];
            FBuffer[i * 5] = 1;
        }
        Params.ParamCount = Count;
        Params.ParamDefinitions = FPointers.data();
        Params.RecordBuffer = FBuffer.data();
        Params.RecordBufferSize = FBuffer.size();
    }
    // Index counts from 0 and must be below Count. The buffer is never resized, so Params needs no
    // refresh.
    void Set(uint32_t Index, int32_t Value) { std::memcpy(FBuffer.data() + Index * 5 + 1, &Value, 4); }
    TStatementParameters Params;

  private:
    std::vector<TFieldDefinition> FDefinitions;
    std::vector<const TFieldDefinition*> FPointers;
    std::vector<uint8_t> FBuffer;
};

} // namespace velqor::testing
