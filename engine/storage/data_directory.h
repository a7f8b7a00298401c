#pragma once
// One open database of a session: a folder on disk, or the in-memory
// database "Memory". It owns the sorted list of the shared table objects open
// in it, knows the cursors and statements opened on it, owns the folder's
// lock file, and carries the transaction state. Cursors, table maintenance
// and statements ask it to create, open, close, rename and delete tables.
//
// Table names here carry no path and no data extension.
//
// Raises 11013 when the database is read-only (create, rename, delete), when
// the table is in use (create, rename, delete) and when an exclusive open
// meets another user or a table open shared; 11010 when closing a table
// object the database does not hold.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/attached_object.h"
#include "engine/storage/data_cursor_interface.h"
#include "engine/storage/data_directory_locks.h"
#include "engine/storage/data_table_interface.h"
#include "engine/storage/journal_count.h"
#include "engine/storage/journal_recovery.h"
#include "engine/storage/process_journals.h"
#include "engine/storage/progress_callbacks.h"
#include "engine/storage/query_statement_interface.h"
#include "engine/storage/redo_journal.h"
#include "engine/support/handle_objects.h"

namespace velqor {

class TDataEngine;
class TDataSession;
class IJournalIO;
class TWriteCapture;

class TDataDirectory : public THandleObject, public TDataDirectoryLocksOwner {
  public:
    static constexpr size_t MaxNameLength = 60;

    // NewDirectory: trimmed, with a trailing separator (empty for the
    // in-memory database without a path). A local database opens its lock
    // file here.
    TDataDirectory(TDataSession& Owner, const std::string& NewName, const std::string& NewDirectory);
    ~TDataDirectory() override;
    TDataDirectory(const TDataDirectory&) = delete;
    TDataDirectory& operator=(const TDataDirectory&) = delete;

    TDataSession& DataSession() const { return FDataSession; }
    TDataEngine& DataEngine() const;

    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value);
    std::string Directory() const override { return FDirectory; }
    // The name in error messages: the name for a remote or server session,
    // else the folder without its trailing separator ("Memory" for the
    // in-memory database without a path).
    std::string ProperDataDirectoryName() const override;
    bool InMemory() const override;
    bool IsRemote() const;
    uint16_t ProgressPercent() const;

    bool ReadOnly() const { return FReadOnly; }
    // Remote databases: as the server sends it.
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool KeepTablesOpen() const { return FKeepTablesOpen; }
    void SetKeepTablesOpen(bool Value) { FKeepTablesOpen = Value; }
    int32_t RemoteID() const { return FRemoteID; }
    void SetRemoteID(int32_t Value) { FRemoteID = Value; }
    int32_t ServerRights() const { return FServerRights; }
    void SetServerRights(int32_t Value) { FServerRights = Value; }
    TDataDirectoryLocks* Locks() const { return FLocks.get(); }

    // Users of the session sharing this object.
    uint16_t UseCount() const { return FUseCount; }
    void IncUseCount() { ++FUseCount; }
    // Never below 0.
    void DecUseCount();
    bool Resetting() const { return FResetting; }

    bool InTransaction() const { return FInTransaction; }
    bool RestrictedTransaction() const { return FRestrictedTransaction; }
    void SetRestrictedTransaction(bool Value) { FRestrictedTransaction = Value; }
    bool SuppressTriggers() const { return FSuppressTriggers; }
    void SetSuppressTriggers(bool Value) { FSuppressTriggers = Value; }

    // Transactions. An empty list starts a full transaction over every
    // table, a list a restricted one over those tables. Each does nothing
    // on a read-only database; start does nothing inside a transaction,
    // commit and rollback nothing outside one.
    void StartTransaction(bool NoRemoteCall, const std::vector<std::string>& TablesList = {});
    // Without ReleaseLocks a checkpoint: the changes so far are written and
    // the transaction stays open with its locks.
    void CommitTransaction(bool ForceFlush, bool ReleaseLocks, bool NoRemoteCall);
    // Ends an open transaction, dropping its changes.
    void RollbackTransaction(bool NoRemoteCall);
    // Commits an open transaction, forced and releasing its locks.
    void CheckTransaction();

