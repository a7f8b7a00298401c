#pragma once
// The items of a logged-in session's requests on itself and its databases
// (settings, passwords, databases, transactions, backups and the server's
// procedures) and of their replies, each with the one Pack its sender uses
// and the one Unpack its reader uses. The version gates are the client's
// version on the server and the server's on the client (PeerVersion).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/server/wire_names.h"
#include "engine/server/wire_table_blocks.h"
#include "engine/sql/statement_parameters.h"
#include "engine/storage/wire_items.h"
#include "engine/storage/wire_versions.h"

namespace velqor {

// Longest database, table, backup, computer or procedure name, password or
// backup description a request carries.
constexpr size_t kMaxWireSessionName = 255;
// Longest procedure name a request carries.
constexpr size_t kMaxWireProcedureName = 4096;
// Longest backup description a reply carries.
constexpr size_t kMaxWireBackupDescription = 65536;

// 40
struct TSessionParamsRequest {
    bool ForceBufferFlush = false;
    bool StrictChangeDetection = false;
    uint8_t LockRetries = 0;
    uint16_t LockWait = 0;
    uint8_t LockProtocol = 0;
    uint16_t Progress = 0;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TSessionParamsRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 41 (the computer name), 80 and 90 (a password): one name.
struct TSessionNameRequest {
    std::string Name;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TSessionNameRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 50, 70, 130: the database's handle.
struct TDatabaseHandleRequest {
    int32_t Database = 0;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TDatabaseHandleRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 60; keep-shared-tables-open from 4.17.
struct TOpenDatabaseRequest {
    std::string Name;
    bool KeepSharedTablesOpen = false;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TOpenDatabaseRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 60 reply
struct TOpenDatabaseReply {
    int32_t Database = 0;
    bool ReadOnly = false;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TOpenDatabaseReply Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 131, 133, 450 replies: one flag.
struct TFlagReply {
    bool Flag = false;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TFlagReply Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 450
struct TTableExistsRequest {
    int32_t Database = 0;
    std::string TableName;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TTableExistsRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 110; the tables from 4.06 (none: the whole database).
struct TStartTransactionRequest {
    int32_t Database = 0;
    std::vector<std::string> Tables;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TStartTransactionRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 120
struct TCommitTransactionRequest {
    int32_t Database = 0;
    bool ReleaseLocks = true;
    bool ForceFlush = false;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TCommitTransactionRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 131
struct TBackupRequest {
    int32_t Database = 0;
    std::string BackupName;
    std::string Description;
    uint8_t Compression = 0;
    std::vector<std::string> Tables;
    bool SendProgress = false;
    bool SendLog = false;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TBackupRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 132
struct TBackupInfoRequest {
    int32_t Database = 0;
    std::string BackupName;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TBackupInfoRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 132 reply
struct TBackupInfoReply {
    bool Done = false;
    std::string Description;
    double Made = 0;
    std::vector<std::string> Tables;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TBackupInfoReply Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 133
struct TRestoreRequest {
    int32_t Database = 0;
    std::string BackupName;
    std::vector<std::string> Tables;
    bool SendProgress = false;
    bool SendLog = false;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TRestoreRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 1251 and its reply: the procedure's parameters as the parameter block.
// The sender packs Params; the reader reads them into Received.
struct TRunProcedureRequest {
    std::string Name;
    TStatementParameters Params;
    TParameterBlock Received;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TRunProcedureRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};
struct TProcedureReply {
    TStatementParameters Params;
    TParameterBlock Received;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TProcedureReply Unpack(TWireItemReader& R, int64_t PeerVersion);
};

} // namespace velqor
