// The client side of a remote SQL statement (remote_query_statement.h).

#include "engine/server/remote_query_statement.h"

#include <algorithm>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor_requests.h"
#include "engine/cursor/wire_cursor_blocks.h"
#include "engine/server/remote_data_cursor.h"
#include "engine/server/remote_data_session.h"
#include "engine/server/server_callbacks.h"
#include "engine/server/wire_frame.h"
#include "engine/server/wire_statement_requests.h"
#include "engine/server/wire_table_blocks.h"
#include "engine/sql/engine_statement_type.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/wire_versions.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

// The most records a result's read asks for ahead: a caller that reads only
// the first rows of a large result makes the server read no more than this.
constexpr int32_t kMaxResultReadAhead = 32;

} // namespace

// The returned object keeps Owner by reference and uses it for its session, callbacks and
// statement type, so Owner must outlive it.
std::unique_ptr<IRemoteStatement> MakeRemoteQueryStatement(TQueryStatement& Owner) {
    return std::make_unique<TRemoteQueryStatement>(Owner);
}

TRemoteQueryStatement::TRemoteQueryStatement(TQueryStatement& Owner) : FOwner(Owner) {}

// Closes a result still open, which goes through Owner's session, so that session has to exist
// here too. CloseRemoteResult swallows what the close throws, so nothing escapes the destructor.
TRemoteQueryStatement::~TRemoteQueryStatement() {
    CloseRemoteResult();
}

// Looks the session up on each call instead of storing it. The cast yields null when the session's
// Remote() is of another type; RaiseRemoteUnavailable has to throw then, as the next line
// dereferences the pointer.
TRemoteDataSession& TRemoteQueryStatement::Session() const {
    TDataSession& session = FOwner.DataSession();
    auto* remote = dynamic_cast<TRemoteDataSession*>(&session.Remote());
    if (remote == nullptr) RaiseRemoteUnavailable(session);
    return *remote;
}

int64_t TRemoteQueryStatement::Version() const {
    return FOwner.DataSession().RemoteEngineVersion();
}

// Every request of this class goes through here, so a callback the server sends before its reply
// reaches AnswerCallback whichever request is running.
void TRemoteQueryStatement::Call(uint16_t Code, const std::function<void(TWireItemWriter&)>& Items,
                                 const std::function<void(TWireItemReader&)>& ReadReply) {
    Session().Call(Code, Items, ReadReply, [this](uint16_t CallbackType, TWireItemReader& Callback) {
        return AnswerCallback(CallbackType, Callback);
    });
}

// Hands a server callback to the owner's matching handler and, for the types that want one, sends
// the answer back. False means the type is not one of these and its items are left unread.
bool TRemoteQueryStatement::AnswerCallback(uint16_t CallbackType, TWireItemReader& Items) {
    if (CallbackType < cbProgress || CallbackType > cbDataLost) return false;
    const TServerCallback c = UnpackServerCallbackItems(Items, CallbackType, Version(), 0);
    // Starts from the type's default answer; the cases below overwrite only the fields their
    // handler can decide.
    TCallbackAnswer answer = DefaultCallbackAnswer(CallbackType);
    switch (CallbackType) {
    case cbProgress:
        FOwner.DoProgress(c.Percent);
        break;
    case cbProgressWithAbort:
        answer.Flag = c.Abort;
        FOwner.DoAbortProgress(c.Percent, answer.Flag);
        // An abort sticks: if the handler aborts at 40 percent and a later call leaves the flag
        // false, FAborted stays true and ExecuteStatement reports Completed as false.
        FAborted = FAborted || answer.Flag;
        break;
    case cbSteppedProgress:
        FOwner.DoSteppedProgress(c.Text, c.Percent);
        break;
    case cbLogMessage:
        FOwner.DoLog(c.Text);
        break;
    default:
        // The server's own proposals go in as starting values, so a handler that changes nothing
        // sends them back as they came.
        answer.Continue = c.Continue;
        answer.StopAsking = c.StopAsking;
        FOwner.DoDataLost(c.Cause, c.Text, answer.Continue, answer.StopAsking);
        break;
    }
    // Sent only after the handler has returned, since the answer carries what it decided, and
    // while the outer Call is still waiting for its reply.
    if (CallbackWantsAnswer(CallbackType)) {
        TRemoteDataSession& session = Session();
        session.Send(session.BuildRequest(REQUEST_CALLBACKRESPONSE, [&](TWireItemWriter& W) {
            PackCallbackAnswer(W, CallbackType, answer);
        }));
    }
    return true;
}

int32_t TRemoteQueryStatement::CreateStatement(int32_t DataDirectoryRemoteID) {
    int32_t handle = 0;
    Call(
        REQUEST_CREATESTMT,
        [&](TWireItemWriter& W) { TCreateStatementRequest{DataDirectoryRemoteID}.Pack(W, Version()); },
        [&](TWireItemReader& R) { handle = TCreateStatementReply::Unpack(R, Version()).Statement; });
    return handle;
}