    // Backups. The listed tables (without path and data extension) go into
    // one backup file, raw or compressed; BackupInfo reads its description,
    // date and table list; Restore makes the listed tables anew from it.
    // Backup and Restore log every step and answer false, logged, for a
    // failure; BackupInfo answers false for any failure. SendProgress and
    // SendLog matter only to a server.
    bool Backup(const std::string& BackupName, const std::string& BackupDescription, uint8_t Compression,
                const std::vector<std::string>& BackupTables, bool SendProgress, bool SendLog);
    bool BackupInfo(const std::string& BackupName, std::string& BackupDescription, double& BackupDateTime,
                    std::vector<std::string>& BackupTables);
    bool Restore(const std::string& BackupName, const std::vector<std::string>& BackupTables,
                 bool SendProgress, bool SendLog);
    // Writes the tables' changes through one journal: their write locks
    // (in this order), the journal, the files, then each table finishes.
    void CommitTables(const std::vector<IDataTable*>& Tables, bool ForceFlush, bool ReleaseLocks);
    // Writes what Capture holds through a journal in the folder, syncing
    // when Forced. Logged is set once the journal is whole: from then on a
    // failure loses nothing, since the next opener replays it.
    void CommitCapture(TWriteCapture& Capture, bool Forced, bool& Logged);
    // Replays the whole journals that writers who died left in the folder
    // and discards the partial ones; journals that name files outside the
    // folder are set aside and logged. The journals that other live writers
    // keep are settled too, unless SettleKept is unset: a reader leaves them.
    TJournalRecoveryCounts RecoverJournals(bool SettleKept = true);
    // The sync point of the commits without force: syncs every file they
    // wrote since the last one, then removes their kept journals and syncs
    // the folder. A forced commit ends with it, and so does anything that
    // replaces, removes or renames table files, which a kept journal could
    // otherwise name after they changed.
    void SyncWrittenFiles();
    // Takes the database transaction lock with no journal of another writer
    // left in the folder: a look under the lock finds none, or they are
    // recovered before the lock is taken as at any start.
    void TransLockRecovered();
    // RecoverJournals, then whether a journal of the table TableName is left
    // that another process is at work on or that could not be replayed yet:
    // the table's files may then be half written.
    bool RecoverJournalsOf(const std::string& TableName, bool SettleKept = true);
    // The file operations under the journal, which keep the folder's count
    // of journals; tests put in ones that record or stop the process
    // (BaseJournalIO), which this object counts over.
    IJournalIO& JournalIO() const;
    IJournalIO& BaseJournalIO() const;
    // Whether the folder may hold a journal that is not one this object
    // keeps: from the count of journals in the lock file, and true whenever
    // that is unknown. Forgets the kept journals that another process has
    // settled meanwhile.
    bool OtherJournalsMayExist();
    // Puts an in-memory file in Target's place (none: Target just goes).
    void ReplaceMemoryFile(const std::string& TempName, const std::string& Target);
    // Table files made anew (optimize, alter, copy): the closed table
    // SourceTableName of Source, complete, takes the place of TableName's
    // files here in one replacement, so that a failure or a crash leaves the
    // old table or the new one. With KeepBackup the old files stay under
    // the backup extensions, over older backups. Source may be another
    // folder: its files are copied here first. 11013 when the table is in
    // use.
    void ReplaceDataTableFiles(const std::string& TableName, TDataDirectory& Source,
                               const std::string& SourceTableName, bool KeepBackup);
    void SetJournalIO(IJournalIO* Value);
    // How many journals a process alone on the folder makes ahead at once,
    // and keeps before a sync point (32; tests ask for fewer).
    void SetKeptJournalLimit(size_t Value) { FKeptJournalLimit = Value; }

    TAttachedObject* CallbackDatabaseObject() const { return FCallbackDatabaseObject.get(); }
    void SetCallbackDatabaseObject(std::unique_ptr<TAttachedObject> Value) {
        FCallbackDatabaseObject = std::move(Value);
    }

    // Frees the attached object, rolls back an open transaction, resets
    // every statement and, with ResetCursors, every cursor and table.
    void Reset(bool ResetCursors);

