// The main port's requests on a logged-in session: its settings, its
// databases, passwords and transactions, and what it may know of the server.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/server/database_server.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"
#include "engine/server/wire_names.h"
#include "engine/server/wire_session_requests.h"
#include "engine/storage/client_file_paths.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/directory_report_hooks.h"
#include "engine/storage/progress_callbacks.h"
#include "engine/storage/wire_versions.h"
#include "engine/support/engine_error.h"
#include "engine/support/os_locale.h"

namespace velqor {

namespace {

// The lock a transaction start waits for: the database's, or those of the
// tables a restricted one names (case aside, in any order).
std::string TransactionGateKey(const TDataDirectory& Database, const std::vector<std::string>& Tables) {
    // Tables {"orders", "Items"} and {"ITEMS", "Orders"} both become ITEMS, ORDERS here, so the
    // two starts get the same key and wait for each other.
    std::vector<std::string> names;
    for (std::string name : Tables) {
        // The lambda takes an unsigned char because std::toupper is undefined for a negative
        // value, which a plain char holding a non-ASCII byte can be.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    // The key is the directory followed by one line per table, for example the directory,
    // "\nITEMS", "\nORDERS". With no tables it is the bare directory, so a start on the whole
    // database and a restricted one have different keys and don't queue behind each other.
    // Duplicates are kept: {"a", "A"} gives another key than {"a"}.
    std::string key = Database.Directory();
    for (const std::string& name : names)
        key += '\n' + name;
    return key;
}

} // namespace

// Returns true once a handler has taken the request and false when no group knows the code. Errors
// do not come back through this result: the handlers raise them.
bool TServerThread::HandleSessionRequest(TServerSession& Session, uint16_t RequestCode) {
    switch (RequestCode) {
    case REQUEST_SESSIONPARAMS:
        HandleSessionParams(Session);
        return true;
    case REQUEST_DELALLMEMTABLES:
        HandleDeleteAllMemoryTables(Session);
        return true;
    case REQUEST_GETTABLENAMES:
        HandleGetTableNames(Session);
        return true;
    case REQUEST_TABLEEXISTS:
        HandleTableExists(Session);
        return true;
    case REQUEST_OPENDATADIR:
        HandleOpenDataDirectory(Session);
        return true;
    case REQUEST_CLOSEDATADIR:
        HandleCloseDataDirectory(Session);
        return true;
    case REQUEST_ADDPASSWORD:
        HandleAddPassword(Session);
        return true;
    case REQUEST_DELPASSWORD:
        HandleDeletePassword(Session);
        return true;
    case REQUEST_DELALLPASSWORDS:
        HandleDeleteAllPasswords(Session);
        return true;
    case REQUEST_STARTTRANS:
        HandleStartTransaction(Session);
        return true;
    case REQUEST_COMMITTRANS:
        HandleCommitTransaction(Session);
        return true;
    case REQUEST_ROLLBACKTRANS:
        HandleRollbackTransaction(Session);
        return true;
    case REQUEST_BACKUP:
        HandleBackup(Session);
        return true;
    case REQUEST_BACKUPINFO:
        HandleBackupInfo(Session);
        return true;
    case REQUEST_RESTORE:
        HandleRestore(Session);
        return true;
    default:
        // The other groups are asked in turn and the first that returns true ends the search. A
        // group must therefore return false for a foreign code without touching the request, or
        // the groups after it would not see it.
        return HandleAdminRequest(Session, RequestCode) || HandleStatementRequest(Session, RequestCode) ||
               HandleCursorRequest(Session, RequestCode);
    }
}

// Turns the client's handle into the session's database object and raises an invalid request error
// for an unknown one, so callers can use the reference unchecked. A caller that passes
// TransactionEnded also takes over the mark of a transaction that ended without the client; one
// that passes nothing leaves the mark for a later commit, rollback or close.
TDataDirectory& TServerThread::GetDataDirectory(TServerSession& Session, int32_t Handle,
                                                bool* TransactionEnded) {
    const int32_t handle = Handle;
    if (TransactionEnded != nullptr) {
        *TransactionEnded = Session.TransactionEnded(handle);
        // The mark is dropped only after it has been read into the caller's flag, so it is
        // reported once per ended transaction.
        Session.ForgetEndedTransaction(handle);
    }
    TDataDirectory* database = Session.FindDataDirectory(handle);
    if (database == nullptr)
        RaiseEngineError(VELQOR_REMOTEINVREQUEST, ServerErrorContext(FDataServer.Name()));
    return *database;
}

void TServerThread::HandleSessionParams(TServerSession& Session) {
    const auto q = TSessionParamsRequest::Unpack(Request(), FClientVersion);
    TDataSession& data = Session.DataSession();
    data.SetForceBufferFlush(q.ForceBufferFlush);
    data.SetStrictChangeDetection(q.StrictChangeDetection);
    data.SetLockRetries(q.LockRetries);
    data.SetLockWait(q.LockWait);
    // Comes after both lock settings, so that it works on the values this request has just set and
    // not on the earlier ones.
    Session.BoundLockWaits();
    data.SetLockProtocol(q.LockProtocol);
    data.SetProgress(q.Progress);
    // The reply has no items: the writer BeginPack returns is dropped, and the client learns only
    // that the request succeeded.
    BeginPack();
}

void TServerThread::HandleDeleteAllMemoryTables(TServerSession& Session) {
    const auto q = TSessionNameRequest::Unpack(Request(), FClientVersion);
    FDataServer.DeleteMemoryTables(Session, q.Name);
    BeginPack();
}

void TServerThread::HandleGetTableNames(TServerSession& Session) {
    TDataDirectory& database =
        GetDataDirectory(Session, TDatabaseHandleRequest::Unpack(Request(), FClientVersion).Database);
    // The names are gathered before the reply is begun. If listing fails, the error leaves this
    // method with no reply half packed.
    TNamesReply names;
    database.ListTableNames(names.Names, false);
    TWireItemWriter reply = BeginPack();
    names.Pack(reply, FClientVersion);
}

void TServerThread::HandleTableExists(TServerSession& Session) {
    const auto q = TTableExistsRequest::Unpack(Request(), FClientVersion);
    TDataDirectory& database = GetDataDirectory(Session, q.Database);
    const TFlagReply exists{database.DataTableExists(q.TableName, false, false)};
    TWireItemWriter reply = BeginPack();
    exists.Pack(reply, FClientVersion);
}

void TServerThread::HandleOpenDataDirectory(TServerSession& Session) {
    const auto q = TOpenDatabaseRequest::Unpack(Request(), FClientVersion);
    const std::string& name = q.Name;
    const bool keepOpen = q.KeepSharedTablesOpen;
    TDataSession& data = Session.DataSession();
    // "Memory" in any case names the session's own in-memory database. It skips the configuration
    // lookup, so a configured database of that name can't be reached through this request.
    const bool inMemory = CompareTextCI(name, "Memory") == 0;
    std::string path;
    if (inMemory) {
        path = Session.MemoryFolder();
    } else {
        if (!FDataServer.Config().CheckForDatabase(Session.FUserName, name, path))
            RaiseEngineError(VELQOR_REMOTENODB, ServerErrorContext(FDataServer.Name(), {}, name));
        // The overload with an error code does not throw. When the path can't be made absolute,
        // the configured one is used as it stands.
        std::error_code error;
        const std::filesystem::path full = std::filesystem::absolute(path, error);
        if (!error) path = full.string();
    }
    TDataDirectory* database = data.OpenDataDirectory(name, path, keepOpen, false, !inMemory);
    // The database is open from here on, but the client has no handle yet. If setting the rights
    // or packing the reply fails, the catch gives the opening back; otherwise it would stay in use
    // with nobody able to close it.
    try {
        // The in-memory database belongs to the session alone and gets full rights. Any other gets
        // what the configuration grants this user under the requested name.
        database->SetServerRights(inMemory ? TConfiguration::GetAdminRights()
                                           : FDataServer.Config().GetDatabaseRights(Session.FUserName, name));
        TWireItemWriter reply = BeginPack();
        TOpenDatabaseReply{database->Handle(), database->ReadOnly()}.Pack(reply, FClientVersion);
    } catch (...) {
        data.CloseDataDirectory(database, false);
        throw;
    }
}

void TServerThread::HandleCloseDataDirectory(TServerSession& Session) {
    // The value is not looked at afterwards. Passing the flag makes GetDataDirectory drop the
    // mark, so closing leaves no ended transaction recorded for this handle.
    bool transactionEnded = false;
    TDataDirectory& database = GetDataDirectory(
        Session, TDatabaseHandleRequest::Unpack(Request(), FClientVersion).Database, &transactionEnded);
    // The session's statements and cursors stand on the database object,
    // which goes with its last use.
    if (database.UseCount() <= 1) {
        // Must run before the close below, while the database object still exists. With a database
        // opened twice, the first close finds a use count of 2 and leaves statements and cursors
        // alone; the second finds 1 and frees them.
        Session.FreeQueryStatements(&database);
        Session.FreeDataCursors(&database);
    }
    Session.DataSession().CloseDataDirectory(&database, false);
    BeginPack();
}

void TServerThread::HandleAddPassword(TServerSession& Session) {
    // The password arrives in the Name item, as this request shares its layout with the other
    // requests that carry a single string.
    Session.DataSession().AddPassword(TSessionNameRequest::Unpack(Request(), FClientVersion).Name);
    BeginPack();
}

void TServerThread::HandleDeletePassword(TServerSession& Session) {
    Session.DataSession().DeletePassword(TSessionNameRequest::Unpack(Request(), FClientVersion).Name);
    BeginPack();
}

void TServerThread::HandleDeleteAllPasswords(TServerSession& Session) {
    // The request has no items that matter here, so nothing is unpacked.
    Session.DataSession().DeleteAllPasswords();
    BeginPack();
}

void TServerThread::HandleStartTransaction(TServerSession& Session) {
    const auto q = TStartTransactionRequest::Unpack(Request(), FClientVersion);
    TDataDirectory& database = GetDataDirectory(Session, q.Database);
    const std::vector<std::string>& tables = q.Tables;
    // Decides only whether the start is logged at the end; the transaction itself runs the same
    // way for clients that do not know table lists.
    const bool listed = PeerKnows(FClientVersion, TWireGate::TransactionTables);
    if (database.InTransaction()) {
        // Refused at once as before: this session may hold the very lock
        // the one whose turn it is waits for.
        database.StartTransaction(false, tables);
    } else {
        // One session at a time tries for the same lock; the others wait
        // their turn as long as the lock's own tries would have lasted.
        uint16_t retries = database.DataEngine().TransLockRetries();
        uint16_t waitTime = database.DataEngine().TransLockWaitTime();
        // The database may change both numbers, so the deadline has to be worked out after this
        // call to match the tries the lock itself would make.
        database.AdjustTransLockTries(retries, waitTime);
        // With 100 retries of 50 ms the wait ends after 5000 ms. The product is taken in 64 bits
        // because two uint16_t values are multiplied as int, and 65535 * 65535 = 4294836225 does
        // not fit there.
        const auto deadline =
            TTransactionGate::TClock::now() + std::chrono::milliseconds(int64_t{retries} * waitTime);
        // The turn is a local of this branch, so it is still held while StartTransaction below
        // tries for the lock. Starting the transaction outside this scope would let two sessions
        // compete for it again.
        TGateTurn turn(FDataServer.TransactionGate(), TransactionGateKey(database, tables), deadline);
        // The deadline passed before the turn came. The client gets the transaction lock error,
        // with the database named, and no start is attempted.
        if (!turn.Entered()) {
            TErrorContext context;
            context.DatabaseName = database.ProperDataDirectoryName();
            database.DataEngine().RaiseError(VELQOR_TRANSLOCK, context);
        }
        database.StartTransaction(false, tables);
    }
    if (listed)
        Log(lcInformation, leNone, tables.empty() ? "Transaction started" : "Restricted transaction started",
            Session.FUserName);
    BeginPack();
}

void TServerThread::HandleCommitTransaction(TServerSession& Session) {
    // Release-locks is not read: a commit always releases them.
    const auto q = TCommitTransactionRequest::Unpack(Request(), FClientVersion);
    // GetDataDirectory clears the mark as it reports it, so the client is told once that its
    // transaction was lost. A further commit on the same handle goes on to CommitTransaction.
    bool transactionEnded = false;
    TDataDirectory& database = GetDataDirectory(Session, q.Database, &transactionEnded);
    const bool forceFlush = q.ForceFlush;
    // Its changes were rolled back: the commit must not pass for done.
    if (transactionEnded) Session.RaiseLocksReleased();
    database.CommitTransaction(forceFlush, true, false);
    Log(lcInformation, leNone, "Transaction committed", Session.FUserName);
    BeginPack();
}

void TServerThread::HandleRollbackTransaction(TServerSession& Session) {
    // A transaction the release rolled back ends here as the client asks.
    bool transactionEnded = false;
    TDataDirectory& database = GetDataDirectory(
        Session, TDatabaseHandleRequest::Unpack(Request(), FClientVersion).Database, &transactionEnded);
    // Called whether or not the transaction had already ended. The flag was passed only to clear
    // the mark, so that a later commit on this handle does not report a loss the client has
    // already dealt with.
    database.RollbackTransaction(false);
    Log(lcInformation, leNone, "Transaction rolled back", Session.FUserName);
    BeginPack();
}

// Turns a file name sent by the client into a path on the server. A name ResolveClientFile refuses
// ends in a not authorized error, so the callers go on only with a resolved path.
std::string TServerThread::BackupFilePath(TServerSession& Session, TDataDirectory& Database,
                                          const std::string& Name) {
    std::string path;
    if (!ResolveClientFile(Database, Name, path))
        RaiseEngineError(VELQOR_REMOTENOTAUTH,
                         ServerErrorContext(FDataServer.Name(), Session.FUserName, Database.Name()));
    return path;
}

// Static, so that the engine can hold it as a plain function pointer; ClientData is the thread,
// which the handlers pass as "this" when they install it. The result of sending goes back to the
// engine unchanged.
bool TServerThread::SendSteppedProgress(void* ClientData, const std::string& Step, uint16_t PercentDone) {
    TServerCallback callback = ServerCallbackOf(cbSteppedProgress);
    callback.Text = Step;
    callback.Percent = PercentDone;
    return static_cast<TServerThread*>(ClientData)->SendCallback(callback);
}

bool TServerThread::SendLogMessage(void* ClientData, const std::string& Message) {
    TServerCallback callback = ServerCallbackOf(cbLogMessage);
    callback.Text = Message;
    return static_cast<TServerThread*>(ClientData)->SendCallback(callback);
}

void TServerThread::HandleBackup(TServerSession& Session) {
    const auto q = TBackupRequest::Unpack(Request(), FClientVersion);
    TDataDirectory& database = GetDataDirectory(Session, q.Database);
    const std::string path = BackupFilePath(Session, database, q.BackupName);
    // The right is checked before the hooks are set and any file work starts. An earlier error
    // over the handle or the name takes precedence over a missing right.
    Session.CheckRight(database, drBackup);
    TFlagReply done;
    {
        // A report the client did not ask for gets a null hook. The hooks are confined to this
        // block, so they are gone before the reply is begun and no callback can fall into the
        // middle of it.
        TDirectoryReportHooks reports(database, this, q.SendProgress ? &SendSteppedProgress : nullptr,
                                      q.SendLog ? &SendLogMessage : nullptr);
        done.Flag = database.Backup(path, q.Description, q.Compression, q.Tables, q.SendProgress, q.SendLog);
    }
    TWireItemWriter reply = BeginPack();
    done.Pack(reply, FClientVersion);
}

void TServerThread::HandleBackupInfo(TServerSession& Session) {
    const auto q = TBackupInfoRequest::Unpack(Request(), FClientVersion);
    TDataDirectory& database = GetDataDirectory(Session, q.Database);
    const std::string path = BackupFilePath(Session, database, q.BackupName);
    // Reading what a backup holds needs the restore right, not the backup right.
    Session.CheckRight(database, drRestore);
    TBackupInfoReply info;
    // Description, date and tables are filled straight into the reply, and Done tells the client
    // whether the call succeeded.
    info.Done = database.BackupInfo(path, info.Description, info.Made, info.Tables);
    TWireItemWriter reply = BeginPack();
    info.Pack(reply, FClientVersion);
}

void TServerThread::HandleRestore(TServerSession& Session) {
    const auto q = TRestoreRequest::Unpack(Request(), FClientVersion);
    TDataDirectory& database = GetDataDirectory(Session, q.Database);
    const std::string path = BackupFilePath(Session, database, q.BackupName);
    Session.CheckRight(database, drRestore);
    TFlagReply done;
    {
        // The same pattern as in HandleBackup: the hooks end with the block, ahead of the reply.
        TDirectoryReportHooks reports(database, this, q.SendProgress ? &SendSteppedProgress : nullptr,
                                      q.SendLog ? &SendLogMessage : nullptr);
        done.Flag = database.Restore(path, q.Tables, q.SendProgress, q.SendLog);
    }
    TWireItemWriter reply = BeginPack();
    done.Pack(reply, FClientVersion);
}

} // namespace velqor
