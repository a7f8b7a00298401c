#pragma once
// The "?" values of a benchmark's prepared statements: int32s in one record
// buffer, set before each execution.
#include <cstdint>
#include <vector>

#include "engine/sql/statement_parameters.h"
#include "engine/support/bytes.h"
#include "engine/support/field_types.h"

namespace velqor::bench {

class TIntegerParams {
  public:
    // Dates are day numbers of the same four bytes (DataType dtDate).
    explicit TIntegerParams(uint32_t Count, uint8_t DataType = dtInteger)
        : FDefinitions(Count), FPointers(Count), FBuffer(Count * 5) {
        for (uint32_t i = 0; i < Count; ++i) {
            FDefinitions[i].DataType = DataType;
            FDefinitions[i].DataSize = 4;
            FDefinitions[i].Offset = static_cast<uint16_t>(i * 5);
            FPointers[i] = &FDefinitions[i];
            FBuffer[i * 5] = 1;
        }
        Params.ParamCount = Count;
        Params.ParamDefinitions = FPointers.data();
        Params.RecordBuffer = FBuffer.data();
        Params.RecordBufferSize = FBuffer.size();
    }
    void Set(uint32_t Index, int32_t Value) { PutLE<int32_t>(FBuffer.data() + Index * 5 + 1, Value); }
    TStatementParameters Params;

  private:
    std::vector<TFieldDefinition> FDefinitions;
    std::vector<const TFieldDefinition*> FPointers;
    std::vector<uint8_t> FBuffer;
};

} // namespace velqor::bench
