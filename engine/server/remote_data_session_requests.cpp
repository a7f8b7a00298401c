// The requests of a remote session on itself and on its databases:
// settings, passwords, databases, transactions, backups and the server's
// procedures.

#include <string>
#include <vector>

#include "engine/server/remote_data_session.h"
#include "engine/server/server_callbacks.h"
#include "engine/server/wire_session_requests.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/wire_versions.h"
#include "engine/support/engine_error.h"
#include "engine/support/os_system.h"

namespace velqor {

// Read from the session at each call and not kept here, so the version gate and the unpacking of
// callbacks both go by the version the session holds at that moment.
int64_t TRemoteDataSession::PeerVersion() const {
    return FDataSession.RemoteEngineVersion();
}

// The six settings travel together in one request, read from the session when this runs. A caller
// therefore changes the session first and calls this afterwards; there is no request for a single
// setting.
void TRemoteDataSession::SetSessionParams() {
    TSessionParamsRequest q;
    q.ForceBufferFlush = FDataSession.ForceBufferFlush();
    q.StrictChangeDetection = FDataSession.StrictChangeDetection();
    q.LockRetries = FDataSession.LockRetries();
    q.LockWait = FDataSession.LockWait();
    q.LockProtocol = FDataSession.LockProtocol();
    q.Progress = FDataSession.Progress();
    Call(REQUEST_SESSIONPARAMS, Packed(q));
}

void TRemoteDataSession::RemoveAllRemoteMemoryTables() {
    // A server too old to know the request gets nothing at all, and the caller sees a normal
    // return. A server announcing 41900, for example, is skipped here.
    if (!PeerKnows(PeerVersion(), TWireGate::RemoveMemoryTables)) return;
    // What is sent is this computer's name, not the session's or the user's.
    Call(REQUEST_DELALLMEMTABLES, Packed(TSessionNameRequest{LocalComputerName()}));
}

void TRemoteDataSession::AddPassword(const std::string& Value) {
    Call(REQUEST_ADDPASSWORD, Packed(TSessionNameRequest{Value}));
}

void TRemoteDataSession::DeletePassword(const std::string& Value) {
    Call(REQUEST_DELPASSWORD, Packed(TSessionNameRequest{Value}));
}

void TRemoteDataSession::DeleteAllPasswords() {
    Call(REQUEST_DELALLPASSWORDS, {});
}

void TRemoteDataSession::OpenDataDirectory(const std::string& Name, bool KeepSharedTablesOpen,
                                           int32_t& RemoteID, bool& ReadOnly) {
    // Both outputs are assigned after the reply has arrived, so a call that throws leaves the
    // caller's RemoteID and ReadOnly as they were.
    const auto reply = Call<TOpenDatabaseReply>(REQUEST_OPENDATADIR,
                                                Packed(TOpenDatabaseRequest{Name, KeepSharedTablesOpen}));
    // This is the server's handle for the database; the other database requests here pass it back
    // as their first item.
    RemoteID = reply.Database;
    ReadOnly = reply.ReadOnly;
}

void TRemoteDataSession::CloseDataDirectory(int32_t RemoteID) {
    Call(REQUEST_CLOSEDATADIR, Packed(TDatabaseHandleRequest{RemoteID}));
}

void TRemoteDataSession::ListTableNames(int32_t RemoteID, std::vector<std::string>& Names) {
    // The list is replaced, not appended to, and keeps its old contents when the call throws.
    Names = Call<TNamesReply>(REQUEST_GETTABLENAMES, Packed(TDatabaseHandleRequest{RemoteID})).Names;
}

bool TRemoteDataSession::DataTableExists(int32_t RemoteID, const std::string& SearchTableName) {
    return Call<TFlagReply>(REQUEST_TABLEEXISTS, Packed(TTableExistsRequest{RemoteID, SearchTableName})).Flag;
}

void TRemoteDataSession::StartTransaction(int32_t RemoteID, const std::vector<std::string>& TablesList) {
    Call(REQUEST_STARTTRANS, Packed(TStartTransactionRequest{RemoteID, TablesList}));
}

void TRemoteDataSession::CommitTransaction(int32_t RemoteID, bool ReleaseLocks, bool ForceFlush) {
    Call(REQUEST_COMMITTRANS, Packed(TCommitTransactionRequest{RemoteID, ReleaseLocks, ForceFlush}));
}

void TRemoteDataSession::RollbackTransaction(int32_t RemoteID) {
    Call(REQUEST_ROLLBACKTRANS, Packed(TDatabaseHandleRequest{RemoteID}));
}

// The reports of a backup or restore reach the database they concern, as
// its local reports would.
TRemoteDataSession::TCallbackHandler TRemoteDataSession::BackupReports(int32_t RemoteID) {
    // RemoteID is captured by value, but the session by pointer, so the handler must not outlive
    // this session.
    return [this, RemoteID](uint16_t CallbackType, TWireItemReader& Items) {
        // Other callback types are turned down before any item is read, which leaves their items
        // whole for whoever handles them instead.
        if (CallbackType != cbSteppedProgress && CallbackType != cbLogMessage) return false;
        // The items are unpacked before the database is looked up, so a malformed report is
        // noticed even when no database is there to take it.
        const TServerCallback callback = UnpackServerCallbackItems(Items, CallbackType, PeerVersion(), 0);
        TDataDirectory* database = nullptr;
        int32_t handle = 0;
        THandleObject* object = nullptr;
        // The null test comes first, so the walk stops at the first match without fetching another
        // object. The handle starts at 0 and carries the position from one step to the next.
        while (database == nullptr && FDataSession.DataDirectories().NextObject(handle, object)) {
            auto* candidate = static_cast<TDataDirectory*>(object);
            if (candidate->RemoteID() == RemoteID) database = candidate;
        }
        // With no open database under this handle the report is dropped, yet it counts as handled,
        // so the backup or restore goes on.
        if (database == nullptr) return true;
        if (CallbackType == cbSteppedProgress)
            database->DoSteppedProgress(callback.Text, callback.Percent);
        else
            database->DoLog(callback.Text);
        return true;
    };
}

bool TRemoteDataSession::Backup(int32_t RemoteID, const std::string& BackupName,
                                const std::string& BackupDescription, uint8_t Compression,
                                const std::vector<std::string>& BackupTables, bool SendProgress,
                                bool SendLog) {
    // The fields are filled by position. Name and description are both strings, as the two flags
    // are both bools, so a swapped pair would compile and go out wrong.
    const TBackupRequest q{RemoteID,     BackupName, BackupDescription, Compression, BackupTables,
                           SendProgress, SendLog};
    return Call<TFlagReply>(REQUEST_BACKUP, Packed(q), BackupReports(RemoteID)).Flag;
}

bool TRemoteDataSession::BackupInfo(int32_t RemoteID, const std::string& BackupName,
                                    std::string& BackupDescription, double& BackupDateTime,
                                    std::vector<std::string>& BackupTables) {
    TBackupInfoReply reply =
        Call<TBackupInfoReply>(REQUEST_BACKUPINFO, Packed(TBackupInfoRequest{RemoteID, BackupName}));
    // Description and tables are moved out of the reply, which is why it is not const; Done is a
    // plain flag and can still be read afterwards.
    BackupDescription = std::move(reply.Description);
    BackupDateTime = reply.Made;
    BackupTables = std::move(reply.Tables);
    return reply.Done;
}

bool TRemoteDataSession::Restore(int32_t RemoteID, const std::string& BackupName,
                                 const std::vector<std::string>& BackupTables, bool SendProgress,
                                 bool SendLog) {
    const TRestoreRequest q{RemoteID, BackupName, BackupTables, SendProgress, SendLog};
    return Call<TFlagReply>(REQUEST_RESTORE, Packed(q), BackupReports(RemoteID)).Flag;
}

void TRemoteDataSession::CallRemoteProcedure(const std::string& ProcedureName, const TProcedureParameters& In,
                                             TProcedureParameters& Out) {
    // Emptied first, so a failed call leaves no results of an earlier one behind. It also means In
    // and Out must be different objects, since In is read on the next line.
    Out = {};
    TParameterBlock inputs(In);
    TRunProcedureRequest q;
    q.Name = ProcedureName;
    q.Params = inputs.Params();
    // A procedure may change anything: a lost reply is never answered by
    // running it again.
    Out = Call<TProcedureReply>(REQUEST_PROCEDURE, Packed(q), {}, false).Received;
}

} // namespace velqor
