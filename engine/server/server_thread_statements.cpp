// The main port's statement requests: a client's SQL statements run on the
// server in statements of its session, their SELECT results read through
// the session's cursors, their reports sent back as server callbacks; and
// the server's procedures, which the host runs.

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/server/configuration.h"
#include "engine/server/database_server.h"
#include "engine/server/server_callbacks.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"
#include "engine/server/wire_session_requests.h"
#include "engine/server/wire_statement_requests.h"
#include "engine/server/wire_table_blocks.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/wire_versions.h"
#include "engine/support/engine_error.h"
#include "engine/support/path_routines.h"

namespace velqor {

namespace {

// Marks a statement busy for the length of one request.
class TBusyStatement {
  public:
    // The flag is what SessionStatement tests, so the guard must be made after the lookup. Set
    // earlier, it would make the request refuse its own statement.
    explicit TBusyStatement(TServerSession::TSessionStatement& Entry) : FEntry(Entry) { FEntry.Busy = true; }
    // Runs on an exception too. Without it a failed request would leave the statement refused for
    // the rest of its life.
    ~TBusyStatement() { FEntry.Busy = false; }
    TBusyStatement(const TBusyStatement&) = delete;
    TBusyStatement& operator=(const TBusyStatement&) = delete;

  private:
    // A reference, so the entry must outlive the guard. A request that removes the entry can't
    // hold one.
    TServerSession::TSessionStatement& FEntry;
};

// The callbacks of one execution, set by the statement's type and cleared
// again whatever happens.
class TStatementCallbacks {
  public:
    // Clearing at the start as well drops callbacks left from elsewhere, so that one execution
    // reports only what its own request asked for.
    explicit TStatementCallbacks(TQueryStatement& Statement) : FStatement(Statement) { Clear(); }
    ~TStatementCallbacks() { Clear(); }
    TStatementCallbacks(const TStatementCallbacks&) = delete;
    TStatementCallbacks& operator=(const TStatementCallbacks&) = delete;

  private:
    // Clears all five kinds, whatever the statement's type. A callback kind newly set in a handler
    // has to be added here, or it would keep pointing to this thread after the request.
    void Clear() {
        FStatement.SetAbortProgressCallback(nullptr, nullptr);
        FStatement.SetProgressCallback(nullptr, nullptr);
        FStatement.SetSteppedProgressCallback(nullptr, nullptr);
        FStatement.SetDataLostCallback(nullptr, nullptr);
        FStatement.SetLogCallback(nullptr, nullptr);
    }

