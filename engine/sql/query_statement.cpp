/*
 * Takes one SQL text from parsing to repeated execution, either in process or through a remote
 * statement object. The constructor picks the route once from the session, and later calls follow
 * it by testing FRemote. FState guards the order of calls: preparing needs Created, running needs
 * Prepared, and a reset or a failed preparation ends in Unusable. While a local text is parsed,
 * the parser calls back to collect parameter nodes and to create subqueries, so the parameter list
 * is valid no longer than the query trees it points into.
 */
#include "engine/sql/query_statement.h"

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/remote_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

namespace velqor {

// Registration comes last, so a CreateStatement that raises leaves no entry for a half-built
// object in the database's list.
TQueryStatement::TQueryStatement(TDataDirectory& Owner) : FDataDirectory(Owner) {
    if (IsRemote()) {
        FRemote = NewRemoteStatement(*this);
        FRemoteID = FRemote->CreateStatement(FDataDirectory.RemoteID());
    } else {
        FDataQuery = std::make_unique<TDataQuery>(*this);
        FExpressionParser = std::make_unique<TExpressionParser>(this, &FDataDirectory.DataEngine());
        FExpressionVerifier = std::make_unique<TExpressionVerifier>(this, &FDataDirectory.DataEngine());
    }
    FDataDirectory.AddQueryStatement(this);
}

// Unregisters before tearing down, so the database no longer lists the statement while its parts
// are being freed.
TQueryStatement::~TQueryStatement() {
    FDataDirectory.RemoveQueryStatement(this);
    Reset();
}

void TQueryStatement::Reset() {
    FState = TState::Unusable;
    if (FRemote != nullptr) {
        // The result first, while the server still serves its handle.
        FRemote->CloseRemoteResult();
        try {
            if (FRemoteID != 0) FRemote->FreeStatement(FRemoteID);
        } catch (...) {
            // A statement the server no longer knows is gone all the same.
        }
        // With the handle zeroed, a second Reset, such as the destructor's after the database's,
        // does not free it on the server again.
        FRemoteID = 0;
        return;
    }
    // The parameter nodes belong to the query's trees.
    FConstantParameters.clear();
    // From here on ResultTable gives null, TransactionTables an empty list and LocaleID 0. Figures
    // of the last run, such as FRowsAffected, are left as they were.
    FDataQuery.reset();
    FExpressionParser.reset();
    FExpressionVerifier.reset();
    FPlan.clear();
}

// Swaps the client data only where a procedure is set; an empty hook gets its client data later,
// together with its procedure.
void TQueryStatement::CheckCallbacks(void* NewClientData) {
    if (FAbortProgress) FAbortProgress.ClientData = NewClientData;
    if (FProgress) FProgress.ClientData = NewClientData;
    if (FSteppedProgress) FSteppedProgress.ClientData = NewClientData;
    if (FDataLost) FDataLost.ClientData = NewClientData;
    if (FLog) FLog.ClientData = NewClientData;
}

void TQueryStatement::PrepareStatement(std::string_view SQLText, int32_t SQLLineOffset,
                                       int32_t SQLColumnOffset) {
    if (FState != TState::Created)
        ExecuteError("The statement was reset or prepared before; prepare a new one");
    // Whatever happens below, a statement is prepared only once.
    FState = TState::Unusable;
    if (FRemote != nullptr)
        PrepareRemote(SQLText, SQLLineOffset, SQLColumnOffset);
    else
        PrepareLocal(SQLText, SQLLineOffset, SQLColumnOffset);
    // Not reached when either path raises, so a syntax error leaves the statement Unusable and a
    // corrected text needs a new one.
    FState = TState::Prepared;
}

// Gives parser and verifier the same error names, so a fault found by either points to the same
// database. ParseQuery has to run before the options are set: it yields the statement type and
// fills the emptied parameter list.
void TQueryStatement::PrepareLocal(std::string_view SQLText, int32_t SQLLineOffset, int32_t SQLColumnOffset) {
    TExpressionParser& parser = *FExpressionParser;
    parser.ErrorCode = VELQOR_SQLPARSE;
    parser.ErrorDBName = ProperDataDirectoryName();
    parser.ErrorTableName.clear();
    parser.ErrorContext = "SQL statement";
    parser.ObjectContext = FDataQuery.get();
    parser.SetExpression(SQLText, SQLLineOffset, SQLColumnOffset);
    parser.NextToken();
    TExpressionVerifier& verifier = *FExpressionVerifier;
    verifier.ErrorCode = VELQOR_SQLPARSE;
    verifier.ErrorDBName = parser.ErrorDBName;
    verifier.ErrorTableName.clear();
    verifier.ErrorContext = "SQL statement";

    FConstantParameters.clear();
    TDataQuery& query = *FDataQuery;
    query.ParseQuery(nullptr);
    FStatementType = query.QueryType();
    // SELECT ... INTO always writes its table, whatever the caller accepts.
    query.SetWantLiveResult(FStatementType == estSelect ? FWantLiveResult && query.ResultTableName().empty()
                                                        : true);
    query.SetMaxNumOfRows(FStatementType == estSelect ? FMaxNumOfRows : -1);
    FParametersCount = static_cast<int32_t>(FConstantParameters.size());
    if (!FParseOnly) query.PrepareQuery();
    FIsLiveResult = query.LiveResult();
    FInplaceResult = query.InPlaceResult();
    FSelectAllColumns = query.SelectAllColumns();
    FTableName.clear();
    // The range test depends on the order of the enum: estInsert and estDelete must stay the ends
    // of the data changes whose table is reported. Other statements keep the empty name.
    if (FStatementType >= estInsert && FStatementType <= estDelete && query.MasterSourceTable() != nullptr)
        FTableName = query.MasterSourceTable()->TableName();
}

// The text is parsed on the server, so FConstantParameters stays empty and the parameter count has
// to come from the reply. The row limit is sent as set, without PrepareLocal's adjustment by
// statement type.
void TQueryStatement::PrepareRemote(std::string_view SQLText, int32_t SQLLineOffset,
                                    int32_t SQLColumnOffset) {
    TRemotePrepareReply reply;
    FRemote->PrepareStatement(FRemoteID, SQLText, SQLLineOffset, SQLColumnOffset, FWantLiveResult,
                              FMaxNumOfRows, reply);
    FStatementType = static_cast<TEngineStatementType>(reply.StatementType);
    FIsLiveResult = reply.IsLiveResult;
    FInplaceResult = reply.InPlaceResult;
    FSelectAllColumns = reply.SelectAllColumns;
    FParametersCount = reply.ParametersCount;
    FTableName = reply.TableName;
}

bool TQueryStatement::ExecuteStatement(TDataCursor*& ResultSet, const TStatementParameters& Params,
                                       bool GenPlan, std::string& PlanText, bool SendProgress,
                                       bool SendDataLost, bool SendLog) {
    // Both outputs are cleared before the state check, so a caller that catches the error is not
    // left with an old cursor or plan.
    ResultSet = nullptr;
    PlanText.clear();
    if (FState != TState::Prepared) ExecuteError("The statement has not been prepared");
    FGeneratePlan = GenPlan;
    FPlan.clear();
    if (FRemote != nullptr) {
        TRemoteExecuteReply reply;
        FRemote->ExecuteStatement(FRemoteID, Params, GenPlan, SendProgress, SendDataLost, SendLog, reply);
        FExecutionTime = reply.ExecutionTime;
        FRowsAffected = reply.RowsAffected;
        if (FGeneratePlan) PlanText = reply.PlanText;
        if (FStatementType == estSelect) ResultSet = FRemote->ResultTable();
        return reply.Completed;
    }
    if (Params.ParamCount != 0) SetStatementParameters(Params);
    TDataQuery& query = *FDataQuery;
    const bool completed = query.ExecuteQuery(ResultSet);
    FExecutionTime = query.ExecutionTime();
    FRowsAffected = query.RowsAffected();
    // Reached after a stopped run too, but not when ExecuteQuery raises; it passes on the figures
    // just stored.
    FDataDirectory.DataEngine().Hooks().SQLTrigger(&DataSession(), &FDataDirectory, FStatementType,
                                                   FExpressionParser->Expression(), FExecutionTime,
                                                   FRowsAffected);
    // Each line gets its own line end, the last one included, and a stopped run still returns the
    // lines gathered.
    if (FGeneratePlan)
        for (const std::string& line : FPlan)
            PlanText += line + "\r\n";
    return completed;
}

void TQueryStatement::SaveResultToTable(const std::string& NewDataDirectoryName,
                                        const std::string& NewTableName, bool SendProgress) {
    if (FRemote != nullptr) {
        FRemote->SaveResult(FRemoteID, NewDataDirectoryName, NewTableName, SendProgress);
        return;
    }
    if (FDataQuery != nullptr) FDataQuery->SaveResultToTable(NewDataDirectoryName, NewTableName, false);
}

uint16_t TQueryStatement::SetStatementParameters(const TStatementParameters& Params) {
    // The whole hand-over is checked before the first value is bound, so a fault in the last
    // parameter leaves the earlier nodes unchanged.
    const std::string fault = CheckStatementParameters(Params);
    if (!fault.empty()) ExecuteError(fault);
    BindStatementParameters(Params, FConstantParameters);
    return 0;
}

void TQueryStatement::ExecuteError(const std::string& ErrorMessage) const {
    TErrorContext context;
    context.DatabaseName = ProperDataDirectoryName();
    context.Message = ErrorMessage;
    FDataDirectory.DataEngine().RaiseError(VELQOR_SQLEXEC, context);
}

void TQueryStatement::SetAbortProgressCallback(void* ClientData, pAbortProgressCallback Callback) {
    FAbortProgress.Set(ClientData, Callback);
}

void TQueryStatement::SetProgressCallback(void* ClientData, pProgressCallback Callback) {
    FProgress.Set(ClientData, Callback);
}

void TQueryStatement::SetSteppedProgressCallback(void* ClientData, pSteppedProgressCallback Callback) {
    FSteppedProgress.Set(ClientData, Callback);
}

void TQueryStatement::SetDataLostCallback(void* ClientData, pDataLostCallback Callback) {
    FDataLost.Set(ClientData, Callback);
}

void TQueryStatement::SetLogCallback(void* ClientData, pLogCallback Callback) {
    FLog.Set(ClientData, Callback);
}

// The answer comes back through Abort; the procedure's return value is not used. Without a hook
// Abort keeps the caller's value, so it must be initialised beforehand.
void TQueryStatement::DoAbortProgress(uint16_t PercentDone, bool& Abort) const {
    if (FAbortProgress) FAbortProgress.Procedure(FAbortProgress.ClientData, PercentDone, Abort);
}

void TQueryStatement::DoProgress(uint16_t PercentDone) const {
    if (FProgress) FProgress.Procedure(FProgress.ClientData, PercentDone);
}

void TQueryStatement::DoSteppedProgress(const std::string& Step, uint16_t PercentDone) const {
    if (FSteppedProgress) FSteppedProgress.Procedure(FSteppedProgress.ClientData, Step, PercentDone);
}

void TQueryStatement::DoDataLost(uint8_t Cause, const std::string& ContextInfo, bool& Continue,
                                 bool& StopAsking) const {
    if (FDataLost) FDataLost.Procedure(FDataLost.ClientData, Cause, ContextInfo, Continue, StopAsking);
}

void TQueryStatement::DoLog(const std::string& LogMessage) const {
    if (FLog) FLog.Procedure(FLog.ClientData, LogMessage);
}

// The position in this list decides which value a node receives, so nodes are appended as they
// arrive.
void TQueryStatement::AddParameterToken(TExpToken* ParamToken) {
    FConstantParameters.push_back(ParamToken);
}

IExpressionQuery* TQueryStatement::CreateSubSelectQuery(IExpressionQuery* Parent) {
    auto* parent = dynamic_cast<TDataQuery*>(Parent);
    if (parent == nullptr) return nullptr;
    auto query = std::make_unique<TDataQuery>(*this);
    query->SetWantLiveResult(true);
    query->SetSubSelectType(stSubSelect);
    // The raw pointer is taken before the move, which leaves query empty; from then on the parent
    // owns the subquery.
    TDataQuery* made = query.get();
    parent->AddSubQuery(std::move(query));
    return made;
}

TDataSession& TQueryStatement::DataSession() const {
    return FDataDirectory.DataSession();
}

std::string TQueryStatement::ProperDataDirectoryName() const {
    return FDataDirectory.ProperDataDirectoryName();
}

TDataCursor* TQueryStatement::ResultTable() const {
    if (FRemote != nullptr) return FRemote->ResultTable();
    return FDataQuery != nullptr ? FDataQuery->ResultTable() : nullptr;
}

std::vector<std::string> TQueryStatement::TransactionTables() const {
    return FDataQuery != nullptr ? FDataQuery->TransactionTables() : std::vector<std::string>{};
}

void TQueryStatement::SetMaxNumOfRows(int32_t Value) {
    FMaxNumOfRows = Value;
    if (FDataQuery != nullptr) FDataQuery->SetMaxNumOfRows(Value);
}

// On the remote side the locale is read from the result cursor, so it is 0 for other statements
// and while a SELECT has no result.
int32_t TQueryStatement::LocaleID() const {
    if (FRemote != nullptr) {
        const TDataCursor* result = FRemote->ResultTable();
        return FStatementType == estSelect && result != nullptr ? result->Context().LocaleID : 0;
    }
    return FDataQuery != nullptr ? FDataQuery->LocaleID() : 0;
}

// The constructor reads this to choose the route; a session that changes later does not switch an
// existing statement.
bool TQueryStatement::IsRemote() const {
    return DataSession().IsRemote();
}

bool TQueryStatement::IsEncrypted() const {
    return DataSession().IsEncrypted();
}

bool TQueryStatement::Connected() const {
    return DataSession().Connected();
}

uint16_t TQueryStatement::ProgressPercent() const {
    return DataSession().ProgressPercent();
}

int64_t TQueryStatement::RemoteEngineVersion() const {
    return DataSession().RemoteEngineVersion();
}

} // namespace velqor
