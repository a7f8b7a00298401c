#pragma once
// The "?" values of one execution of a statement, given as cells of a type,
// in the order of the text: a row buffer with one slot per value.

#include <cstring>
#include <vector>

#include "engine/sql/statement_parameters.h"
#include "engine/sql/test_sql_tables.h"
#include "engine/support/bytes.h"

namespace velqor::testing {

// The "?" values of one execution, in the order of the text.
class TParameterValues {
  public:
    void Add(uint8_t DataType, const TCell& Value) {
        TFieldDefinition definition;
        definition.DataType = DataType;
        // A text is as long as the value and its terminator.
        definition.DataSize = static_cast<uint16_t>(DataType == dtString  ? Value.Text.size() + 1
                                                    : DataType == dtFloat ? 8
                                                                          : 4);
        definition.Offset = static_cast<uint16_t>(FBuffer.size());
        FBuffer.resize(FBuffer.size() + 1 + definition.DataSize, 0);
        uint8_t* slot = FBuffer.data() + definition.Offset;
        slot[0] = Value.Null ? 0 : 1;
        if (!Value.Null) {
            if (DataType == dtString)
                std::memcpy(slot + 1, Value.Text.data(), Value.Text.size());
            else if (DataType == dtFloat)
                PutDoubleLE(slot + 1, Value.Number);
            else
                PutLE<int32_t>(slot + 1, static_cast<int32_t>(Value.Number));
        }
        FDefinitions.push_back(definition);
    }
    TStatementParameters Params() {
        FPointers.clear();
        for (const TFieldDefinition& definition : FDefinitions)
            FPointers.push_back(&definition);
        TStatementParameters params;
        params.ParamCount = static_cast<uint32_t>(FDefinitions.size());
        params.ParamDefinitions = FPointers.data();
        params.RecordBuffer = FBuffer.data();
        params.RecordBufferSize = FBuffer.size();
        return params;
    }

  private:
    std::vector<TFieldDefinition> FDefinitions;
    std::vector<const TFieldDefinition*> FPointers;
    std::vector<uint8_t> FBuffer;
};

} // namespace velqor::testing