    TQueryStatement& FStatement;
};

} // namespace

bool TServerThread::HandleStatementRequest(TServerSession& Session, uint16_t RequestCode) {
    switch (RequestCode) {
    case REQUEST_CREATESTMT:
        HandleCreateStatement(Session);
        return true;
    case REQUEST_PREPARESTMT:
        HandlePrepareStatement(Session);
        return true;
    case REQUEST_EXECUTESTMT:
        HandleExecuteStatement(Session);
        return true;
    case REQUEST_FREESTMT:
        HandleFreeStatement(Session);
        return true;
    case REQUEST_SAVERESULT:
        HandleSaveResult(Session);
        return true;
    case REQUEST_PROCEDURE:
        HandleProcedure(Session);
        return true;
    default:
        // Tells HandleSessionRequest to try the cursor requests next.
        return false;
    }
}

// Finds the statement a request names, or raises. Callers get an entry that exists and is not
// busy, and mark it busy themselves if they work on it.
TServerSession::TSessionStatement& TServerThread::SessionStatement(TServerSession& Session, int32_t Handle) {
    TServerSession::TSessionStatement* entry = Session.FindQueryStatement(Handle);
    // Tested first because releasing the locks may be why the handle is gone. The client then
    // learns that reason instead of getting the general invalid request error below.
    if (entry == nullptr && Session.LocksReleased()) Session.RaiseLocksReleased();
    if (entry == nullptr || entry->Busy)
        RaiseEngineError(VELQOR_REMOTEINVREQUEST, ServerErrorContext(FDataServer.Name()));
    return *entry;
}

bool TServerThread::SendAbortProgress(void* ClientData, uint16_t PercentDone, bool& Abort) {
    TServerCallback callback = ServerCallbackOf(cbProgressWithAbort);
    callback.Percent = PercentDone;
    callback.Abort = Abort;
    // The client's answer overwrites the value the engine passed in, which was sent along as the
    // starting point. This asks and waits, unlike the stepped progress and log callbacks, which
    // are just sent.
    Abort = static_cast<TServerThread*>(ClientData)->AskCallback(callback).Flag;
    // The return value is fixed: a wish to stop travels back through Abort alone.
    return true;
}

bool TServerThread::SendDataLost(void* ClientData, uint8_t Cause, const std::string& ContextInfo,
                                 bool& Continue, bool& StopAsking) {
    TServerCallback callback = ServerCallbackOf(cbDataLost);
    callback.Cause = Cause;
    callback.Text = ContextInfo;
    callback.Continue = Continue;
    callback.StopAsking = StopAsking;
    const TCallbackAnswer answer = static_cast<TServerThread*>(ClientData)->AskCallback(callback);
    // Both answers go back by reference and the return value is again fixed. StopAsking has to be
    // returned along with Continue, since it is the engine that decides whether to ask about the
    // next loss.
    Continue = answer.Continue;
    StopAsking = answer.StopAsking;
    return true;
}

void TServerThread::HandleCreateStatement(TServerSession& Session) {
    const auto q = TCreateStatementRequest::Unpack(Request(), FClientVersion);
    // The statement is built on this database object, which is why HandleCloseDataDirectory frees
    // the session's statements before the last use of the database is given up.
    TDataDirectory* database = Session.FindDataDirectory(q.Database);
    if (database == nullptr)
        RaiseEngineError(VELQOR_REMOTEINVREQUEST, ServerErrorContext(FDataServer.Name()));
    // Freed again by the pointer when it finds no place.
    const int32_t handle = Session.AddQueryStatement(std::make_unique<TQueryStatement>(*database));
    TWireItemWriter reply = BeginPack();
    TCreateStatementReply{handle}.Pack(reply, FClientVersion);
}

void TServerThread::SetResultRights(TServerSession& Session, TDataCursor& Result) {
    TDataDirectory& database = Result.DataDirectory();
    // A result of the session's own making (in memory or in its private
    // folder, which has no name) is the client's to do anything with; one
    // written into a database of the server has the user's rights there.
    const bool own = database.InMemory() || database.Name().empty();
    // The rights are set on the result's database object, not on the cursor, so they hold for
    // whatever else uses that object. For a live result this is the database the table itself lies
    // in.
    database.SetServerRights(
        own ? TConfiguration::GetAdminRights()
            : FDataServer.Config().GetDatabaseRights(Session.FUserName, database.Name()));
}

// Describes a SELECT's result to the client and gives it a cursor handle in the session.
// HandleExecuteStatement relies on that handle, so a SELECT has to pass through here before it can
// be executed.
TPreparedResult TServerThread::PreparedResult(TServerSession& Session,
                                              TServerSession::TSessionStatement& Entry) {
    TQueryStatement& statement = *Entry.Statement;
    TDataCursor* result = statement.ResultTable();
    if (result == nullptr) RaiseEngineError(VELQOR_REMOTEINVREQUEST, ServerErrorContext(FDataServer.Name()));
    SetResultRights(Session, *result);
    const bool live = statement.IsLiveResult();
    TPreparedResult prepared;
    // Only a live result names its database, because its table lies in one the client may know by
    // handle. For a canned result both items keep their defaults.
    if (live) {
        prepared.DatabaseName = result->DataDirectory().Name();
        prepared.DatabaseHandle = result->DataDirectory().Handle();
    }
    // Zero means that the statement has had no result cursor yet. The first prepare adds one; a
    // later prepare puts the new result under the same handle, so the handle the client holds
    // stays good across prepares.
    if (Entry.ResultHandle == 0)
        Entry.ResultHandle = Session.AddResultCursor(*result);
    else
        Session.ReplaceResultCursor(Entry.ResultHandle, *result);
    result->SetRemoteID(Entry.ResultHandle);
    TResultSetBlock& block = prepared.Block;
    block.CursorHandle = Entry.ResultHandle;
    block.TableName = result->TableName();
    block.Exclusive = result->Exclusive();
    block.Temporary = result->Temporary();
    block.ResultSet = result->ResultSet();
    block.SourceTable = result->SourceTable();
    // A canned result is a table of its own, described every time.
    if (!live || FirstOpenOfTable(Session, *result)) prepared.Open.Table = DescribeTable(*result);
    prepared.Open.State = CursorState(*result);
    prepared.Open.IndexPos = result->IndexPos();
    // The field list is needed only when the columns were picked one by one. With all columns
    // selected, the table's own description already fits the result.
    if (live && !statement.SelectAllColumns()) {
        // The server computes the expression columns: their trees stay here.
        for (uint16_t pos = 1; pos <= result->FieldCount(); ++pos)
            prepared.Fields.push_back({result->Layout().GetFieldDefinitionByPos(pos), nullptr});
    }
    return prepared;
}

void TServerThread::HandlePrepareStatement(TServerSession& Session) {
    const auto q = TPrepareStatementRequest::Unpack(Request(), FClientVersion);
    TServerSession::TSessionStatement& entry = SessionStatement(Session, q.Statement);
    // Stands outside the try block, as does the lookup, so an unknown or busy statement raises in
    // the usual way. Errors from the preparation itself are answered below.
    TBusyStatement busy(entry);
    TQueryStatement& statement = *entry.Statement;
    try {
        statement.SetWantLiveResult(q.WantLiveResult);
        statement.SetMaxNumOfRows(q.MaxNumOfRows);
        statement.PrepareStatement(q.SQLText, q.LineOffset, q.ColumnOffset);
        // Kept only once the text has been prepared. HandleExecuteStatement quotes it in the log
        // for transaction statements.
        entry.SQLText = q.SQLText;
        TPrepareStatementReply prepared;
        prepared.StatementType = uint8_t(statement.StatementType());
        prepared.IsLiveResult = statement.IsLiveResult();
        prepared.InPlaceResult = statement.InPlaceResult();
        prepared.SelectAllColumns = statement.SelectAllColumns();
        prepared.ParametersCount = statement.ParametersCount();
        if (statement.StatementType() == estSelect)
            prepared.Result = PreparedResult(Session, entry);
        else
            prepared.TableName = statement.TableName();
        TWireItemWriter reply = BeginPack();
        prepared.Pack(reply, FClientVersion);
    } catch (const std::exception& e) {
        // Sent from here instead of being passed on, so that the SQL text can go with the error.
        // The statement stays in the session and its busy mark is cleared on return.
        SendException(e, FUserName, q.SQLText);
    }
}

void TServerThread::HandleExecuteStatement(TServerSession& Session) {
    auto q = TExecuteStatementRequest::Unpack(Request(), FClientVersion);
    TServerSession::TSessionStatement& entry = SessionStatement(Session, q.Statement);
    TBusyStatement busy(entry);
    TQueryStatement& statement = *entry.Statement;
    TDataCursor* result = nullptr;
    std::string plan;
    {
        // The reports travel through the callbacks only.
        TStatementCallbacks callbacks(statement);
        // The type found at prepare decides which reports make sense: queries and row changes can
        // be aborted by the client, restructuring can ask about lost data, and verify, repair and
        // upgrade send steps and log lines. Other types run without callbacks.
        switch (statement.StatementType()) {
        case estSelect:
        case estInsert:
        case estUpdate:
        case estDelete:
            if (q.SendProgress) statement.SetAbortProgressCallback(this, &SendAbortProgress);
            break;
        case estAlterTable:
        case estCreateIndex:
            if (q.SendProgress) statement.SetProgressCallback(this, &SendProgress);
            if (q.SendDataLost) statement.SetDataLostCallback(this, &SendDataLost);
            break;
        case estOptimizeTable:
        case estExportTable:
        case estImportTable:
            if (q.SendProgress) statement.SetProgressCallback(this, &SendProgress);
            break;
        case estVerifyTable:
        case estRepairTable:
        case estUpgradeTable:
            if (q.SendProgress) statement.SetSteppedProgressCallback(this, &SendSteppedProgress);
            if (q.SendLog) statement.SetLogCallback(this, &SendLogMessage);
            break;
        default:
            break;
        }
        // Sets result and plan by reference. Once the block closes the callbacks are cleared, so
        // nothing is reported while the reply is put together.
        statement.ExecuteStatement(result, q.Received.Params(), q.GenPlan, plan, false, false, false);
    }
    TExecuteStatementReply executed;
    executed.ExecutionTime = statement.ExecutionTime();
    executed.RowsAffected = statement.RowsAffected();
    executed.PlanText = std::move(plan);
    switch (statement.StatementType()) {
    case estSelect:
        // A SELECT must have produced a cursor and must own a handle from PreparedResult; without
        // either there is nothing the client could read from.
        if (result == nullptr || entry.ResultHandle == 0)
            RaiseEngineError(VELQOR_REMOTEINVREQUEST, ServerErrorContext(FDataServer.Name()));
        // The execution may have made a new cursor, so it is put under the known handle before its
        // state is described.
        Session.ReplaceResultCursor(entry.ResultHandle, *result);
        result->SetRemoteID(entry.ResultHandle);
        SetResultRights(Session, *result);
        // Taken before any records are read ahead, so the client gets the position from which the
        // first records follow.
        executed.State = CursorState(*result);
        // With FirstRows at 0 nothing is read, and the client fetches its records with later
        // requests.
        if (q.FirstRows > 0) {
            executed.WithFirstRecords = true;
            executed.FirstRecords = FirstRecords(*result, q.FirstRows);
        }
        break;
    case estStartTransaction: {
        // An empty list means the whole database, a filled one a restricted transaction. The
        // tables also go back to the client in the reply.
        executed.Tables = statement.TransactionTables();
        const std::vector<std::string>& tables = executed.Tables;
        Log(lcInformation, leNone,
            std::string(tables.empty() ? "Transaction started [" : "Restricted transaction started [") +
                entry.SQLText + "]",
            Session.FUserName);
        break;
    }
    case estCommit:
        // The statement's text goes into the log in brackets, for example "Transaction committed
        // [COMMIT]", which tells it apart from a commit made by its own request.
        Log(lcInformation, leNone, "Transaction committed [" + entry.SQLText + "]", Session.FUserName);
        break;
    case estRollback:
        Log(lcInformation, leNone, "Transaction rolled back [" + entry.SQLText + "]", Session.FUserName);
        break;
    default:
        break;
    }
    TWireItemWriter reply = BeginPack();
    executed.Pack(reply, FClientVersion, uint8_t(statement.StatementType()), q.GenPlan);
}

// The count is the smaller of the client's wish and what fits: if 50 are wanted and 32 fit, 32 are
// read and the client asks for the rest itself.
std::vector<TReadAheadRecord> TServerThread::FirstRecords(TDataCursor& Result, int32_t Wanted) {
    // As many as a 250 reply to the client's first read would hold: the
    // client asked for no more than its read-ahead, which one reply holds.
    const int32_t count = std::min(
        Wanted, MaxWireRecords(Result.RecordSize(), Result.BookmarkSize(), size_t(kWireDefaultLimit)));
    // Reading ahead leaves the server past where the client stands.
    if (count > 0) Result.SetServerSynched(false);
    return ReadRecords(Result, count, true);
}

void TServerThread::HandleFreeStatement(TServerSession& Session) {
    const auto q = TFreeStatementRequest::Unpack(Request(), FClientVersion);
    // Called for its checks alone: an unknown or busy statement raises here and is not freed. No
    // busy guard is made, because its destructor would write to an entry that the next line has
    // removed.
    SessionStatement(Session, q.Statement);
    Session.FreeQueryStatement(q.Statement);
    BeginPack();
}

void TServerThread::HandleSaveResult(TServerSession& Session) {
    const auto q = TSaveResultRequest::Unpack(Request(), FClientVersion);
    TServerSession::TSessionStatement& entry = SessionStatement(Session, q.Statement);
    TBusyStatement busy(entry);
    TQueryStatement& statement = *entry.Statement;
    // The name is checked before the target database is opened, so a bad name costs nothing and
    // leaves nothing to undo.
    CheckTableName(Session, statement.DataDirectory(), q.TableName);
    {
        // Declared before the callbacks, so it outlives them: they are cleared first and then the
        // target goes. Both are gone before the reply is begun.
        TTargetDatabase target(*this, Session, statement.DataDirectory(), q.DatabaseName);
        TStatementCallbacks callbacks(statement);
        if (q.SendProgress) statement.SetProgressCallback(this, &SendProgress);
        statement.SaveResultToTable(target.Name(), q.TableName, false);
    }
    BeginPack();
}

void TServerThread::HandleProcedure(TServerSession& Session) {
    const auto q = TRunProcedureRequest::Unpack(Request(), FClientVersion);
    const std::string& name = q.Name;
    // Comes before anything is handed to the host. The error names the procedure, so that the
    // client can tell which call was refused.
    if (!FDataServer.Config().CheckForProcedure(Session.FUserName, name)) {
        TErrorContext context = ServerErrorContext(FDataServer.Name());
        context.ProcedureName = name;
        RaiseEngineError(11300, context);
    }
    // The host's outputs are copied before they are checked and packed; both
    // blocks are owned here and go whatever happens.
    TParameterBlock outputs;
    // The host works on the received parameters and puts its results into a separate block, so the
    // inputs are not what is sent back.
    Session.DataSession().ServerProcedure(name, q.Received, outputs);
    TProcedureReply reply;
    reply.Params = outputs.Params();
    TWireItemWriter writer = BeginPack();
    reply.Pack(writer, FClientVersion);
}

} // namespace velqor
