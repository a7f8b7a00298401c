/*
 * Ties a named database of a session to an engine directory and passes transactions, SQL, backup
 * and restore on to it. The engine handle is the central state: it is what counts as being
 * connected, and the checks for open and closed read it. Connecting checks the name, binds and
 * starts the session, then opens the directory; disconnecting closes the datasets before the
 * directory. The session must outlast the closing, since the directory is closed through it, so
 * the database leaves its session last.
 */
#include "components/velqor_database.h"

#include <memory>

#include "components/component_messages.h"
#include "components/velqor_engine_instance.h"
#include "components/velqor_query.h"
#include "components/velqor_session.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/directory_report_hooks.h"
#include "engine/support/path_routines.h"
#include "platform/data/database_errors.h"
#include "platform/data/exception_handler.h"

namespace velqor {
namespace {

// A name that is a folder path rather than a database name; the in-memory
// database's name may carry separators.
bool IsFolderPath(const std::string& Name) {
    // "a/b" and "x:y" count as paths, while "Memory/" passes as the in-memory database.
    return IsQualifiedTableName(Name) && !IsMemoryDatabase(Name);
}

// The folder without trailing separators; the root stays itself.
std::string FolderWithoutTrailingSeparators(const std::string& Folder) {
    std::string stripped = StripTrailingBackslashes(Folder);
    // Stripping "/" leaves nothing, which would read as no folder given, so one slash is put back.
    // An empty folder stays empty.
    if (stripped.empty() && !Folder.empty() && IsPathSeparator(Folder.front())) stripped.assign(1, '/');
    return stripped;
}

} // namespace

TVELQORDatabase::TVELQORDatabase(TComponent* AOwner) : TCustomConnection(AOwner) {
    // The cast gives null for no owner as well as for an owner of another type; both fall back on
    // the lookup.
    FSession = dynamic_cast<TVELQORSession*>(AOwner);
    if (FSession == nullptr) FSession = TVELQOREngineInstance::Global().FindSession("");
    if (FSession != nullptr) {
        FSessionName = FSession->SessionName();
        FSession->AddDatabase(this);
        // Asks to be told when the session is freed; Notification then moves the database off it.
        FSession->FreeNotification(this);
    }
}

TVELQORDatabase::~TVELQORDatabase() {
    BeforeDestruction();
    // An exception leaving a destructor would end the program, so it is reported here and the
    // session is still left. Closing must happen in this destructor: once it is done, virtual
    // calls no longer reach this class's DoDisconnect.
    try {
        Close();
    } catch (...) {
        HandleException(this);
    }
    LeaveSession();
}

std::string TVELQORDatabase::EngineVersion() {
    return TVELQOREngineInstance::EngineVersion;
}

bool TVELQORDatabase::InTransaction() const {
    return FHandle != nullptr && FHandle->InTransaction();
}

void TVELQORDatabase::CheckClosed() const {
    if (Connected()) DatabaseError(SDatabaseOpen);
}

void TVELQORDatabase::CheckOpen() const {
    if (!Connected()) DatabaseError(SDatabaseClosed);
}

void TVELQORDatabase::CheckDatabaseName() const {
    if (FDatabaseName.empty() && !FTemporary) DatabaseError(SDatabaseNameMissing);
}

// --- Session binding ---

void TVELQORDatabase::LeaveSession() {
    if (FSession == nullptr) return;
    FSession->RemoveDatabase(this);
    FSession->RemoveFreeNotification(this);
    // Cleared last, as both removals go through it. A second call then returns at once.
    FSession = nullptr;
}

void TVELQORDatabase::BindSession(bool Required) {
    if (Destroying()) {
        LeaveSession();
        return;
    }
    TVELQOREngineInstance& instance = TVELQOREngineInstance::Global();
    TVELQORSession* session =
        Required ? instance.GetSessionByName(FSessionName) : instance.FindSession(FSessionName);
    if (session != nullptr && session != FSession) {
        LeaveSession();
        FSession = session;
        FSession->FreeNotification(this);
        FSession->AddDatabase(this);
    }
    try {
        // A name unique in the old session may be taken in the new one. On a clash the name is
        // cleared, so that two databases of one session do not share it, and the caller gets the
        // error.
        ValidateName(FDatabaseName);
    } catch (...) {
        FDatabaseName.clear();
        throw;
    }
    if (Required) FSession->SetActive(true);
}

void TVELQORDatabase::ValidateName(const std::string& Name) {
    if (Name.empty() || FSession == nullptr) return;
    TVELQORDatabase* other = FSession->FindDatabase(Name);
    if (other == nullptr || other == this) return;
    // The destructor of the unused temporary database takes it off the session's list, which frees
    // the name.
    if (other->Temporary() && other->RefCount() == 0)
        delete other;
    else
        DatabaseErrorFmt(SDuplicateDatabaseName, {Name});
}

void TVELQORDatabase::Notification(TComponent* AComponent, TOperation Operation) {
    TCustomConnection::Notification(AComponent, Operation);
    if (Operation != TOperation::opRemove || AComponent != FSession) return;
    if (!FSession->Default()) {
        // Closing comes first because SetSessionName refuses an open database. The empty name
        // rebinds to the default session, so FSession normally differs from AComponent afterwards.
        Close();
        SetSessionName("");
    }
    // Still bound to the session going away: the default one itself.
    if (AComponent == FSession) {
        FSession->RemoveDatabase(this);
        FSession = nullptr;
    }
}

// --- Connecting ---

void TVELQORDatabase::DoConnect() {
    if (Connected()) return;
    CheckDatabaseName();
    // Must precede the use of the session's handle: it may change FSession, and it starts the
    // session.
    BindSession(true);
    TDataSession* session = FSession->Handle();
    const std::string name = StripBackslashes(FDatabaseName);
    // A remote session opens by remote name and ignores the folder; an in-memory database takes
    // its path from the engine instead of FDirectory. If opening raises, FHandle stays null and
    // the database counts as disconnected.
    if (FSession->SessionType() == stRemote)
        FHandle = session->OpenDataDirectory(FRemoteDatabase, "", FKeepTablesOpen, false, false);
    else if (IsMemoryDatabase(FDatabaseName))
        FHandle = session->OpenDataDirectory(name, session->DoGetPath(name), FKeepTablesOpen, false, false);
    else
        FHandle = session->OpenDataDirectory(name, FDirectory, FKeepTablesOpen, false, false);
    FAcquiredHandle = false;
}

void TVELQORDatabase::DoDisconnect() {
    if (!Connected()) return;
    // The datasets go while the handle is still set, since their tables were opened through it.
    CloseDataSets();
    // An acquired directory belongs to the engine and is only unlinked; one opened by DoConnect is
    // closed through the session, provided that is still active.
    if (FAcquiredHandle) {
        FAcquiredHandle = false;
    } else if (FSession != nullptr && FSession->Active()) {
        FSession->Handle()->CloseDataDirectory(FHandle, false);
    }
    FHandle = nullptr;
    FRefCount = 0;
}

void TVELQORDatabase::CloseDataSets() {
    // The count is read anew on each turn, because a client may take itself off the list while
    // disconnecting.
    while (DataSetCount() > 0) {
        IConnectionClient* last = DataSets(DataSetCount() - 1);
        last->Disconnect();
        // A client that stays listed is taken off, so that the loop ends.
        if (DataSetCount() > 0 && DataSets(DataSetCount() - 1) == last) UnRegisterClient(last);
    }
}

void TVELQORDatabase::AcquireHandle(TDataDirectory& Directory) {
    FHandle = &Directory;
    FAcquiredHandle = true;
    // The fields are set directly, as the setters would raise now that FHandle is set.
    FDatabaseName = Directory.Name();
    FDirectory = FolderWithoutTrailingSeparators(Directory.Directory());
}

// --- Properties ---

void TVELQORDatabase::SetDatabaseName(const std::string& Value) {
    const std::string name = SlashesToBackslashes(Value);
    // An unchanged name returns before CheckClosed, so it may be set again on an open database.
    if (name == FDatabaseName) return;
    CheckClosed();
    if (!FTemporary && IsFolderPath(name)) DatabaseErrorFmt(SInvalidDatabaseName, {name});
    // Checked before the assignment, so a refused name leaves the old one in place.
    ValidateName(name);
    FDatabaseName = name;
}

void TVELQORDatabase::SetDirectory(const std::string& Value) {
    const std::string folder = SlashesToBackslashes(Value);
    // Compared before stripping: "/data/" against a stored "/data" goes on to CheckClosed and
    // raises while open.
    if (folder == FDirectory) return;
    CheckClosed();
    FDirectory = FolderWithoutTrailingSeparators(folder);
}

void TVELQORDatabase::SetRemoteDatabase(const std::string& Value) {
    const std::string name = StripBackslashes(SlashesToBackslashes(Value));
    if (name == FRemoteDatabase) return;
    CheckClosed();
    FRemoteDatabase = name;
}

void TVELQORDatabase::SetSessionName(const std::string& Value) {
    if (Value == FSessionName) return;
    CheckClosed();
    FSessionName = Value;
    // Reads FSessionName, so the name is stored first.
    BindSession(false);
}

void TVELQORDatabase::SetKeepConnection(bool Value) {
    FKeepConnection = Value;
    // Only users from the session's OpenDatabase are counted; a database opened directly with Open
    // has none and closes here.
    if (!Value && FRefCount == 0) Close();
}

void TVELQORDatabase::SetKeepTablesOpen(bool Value) {
    // Raises on an open database even for the same value, as the setting is handed over only when
    // the directory is opened.
    CheckClosed();
    FKeepTablesOpen = Value;
}

// --- Transactions ---

void TVELQORDatabase::StartTransaction(const std::vector<std::string>& Tables) {
    CheckOpen();
    if (FHandle->InTransaction()) DatabaseErrorFmt(STransactionActive, {FDatabaseName});
    // Fires before the engine starts, so the handler still sees no transaction, and an exception
    // from it prevents the start.
    if (OnStartTransaction) OnStartTransaction(this);
    FHandle->StartTransaction(false, Tables);
}

void TVELQORDatabase::Commit(bool ForceFlush) {
    CheckOpen();
    if (!FHandle->InTransaction()) DatabaseErrorFmt(SNoTransaction, {FDatabaseName});
    FHandle->CommitTransaction(ForceFlush, true, false);
    // Fires only once the commit has succeeded; the transaction is over by then.
    if (OnCommit) OnCommit(this);
}

void TVELQORDatabase::Rollback() {
    CheckOpen();
    if (!FHandle->InTransaction()) DatabaseErrorFmt(SNoTransaction, {FDatabaseName});
    FHandle->RollbackTransaction(false);
    if (OnRollback) OnRollback(this);
}

// --- Backup and restore ---

bool TVELQORDatabase::BackupProgressBridge(void* ClientData, const std::string& Step, uint16_t PercentDone) {
    // ClientData is the database that Backup or Restore gave to the hooks.
    auto* database = static_cast<TVELQORDatabase*>(ClientData);
    if (database->OnBackupProgress) database->OnBackupProgress(database, Step, PercentDone);
    return true;
}

bool TVELQORDatabase::BackupLogBridge(void* ClientData, const std::string& Message) {
    auto* database = static_cast<TVELQORDatabase*>(ClientData);
    if (database->OnBackupLog) database->OnBackupLog(database, Message);
    return true;
}

bool TVELQORDatabase::RestoreProgressBridge(void* ClientData, const std::string& Step, uint16_t PercentDone) {
    auto* database = static_cast<TVELQORDatabase*>(ClientData);
    if (database->OnRestoreProgress) database->OnRestoreProgress(database, Step, PercentDone);
    return true;
}

bool TVELQORDatabase::RestoreLogBridge(void* ClientData, const std::string& Message) {
    auto* database = static_cast<TVELQORDatabase*>(ClientData);
    if (database->OnRestoreLog) database->OnRestoreLog(database, Message);
    return true;
}

int32_t TVELQORDatabase::Execute(const std::string& SQL, const TParams* Params, TVELQORQuery* Query) {
    Open();
    // Frees a query made here, also when the SQL raises; a query passed in stays the caller's.
    std::unique_ptr<TVELQORQuery> own;
    if (!Query) {
        own = std::make_unique<TVELQORQuery>();
        Query = own.get();
    }
    // Closed first, before its session, database and SQL are changed.
    Query->Close();
    Query->SetSessionName(FSessionName);
    Query->SetDatabaseName(FDatabaseName);
    Query->SetSQL(SQL);
    // The whole collection, not values by name: statements that mark their
    // values with "?" give the scan no names to match.
    if (Params) Query->Params().Assign(*Params);
    Query->ExecSQL();
    return Query->RowsAffected();
}

bool TVELQORDatabase::Backup(const std::string& BackupName, const std::string& BackupDescription,
                             uint8_t Compression, const std::vector<std::string>& BackupTables) {
    CheckOpen();
    // Lives until the call returns or raises, so the bridges stay hooked for this backup only. The
    // two flags tell the engine which events have a handler.
    TDirectoryReportHooks hooks(*FHandle, this, BackupProgressBridge, BackupLogBridge);
    return FHandle->Backup(BackupName, BackupDescription, Compression, BackupTables,
                           static_cast<bool>(OnBackupProgress), static_cast<bool>(OnBackupLog));
}

bool TVELQORDatabase::BackupInfo(const std::string& BackupName, std::string& BackupDescription,
                                 TDateTime& BackupDateTime, std::vector<std::string>& BackupTables) {
    CheckOpen();
    return FHandle->BackupInfo(BackupName, BackupDescription, BackupDateTime, BackupTables);
}

bool TVELQORDatabase::Restore(const std::string& BackupName, const std::vector<std::string>& BackupTables) {
    CheckOpen();
    TDirectoryReportHooks hooks(*FHandle, this, RestoreProgressBridge, RestoreLogBridge);
    return FHandle->Restore(BackupName, BackupTables, static_cast<bool>(OnRestoreProgress),
                            static_cast<bool>(OnRestoreLog));
}

} // namespace velqor
