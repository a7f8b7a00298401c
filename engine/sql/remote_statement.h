#pragma once
// The remote branch of an SQL statement: what a statement of a client
// session asks the database server to do instead of doing it itself. The
// statement calls only this interface. A client engine with the server
// library installed makes the real one (TDataEngine's remote statement
// factory); without it every request is refused with error 11280.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velqor {

class TDataCursor;
class TQueryStatement;
struct TStatementParameters;

// What the server answers to a prepare.
struct TRemotePrepareReply {
    uint8_t StatementType = 0;
    bool IsLiveResult = false;
    bool InPlaceResult = false;
    bool SelectAllColumns = false;
    int32_t ParametersCount = 0;
    std::string TableName;
};

// What the server answers to an execution.
struct TRemoteExecuteReply {
    double ExecutionTime = 0;
    int32_t RowsAffected = 0;
    std::string PlanText;
    // False when the statement's abort-progress callback stopped the run.
    bool Completed = true;
};

class IRemoteStatement {
  public:
    virtual ~IRemoteStatement() = default;

    // The server's ID of a new statement on the database of that ID.
    virtual int32_t CreateStatement(int32_t DataDirectoryRemoteID) = 0;
    virtual void PrepareStatement(int32_t RemoteID, std::string_view SQLText, int32_t SQLLineOffset,
                                  int32_t SQLColumnOffset, bool WantLiveResult, int32_t MaxNumOfRows,
                                  TRemotePrepareReply& Reply) = 0;
    // Binds the parameters and runs the statement on the server; a SELECT's
    // local result (ResultTable) then stands at the fresh result's start.
    virtual void ExecuteStatement(int32_t RemoteID, const TStatementParameters& Params, bool GenPlan,
                                  bool SendProgress, bool SendDataLost, bool SendLog,
                                  TRemoteExecuteReply& Reply) = 0;
    virtual void FreeStatement(int32_t RemoteID) = 0;
    virtual void SaveResult(int32_t RemoteID, const std::string& NewDataDirectoryName,
                            const std::string& NewTableName, bool SendProgress) = 0;
    // The local mirror of the server's SELECT result (nil for none), opened
    // by the prepare of a SELECT.
    virtual TDataCursor* ResultTable() const = 0;
    // Closes and frees the mirror and lets go of its database; never raises.
    virtual void CloseRemoteResult() = 0;
};

// The branch made by the engine's factory, or one that refuses when the
// engine has none.
std::unique_ptr<IRemoteStatement> NewRemoteStatement(TQueryStatement& Owner);

} // namespace velqor
