#pragma once
// One SQL statement prepared on one open database. The query component (and
// the database server for its clients) creates one per statement text,
// prepares it once, executes it any number of times with the values of its
// "?" parameters and frees it. A statement of a local session parses and
// runs the text in process through its query (TDataQuery); a statement of
// a client session hands every operation to the server (remote_statement.h).
//
// The statement registers itself with its database, which resets it when
// the database resets and frees it when the database goes first.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/expression_services.h"
#include "engine/sql/engine_statement_type.h"
#include "engine/sql/statement_parameters.h"
#include "engine/storage/engine_callbacks.h"
#include "engine/storage/progress_callbacks.h"
#include "engine/storage/query_statement_interface.h"
#include "engine/support/handle_objects.h"

namespace velqor {

class TDataCursor;
class TDataDirectory;
class TDataQuery;
class TDataSession;
class TExpressionParser;
class TExpressionVerifier;
class IRemoteStatement;

class TQueryStatement : public THandleObject, public IQueryStatement, public IExpressionOwner {
  public:
    // Registers the statement with Owner; a statement of a client session is
    // first created on the server.
    explicit TQueryStatement(TDataDirectory& Owner);
    ~TQueryStatement() override;
    TQueryStatement(const TQueryStatement&) = delete;
    TQueryStatement& operator=(const TQueryStatement&) = delete;

    // Frees the query, the parameter list, the parser, the verifier and the
    // plan; the statement can then only be freed. Never raises.
    void Reset() override;
    void CheckCallbacks(void* NewClientData) override;

    // Parses and prepares one statement. The offsets are the line and column
    // of the text's first character within a longer script, so that error
    // positions refer to the script. A statement is prepared once; a reset
    // statement or one whose preparation failed cannot be prepared again.
    void PrepareStatement(std::string_view SQLText, int32_t SQLLineOffset, int32_t SQLColumnOffset);
    // Binds the parameters (with ParamCount 0 the parameter nodes keep
    // their values) and runs the prepared statement. ResultSet receives
    // the result cursor of a SELECT and nil otherwise, PlanText the plan
    // when GenPlan is set. False when the abort-progress callback stopped
    // the run: a SELECT's result holds the rows made until then, a data
    // change kept what its intermediate commits wrote.
    bool ExecuteStatement(TDataCursor*& ResultSet, const TStatementParameters& Params, bool GenPlan,
                          std::string& PlanText, bool SendProgress, bool SendDataLost, bool SendLog);
    // Binds the values to the "?" nodes in the order of the text; raises
    // engine error 11950 for a hand-over that does not fit its buffer.
    uint16_t SetStatementParameters(const TStatementParameters& Params);
    // Copies the executed result to a table NewTableName of the database
    // named (empty: the statement's own). A local copy reports no progress
    // whatever SendProgress says.
    void SaveResultToTable(const std::string& NewDataDirectoryName, const std::string& NewTableName,
                           bool SendProgress);

    // Raises engine error 11950, "SQL execution error - " and the message,
    // naming the database.
    [[noreturn]] void ExecuteError(const std::string& ErrorMessage) const;

    // Hooks: each is a pair of client data and procedure; nil removes it.
    void SetAbortProgressCallback(void* ClientData, pAbortProgressCallback Callback);
    void SetProgressCallback(void* ClientData, pProgressCallback Callback);
    void SetSteppedProgressCallback(void* ClientData, pSteppedProgressCallback Callback);
    void SetDataLostCallback(void* ClientData, pDataLostCallback Callback);
    void SetLogCallback(void* ClientData, pLogCallback Callback);
    // Each calls its hook when one is set, else does nothing.
    void DoAbortProgress(uint16_t PercentDone, bool& Abort) const;
    void DoProgress(uint16_t PercentDone) const;
    void DoSteppedProgress(const std::string& Step, uint16_t PercentDone) const;
    void DoDataLost(uint8_t Cause, const std::string& ContextInfo, bool& Continue, bool& StopAsking) const;
    void DoLog(const std::string& LogMessage) const;

