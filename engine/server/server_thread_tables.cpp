// The main port's table maintenance requests on a cursor of the session:
// creating, altering, repairing, upgrading, optimizing and copying a table,
// emptying the open one, deleting and renaming a closed one, delimited text
// in and out of it and its indexes, each under its right. The reports of a
// long run go back as callbacks set for that run alone.

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor_requests.h"
#include "engine/server/configuration.h"
#include "engine/server/database_server.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"
#include "engine/server/wire_cursor_replies.h"
#include "engine/server/wire_session_requests.h"
#include "engine/storage/client_file_paths.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/engine_own_files.h"
#include "engine/support/char_set.h"
#include "engine/support/engine_error.h"
#include "engine/support/path_routines.h"

namespace velqor {

namespace {

// The cursor's report hooks, clear before one request's engine call and
// after it, however it ends.
class TReportHooksScope {
  public:
    // Clearing on entry as well keeps a hook left from an earlier call on the same cursor from
    // firing during this one.
    explicit TReportHooksScope(TDataCursor& Cursor) : FCursor(Cursor) { Clear(); }
    ~TReportHooksScope() { Clear(); }
    TReportHooksScope(const TReportHooksScope&) = delete;
    TReportHooksScope& operator=(const TReportHooksScope&) = delete;

  private:
    // Nulls all four kinds of hook, so a handler sets just the ones its client asked for and
    // leaves the others alone.
    void Clear() {
        FCursor.SetProgressCallback(nullptr, nullptr);
        FCursor.SetSteppedProgressCallback(nullptr, nullptr);
        FCursor.SetLogCallback(nullptr, nullptr);
        FCursor.SetDataLostCallback(nullptr, nullptr);
    }
    // Held by reference: the scope must end before the cursor does, since the destructor still
    // calls it.
    TDataCursor& FCursor;
};

// A build whose client asks no questions fails on the first record that
// violates the new unique key: no record is dropped that nobody agreed to.
bool RefuseKeyViolation(void* ClientData, uint8_t Cause, const std::string& ContextInfo, bool& Continue,
                        bool&) {
    // Set before the cause is looked at, so a loss of another kind is answered with a stop as
    // well; the last argument is left as the caller had it.
    Continue = false;
    if (Cause == TDataCursor::DataLostKeyViolation)
        static_cast<TDataCursor*>(ClientData)->Context().RaiseError(VELQOR_KEYVIOL, {}, ContextInfo);
    return true;
}

} // namespace

// A name that is empty or all blanks opens nothing, and neither does an in-memory name; FName then
// stays as the client sent it. Any other name is resolved to a path and opened for as long as this
// object lives.
TServerThread::TTargetDatabase::TTargetDatabase(TServerThread& Thread, TServerSession& Session,
                                                TDataDirectory& Own, const std::string& Name)
    : FSession(Session), FOwn(Own), FName(Name) {
    TDataSession& data = Session.DataSession();
    const bool named = Name.find_first_not_of(' ') != std::string::npos;
    if (named && !IsMemoryDatabase(Name)) {
        // The resolved path replaces the client's name, and HandleCopyTable passes it on to the
        // engine through Name().
        FName = data.DoGetPath(Name);
        FOpened = data.OpenDataDirectory(Name, FName, false, false, true);
    }
    // A constructor that throws gets no destructor call, so a directory opened above has to be
    // closed here before the error goes on.
    try {
        // The rights are looked up for the session's user and the opened database, and set before
        // the check for drCreate below.
        if (FOpened != nullptr)
            FOpened->SetServerRights(
                Thread.FDataServer.Config().GetDatabaseRights(Session.FUserName, FOpened->Name()));
        // The session's in-memory database is its own.
        if (!IsMemoryDatabase(Name)) Session.CheckRight(Database(), drCreate);
    } catch (...) {
        // Null when the check failed for a blank name, where there is nothing to close.
        if (FOpened != nullptr) data.CloseDataDirectory(FOpened, false);
        throw;
    }
}

// Closes just what the constructor opened; the database of the session's own cursor is left open.
TServerThread::TTargetDatabase::~TTargetDatabase() {
    if (FOpened != nullptr) FSession.DataSession().CloseDataDirectory(FOpened, false);
}

// Shared start of altering, repairing, upgrading and optimizing. The right and the name are
// checked before the cursor is changed, so a refused request leaves its table name and open modes
// as they were. Both checks return nothing that is used here: a refusal has to leave by an
// exception.
TDataCursor& TServerThread::MaintainedCursor(TServerSession& Session, int32_t Handle,
                                             const std::string& TableName, uint8_t Right) {
    TDataCursor& cursor = SessionCursor(Session, Handle);
    Session.CheckRight(cursor.DataDirectory(), Right);
    CheckTableName(Session, cursor, TableName);
    cursor.SetTableName(TableName);
    // These modes stay set on the cursor after the request; the handlers do not put the former
    // ones back.
    cursor.SetExclusive(true);
    cursor.SetReadOnly(false);
    return cursor;
}

// Works on the table the cursor already has open, so the request brings no name to check. The
// reply carries the cursor's state as it is after the emptying.
void TServerThread::HandleEmptyTable(TServerSession& Session) {
    const auto q = TCursorRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    Session.CheckRight(cursor.DataDirectory(), drDelete);
    cursor.EmptyTable();
    TWireItemWriter reply = BeginPack();
    TCursorStateReply{CursorState(cursor)}.Pack(reply, FClientVersion);
}

// The request is not const because its table definition and stop words are moved into the
// parameters; the table name is not moved and is still read afterwards.
void TServerThread::HandleCreateTable(TServerSession& Session) {
    auto q = TCreateTableRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    Session.CheckRight(cursor.DataDirectory(), drCreate);
    CheckTableName(Session, cursor, q.TableName);
    TCursorCreateParams params;
    params.Table = std::move(q.Table);
    // When the client wants the default stop words, the list in the request is ignored and the
    // parameters keep what they were constructed with.
    if (!q.TextIndex.UseDefaultStopWords) params.TextIndexStopWords = std::move(q.TextIndex.StopWords);
    params.TextIndexSpaceChars = TextToCharSet(q.TextIndex.SpaceChars);
    params.TextIndexIncludeChars = TextToCharSet(q.TextIndex.IncludeChars);
    params.OverwriteExisting = q.OverwriteExisting;
    // The client opens the new table with a request of its own.
    params.LeaveOpen = false;
    // The cursor is changed only now, after the right and the name have passed.
    cursor.SetTableName(q.TableName);
    cursor.SetExclusive(true);
    cursor.SetReadOnly(false);
    cursor.SetTemporary(q.Temporary);
    cursor.CreateTable(params);
    // Nothing is written after this: a reply without items is the whole answer to a success.
    BeginPack();
}

// Sets only the name before the call, unlike MaintainedCursor, which also makes the cursor
// exclusive and writable.
void TServerThread::HandleDeleteTable(TServerSession& Session) {
    const auto q = TTableNameRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    Session.CheckRight(cursor.DataDirectory(), drDrop);
    CheckTableName(Session, cursor, q.TableName);
    cursor.SetTableName(q.TableName);
    cursor.DeleteTable();
    BeginPack();
}

void TServerThread::HandleRenameTable(TServerSession& Session) {
    const auto q = TRenameTableRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    Session.CheckRight(cursor.DataDirectory(), drRename);
    // Neither name may lead out of the database's folder.
    CheckTableName(Session, cursor, q.TableName);
    // The new name is checked before the cursor takes the old one, so a bad target changes
    // nothing.
    CheckTableName(Session, cursor, q.NewTableName);
    cursor.SetTableName(q.TableName);
    cursor.RenameTable(q.NewTableName);
    BeginPack();
}

void TServerThread::HandleAlterTable(TServerSession& Session) {
    auto q = TAlterTableRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = MaintainedCursor(Session, q.Cursor, q.TableName, drAlter);
    TAlterTableParams params;
    params.Table.Table = std::move(q.Table);
    if (!q.TextIndex.UseDefaultStopWords) params.Table.TextIndexStopWords = std::move(q.TextIndex.StopWords);
    params.Table.TextIndexSpaceChars = TextToCharSet(q.TextIndex.SpaceChars);
    params.Table.TextIndexIncludeChars = TextToCharSet(q.TextIndex.IncludeChars);
    params.SuppressBackups = q.SuppressBackups;
    {
        // The inner block ends the scope before the reply is begun, so the hooks are gone by then,
        // and also when AlterTable throws.
        TReportHooksScope hooks(cursor);
        // The thread goes along as client data, because the callback is a plain function pointer
        // and has no object of its own.
        if (q.SendProgress) cursor.SetProgressCallback(this, &SendProgress);
        // If the client did not ask, no hook is set at all; HandleAddIndex instead puts a refusing
        // one in its place.
        if (q.SendDataLost) cursor.SetDataLostCallback(this, &SendDataLost);
        cursor.AlterTable(params);
    }
    BeginPack();
}

// Needs drMaintain even when the client only wants to verify. The result is declared outside the
// hook scope because the reply is packed after that scope has ended.
void TServerThread::HandleRepairTable(TServerSession& Session) {
    const auto q = TRepairTableRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = MaintainedCursor(Session, q.Cursor, q.TableName, drMaintain);
    bool clean = false;
    {
        TReportHooksScope hooks(cursor);
        if (q.SendProgress) cursor.SetSteppedProgressCallback(this, &SendSteppedProgress);
        if (q.SendLog) cursor.SetLogCallback(this, &SendLogMessage);
        // The literal arguments are fixed here: a client chooses only verifying, fixing BLOB
        // signatures and forcing an index rebuild.
        clean =
            cursor.RepairTable(q.VerifyOnly, q.FixBlobSignatures, false, false, q.ForceIndexRebuild, false);
    }
    TWireItemWriter reply = BeginPack();
    TFlagReply{clean}.Pack(reply, FClientVersion);
}

void TServerThread::HandleUpgradeTable(TServerSession& Session) {
    const auto q = TUpgradeTableRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = MaintainedCursor(Session, q.Cursor, q.TableName, drMaintain);
    {
        TReportHooksScope hooks(cursor);
        if (q.SendProgress) cursor.SetSteppedProgressCallback(this, &SendSteppedProgress);
        if (q.SendLog) cursor.SetLogCallback(this, &SendLogMessage);
        // The upgrade reports through the hooks only what its flags ask
        // for: the hooks set are those the client asked for.
        cursor.UpgradeTable(q.SendProgress, q.SendLog);
    }
    BeginPack();
}

void TServerThread::HandleOptimizeTable(TServerSession& Session) {
    const auto q = TOptimizeTableRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = MaintainedCursor(Session, q.Cursor, q.TableName, drMaintain);
    {
        TReportHooksScope hooks(cursor);
        // Plain progress as for altering and copying, not the stepped kind that repairing and
        // upgrading report.
        if (q.SendProgress) cursor.SetProgressCallback(this, &SendProgress);
        cursor.OptimizeTable(q.IndexName, q.SuppressBackups, false);
    }
    BeginPack();
}

void TServerThread::HandleCopyTable(TServerSession& Session) {
    const auto q = TCopyTableRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    // Constructing the target opens it and checks the right to create there. It is declared
    // outside the hook scope, so the database stays open through the copy and is closed on every
    // way out.
    TTargetDatabase target(*this, Session, cursor.DataDirectory(), q.DatabaseName);
    // Checked against the target database, not the cursor's own, since the new table is made
    // there.
    CheckTableName(Session, target.Database(), q.TableName);
    {
        TReportHooksScope hooks(cursor);
        if (q.SendProgress) cursor.SetProgressCallback(this, &SendProgress);
        cursor.CopyTable(target.Name(), q.TableName, q.CopyIndexes, false, q.CopyData);
    }
    TWireItemWriter reply = BeginPack();
    TCursorStateReply{CursorState(cursor)}.Pack(reply, FClientVersion);
}

// Import and export share the request, the file check and the reply; they differ in the right
// needed, the ban on the engine's own files and the final call.
void TServerThread::HandleTransferText(TServerSession& Session, bool Import) {
    const auto q = TTextTableRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    TDataDirectory& database = cursor.DataDirectory();
    // An export needs no right beyond the open cursor.
    if (Import) Session.CheckRight(database, drInsert);
    // The file is one of the database's folder, as for the statements; nor
    // may an export write over a file the engine keeps there, which a client
    // without any right on the tables could otherwise destroy.
    std::string path;
    // The order matters: the first call fills path, which the second one reads. Either refusal
    // raises the same error, so the client is not told which it was.
    if (!ResolveClientFile(database, q.FileName, path) ||
        (!Import && IsEngineOwnFileName(database.DataEngine(), path)))
        RaiseEngineError(VELQOR_REMOTENOTAUTH,
                         ServerErrorContext(FDataServer.Name(), Session.FUserName, database.Name()));
    // Applied only after the right and the file have passed, so a refused request does not move
    // the cursor.
    ApplyPosition(cursor, q.Position);
    // A definition without a name is a column the import passes over.
    std::vector<const TFieldDefinition*> fields;
    // The loop variable is a reference, so the pointers lead into q.Fields and stay valid until
    // the handler returns. Three definitions with the second unnamed give first, null, third.
    for (const TFieldDefinition& field : q.Fields)
        fields.push_back(field.FieldName.empty() ? nullptr : &field);
    // Null places count too: the example above gives 3, not 2.
    const auto count = static_cast<uint16_t>(fields.size());
    {
        TReportHooksScope hooks(cursor);
        if (q.SendProgress) cursor.SetProgressCallback(this, &SendProgress);
        if (Import)
            cursor.ImportTable(path, q.Delimiter, count, fields, q.DateFormat, q.TimeFormat, q.DecSeparator,
                               q.Headers, false);
        else
            cursor.ExportTable(path, q.Delimiter, count, fields, q.DateFormat, q.TimeFormat, q.DecSeparator,
                               q.Headers, false);
    }
    TWireItemWriter reply = BeginPack();
    TCursorStateReply{CursorState(cursor)}.Pack(reply, FClientVersion);
}

void TServerThread::HandleAddIndex(TServerSession& Session, bool Primary) {
    auto q = TAddIndexRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    Session.CheckRight(cursor.DataDirectory(), drCreate);
    ApplyPosition(cursor, q.Position);
    {
        TReportHooksScope hooks(cursor);
        if (q.SendProgress) cursor.SetProgressCallback(this, &SendProgress);
        // Either way a hook is set, so a key violation is answered by the client or refused here.
        // The client data differs because each callback casts it to its own type: the thread for
        // one, the cursor for the other.
        if (q.SendDataLost)
            cursor.SetDataLostCallback(this, &SendDataLost);
        else
            cursor.SetDataLostCallback(&cursor, &RefuseKeyViolation);
        if (Primary)
            cursor.AddPrimaryIndex(q.Definition, false);
        else
            cursor.AddSecondaryIndex(q.Definition, false);
    }
    TWireItemWriter reply = BeginPack();
    TCursorStateReply{CursorState(cursor)}.Pack(reply, FClientVersion);
}

void TServerThread::HandleDeleteIndex(TServerSession& Session, bool All) {
    // A pointer, because each branch unpacks another request type and finds the cursor from it,
    // while the reply below is shared.
    TDataCursor* cursor = nullptr;
    if (All) {
        const auto q = TPositionRequest::Unpack(Request(), CursorPeer(Session));
        cursor = &SessionCursor(Session, q.Cursor);
        Session.CheckRight(cursor->DataDirectory(), drDrop);
        // The right comes first here and in the other branch, so a refused client does not move
        // the cursor.
        ApplyPosition(*cursor, q.Position);
        cursor->DeleteAllIndexes();
    } else {
        const auto q = TDeleteIndexRequest::Unpack(Request(), CursorPeer(Session));
        cursor = &SessionCursor(Session, q.Cursor);
        Session.CheckRight(cursor->DataDirectory(), drDrop);
        ApplyPosition(*cursor, q.Position);
        cursor->DeleteIndex(q.IndexName);
    }
    TWireItemWriter reply = BeginPack();
    TCursorStateReply{CursorState(*cursor)}.Pack(reply, FClientVersion);
}

} // namespace velqor
