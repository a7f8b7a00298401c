#pragma once
// The database component: one open database of a session (a folder of
// table files, the in-memory database "Memory", or a database of a remote
// server) as an engine TDataDirectory. Connecting it opens the directory,
// which keeps the folder's lock file open; the datasets bound to it open
// their tables through it and are closed before it disconnects. It runs
// transactions and backs up and restores its tables.
//
// Names and folders use '/'; a '\' given is read as one. The name, folder,
// remote name and session change only while the database is disconnected.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/support/calendar.h"
#include "platform/data/custom_connection.h"

namespace velqor {

class TDataDirectory;
class TVELQORSession;
class TVELQORDatabase;
class TVELQORQuery;
class TParams;

using TDatabaseNotifyEvent = std::function<void(TVELQORDatabase* Sender)>;
using TSteppedProgressEvent =
    std::function<void(TVELQORDatabase* Sender, const std::string& Step, uint16_t PercentDone)>;
using TLogEvent = std::function<void(TVELQORDatabase* Sender, const std::string& LogMessage)>;

class TVELQORDatabase : public TCustomConnection {
  public:
    // Bound to the owner when it is a session, else to the default session.
    explicit TVELQORDatabase(TComponent* AOwner = nullptr);
    ~TVELQORDatabase() override;

    static std::string EngineVersion();

    // The engine database while connected.
    TDataDirectory* Handle() const { return FHandle; }
    TVELQORSession* Session() const { return FSession; }
    bool InTransaction() const;

    const std::string& DatabaseName() const { return FDatabaseName; }
    // A name that is a path (but for the in-memory database's) is refused
    // for a database that is not temporary.
    void SetDatabaseName(const std::string& Value);
    const std::string& Directory() const { return FDirectory; }
    // Stored without trailing separators.
    void SetDirectory(const std::string& Value);
    const std::string& RemoteDatabase() const { return FRemoteDatabase; }
    void SetRemoteDatabase(const std::string& Value);
    const std::string& SessionName() const { return FSessionName; }
    void SetSessionName(const std::string& Value);
    // Off: a database no user holds closes.
    bool KeepConnection() const { return FKeepConnection; }
    void SetKeepConnection(bool Value);
    bool KeepTablesOpen() const { return FKeepTablesOpen; }
    void SetKeepTablesOpen(bool Value);
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool Value) { FTemporary = Value; }

    // Users of the session's OpenDatabase not yet matched by CloseDatabase.
    int32_t RefCount() const { return FRefCount; }
    void IncRefCount() { ++FRefCount; }
    void DecRefCount() { --FRefCount; }

    // Whether the database wraps a directory the engine made.
    bool AcquiredHandle() const { return FAcquiredHandle; }
    // Wraps a directory the engine made: connected with its name and path;
    // disconnecting only unlinks it.
    void AcquireHandle(TDataDirectory& Directory);

    // Raises "Database name '%s' already exists" when another database of
    // the session has Name; a temporary one that no user holds is freed
    // instead.
    void ValidateName(const std::string& Name);
    // Disconnects every bound dataset, the last first.
    void CloseDataSets();

    // An empty list starts a transaction over the whole database.
    virtual void StartTransaction(const std::vector<std::string>& Tables = {});
    virtual void Commit(bool ForceFlush);
    virtual void Rollback();

    // Runs SQL through Query (a query of its own when none is given, freed
    // afterwards) bound to this database, with the whole of Params in
    // order, and answers the rows affected.
    int32_t Execute(const std::string& SQL, const TParams* Params = nullptr, TVELQORQuery* Query = nullptr);

    bool Backup(const std::string& BackupName, const std::string& BackupDescription, uint8_t Compression,
                const std::vector<std::string>& BackupTables);
    bool BackupInfo(const std::string& BackupName, std::string& BackupDescription, TDateTime& BackupDateTime,
                    std::vector<std::string>& BackupTables);
    bool Restore(const std::string& BackupName, const std::vector<std::string>& BackupTables);

    TSteppedProgressEvent OnBackupProgress;
    TSteppedProgressEvent OnRestoreProgress;
    TLogEvent OnBackupLog;
    TLogEvent OnRestoreLog;
    TDatabaseNotifyEvent OnStartTransaction;
    TDatabaseNotifyEvent OnCommit;
    TDatabaseNotifyEvent OnRollback;

  protected:
    void DoConnect() override;
    void DoDisconnect() override;
    bool GetConnected() const override { return FHandle != nullptr; }
    void Notification(TComponent* AComponent, TOperation Operation) override;

  private:
    void CheckClosed() const;
    void CheckOpen() const;
    void CheckDatabaseName() const;
    // Binds to the session of SessionName; Required raises for an unknown
    // name and starts the session.
    void BindSession(bool Required);
    void LeaveSession();

    static bool BackupProgressBridge(void* ClientData, const std::string& Step, uint16_t PercentDone);
    static bool BackupLogBridge(void* ClientData, const std::string& Message);
    static bool RestoreProgressBridge(void* ClientData, const std::string& Step, uint16_t PercentDone);
    static bool RestoreLogBridge(void* ClientData, const std::string& Message);

    bool FKeepConnection = true;
    bool FKeepTablesOpen = false;
    bool FTemporary = false;
    int32_t FRefCount = 0;
    bool FAcquiredHandle = false;
    TDataDirectory* FHandle = nullptr;
    TVELQORSession* FSession = nullptr;
    std::string FSessionName;
    std::string FDatabaseName;
    std::string FDirectory;
    std::string FRemoteDatabase;
};

} // namespace velqor