// Fills Reply from the server's answer and, for a SELECT, opens the result cursor while the reply
// is being read. The version is taken once, so request and reply are packed and unpacked alike.
void TRemoteQueryStatement::PrepareStatement(int32_t RemoteID, std::string_view SQLText,
                                             int32_t SQLLineOffset, int32_t SQLColumnOffset,
                                             bool WantLiveResult, int32_t MaxNumOfRows,
                                             TRemotePrepareReply& Reply) {
    TPrepareStatementRequest q;
    q.Statement = RemoteID;
    q.SQLText = std::string(SQLText);
    q.WantLiveResult = WantLiveResult;
    q.MaxNumOfRows = MaxNumOfRows;
    q.LineOffset = SQLLineOffset;
    q.ColumnOffset = SQLColumnOffset;
    const int64_t version = Version();
    Call(
        REQUEST_PREPARESTMT, [&](TWireItemWriter& W) { q.Pack(W, version); },
        [&](TWireItemReader& R) {
            TPrepareStatementReply prepared = TPrepareStatementReply::Unpack(R, version);
            Reply.StatementType = prepared.StatementType;
            Reply.IsLiveResult = prepared.IsLiveResult;
            Reply.InPlaceResult = prepared.InPlaceResult;
            Reply.SelectAllColumns = prepared.SelectAllColumns;
            Reply.ParametersCount = prepared.ParametersCount;
            Reply.TableName = std::move(prepared.TableName);
            // The former result is closed only after the new reply has been unpacked, so a reply
            // that fails to unpack leaves it open.
            if (Reply.StatementType == estSelect) {
                CloseRemoteResult();
                OpenRemoteResult(std::move(prepared.Result), Reply.IsLiveResult);
            }
        });
}

// Builds a local cursor over a result the server already holds open. Result is taken by value, so
// the references into it below stay valid until the end.
void TRemoteQueryStatement::OpenRemoteResult(TPreparedResult Result, bool Live) {
    const std::string databaseName = Live ? Result.DatabaseName : std::string(CannedResultDatabase);
    const int32_t databaseHandle = Result.DatabaseHandle;
    const TResultSetBlock& block = Result.Block;
    const TRemoteOpenReply open = std::move(Result.Open).ForCursor();
    std::vector<TWireResultField>& fields = Result.Fields;
    TDataSession& session = FOwner.DataSession();
    FResultDatabase = session.OpenDataDirectory(databaseName, {}, false, true, true);
    try {
        // A directory that already has a remote ID keeps it; the handle from the reply only fills
        // in a missing one.
        if (databaseHandle != 0 && FResultDatabase->RemoteID() == 0)
            FResultDatabase->SetRemoteID(databaseHandle);
        FResult = std::make_unique<TDataCursor>(*FResultDatabase, true);
        // Remembers the cursor's initial read-ahead. Later a different RecordsToRead() shows that
        // someone else set it, and the automatic fitting then keeps away.
        FResultReadAhead = FResult->RecordsToRead();
        FResult->SetRemoteID(block.CursorHandle);
        FResult->SetTableName(block.TableName);
        FResult->SetExclusive(block.Exclusive);
        FResult->SetTemporary(block.Temporary);
        FResult->SetResultSet(block.ResultSet);
        FResult->SetSourceTable(block.SourceTable);
        FResult->OpenRemoteResult(open);
        if (!fields.empty()) {
            std::vector<TFieldDefinition> definitions;
            for (TWireResultField& field : fields)
                definitions.push_back(std::move(field.Definition));
            FResult->SetFieldMapping(std::move(definitions));
        }
    } catch (...) {
        // Releases whatever was opened so far, which may be the directory alone, before the error
        // goes on to the caller.
        CloseRemoteResult();
        throw;
    }
}

// Works on a result that is open, half open or absent, so it may be called repeatedly. The cursor
// goes first because it was built on the directory.
void TRemoteQueryStatement::CloseRemoteResult() {
    try {
        if (FResult != nullptr) FResult->CloseCursor(true);
    } catch (...) {
        // A result the server no longer serves is closed all the same.
    }
    FResult.reset();
    if (FResultDatabase != nullptr) {
        TDataDirectory* database = FResultDatabase;
        // Cleared before the close, so a close that throws cannot lead to a second one on the same
        // directory.
        FResultDatabase = nullptr;
        try {
            FOwner.DataSession().CloseDataDirectory(database, true);
        } catch (...) {
        }
    }
}

