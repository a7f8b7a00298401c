// The requests of a remote session on itself and on its databases:
// settings, passwords, databases, transactions, backups and the server's
// procedures.

#include <string>
#include <vector>

#include "engine/server/remote_data_session.h"
#include "engine/server/wire_names.h"
#include "engine/server/wire_table_blocks.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/wire_versions.h"
#include "engine/support/engine_error.h"
#include "engine/support/os_system.h"

namespace velqor {

namespace {

constexpr size_t kMaxMessageText = 65536;

// Callback types of a backup's or restore's reports.
constexpr uint16_t kSteppedProgressCallback = 4;
constexpr uint16_t kLogMessageCallback = 5;

} // namespace

void TRemoteDataSession::SetSessionParams() {
    Call(REQUEST_SESSIONPARAMS, [&](TWireItemWriter& w) {
        w.PackBool(FDataSession.ForceBufferFlush());
        w.PackBool(FDataSession.StrictChangeDetection());
        w.PackByte(FDataSession.LockRetries());
        w.PackWord(FDataSession.LockWait());
        w.PackByte(FDataSession.LockProtocol());
        w.PackWord(FDataSession.Progress());
    });
}

void TRemoteDataSession::RemoveAllRemoteMemoryTables() {
    if (!PeerKnows(FDataSession.RemoteEngineVersion(), TWireGate::RemoveMemoryTables)) return;
    Call(REQUEST_DELALLMEMTABLES, [&](TWireItemWriter& w) { w.PackString(LocalComputerName()); });
}

void TRemoteDataSession::AddPassword(const std::string& Value) {
    Call(REQUEST_ADDPASSWORD, [&](TWireItemWriter& w) { w.PackString(Value); });
}

void TRemoteDataSession::DeletePassword(const std::string& Value) {
    Call(REQUEST_DELPASSWORD, [&](TWireItemWriter& w) { w.PackString(Value); });
}

void TRemoteDataSession::DeleteAllPasswords() {
    Call(REQUEST_DELALLPASSWORDS, {});
}

void TRemoteDataSession::OpenDataDirectory(const std::string& Name, bool KeepSharedTablesOpen,
                                           int32_t& RemoteID, bool& ReadOnly) {
    Call(
        REQUEST_OPENDATADIR,
        [&](TWireItemWriter& w) {
            w.PackString(Name);
            if (PeerKnows(FDataSession.RemoteEngineVersion(), TWireGate::KeepSharedTablesOpen))
                w.PackBool(KeepSharedTablesOpen);
        },
        [&](TWireItemReader& r) {
            RemoteID = r.UnpackInt32();
            ReadOnly = r.UnpackBool();
        });
}

void TRemoteDataSession::CloseDataDirectory(int32_t RemoteID) {
    Call(REQUEST_CLOSEDATADIR, [&](TWireItemWriter& w) { w.PackInt32(RemoteID); });
}

void TRemoteDataSession::ListTableNames(int32_t RemoteID, std::vector<std::string>& Names) {
    Call(
        REQUEST_GETTABLENAMES, [&](TWireItemWriter& w) { w.PackInt32(RemoteID); },
        [&](TWireItemReader& r) { Names = UnpackNames(r); });
}

bool TRemoteDataSession::DataTableExists(int32_t RemoteID, const std::string& SearchTableName) {
    bool exists = false;
    Call(
        REQUEST_TABLEEXISTS,
        [&](TWireItemWriter& w) {
            w.PackInt32(RemoteID);
            w.PackString(SearchTableName);
        },
        [&](TWireItemReader& r) { exists = r.UnpackBool(); });
    return exists;
}

void TRemoteDataSession::StartTransaction(int32_t RemoteID, const std::vector<std::string>& TablesList) {
    Call(REQUEST_STARTTRANS, [&](TWireItemWriter& w) {
        w.PackInt32(RemoteID);
        if (PeerKnows(FDataSession.RemoteEngineVersion(), TWireGate::TransactionTables))
            PackNames(w, TablesList);
    });
}

void TRemoteDataSession::CommitTransaction(int32_t RemoteID, bool ReleaseLocks, bool ForceFlush) {
    Call(REQUEST_COMMITTRANS, [&](TWireItemWriter& w) {
        w.PackInt32(RemoteID);
        w.PackBool(ReleaseLocks);
        w.PackBool(ForceFlush);
    });
}

void TRemoteDataSession::RollbackTransaction(int32_t RemoteID) {
    Call(REQUEST_ROLLBACKTRANS, [&](TWireItemWriter& w) { w.PackInt32(RemoteID); });
}

// The reports of a backup or restore reach the database they concern, as
// its local reports would.
TRemoteDataSession::TCallbackHandler TRemoteDataSession::BackupReports(int32_t RemoteID) {
    return [this, RemoteID](uint16_t CallbackType, TWireItemReader& Items) {
        TDataDirectory* database = nullptr;
        int32_t handle = 0;
        THandleObject* object = nullptr;
        while (database == nullptr && FDataSession.DataDirectories().NextObject(handle, object)) {
            auto* candidate = static_cast<TDataDirectory*>(object);
            if (candidate->RemoteID() == RemoteID) database = candidate;
        }
        if (CallbackType == kSteppedProgressCallback) {
            const std::string step = Items.UnpackString(kMaxMessageText);
            const uint16_t percent = Items.UnpackWord();
            if (database != nullptr) database->DoSteppedProgress(step, percent);
            return true;
        }
        if (CallbackType == kLogMessageCallback) {
            const std::string message = Items.UnpackString(kMaxMessageText);
            if (database != nullptr) database->DoLog(message);
            return true;
        }
        return false;
    };
}

bool TRemoteDataSession::Backup(int32_t RemoteID, const std::string& BackupName,
                                const std::string& BackupDescription, uint8_t Compression,
                                const std::vector<std::string>& BackupTables, bool SendProgress,
                                bool SendLog) {
    bool done = false;
    Call(
        REQUEST_BACKUP,
        [&](TWireItemWriter& w) {
            w.PackInt32(RemoteID);
            w.PackString(BackupName);
            w.PackString(BackupDescription);
            w.PackByte(Compression);
            PackNames(w, BackupTables);
            w.PackBool(SendProgress);
            w.PackBool(SendLog);
        },
        [&](TWireItemReader& r) { done = r.UnpackBool(); }, BackupReports(RemoteID));
    return done;
}

bool TRemoteDataSession::BackupInfo(int32_t RemoteID, const std::string& BackupName,
                                    std::string& BackupDescription, double& BackupDateTime,
                                    std::vector<std::string>& BackupTables) {
    bool done = false;
    Call(
        REQUEST_BACKUPINFO,
        [&](TWireItemWriter& w) {
            w.PackInt32(RemoteID);
            w.PackString(BackupName);
        },
        [&](TWireItemReader& r) {
            done = r.UnpackBool();
            BackupDescription = r.UnpackString(kMaxMessageText);
            BackupDateTime = r.UnpackDouble();
            BackupTables = UnpackNames(r);
        });
    return done;
}

bool TRemoteDataSession::Restore(int32_t RemoteID, const std::string& BackupName,
                                 const std::vector<std::string>& BackupTables, bool SendProgress,
                                 bool SendLog) {
    bool done = false;
    Call(
        REQUEST_RESTORE,
        [&](TWireItemWriter& w) {
            w.PackInt32(RemoteID);
            w.PackString(BackupName);
            PackNames(w, BackupTables);
            w.PackBool(SendProgress);
            w.PackBool(SendLog);
        },
        [&](TWireItemReader& r) { done = r.UnpackBool(); }, BackupReports(RemoteID));
    return done;
}

void TRemoteDataSession::CallRemoteProcedure(const std::string& ProcedureName, const TProcedureParameters& In,
                                             TProcedureParameters& Out) {
    Out = {};
    TParameterBlock inputs(In);
    const TStatementParameters params = inputs.Params();
    TParameterBlock outputs;
    // A procedure may change anything: a lost reply is never answered by
    // running it again.
    Call(
        REQUEST_PROCEDURE,
        [&](TWireItemWriter& w) {
            w.PackString(ProcedureName);
            PackParameters(w, params);
        },
        [&](TWireItemReader& r) { outputs = UnpackParameters(r); }, {}, false);
    Out = std::move(outputs);
}

} // namespace velqor
