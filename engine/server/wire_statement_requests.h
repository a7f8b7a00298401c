#pragma once
// The items of the statement requests of a remote session (790 to 830) and
// of their replies, each with the one Pack its sender uses and the one
// Unpack its reader uses. The parameter values of an execution travel as the
// parameter block (wire_table_blocks.h), which the statement checks when it
// binds them as it checks a local hand-over.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/remote_cursor_requests.h"
#include "engine/server/wire_table_blocks.h"
#include "engine/sql/statement_parameters.h"
#include "engine/storage/wire_items.h"
#include "engine/storage/wire_versions.h"

namespace velqor {

// The longest SQL text a prepare carries.
constexpr size_t kMaxWireSqlText = 16 * 1024 * 1024;
// The longest database or table name a save-result or a reply carries.
constexpr size_t kMaxWireStatementName = 4096;
// The most tables a started transaction names.
constexpr int32_t kMaxWireTransactionTables = 4096;
// The most records of a SELECT's result that an execute reply carries.
constexpr int32_t kMaxWireFirstRows = 32;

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
// reads them into Received. FirstRows (0 to kMaxWireFirstRows) asks for a
// SELECT's first records in the reply: a trailing item, sent only when
// asked for and only to peers that know it, so that a request without it
// reads as before.
struct TExecuteStatementRequest {
    int32_t Statement = 0;
    TStatementParameters Params;
    TParameterBlock Received;
    bool GenPlan = false;
    bool SendProgress = false;
    bool SendDataLost = false;
    bool SendLog = false;
    int32_t FirstRows = 0;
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

// 790 reply: the statement's handle.
struct TCreateStatementReply {
    int32_t Statement = 0;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TCreateStatementReply Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// A prepared SELECT's result as the 800 reply describes it: for a live
// result the database it stands in (its handle from 4.24), the result's
// cursor and its open state, and for a live result without every column
// the result's fields (their trees stay on the server).
struct TPreparedResult {
    std::string DatabaseName;
    int32_t DatabaseHandle = 0;
    TResultSetBlock Block;
    TOpenReply Open;
    std::vector<TWireResultField> Fields;
};

// 800 reply: the parameter count after 4.03, then a SELECT's result or any
// other statement's table name.
struct TPrepareStatementReply {
    uint8_t StatementType = 0;
    bool IsLiveResult = false;
    bool InPlaceResult = false;
    bool SelectAllColumns = false;
    int32_t ParametersCount = 0;
    TPreparedResult Result;
    std::string TableName;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TPrepareStatementReply Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 810 reply; the reader knows the statement's type from the prepare, and
// for a SELECT the bookmark size of its result. The plan only when asked for
// and from 4.11; a SELECT's result state; a started transaction's tables
// from 4.06. A SELECT's first records when the request asked for them
// (FirstRows): their count, then each as a 250 reply holds it, none after
// a failed read; a reply without them reads as an empty run.
struct TExecuteStatementReply {
    double ExecutionTime = 0;
    int32_t RowsAffected = 0;
    std::string PlanText;
    TCursorStateBlock State;
    std::vector<std::string> Tables;
    bool WithFirstRecords = false;
    std::vector<TReadAheadRecord> FirstRecords;
    void Pack(TWireItemWriter& W, int64_t PeerVersion, uint8_t StatementType, bool GenPlan) const;
    // FirstRows and RecordSize: what the request asked for and the result's
    // record size.
    static TExecuteStatementReply Unpack(TWireItemReader& R, int64_t PeerVersion, uint8_t StatementType,
                                         bool GenPlan, size_t BookmarkSize, int32_t FirstRows = 0,
                                         size_t RecordSize = 0);
};

} // namespace velqor