    // Cursors and statements register themselves while they live; the
    // database frees those still registered when it is freed.
    void AddDataCursor(IDataCursor* Cursor);
    void RemoveDataCursor(IDataCursor* Cursor);
    void AddQueryStatement(IQueryStatement* Statement);
    void RemoveQueryStatement(IQueryStatement* Statement);
    IDataCursor* FindCursorByRemoteID(int32_t ID) const;
    size_t DataCursorCount() const { return FDataCursorList.size(); }
    size_t QueryStatementCount() const { return FQueryStatementList.size(); }
    // The stepped-progress hook and every cursor and statement take
    // NewClientData as their client data.
    void CheckCallbacks(void* NewClientData);

    void SetSteppedProgressCallback(void* ClientData, pSteppedProgressCallback Callback);
    void SetLogCallback(void* ClientData, pLogCallback Callback);
    // Step is the file being copied; it is reported as the table name and
    // " (data)", " (indexes)" or " (BLOBs)", other files not at all.
    void DoSteppedProgress(const std::string& Step, uint16_t PercentDone);
    void DoLog(const std::string& Message);

    // Tables.
    bool HasOpenTables() const { return !FDataTableList.empty(); }
    size_t DataTableCount() const { return FDataTableList.size(); }
    IDataTable& DataTable(size_t Index) const { return *FDataTableList[Index]; }
    // Binary search by trimmed name, ignoring case: the entry, or where the
    // name would go.
    bool FindTablePosition(const std::string& TableName, size_t& Index) const;

    // The tables of the folder (or of the in-memory database), without path
    // and extension. With PartialDirectory the folder name is a prefix and
    // the tables of every folder it begins are listed.
    void ListTableNames(std::vector<std::string>& TableNameList, bool PartialDirectory);
    void ListTableNames(std::vector<std::string>& Names) override { ListTableNames(Names, false); }
    void AdjustTransLockTries(uint16_t& Retries, uint16_t& WaitTime) const override;

    IDataTable* CreateDataTable(const std::string& NewTableName, const TCreateTableParams& Params,
                                bool IsTemporary);
    IDataTable* OpenDataTable(const std::string& ExistingTableName, const std::string& ExistingErrorTableName,
                              bool IsExclusive, bool IsTemporary, bool IsResultSet, bool IsSourceTable,
                              bool IsSystemOpen, bool DoHeaderChecks);
    void CloseDataTable(IDataTable* ExistingDataTable, bool FreeIfTemporary, bool IsResultSet,
                        bool IsSourceTable, bool IsSystemOpen);
    // Frees every table object that has no user (last first).
    void CloseUnusedTables();
    void RenameDataTable(const std::string& ExistingTableName, TDataDirectory& NewDataDirectory,
                         const std::string& NewTableName, bool BackupExtensions);
    void DeleteDataTable(const std::string& ExistingTableName);
    bool DataTableExists(const std::string& SearchTableName, bool OpenOnly, bool IsTemporary);
    // A free temporary table name: the first five digits of the thread's ID,
    // a counter and the data extension.
    std::string GetTempDataTableName();
    std::string GetTempDataTableName(int32_t ThreadID);
    void CheckNotReadOnly(const std::string& TableName) const;

  private:
    [[noreturn]] void RaiseTableError(uint16_t Code, const std::string& TableName) const;
    std::unique_ptr<IDataTable> NewDataTable(const std::string& TableName);
    void InsertDataTable(std::unique_ptr<IDataTable> Table);
    // Index of the object in the list, or -1.
    ptrdiff_t TablePosition(const IDataTable* Table) const;
    void FreeDataTable(size_t Index) {
        FDataTableList.erase(FDataTableList.begin() + static_cast<ptrdiff_t>(Index));
    }
    // A table object that nothing uses may be kept open by the database:
    // its files are closed before they are created, moved or deleted.
    void CloseKeptOpenFiles(IDataTable& Table);
    // The checks of create, rename and delete; the listed object or null.
    IDataTable* FindUnusedTable(const std::string& TableName, size_t& Index);
    // Before a table's name is taken, given up or moved: what a process that
    // died left half made under it (a creation, a rename) is finished or
    // taken away; 11013 while a live process is at work on it.
    void FinishFileMovesOf(const std::string& TableName);
    void JoinFullTransaction(IDataTable& Table, bool IsResultSet);
    void StartFullTransaction();
    // The end of a commit that released its locks.
    void EndCommit(bool FullLocal);
    void StartRestrictedTransaction(const std::vector<std::string>& TablesList);
    // The tables of the open transaction, in list order.
    std::vector<IDataTable*> TransactionTables() const;
    void FireTransactionTrigger(uint8_t TriggerType, const std::vector<std::string>& Tables);

