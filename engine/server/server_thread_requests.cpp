// The main port's requests on a logged-in session: its settings, its
// databases, passwords and transactions, and what it may know of the server.

#include <filesystem>
#include <vector>

#include "engine/server/database_server.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"
#include "engine/server/wire_names.h"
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

// Bounds of what a request names.
constexpr size_t kMaxNameText = 255;
constexpr size_t kMaxPasswordText = 255;

// Callback types of a backup's or restore's reports.
constexpr uint16_t kSteppedProgressCallback = 4;
constexpr uint16_t kLogMessageCallback = 5;

} // namespace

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
        return HandleAdminRequest(Session, RequestCode) || HandleStatementRequest(Session, RequestCode) ||
               HandleCursorRequest(Session, RequestCode);
    }
}

TDataDirectory& TServerThread::GetDataDirectory(TServerSession& Session, bool* TransactionEnded) {
    const int32_t handle = Request().UnpackInt32();
    if (TransactionEnded != nullptr) {
        *TransactionEnded = Session.TransactionEnded(handle);
        Session.ForgetEndedTransaction(handle);
    }
    TDataDirectory* database = Session.FindDataDirectory(handle);
    if (database == nullptr)
        RaiseEngineError(VELQOR_REMOTEINVREQUEST, ServerErrorContext(FDataServer.Name()));
    return *database;
}

void TServerThread::HandleSessionParams(TServerSession& Session) {
    TWireItemReader& request = Request();
    TDataSession& data = Session.DataSession();
    const bool forceFlush = request.UnpackBool();
    const bool strict = request.UnpackBool();
    const uint8_t retries = request.UnpackByte();
    const uint16_t wait = request.UnpackWord();
    const uint8_t protocol = request.UnpackByte();
    const uint16_t progress = request.UnpackWord();
    data.SetForceBufferFlush(forceFlush);
    data.SetStrictChangeDetection(strict);
    data.SetLockRetries(retries);
    data.SetLockWait(wait);
    Session.BoundLockWaits();
    data.SetLockProtocol(protocol);
    data.SetProgress(progress);
    BeginPack();
}

void TServerThread::HandleDeleteAllMemoryTables(TServerSession& Session) {
    const std::string computer = Request().UnpackString(kMaxNameText);
    FDataServer.DeleteMemoryTables(Session, computer);
    BeginPack();
}

void TServerThread::HandleGetTableNames(TServerSession& Session) {
    TDataDirectory& database = GetDataDirectory(Session);
    std::vector<std::string> names;
    database.ListTableNames(names, false);
    TWireItemWriter reply = BeginPack();
    PackNames(reply, names);
}

void TServerThread::HandleTableExists(TServerSession& Session) {
    TDataDirectory& database = GetDataDirectory(Session);
    const std::string name = Request().UnpackString(kMaxNameText);
    const bool exists = database.DataTableExists(name, false, false);
    TWireItemWriter reply = BeginPack();
    reply.PackBool(exists);
}

void TServerThread::HandleOpenDataDirectory(TServerSession& Session) {
    TWireItemReader& request = Request();
    const std::string name = request.UnpackString(kMaxNameText);
    const bool keepOpen = PeerKnows(FClientVersion, TWireGate::KeepSharedTablesOpen) && request.UnpackBool();
    TDataSession& data = Session.DataSession();
    const bool inMemory = CompareTextCI(name, "Memory") == 0;
    std::string path;
    if (inMemory) {
        path = Session.MemoryFolder();
    } else {
        if (!FDataServer.Config().CheckForDatabase(Session.FUserName, name, path))
            RaiseEngineError(VELQOR_REMOTENODB, ServerErrorContext(FDataServer.Name(), {}, name));
        std::error_code error;
        const std::filesystem::path full = std::filesystem::absolute(path, error);
        if (!error) path = full.string();
    }
    TDataDirectory* database = data.OpenDataDirectory(name, path, keepOpen, false, !inMemory);
    try {
        database->SetServerRights(inMemory ? TConfiguration::GetAdminRights()
                                           : FDataServer.Config().GetDatabaseRights(Session.FUserName, name));
        TWireItemWriter reply = BeginPack();
        reply.PackInt32(database->Handle());
        reply.PackBool(database->ReadOnly());
    } catch (...) {
        data.CloseDataDirectory(database, false);
        throw;
    }
}

void TServerThread::HandleCloseDataDirectory(TServerSession& Session) {
    bool transactionEnded = false;
    TDataDirectory& database = GetDataDirectory(Session, &transactionEnded);
    // The session's statements and cursors stand on the database object,
    // which goes with its last use.
    if (database.UseCount() <= 1) {
        Session.FreeQueryStatements(&database);
        Session.FreeDataCursors(&database);
    }
    Session.DataSession().CloseDataDirectory(&database, false);
    BeginPack();
}

void TServerThread::HandleAddPassword(TServerSession& Session) {
    Session.DataSession().AddPassword(Request().UnpackString(kMaxPasswordText));
    BeginPack();
}