    // IExpressionOwner: the parser hands over every "?" node and asks for
    // the query of every IN (SELECT ...).
    void AddParameterToken(TExpToken* ParamToken) override;
    IExpressionQuery* CreateSubSelectQuery(IExpressionQuery* Parent) override;

    TDataDirectory& DataDirectory() const { return FDataDirectory; }
    TDataSession& DataSession() const;
    std::string ProperDataDirectoryName() const;
    TExpressionParser* ExpressionParser() const { return FExpressionParser.get(); }
    TExpressionVerifier* ExpressionVerifier() const { return FExpressionVerifier.get(); }
    TDataQuery* DataQuery() const { return FDataQuery.get(); }
    TDataCursor* ResultTable() const;
    // The tables a prepared START TRANSACTION names (none: a full one).
    std::vector<std::string> TransactionTables() const;
    int32_t ParametersCount() const { return FParametersCount; }
    const std::vector<TExpToken*>& ConstantParameters() const { return FConstantParameters; }
    TEngineStatementType StatementType() const { return FStatementType; }
    double ExecutionTime() const { return FExecutionTime; }
    bool WantLiveResult() const { return FWantLiveResult; }
    void SetWantLiveResult(bool Value) { FWantLiveResult = Value; }
    int32_t MaxNumOfRows() const { return FMaxNumOfRows; }
    // Also passed to the query when there is one.
    void SetMaxNumOfRows(int32_t Value);
    bool IsLiveResult() const { return FIsLiveResult; }
    // The locale of the statement's text comparisons (0 before preparing).
    int32_t LocaleID() const;
    bool InPlaceResult() const { return FInplaceResult; }
    bool SelectAllColumns() const { return FSelectAllColumns; }
    const std::string& TableName() const { return FTableName; }
    int32_t RowsAffected() const { return FRowsAffected; }
    bool IsRemote() const;
    bool IsEncrypted() const;
    bool Connected() const;
    int32_t RemoteID() const { return FRemoteID; }
    uint16_t ProgressPercent() const;
    int64_t RemoteEngineVersion() const;
    bool GeneratePlan() const { return FGeneratePlan; }
    // Grammar tests: PrepareStatement stops after parsing, so that texts
    // over tables that do not exist can be examined.
    void SetParseOnly(bool Value) { FParseOnly = Value; }
    const std::vector<std::string>& Plan() const { return FPlan; }
    std::vector<std::string>& Plan() { return FPlan; }

  private:
    enum class TState : uint8_t { Created, Prepared, Unusable };

    void PrepareLocal(std::string_view SQLText, int32_t SQLLineOffset, int32_t SQLColumnOffset);
    void PrepareRemote(std::string_view SQLText, int32_t SQLLineOffset, int32_t SQLColumnOffset);

    TDataDirectory& FDataDirectory;
    int32_t FRemoteID = 0;
    std::unique_ptr<IRemoteStatement> FRemote; // client sessions only
    std::unique_ptr<TExpressionParser> FExpressionParser;
    std::unique_ptr<TExpressionVerifier> FExpressionVerifier;
    std::unique_ptr<TDataQuery> FDataQuery;
    int32_t FParametersCount = 0;
    std::vector<TExpToken*> FConstantParameters; // nodes owned by the query's trees
    TCallback<pAbortProgressCallback> FAbortProgress;
    TCallback<pProgressCallback> FProgress;
    TCallback<pSteppedProgressCallback> FSteppedProgress;
    TCallback<pDataLostCallback> FDataLost;
    TCallback<pLogCallback> FLog;
    TEngineStatementType FStatementType = estNone;
    double FExecutionTime = 0;
    bool FWantLiveResult = false;
    int32_t FMaxNumOfRows = -1;
    bool FIsLiveResult = false;
    bool FInplaceResult = false;
    bool FSelectAllColumns = false;
    std::string FTableName;
    int32_t FRowsAffected = 0;
    bool FGeneratePlan = false;
    std::vector<std::string> FPlan;
    TState FState = TState::Created;
    bool FParseOnly = false;
};

} // namespace velqor
