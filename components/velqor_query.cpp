/*
 * Runs a text of one or more SQL statements through the engine and gives the dataset the cursor
 * that comes out. A changed text is scanned for its first statement; running then repeats prepare,
 * connect callbacks, execute, disconnect and scan until the text ends. The scan position links
 * these steps: it already stands behind the current statement, so comparing it with the text's
 * length tells whether more follows. Opening reaches the run through CreateHandle, while ExecSQL
 * runs first and then opens on the cursor it got. Reference flags decide how long the statement
 * and the database are held.
 */
#include "components/velqor_query.h"

#include "components/component_messages.h"
#include "components/velqor_database.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "platform/data/abort.h"
#include "platform/data/data_source.h"
#include "platform/data/database_errors.h"
#include "platform/data/field_defs.h"

namespace velqor {

namespace {

constexpr std::string_view SNoSQLStatement = "No SQL statement available";

} // namespace

// ---- The master link ----

TVELQORQueryDataLink::TVELQORQueryDataLink(TVELQORQuery* Query) : TMasterDataLink(Query), FQuery(Query) {}

// An inactive query is left closed. When the master has closed, RefreshParams finds it inactive
// and the query keeps its rows.
void TVELQORQueryDataLink::ActiveChanged() {
    if (FQuery->Active()) FQuery->RefreshParams();
}

void TVELQORQueryDataLink::CheckBrowseMode() {
    if (FQuery->Active()) FQuery->CheckBrowseMode();
}

// A null field stands for a change of the whole record; an edit of a single master field does not
// rerun the query.
void TVELQORQueryDataLink::RecordChanged(TField* Field) {
    if (Field == nullptr && FQuery->Active()) FQuery->RefreshParams();
}

// ---- The query ----

TVELQORQuery::TVELQORQuery(TComponent* AOwner)
    : TVELQORDBDataSet(AOwner), FParams(std::make_unique<TVELQORParams>(this)) {
    FSQL.OnChange = [this](TStringList*) { QueryChanged(); };
}

TVELQORQuery::~TVELQORQuery() {
    // An exception leaving a destructor would end the program. If Disconnect fails halfway,
    // FreeStatement still drops the statement, as it does not require a closed dataset.
    try {
        Disconnect();
    } catch (...) {
    }
    FreeStatement();
    // The handler captures this query, and FSQL lives on until the members are destroyed, so it
    // must not call back from here on.
    FSQL.OnChange = nullptr;
}

std::string TVELQORQuery::EngineVersion() {
    return TVELQORDatabase::EngineVersion();
}

void TVELQORQuery::SetSQL(const TStringList& Value) {
    // An equal text changes nothing: the query stays open and the parameters keep their values.
    if (Value.Equals(FSQL)) return;
    // Closing comes before the assignment, so the old text stays in place if closing raises.
    Disconnect();
    FSQL.BeginUpdate();
    FSQL.Assign(Value);
    FSQL.EndUpdate();
}

void TVELQORQuery::SetSQL(std::string_view Text) {
    TStringList lines;
    lines.SetText(Text);
    SetSQL(lines);
}

// The order matters: the scan reads FSQLText and the position, so both are renewed first, and the
// old statement is dropped before FText is replaced. Listeners are told last, when the parameters
// already fit the new text.
void TVELQORQuery::QueryChanged() {
    FSQLText = FSQL.Text();
    ResetPosition();
    Disconnect();
    ScanNextStatement(FParamCheck);
    DataEvent(TDataEvent::dePropertyChange, nullptr);
}

void TVELQORQuery::ResetPosition() {
    FSQLTextPos = FSQLTextLine = FSQLTextColumn = 1;
    FSQLLastTextLine = FSQLLastTextColumn = 1;
}

// Goes back to where the latest scan began, that is, to the start of the current statement. Only
// the position moves; FText is cut again by the next scan.
void TVELQORQuery::RestorePosition() {
    FSQLTextPos = FSaveSQLTextPos;
    FSQLTextLine = FSaveSQLTextLine;
    FSQLTextColumn = FSaveSQLTextColumn;
    FSQLLastTextLine = FSaveSQLLastTextLine;
    FSQLLastTextColumn = FSaveSQLLastTextColumn;
}

void TVELQORQuery::ScanNextStatement(bool CreateParams) {
    // Saved before the scan moves the position behind the statement, so that a retry can return to
    // it.
    FSaveSQLTextPos = FSQLTextPos;
    FSaveSQLTextLine = FSQLTextLine;
    FSaveSQLTextColumn = FSQLTextColumn;
    FSaveSQLLastTextLine = FSQLLastTextLine;
    FSaveSQLLastTextColumn = FSQLLastTextColumn;
    if (!CreateParams) {
        FParams->ScanStatement(FSQLText, FSQLTextPos, FText, false, FSQLLastTextColumn, FSQLLastTextLine,
                               FSQLTextColumn, FSQLTextLine);
        return;
    }
    // The new list is built beside the old one because the values are carried over by name;
    // clearing FParams first would lose them.
    TVELQORParams fresh(this);
    fresh.ScanStatement(FSQLText, FSQLTextPos, FText, true, FSQLLastTextColumn, FSQLLastTextLine,
                        FSQLTextColumn, FSQLTextLine);
    fresh.AssignValues(*FParams);
    FParams->Clear();
    FParams->Assign(fresh);
}

// ---- Preparing ----

void TVELQORQuery::Prepare() {
    // The flag comes first because it makes the query hold the database, whose handle
    // CreateStatement needs. A failed preparation gives the flag back.
    SetDBFlag(dbfPrepared, true);
    try {
        SetPreparedState(true);
    } catch (...) {
        SetDBFlag(dbfPrepared, false);
        throw;
    }
}

void TVELQORQuery::UnPrepare() {
    // The statement is freed while the database is still held; the flag is cleared afterwards.
    SetPreparedState(false);
    SetDBFlag(dbfPrepared, false);
}

void TVELQORQuery::SetPrepared(bool Value) {
    if (Value)
        Prepare();
    else
        UnPrepare();
}

void TVELQORQuery::SetPreparedState(bool Value) {
    // Raises on an open dataset even when the state would not change, so callers must close first.
    CheckInactive();
    if (FPrepared == Value) return;
    if (Value) {
        if (FText.empty()) DatabaseError(SNoSQLStatement, this);
        CreateStatement(FText);
    } else {
        FStmtHandle.reset();
    }
    // Reached only when CreateStatement did not raise, so FPrepared is never true without a
    // statement.
    FPrepared = Value;
}

void TVELQORQuery::FreeStatement() {
    FStmtHandle.reset();
    FPrepared = false;
}

void TVELQORQuery::CreateStatement(const std::string& SQLText) {
    TDataDirectory* directory = DBHandle();
    if (!directory) DatabaseError(SDatabaseClosed, this);
    // Kept in a local until the preparation succeeds; a failure destroys it and leaves FStmtHandle
    // as it was.
    auto statement = std::make_unique<TQueryStatement>(*directory);
    statement->SetWantLiveResult(FRequestLive);
    statement->SetMaxNumOfRows(FMaxRowCount);
    statement->PrepareStatement(SQLText, FSQLLastTextLine, FSQLLastTextColumn);
    FStmtHandle = std::move(statement);
}

bool TVELQORQuery::SetDBFlag(int32_t Flag, bool Value) {
    if (!Value && Flag >= 0 && Flag <= 15) {
        const auto bit = static_cast<uint16_t>(1u << Flag);
        // Frees the statement when the flag being cleared is the only one set, before the base
        // class lets go of it. With dbfOpened and dbfPrepared both set, closing leaves the other
        // bit and the statement stays; with dbfOpened alone, closing frees it. The range check
        // keeps the shift within the 16 bits of the mask.
        if ((DBFlags() & bit) != 0 && (DBFlags() & ~bit) == 0) FreeStatement();
    }
    return TVELQORDBDataSet::SetDBFlag(Flag, Value);
}

void TVELQORQuery::Disconnect() {
    // Close has to come first, since unpreparing raises on an open dataset.
    Close();
    UnPrepare();
}

// ---- Running ----

TDataCursor* TVELQORQuery::CreateHandle() {
    // ExecSQL has already run the text, so opening takes over its cursor instead of running
    // everything a second time.
    if (FUseExistingHandle) return FExistingHandle;
    return ExecuteSQL();
}

TDataCursor* TVELQORQuery::ExecuteSQL() {
    if (FSQL.Count() == 0) DatabaseError(SNoSQLStatement, this);
    return ExecuteStatements();
}

TDataCursor* TVELQORQuery::ExecuteStatements() {
    // Positions are 1-based: a statement remains to run while the position
    // has not passed the end, so that a last statement of one character
    // runs too.
    const auto length = static_cast<int32_t>(FSQLText.size());
    // After a script the handle belongs to the last statement while FText is the first one again,
    // so it is dropped and the loop prepares FText anew. A single prepared statement has the
    // position past the end and is reused as it is.
    if (FPrepared && FSQLTextPos <= length) SetPreparedState(false);
    TDataCursor* resultSet = nullptr;
    FRowsAffected = 0;
    FExecutionTime = 0;
    TAbortAction action = aaContinue;
    bool multiStatement = false;
    // Declared outside the loop because a transaction started by one statement spans the following
    // ones.
    bool scriptTransaction = false;
    try {
        while (action != aaAbort) {
            try {
                try {
                    SetPreparedState(true);
                } catch (...) {
                    // Noted on a failed preparation too, so that the outer handler knows to
                    // rewind. Once true it stays true: for two statements it is set at the first,
                    // although the position has passed the end at the second.
                    if (FSQLTextPos <= length) multiStatement = true;
                    throw;
                }
                if (FSQLTextPos <= length) multiStatement = true;
                bool sendProgress = false, sendDataLost = false, sendLog = false;
                try {
                    ConnectCallbacks(sendProgress, sendDataLost, sendLog, scriptTransaction);
                    if (BeforeExecute) BeforeExecute(this);
                    FPlan.Clear();
                    FPlanText.clear();
                    // Built only now because the OnGetParams handler, the master's fields and
                    // BeforeExecute may all have changed the values.
                    FParams->BuildDefinitions(FHandOver);
                    FStmtHandle->ExecuteStatement(resultSet, FHandOver.Parameters(), FGeneratePlan, FPlanText,
                                                  sendProgress, sendDataLost, sendLog);
                    FRowsAffected += FStmtHandle->RowsAffected();
                    FExecutionTime += FStmtHandle->ExecutionTime();
                    if (!FPlanText.empty()) FPlan.SetText(FPlanText);
                } catch (...) {
                    DisconnectCallbacks();
                    throw;
                }
                DisconnectCallbacks();
            } catch (const std::exception& e) {
                // A cursor from this or an earlier statement is not handed out after an error.
                resultSet = nullptr;
                if (!OnQueryError) {
                    RollbackScript(scriptTransaction);
                    throw;
                }
                OnQueryError(this, e, action);
                if (action == aaAbort) {
                    RollbackScript(scriptTransaction);
                    // Raises, so an abort leaves through the outer handler, which rewinds a
                    // script, and not through the loop's condition.
                    Abort();
                }
                // With the position back at the failed statement, the scan below cuts the same
                // statement again and the loop runs it once more.
                if (action == aaRetry) RestorePosition();
            }
            // Also called after a failed statement when the error handler chose to continue or
            // retry.
            if (AfterExecute) AfterExecute(this);
            if (FSQLTextPos > length) break;
            ScanNextStatement(FParamCheck);
            // Blank text behind the last separator ends the run here; otherwise the next
            // preparation would raise for an empty statement.
            if (FText.empty()) break;
            // Without this, SetPreparedState(true) would return at once and the old statement
            // would run again. The last statement never gets here, so it survives together with
            // its result.
            SetPreparedState(false);
        }
    } catch (...) {
        if (multiStatement) {
            // A failing rescan is swallowed so that the caller gets the error that stopped the
            // run.
            try {
                ResetPosition();
                ScanNextStatement(FParamCheck);
            } catch (...) {
            }
        }
        throw;
    }
    if (resultSet && resultSet->ReadOnly()) FReadOnly = true;
    if (multiStatement) {
        // Brings FText and the parameters back to the first statement, ready for the next run.
        ResetPosition();
        ScanNextStatement(FParamCheck);
    }
    return resultSet;
}

void TVELQORQuery::RollbackScript(bool ScriptTransaction) {
    if (ScriptTransaction && Database() && Database()->InTransaction()) Database()->Rollback();
}

// Needs a prepared statement, whose type selects the events. The Send flags follow whether a
// handler is assigned, while the bridges are set either way. The kinds with plain progress share
// one bridge, which finds its event through FProgressEvent; the stepped kinds do the same with
// their two pointers.
void TVELQORQuery::ConnectCallbacks(bool& SendProgress, bool& SendDataLost, bool& SendLog,
                                    bool& ScriptTransaction) {
    TQueryStatement& statement = *FStmtHandle;
    const auto connectProgress = [&](const TProgressEvent& Event) {
        FProgressEvent = &Event;
        statement.SetProgressCallback(this, ProgressBridge);
        SendProgress = static_cast<bool>(Event);
    };
    const auto connectStepped = [&](const TSteppedProgressEvent& Progress, const TLogEvent& Log) {
        FSteppedProgressEvent = &Progress;
        FLogEvent = &Log;
        statement.SetSteppedProgressCallback(this, SteppedProgressBridge);
        statement.SetLogCallback(this, LogBridge);
        SendProgress = static_cast<bool>(Progress);
        SendLog = static_cast<bool>(Log);
    };
    const auto connectDataLost = [&]() {
        statement.SetDataLostCallback(this, DataLostBridge);
        SendDataLost = static_cast<bool>(OnDataLost);
    };
    switch (statement.StatementType()) {
    case estSelect:
    case estInsert:
    case estUpdate:
    case estDelete:
        statement.SetAbortProgressCallback(this, AbortProgressBridge);
        SendProgress = static_cast<bool>(OnQueryProgress);
        // The handler goes first; the master then fills only the parameters that are still
        // unbound.
        if (FParams->Count() > 0 && OnGetParams) OnGetParams(this);
        if (DataSource()) SetParamsFromMaster();
        break;
    case estAlterTable:
        connectProgress(OnAlterProgress);
        connectDataLost();
        break;
    case estOptimizeTable:
        connectProgress(OnOptimizeProgress);
        break;
    case estExportTable:
        connectProgress(OnExportProgress);
        break;
    case estImportTable:
        connectProgress(OnImportProgress);
        break;
    case estVerifyTable:
        connectStepped(OnVerifyProgress, OnVerifyLog);
        break;
    case estRepairTable:
        connectStepped(OnRepairProgress, OnRepairLog);
        break;
    case estUpgradeTable:
        connectStepped(OnUpgradeProgress, OnUpgradeLog);
        break;
    case estCreateIndex:
        connectProgress(OnIndexProgress);
        connectDataLost();
        break;
    case estStartTransaction:
        ScriptTransaction = true;
        break;
    case estRollback:
    case estCommit:
        ScriptTransaction = false;
        break;
    default:
        break;
    }
}

// Runs after success and failure alike, so that no event pointer or callback stays behind in a
// statement that outlives the run. It accepts a query without a statement.
void TVELQORQuery::DisconnectCallbacks() {
    FProgressEvent = nullptr;
    FSteppedProgressEvent = nullptr;
    FLogEvent = nullptr;
    if (!FStmtHandle) return;
    FStmtHandle->SetAbortProgressCallback(nullptr, nullptr);
    FStmtHandle->SetProgressCallback(nullptr, nullptr);
    FStmtHandle->SetSteppedProgressCallback(nullptr, nullptr);
    FStmtHandle->SetDataLostCallback(nullptr, nullptr);
    FStmtHandle->SetLogCallback(nullptr, nullptr);
}

// ClientData is the query registered with the callback. The handler's wish to stop travels through
// Abort, not through the return value.
bool TVELQORQuery::AbortProgressBridge(void* ClientData, uint16_t PercentDone, bool& Abort) {
    auto* query = static_cast<TVELQORQuery*>(ClientData);
    if (query->OnQueryProgress) query->OnQueryProgress(query, PercentDone, Abort);
    return true;
}

bool TVELQORQuery::ProgressBridge(void* ClientData, uint16_t PercentDone) {
    auto* query = static_cast<TVELQORQuery*>(ClientData);
    if (query->FProgressEvent && *query->FProgressEvent) (*query->FProgressEvent)(query, PercentDone);
    return true;
}

bool TVELQORQuery::SteppedProgressBridge(void* ClientData, const std::string& Step, uint16_t PercentDone) {
    auto* query = static_cast<TVELQORQuery*>(ClientData);
    if (query->FSteppedProgressEvent && *query->FSteppedProgressEvent)
        (*query->FSteppedProgressEvent)(query, Step, PercentDone);
    return true;
}

bool TVELQORQuery::LogBridge(void* ClientData, const std::string& Message) {
    auto* query = static_cast<TVELQORQuery*>(ClientData);
    if (query->FLogEvent && *query->FLogEvent) (*query->FLogEvent)(query, Message);
    return true;
}

bool TVELQORQuery::DataLostBridge(void* ClientData, uint8_t Cause, const std::string& ContextInfo,
                                  bool& Continue, bool& StopAsking) {
    auto* query = static_cast<TVELQORQuery*>(ClientData);
    if (query->OnDataLost) query->OnDataLost(query, Cause, ContextInfo, Continue, StopAsking);
    return true;
}

// Calls OnSaveProgress directly, because SaveToTable works outside a run, when FProgressEvent is
// null.
bool TVELQORQuery::SaveProgressBridge(void* ClientData, uint16_t PercentDone) {
    auto* query = static_cast<TVELQORQuery*>(ClientData);
    if (query->OnSaveProgress) query->OnSaveProgress(query, PercentDone);
    return true;
}

void TVELQORQuery::ExecSQL() {
    CheckInactive();
    // Holds the database and the statement during the run even when Prepare was never called.
    SetDBFlag(dbfOpened, true);
    try {
        TDataCursor* cursor = ExecuteSQL();
        if (cursor && FStmtHandle && FStmtHandle->StatementType() == estSelect) {
            // Open reaches CreateHandle, which picks up this cursor. Both fields are reset on
            // success and failure, so that a later Open runs the SQL again.
            FUseExistingHandle = true;
            FExistingHandle = cursor;
            try {
                Open();
            } catch (...) {
                FUseExistingHandle = false;
                FExistingHandle = nullptr;
                throw;
            }
            FUseExistingHandle = false;
            FExistingHandle = nullptr;
        } else {
            // If this was the last flag, the statement is freed here. The row count and the time
            // remain readable because they are kept in the query.
            SetDBFlag(dbfOpened, false);
        }
    } catch (...) {
        SetDBFlag(dbfOpened, false);
        throw;
    }
}

// ---- Master and detail ----

void TVELQORQuery::SetDataSource(TDataSource* Value) {
    FDataLink.SetDataSource(Value);
}

void TVELQORQuery::SetParamsFromMaster() {
    TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
    if (!master) return;
    master->FieldDefs().Update();
    for (int32_t i = 0; i < FParams->Count(); ++i) {
        TVELQORParam* param = FParams->Own(i);
        // A bound parameter has a value from elsewhere, which the master must not overwrite.
        if (param->Bound()) continue;
        param->AssignField(*master->FieldByName(param->Name()));
        // Marked unbound again, so that the next master record replaces the value instead of being
        // skipped by the test above.
        param->SetBound(false);
    }
}

// Closing and opening runs the statement again, and that run fetches the master's values through
// SetParamsFromMaster. A master in dsSetKey is collecting a search key, not showing a record, so
// it is ignored. Controls are enabled again on both paths to balance the disable.
void TVELQORQuery::RefreshParams() {
    DisableControls();
    try {
        TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
        if (master && master->Active() && master->State() != TDataSetState::dsSetKey) {
            Close();
            Open();
        }
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

void TVELQORQuery::GetDetailLinkFields(std::vector<TField*>& MasterFields,
                                       std::vector<TField*>& DetailFields) {
    MasterFields.clear();
    DetailFields.clear();
    TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
    if (!master) return;
    for (int32_t i = 0; i < FParams->Count(); ++i) {
        const std::string& name = FParams->Own(i)->Name();
        TField* masterField = master->FindField(name);
        // A parameter that names no master field adds to neither list.
        if (!masterField) continue;
        MasterFields.push_back(masterField);
        if (TField* detailField = FindField(name)) DetailFields.push_back(detailField);
    }
}

// ---- The statement's properties ----

TSQLStatementType TVELQORQuery::SQLStatementType() const {
    // Known only while a statement is held: after ExecSQL of an unprepared UPDATE it has been
    // freed, and the answer is stUnknown.
    return FStmtHandle ? ConvertStatementType(FStmtHandle->StatementType()) : stUnknown;
}

std::string TVELQORQuery::TableName() const {
    return FStmtHandle ? FStmtHandle->TableName() : std::string();
}

int32_t TVELQORQuery::LocaleID() const {
    return FStmtHandle ? FStmtHandle->LocaleID() : 0;
}

bool TVELQORQuery::ResultIsLive() const {
    return FStmtHandle && FStmtHandle->IsLiveResult();
}

void TVELQORQuery::SetMaxRowCount(int32_t Value) {
    FMaxRowCount = Value;
    // Passed on to a statement already prepared, whereas a change of FRequestLive is read only
    // when the next statement is created.
    if (FStmtHandle) FStmtHandle->SetMaxNumOfRows(Value);
}

void TVELQORQuery::SetReadOnly(bool Value) {
    // Setting the same value is accepted on an open query, since it returns before the check.
    if (Value == FReadOnly) return;
    CheckInactive();
    FReadOnly = Value;
}

bool TVELQORQuery::GetCanModify() {
    return TVELQORDBDataSet::GetCanModify() && !FReadOnly;
}

// ---- The result ----

void TVELQORQuery::SaveToTable(const std::string& NewDatabaseName, const std::string& NewTableName) {
    // The result table belongs to the statement, so there is nothing to copy once closing has
    // freed it.
    if (!FStmtHandle || !FStmtHandle->ResultTable()) return;
    FStmtHandle->SetProgressCallback(this, SaveProgressBridge);
    try {
        FStmtHandle->SaveResultToTable(NewDatabaseName, NewTableName, static_cast<bool>(OnSaveProgress));
    } catch (...) {
        // The statement may live on after the copy, so the callback is removed on failure as well.
        FStmtHandle->SetProgressCallback(nullptr, nullptr);
        throw;
    }
    FStmtHandle->SetProgressCallback(nullptr, nullptr);
}

void TVELQORQuery::ImportTable(const std::string& FileName) {
    // Raises on a closed query before the base class starts its work; the three methods below are
    // guarded the same way.
    CheckActive();
    TVELQORDBDataSet::ImportTable(FileName);
}

void TVELQORQuery::ExportTable(const std::string& FileName) {
    CheckActive();
    TVELQORDBDataSet::ExportTable(FileName);
}

void TVELQORQuery::LoadFromStream(std::vector<uint8_t>& Stream) {
    CheckActive();
    TVELQORDBDataSet::LoadFromStream(Stream);
}

void TVELQORQuery::SaveToStream(std::vector<uint8_t>& Stream) {
    CheckActive();
    TVELQORDBDataSet::SaveToStream(Stream);
}

} // namespace velqor