void TServerThread::HandleDeletePassword(TServerSession& Session) {
    Session.DataSession().DeletePassword(Request().UnpackString(kMaxPasswordText));
    BeginPack();
}

void TServerThread::HandleDeleteAllPasswords(TServerSession& Session) {
    Session.DataSession().DeleteAllPasswords();
    BeginPack();
}

void TServerThread::HandleStartTransaction(TServerSession& Session) {
    TDataDirectory& database = GetDataDirectory(Session);
    std::vector<std::string> tables;
    const bool listed = PeerKnows(FClientVersion, TWireGate::TransactionTables);
    if (listed) tables = UnpackNames(Request());
    database.StartTransaction(false, tables);
    if (listed)
        Log(lcInformation, leNone, tables.empty() ? "Transaction started" : "Restricted transaction started",
            Session.FUserName);
    BeginPack();
}

void TServerThread::HandleCommitTransaction(TServerSession& Session) {
    bool transactionEnded = false;
    TDataDirectory& database = GetDataDirectory(Session, &transactionEnded);
    Request().UnpackBool(); // release locks: a commit always releases them
    const bool forceFlush = Request().UnpackBool();
    // Its changes were rolled back: the commit must not pass for done.
    if (transactionEnded) Session.RaiseLocksReleased();
    database.CommitTransaction(forceFlush, true, false);
    Log(lcInformation, leNone, "Transaction committed", Session.FUserName);
    BeginPack();
}

void TServerThread::HandleRollbackTransaction(TServerSession& Session) {
    // A transaction the release rolled back ends here as the client asks.
    bool transactionEnded = false;
    TDataDirectory& database = GetDataDirectory(Session, &transactionEnded);
    database.RollbackTransaction(false);
    Log(lcInformation, leNone, "Transaction rolled back", Session.FUserName);
    BeginPack();
}

std::string TServerThread::BackupFilePath(TServerSession& Session, TDataDirectory& Database) {
    const std::string name = Request().UnpackString(kMaxNameText);
    std::string path;
    if (!ResolveClientFile(Database, name, path))
        RaiseEngineError(VELQOR_REMOTENOTAUTH,
                         ServerErrorContext(FDataServer.Name(), Session.FUserName, Database.Name()));
    return path;
}

bool TServerThread::SendSteppedProgress(void* ClientData, const std::string& Step, uint16_t PercentDone) {
    return static_cast<TServerThread*>(ClientData)
        ->SendCallback(kSteppedProgressCallback, [&](TWireItemWriter& w) {
            w.PackString(Step);
            w.PackWord(PercentDone);
        });
}

bool TServerThread::SendLogMessage(void* ClientData, const std::string& Message) {
    return static_cast<TServerThread*>(ClientData)
        ->SendCallback(kLogMessageCallback, [&](TWireItemWriter& w) { w.PackString(Message); });
}

void TServerThread::HandleBackup(TServerSession& Session) {
    TWireItemReader& request = Request();
    TDataDirectory& database = GetDataDirectory(Session);
    const std::string path = BackupFilePath(Session, database);
    const std::string description = request.UnpackString(kMaxNameText);
    const uint8_t compression = request.UnpackByte();
    const std::vector<std::string> tables = UnpackNames(request);
    const bool sendProgress = request.UnpackBool();
    const bool sendLog = request.UnpackBool();
    Session.CheckRight(database, drBackup);
    bool done = false;
    {
        TDirectoryReportHooks reports(database, this, sendProgress ? &SendSteppedProgress : nullptr,
                                      sendLog ? &SendLogMessage : nullptr);
        done = database.Backup(path, description, compression, tables, sendProgress, sendLog);
    }
    TWireItemWriter reply = BeginPack();
    reply.PackBool(done);
}

void TServerThread::HandleBackupInfo(TServerSession& Session) {
    TDataDirectory& database = GetDataDirectory(Session);
    const std::string path = BackupFilePath(Session, database);
    Session.CheckRight(database, drRestore);
    std::string description;
    double made = 0;
    std::vector<std::string> tables;
    const bool done = database.BackupInfo(path, description, made, tables);
    TWireItemWriter reply = BeginPack();
    reply.PackBool(done);
    reply.PackString(description);
    reply.PackDouble(made);
    PackNames(reply, tables);
}

void TServerThread::HandleRestore(TServerSession& Session) {
    TWireItemReader& request = Request();
    TDataDirectory& database = GetDataDirectory(Session);
    const std::string path = BackupFilePath(Session, database);
    const std::vector<std::string> tables = UnpackNames(request);
    const bool sendProgress = request.UnpackBool();
    const bool sendLog = request.UnpackBool();
    Session.CheckRight(database, drRestore);
    bool done = false;
    {
        TDirectoryReportHooks reports(database, this, sendProgress ? &SendSteppedProgress : nullptr,
                                      sendLog ? &SendLogMessage : nullptr);
        done = database.Restore(path, tables, sendProgress, sendLog);
    }
    TWireItemWriter reply = BeginPack();
    reply.PackBool(done);
}

} // namespace velqor