void TRemoteQueryStatement::ExecuteStatement(int32_t RemoteID, const TStatementParameters& Params,
                                             bool GenPlan, bool SendProgress, bool SendDataLost, bool SendLog,
                                             TRemoteExecuteReply& Reply) {
    TExecuteStatementRequest q;
    q.Statement = RemoteID;
    q.Params = Params;
    q.GenPlan = GenPlan;
    q.SendProgress = SendProgress;
    q.SendDataLost = SendDataLost;
    q.SendLog = SendLog;
    const int64_t version = Version();
    // A result whose read-ahead is this statement's takes its first records
    // with the execution from a server that sends them: a small result costs
    // one round trip.
    const bool firstRows = FOwner.StatementType() == estSelect && FResult != nullptr &&
                           FResult->RecordsToRead() == FResultReadAhead &&
                           PeerKnows(version, TWireGate::ExecuteFirstRows);
    // Asks for as many records as fit the wire limit, from 0 to 32 at most: if 500 would fit, 32
    // are asked for; if none fits, 0.
    if (firstRows)
        q.FirstRows = std::clamp(
            MaxWireRecords(FResult->RecordSize(), FResult->BookmarkSize(), size_t(kWireDefaultLimit)), 0,
            std::min(kMaxResultReadAhead, kMaxWireFirstRows));
    // Clears an abort left by an earlier call, which would otherwise make this execution count as
    // not completed.
    FAborted = false;
    Call(
        REQUEST_EXECUTESTMT, [&](TWireItemWriter& W) { q.Pack(W, version); },
        [&](TWireItemReader& R) {
            const uint8_t type = FOwner.StatementType();
            // Checked before unpacking, because the record and bookmark sizes needed to read the
            // reply come from the open cursor.
            if (type == estSelect && FResult == nullptr) RaiseEngineError(VELQOR_UNCOMPRESS);
            TExecuteStatementReply executed = TExecuteStatementReply::Unpack(
                R, version, type, GenPlan, type == estSelect ? FResult->BookmarkSize() : 0, q.FirstRows,
                type == estSelect ? FResult->RecordSize() : 0);
            Reply.ExecutionTime = executed.ExecutionTime;
            Reply.RowsAffected = executed.RowsAffected;
            Reply.PlanText = std::move(executed.PlanText);
            if (type == estSelect) {
                // The refresh comes first, as FitResultReadAhead works from the new record count.
                FResult->RefreshRemoteResult(executed.State, std::move(executed.FirstRecords));
                FitResultReadAhead();
            } else {
                MirrorTransaction(type, executed.Tables);
            }
        });
    Reply.Completed = !FAborted;
}

// Sets the read-ahead to the row count plus one, within 1 to 32: no rows give 1, one row gives 2,
// a hundred give 32. A value set by someone else is left alone.
void TRemoteQueryStatement::FitResultReadAhead() {
    if (FResult->RecordsToRead() != FResultReadAhead) return;
    // A result read to its end takes its rows and the failed read after the
    // last in one reply when they fit, instead of a round trip per row: a
    // point SELECT's read costs one request instead of two.
    // The count is the server's: summed wide, so that no value overflows.
    FResultReadAhead = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t(FResult->RecordCount()) + 1, 1, kMaxResultReadAhead));
    // Cursor and FResultReadAhead now hold the same number, so the next execution still recognises
    // the setting as its own and fits it again.
    FResult->SetRecordsToRead(FResultReadAhead);
}

// The server has already run the statement; this brings the local directory's transaction state
// into line. The InTransaction checks skip a directory that is already in the wanted state.
void TRemoteQueryStatement::MirrorTransaction(uint8_t StatementType, const std::vector<std::string>& Tables) {
    TDataDirectory& database = FOwner.DataDirectory();
    switch (StatementType) {
    case estStartTransaction:
        if (!database.InTransaction()) database.StartTransaction(true, Tables);
        break;
    case estRollback:
        if (database.InTransaction()) database.RollbackTransaction(true);
        break;
    case estCommit:
        if (database.InTransaction()) database.CommitTransaction(false, true, true);
        break;
    default:
        break;
    }
}

// Frees the server's statement only; a local result stays open until CloseRemoteResult runs.
void TRemoteQueryStatement::FreeStatement(int32_t RemoteID) {
    Call(REQUEST_FREESTMT, [&](TWireItemWriter& W) { TFreeStatementRequest{RemoteID}.Pack(W, Version()); });
}

void TRemoteQueryStatement::SaveResult(int32_t RemoteID, const std::string& NewDataDirectoryName,
                                       const std::string& NewTableName, bool SendProgress) {
    const TSaveResultRequest q{RemoteID, NewDataDirectoryName, NewTableName, SendProgress};
    Call(REQUEST_SAVERESULT, [&](TWireItemWriter& W) { q.Pack(W, Version()); });
}

} // namespace velqor
