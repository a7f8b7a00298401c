#pragma once
// The lock file of a database folder ("velqor.lck" by default) as one
// database object holds it: the open file, the list of the folder's tables
// (a table's position is its table ID), and the database-wide locks in the
// file's far byte range.
//
// The list is read under the database read lock (a random byte, so readers
// coexist) and appended under the database write lock (the whole range). A
// new file is written complete under a private name and moved into place,
// so no process ever reads a half-written list; an append writes the new
// names before the header that counts them, so a failed or interrupted one
// leaves the old list. The file only grows: a table keeps its ID for the life
// of the file.
//
// A lock file marked read-only, or one that can be neither created nor
// opened, makes the database read-only: every lock succeeds at once and
// nothing is written.
//
// A lock file deleted or replaced behind the process's back is noticed
// before each lock: the lock is then refused instead of being taken on a
// file no other process sees. Every object holds the folder itself shared
// while its lock file is open, and only a process alone in the folder makes
// a new lock file: finding none while others use the folder raises 11013.
// A folder that cannot be opened raises the error of its cause (11010 when
// it is missing or not a folder), naming the lock file.
//
// The file also keeps the folder's count of journals (journal_count.h)
// under a lock of its own.
//
// Raises 9480 when the list is full, 10221 to 10224 for the database read
// and write locks, 10229 and 10230 for the transaction locks, and 8961 naming
// the lock file when its content is corrupt.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/data_table_locks.h"
#include "engine/storage/journal_count.h"
#include "engine/storage/lock_retry.h"
#include "engine/support/folder_lock.h"

namespace velqor {

class TDataEngine;
class TEngineFile;

// What the lock file needs of the database object that owns it.
class TDataDirectoryLocksOwner {
  public:
    // The database's name in error messages.
    virtual std::string ProperDataDirectoryName() const = 0;
    // The folder, with a trailing separator.
    virtual std::string Directory() const = 0;
    // The in-memory database: its lock file lives in the memory registry.
    virtual bool InMemory() const = 0;
    // The names of the folder's tables, without path and extension, in
    // listing order.
    virtual void ListTableNames(std::vector<std::string>& Names) = 0;
    // The tries and the wait between them for the transaction lock and a
    // table's transaction byte: they come in as the engine's settings, which
    // the owner may replace with its session's.
    virtual void AdjustTransLockTries(uint16_t& /*Retries*/, uint16_t& /*WaitTime*/) const {}

  protected:
    ~TDataDirectoryLocksOwner() = default;
};

class TDataDirectoryLocks final : private TByteLocker, public IJournalCount {
  public:
    // Engine: whose registry holds the lock file and whose lock file name,
    // lock-byte layout and lock retries apply.
    TDataDirectoryLocks(TDataDirectoryLocksOwner& Owner, TDataEngine& Engine);
    ~TDataDirectoryLocks();
    TDataDirectoryLocks(const TDataDirectoryLocks&) = delete;
    TDataDirectoryLocks& operator=(const TDataDirectoryLocks&) = delete;

    // Creates or opens the lock file and loads the list.
    void Open();

    TDataDirectoryLocksOwner& DataDirectory() const { return FDataDirectory; }
    TDataEngine& DataEngine() const { return FDataEngine; }
    std::string ProperDataDirectoryName() const { return FDataDirectory.ProperDataDirectoryName(); }
    bool ReadOnly() const { return FReadOnly; }
    // The update count last read from or written to the file.
    int32_t UpdateCount() const { return FUpdateCount; }
    // Entry i has table ID i + 1.
    size_t DataTableLocksCount() const { return FDataTableLocksList.size(); }
    TDataTableLocks& DataTableLocks(size_t Index) const { return *FDataTableLocksList[Index]; }

    // Index of the first entry named TableName (case-insensitive), or -1.
    int32_t FindDataTable(const std::string& TableName) const;
    // The table's entry, appended to the file when new.
    TDataTableLocks& AddDataTable(const std::string& TableName);
    void CheckTableLimit() const;

    // The database transaction lock: every table's transaction byte.
    void TransLockDataDirectory();
    void TransUnlockDataDirectory();
    // The transaction write lock: every table's read and write range.
    void TransWriteLockDataDirectory();
    void TransWriteUnlockDataDirectory();
    // The tries and wait of a lock that another holds for a whole
    // transaction: the engine's, or the owner's own.
    void TransLockTries(uint16_t& Retries, uint16_t& WaitTime) const;

    // Lock primitives of this file, shared with the table entries. In a
    // read-only database they succeed at once.
    bool LockRandomSlot(uint16_t& Slot, uint16_t Retries, uint16_t WaitTime, int64_t Base);
    bool UnlockSlot(uint16_t Slot, int64_t Base);
    bool LockRange(uint16_t Retries, uint16_t WaitTime, int64_t Length, int64_t Offset);
    bool UnlockRange(int64_t Length, int64_t Offset);

    // The folder's count of journals and its generation as read now, in
    // one read, without the lock: -1 when unknown or not to be trusted (see
    // journal_count.h).
    struct TJournalState {
        int64_t Count = -1;
        int64_t Generation = -1;
    };
    TJournalState JournalState();
    int64_t JournalCount() { return JournalState().Count; }
    bool LockJournalCount() override;
    void UnlockJournalCount() override;
    int64_t ReadJournalCount() override;
    bool WriteJournalCount(int64_t Count) override;
    void ForgetJournalCount() override;
    int64_t ReadJournalGeneration() override;
    bool WriteJournalGeneration(int64_t Generation) override;

  private:
    // Whether this object can keep the count: a lock file of its own on
    // disk, open for writing.
    bool KeepsJournalCount() const;
    bool LockBytes(int64_t Offset, int64_t Length) override;
    bool UnlockBytes(int64_t Offset, int64_t Length) override;
    // Whether the open lock file is still the one its name leads to.
    bool LockFileStillInPlace();

    void ReadLockDataDirectory();
    void ReadUnlockDataDirectory();
    void WriteLockDataDirectory();
    void WriteUnlockDataDirectory();
    void ReadLockFile();
    void WriteLockFile();
    void BuildDataTableLocks();
    // FFolderLock.Lock; raises the folder's failure unless another holder
    // refused the lock (false).
    bool LockFolder(const std::string& Directory, bool Exclusive);
    // Raises the engine error for the OS error Error, naming the lock file.
    [[noreturn]] void RaiseLockFileError(int32_t Error) const;
    bool CreateLockFile();
    bool OpenLockFile();
    std::string LockFileName() const;
    [[noreturn]] void RaiseDatabaseError(uint16_t Code) const;
    [[noreturn]] void RaiseCorrupt() const;
    TDataTableLocks& AppendEntry(const std::string& TableName);
    void SetAllEntries(TLockState State, bool On);

    TDataDirectoryLocksOwner& FDataDirectory;
    TDataEngine& FDataEngine;
    // Shared while the lock file is open (released after it, so declared
    // before it); exclusive while this object makes the file.
    TFolderLock FFolderLock;
    std::unique_ptr<TEngineFile> FLockFile;
    int32_t FUpdateCount = 0;
    uint16_t FLockSlot = 0;
    std::vector<std::unique_ptr<TDataTableLocks>> FDataTableLocksList;
    bool FReadOnly = false;
    // Database-wide locks held, so that entries added meanwhile carry them.
    bool FTransLocked = false;
    bool FTransWriteLocked = false;
};

} // namespace velqor
