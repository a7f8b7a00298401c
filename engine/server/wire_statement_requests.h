#pragma once
// The items of the statement requests of a remote session (790 to 830),
// each with the one Pack the client sends it with and the one Unpack the
// server reads it with. The parameter values of an execution travel as the
// parameter block (wire_table_blocks.h), which the statement checks when it
// binds them as it checks a local hand-over.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/server/wire_table_blocks.h"
#include "engine/sql/statement_parameters.h"
#include "engine/storage/wire_items.h"
#include "engine/storage/wire_versions.h"

namespace velqor {

// The longest SQL text a prepare carries.
constexpr size_t kMaxWireSqlText = 16 * 1024 * 1024;
// The longest database or table name a save-result carries.
constexpr size_t kMaxWireStatementName = 4096;

// 790: the database's handle.
struct TCreateStatementRequest {
    int32_t Database = 0;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TCreateStatementRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 800; the offsets travel to and from peers that place errors by line and
// column (1 and 1 otherwise).
struct TPrepareStatementRequest {
    int32_t Statement = 0;
    std::string SQLText;
    bool WantLiveResult = false;
    int32_t MaxNumOfRows = -1;
    int32_t LineOffset = 1;
    int32_t ColumnOffset = 1;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TPrepareStatementRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 810; the want-plan flag only with peers that make plans. The client packs
// its caller's Params (11950 for a hand-over the check refuses); the server
// reads them into Received.
struct TExecuteStatementRequest {
    int32_t Statement = 0;
    TStatementParameters Params;
    TParameterBlock Received;
    bool GenPlan = false;
    bool SendProgress = false;
    bool SendDataLost = false;
    bool SendLog = false;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TExecuteStatementRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 820: the statement's handle.
struct TFreeStatementRequest {
    int32_t Statement = 0;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TFreeStatementRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 830
struct TSaveResultRequest {
    int32_t Statement = 0;
    std::string DatabaseName;
    std::string TableName;
    bool SendProgress = false;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TSaveResultRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

} // namespace velqor
