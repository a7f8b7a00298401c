#pragma once
// Runs a prepared statement and reads its result to the end, as the SQL
// benchmarks do in every iteration.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "engine/support/bytes.h"

namespace velqor::bench {

// The sum of the first column (INTEGER) over every row of the result;
// Buffer holds a record between calls.
inline int64_t SumOfFirstColumn(TQueryStatement& Statement, const TStatementParameters& Params,
                                std::vector<uint8_t>& Buffer) {
    TDataCursor* result = nullptr;
    std::string plan;
    Statement.ExecuteStatement(result, Params, false, plan, false, false, false);
    Buffer.resize(result->RecordSize());
    int64_t sum = 0;
    uint8_t value[4];
    bool blank = false;
    while (result->GetNextRecord(Buffer.data()) == 0) {
        result->Layout().GetField(1, Buffer.data(), value, blank);
        sum += GetLE<int32_t>(value);
    }
    return sum;
}

} // namespace velqor::bench