    TDataSession& FDataSession;
    int32_t FRemoteID = 0;
    std::string FName;
    std::string FDirectory;
    bool FReadOnly = false;
    bool FKeepTablesOpen = false;
    std::unique_ptr<TDataDirectoryLocks> FLocks;
    bool FFreeing = false;
    std::vector<std::unique_ptr<IDataTable>> FDataTableList;
    std::vector<IDataTable*> FTransactionDataTableList;
    std::vector<IDataCursor*> FDataCursorList;
    std::vector<IQueryStatement*> FQueryStatementList;
    uint16_t FUseCount = 0;
    bool FResetting = false;
    bool FInTransaction = false;
    bool FRestrictedTransaction = false;
    bool FSuppressTriggers = false;
    int32_t FServerRights = 0;
    pSteppedProgressCallback FSteppedProgressCallback = nullptr;
    void* FSteppedProgressClientData = nullptr;
    pLogCallback FLogCallback = nullptr;
    void* FLogClientData = nullptr;
    std::unique_ptr<TAttachedObject> FCallbackDatabaseObject;
    IJournalIO* FJournalIO = nullptr;
    mutable TCountedJournalIO FCountedJournalIO{OSJournalIO(), nullptr};
    // A commit of this object left its whole journal when writing in place
    // failed.
    bool FJournalLeft = false;
    // The process's journals on this folder: the spare, the kept journals
    // and the fresh ones (process_journals.h); none for a folder this
    // process cannot write.
    std::shared_ptr<TProcessJournals> FProcessJournals;
    // Whether Name (any, when empty) is the spare in its place.
    bool IsSpareInPlace(const std::string& Name) const;
    // The spare taken out of its place (empty when none).
    TSpareJournal TakeSpareOutOfPlace();
    // Puts back the spare of a forced commit; when the place was filled
    // meanwhile, removes it instead, durably.
    void PutSpareBack(TSpareJournal Spare);
    // Under the journals' mutex: the next fresh journal, its name later
    // than every journal the process keeps and its spare; a new batch is
    // made when none is left (the spare removed with it). Raises 9218 when
    // the batch cannot be made durable.
    TSpareJournal TakeFreshJournal();
    // Under the journals' mutex: the fresh journals removed, for a commit
    // that makes a name of its own, which would come before them.
    void DropFreshJournals();
    // Whether the commits of this object may keep their journals without a
    // sync of their files: the journal count says the process's journals
    // are the only ones on the folder.
    bool MayKeepJournals();
    // Whether this object's journals are the only ones the folder held when
    // the full transaction under way took its lock, and how many table opens
    // there had been. While the lock holds every table's transaction byte no
    // other process can leave a journal on a table this object had open
    // then: its commit need not look for one again.
    // Past this many kept journals a replay would be long.
    size_t FKeptJournalLimit = 32;
    bool FJournalsCheckedUnderLock = false;
    uint64_t FTableOpensAtCheck = 0;
    uint64_t FTableOpens = 0;
    bool NoJournalsSinceCheck() const;
    bool IsOwnKeptJournal(const std::string& Name) const;
    // The files synced, then the process's kept journals removed, oldest
    // first, so that the ones a power loss may bring back are the latest and
    // replay in order, and the spare too when RemoveSpare; the folder synced
    // after. Holds the journals' mutex throughout.
    void SettleKeptJournals(IJournalIO& IO, bool RemoveSpare = false);
    // A sync point of a process alone on the folder: the files synced, then
    // each kept journal, oldest first, moved to a fresh name later than
    // every other for the next commits to write over, the folder synced
    // after. Holds the journals' mutex throughout.
    void RecycleKeptJournals();
    // The files Names synced; raises 9218 naming one that cannot be.
    void SyncFiles(IJournalIO& IO, const std::vector<std::string>& Names);
    // Left's journals removed (its kept ones oldest first), the folder
    // synced after when any was.
    void RemoveJournals(IJournalIO& IO, TLeftJournals Left);
};

} // namespace velqor
