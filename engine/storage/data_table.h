#pragma once
// The open table that every cursor of a database shares: one object per
// database object and table name. It owns the table's data, index and BLOB
// files with their block caches, counts its users, opens, creates, renames
// and deletes the files, holds the table's entry in the folder's lock file,
// takes this process's record, whole-table and semaphore locks, notices
// changes made by other processes, flushes its caches under the transaction
// rules and keeps the table's password.
//
// A flush that writes more than one run goes through a redo journal, so that
// a crash leaves the table as it was before the flush or as it is after it.
// Inside a transaction nothing reaches the disk before the commit.
//
// Raises 10258 (record lock refused or held already, or a record number out
// of range), 10241 (table lock), 10242 (unlock without a lock), 10498 (no
// password) and what the files and the lock file raise.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_password.h"
#include "engine/storage/data_table_interface.h"
#include "engine/storage/index_file.h"
#include "engine/storage/table_file_owner.h"
#include "engine/support/data_bitmap.h"

namespace velqor {

class TDataDirectory;
class TDataEngine;
class TDataSession;
class TDataTableLocks;
class TWriteCapture;

class TDataTable : public IDataTable, public ITableFileOwner {
  public:
    TDataTable(TDataDirectory& Owner, const std::string& TableName);
    ~TDataTable() override;
    TDataTable(const TDataTable&) = delete;
    TDataTable& operator=(const TDataTable&) = delete;

    TDataDirectory& DataDirectory() const { return FDataDirectory; }
    TDataSession& DataSession() const;
    TDataEngine& DataEngine() const;
    bool IsRemote() const;

    // --- IDataTable ---
    std::string TableName() const override { return FTableName; }
    void SetTableName(const std::string& Value) override { FTableName = Value; }
    void SetErrorTableName(const std::string& Value) override { FErrorTableName = Value; }
    std::string ProperTableName() const override;
    IErrorRecorder* ErrorRecorder() const override;
    uint16_t UseCount() const override { return FUseCount; }
    uint16_t ClientUseCount() const override { return FClientUseCount; }
    void IncUseCount() { ++FUseCount; }
    void DecUseCount();
    void IncClientUseCount() override { ++FClientUseCount; }
    void DecClientUseCount() override;
    bool Exclusive() const override { return FExclusive; }
    void SetExclusive(bool Value) override { FExclusive = Value; }
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool Value) override { FTemporary = Value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) override { FReadOnly = Value; }
    // Files made anew under names that nothing refers to until a file
    // replacement names them (which syncs them first): a crash leaves only
    // files to throw away, so flushes write them in place without the
    // folder's journal. Holds until the table closes.
    void SetUnnamedFiles() { FUnnamedFiles = true; }
    bool MarkedReadOnly() const { return FMarkedReadOnly; }
    bool IsOpen() const override { return FIsOpen; }
    bool InTransaction() const override { return FInTransaction; }
    bool MissingIndex() const { return FMissingIndex; }
    int32_t TableID() const override;

    void OpenTable(bool SystemOpen, bool DoHeaderChecks) override;
    void CloseTable(bool FreeIfTemporary, bool SystemOpen) override;
    void CreateTable(const TCreateTableParams& Params) override;
    void RenameTable(TDataDirectory& NewDataDirectory, const std::string& NewTableName,
                     bool BackupExtensions) override;
    void DeleteTable() override;
    void Reset() override {}
    // Empties the three files' headers and drops every cached block.
    void EmptyTable();
    void EmptyIndex();
    // Writes the caches, then copies the index file into TempDirectory under
    // the index backup extension.
    void InternalBackupIndex(const std::string& TempDirectory);
    // Copies the index file back from that backup (unless RemoveOnly), then
    // deletes the backup (RemoveBackup) or moves it beside the table.
    void InternalRestoreIndex(const std::string& TempDirectory, bool RemoveOnly, bool RemoveBackup);

    // --- Transactions ---
    void StartTransaction() override;
    // Writes the table's changes; with ReleaseLocks the table leaves the
    // transaction and its deferred locks go.
    void CommitTransaction(bool ForceFlush, bool ReleaseLocks) override;
    void RollbackTransaction() override;
    // The steps of a commit that the database runs for several tables under
    // one journal: take the write lock (restricted transaction), write the
    // caches into Capture, then finish or undo.
    bool BeginCommit(TWriteCapture& Capture, bool ReleaseLocks) override;
    void FinishCommit(bool Written, bool ReleaseLocks) override;

    // --- Locks ---
    // True when another process changed the table since this process last
    // looked. Appending: the record is the slot an append fills.
    bool LockRecord(int32_t RecordToLock, bool Appending = false);
    void UnlockRecord(int32_t RecordToUnlock);
    // TransactionLocks: the releases an open transaction deferred, else the
    // locks held.
    void UnlockAll(bool TransactionLocks);
    bool LockTable();
    void UnlockTable();
    bool LockSemaphore(int32_t SemaphoreToLock);
    bool UnlockSemaphore(int32_t SemaphoreToUnlock);
    void UnlockAllSemaphores();
    bool ReadLockTable();
    // Lets go of the read lock, unless a hold keeps it (below).
    void ReadUnlockTable();
    // A hold spans many reads (one execution of a SQL statement): the read
    // lock that a read takes stays until the last hold ends, so that the
    // reads within see one state of the table and take the lock and check
    // for changes once. Holds nest; ending the last one lets go of the lock.
    void HoldReadLock() { ++FReadLockHolds; }
    void EndReadLockHold();
    bool ReadLockHeld() const { return FReadLockHolds > 0; }
    // Lets go of the read lock even under a hold: before waiting for a lock
    // that another process's reader or writer may need this one's to get.
    void ReleaseReadLock();
    bool WriteLockTable();
    void WriteUnlockTable();
    bool CheckForRecordLock(int32_t RecordNum) const;
    bool CheckForTransactionRecordLock(int32_t RecordNum) const;
    bool RecordIsLocked(int32_t RecordNum) const;
    bool TableIsLocked() const { return FTableLock || FTransactionTableLock; }
    THeldLocks HeldLocks() const override {
        return {TableIsLocked(), FRecordLocks.TotalBitsSet() + FTransactionRecordLocks.TotalBitsSet(),
                FSemaphoreLocks.TotalBitsSet()};
    }
    bool PerformChangeDetection();
    TDataTableLocks* DataTableLocks() const { return FDataTableLocks; }

    // --- Buffers and headers ---
    // A remote table's definitions and counters as its server's replies
    // describe them: it opens no file and keeps no cache.
    void UnpackStaticTableInfo(bool ReadOnly, bool MarkedReadOnly, const TDataHeader& DataHeader,
                               const std::vector<TFieldDefinition>& Fields, const TIndexHeader& IndexHeader,
                               const std::vector<TIndexDefinition>& Indexes,
                               const TIndexDefinition& TextIndex, const TBlobHeader& BlobHeader);
    void UnpackVariableTableInfo(int32_t RecordsUsed, int32_t LastAutoIncID, double LastUpdated,
                                 int32_t RecordCount);

    void FlushBuffers(bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader, bool ForceBlobHeader,
                      bool ForceOSFlush);
    void UpdateHeaderStamps(bool UpdateDataHeader, bool UpdateIndexHeader, bool UpdateBlobHeader);
    void FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes);
    void FlushOSBuffers();
    void ReadHeaders();
    void CheckHeaders();
    void RepairHeaders(TBufferedFileReader* DataCursor, bool VerifyOnly, bool& DataValid, bool& IndexValid,
                       bool& BlobValid);
    void ClearHeaders();
    void ClearIndexHeader();
    void UpdateDataHeader(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
                          bool NewEncrypted, const std::string& NewPassword,
                          const std::string& NewDescription, int32_t NewIndexPageSize,
                          int32_t NewBlobBlockSize, int32_t NewLastAutoIncID);
    TDataHeader GetDataHeader() const { return FDataFile->GetHeader(); }
    TIndexHeader GetIndexHeader() const { return FIndexFile->GetHeader(); }
    TBlobHeader GetBlobHeader() const { return FBlobFile->GetHeader(); }

    // --- Passwords ---
    TMD5Digest GetDigestForPassword(const std::string& Value);
    TDataPassword* CheckForDigest(const TMD5Digest& Value) const;
    const std::string& Password() const { return FDataPassword.Password(); }

    // --- The files ---
    TDataFile& DataFile() const { return *FDataFile; }
    TIndexFile& IndexFile() const { return *FIndexFile; }
    TBlobFile& BlobFile() const { return *FBlobFile; }
    bool HasBlobFields() const { return FDataFile->BlobFieldCount() > 0; }
    int32_t RecordCount() const { return FDataFile->RecordCount(); }
    uint16_t FieldCount() const { return FDataFile->FieldCount(); }
    uint8_t IndexCount() const { return FIndexFile->IndexCount(); }
    int32_t RecordSize() const { return FDataFile->IOBlockSize(); }
    int32_t LocaleID() const { return FDataFile->LocaleID(); }
    bool Encrypted() const { return FDataFile->Encrypted(); }
    int32_t LastDataUpdateStamp() const { return FDataFile->LastUpdateStamp(); }
    int32_t LastIndexUpdateStamp() const { return FIndexFile->LastUpdateStamp(); }
    int32_t LastBlobUpdateStamp() const { return HasBlobFields() ? FBlobFile->LastUpdateStamp() : 0; }
    bool GetRecord(TBufferedFileReader* DataCursor, int32_t RecordNum, bool ReadAhead, uint8_t Direction,
                   TBuffer*& RecordToGet) {
        return FDataFile->GetBuffer(DataCursor, 0, RecordNum, ReadAhead, Direction, RecordToGet);
    }
    void PutRecord(TBuffer* RecordToPut) { FDataFile->PutBuffer(RecordToPut); }
    bool GetPage(TBufferedFileReader* DataCursor, uint8_t DefinitionPos, int32_t PageNum, TPage*& PageToGet) {
        return FIndexFile->GetPage(DataCursor, DefinitionPos, PageNum, PageToGet);
    }
    void PutPage(TPage* PageToPut) { FIndexFile->PutPage(PageToPut); }
    bool GetBlock(TBufferedFileReader* DataCursor, int32_t BlockNum, bool ReadAhead, uint8_t Direction,
                  TBlock*& BlockToGet) {
        return FBlobFile->GetBlock(DataCursor, BlockNum, ReadAhead, Direction, BlockToGet);
    }
    void PutBlock(TBlock* BlockToPut) { FBlobFile->PutBlock(BlockToPut); }

    // --- ITableFileOwner ---
    bool WrittenTo() const override { return FWrittenTo; }
    void MarkWrittenTo() override { FWrittenTo = true; }
    bool ForceBufferFlush() const override;
    bool CheckForTableChanges(TBufferedFileReader* Cursor) override;
    std::string ProperDataDirectoryName() const override;
    bool IsEncrypted() const override { return FDataFile->Encrypted(); }
    void Encrypt(uint8_t* Buffer, int32_t BufferSize) override;
    void Decrypt(uint8_t* Buffer, int32_t BufferSize) override;
    void VerifyDigest(const TMD5Digest& Value) override;
    int32_t IndexPageSize() const override { return FDataFile->IndexPageSize(); }
    int32_t BlobBlockSize() const override { return FDataFile->BlobBlockSize(); }
    const std::vector<TFieldDefinition>& FieldDefinitions() const override {
        return FDataFile->FieldDefinitions();
    }
    // Keys are counted before the record count rises, and a repair rebuilds
    // indexes before it corrects the count: either bound may be the larger.
    int32_t IndexKeyLimit() const override {
        return std::max(FDataFile->IOBlocksUsed(), FDataFile->RecordCount());
    }
    bool Repairing() const override { return FRepairing; }
    void SetRepairing(bool Value) { FRepairing = Value; }
    void DoLog(TBufferedFileReader* Cursor, const std::string& Line) override;
    int32_t RecordReadAheadCount(TBufferedFileReader* Cursor, int32_t ReadAheadBuffers,
                                 uint8_t Direction) override;
    int32_t BlobReadAheadBlocks(TBufferedFileReader* Cursor) override;

  private:
    [[noreturn]] void RaiseError(uint16_t Code) const;
    void AssignTableParams(bool UseTemporaryFlag, bool IsResultSet);
    // Recovers the folder's journals and waits while one of this table is
    // left; raises 10225 when it stays as long as a read lock may wait.
    void FinishJournals();
    void OpenIndexFile();
    // The open table files, data first.
    std::vector<TTableFile*> OpenFiles() const;
    void SetTransactionMode(bool Value);
    // Whether writes go through the folder's redo journal: not for the
    // in-memory database, nor for a temporary table, which no crash leaves
    // behind to be whole (its files may be held in memory, where only the
    // table's own writes reach them).
    bool Journaled() const;
    // Whether the blocks cached now may outlive the table's files: a shared,
    // named table on disk, in no transaction, repair or rebuild.
    bool BlocksMayBeKept() const;
    // Hands the clean cached blocks to the engine as the files close.
    void KeepBlocks();
    // Takes in the blocks kept from the last close when the files just
    // opened are still what they were then; drops them otherwise.
    void TakeKeptBlocks();
    // Writes each file's waiting blocks, header and definitions; true when
    // anything was written.
    bool WriteFiles(bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader, bool ForceBlobHeader);
    // WriteFiles into Capture; the written blocks stay held in the caches
    // until SettleCapturedWrites says whether they reached the journal.
    bool CaptureWrites(TWriteCapture& Capture, bool AdjustBuffers, bool ForceDataHeader,
                       bool ForceIndexHeader, bool ForceBlobHeader);
    void SettleCapturedWrites(bool Written);
    void ReleaseAllLocks();
    void UnlockRecordBytes(int32_t RecordNum);
    void UnlockTableBytes();
    bool TakeAppendLock(int32_t RecordToLock);
    bool UnderAppendLock(int32_t RecordNum) const {
        return FAppendLockFrom != 0 && RecordNum >= FAppendLockFrom;
    }
    void ReleaseAppendLock();
    void CheckRecordNumber(int32_t RecordNum, uint16_t Code) const;
    template <class TTry> bool RetryLock(TTry Try);

    TDataDirectory& FDataDirectory;
    uint16_t FUseCount = 0;
    uint16_t FClientUseCount = 0;
    std::string FTableName;
    std::string FErrorTableName;
    bool FIsOpen = false;
    bool FExclusive = false;
    bool FReadOnly = false;
    bool FMarkedReadOnly = false;
    bool FTemporary = false;
    bool FRepairing = false;
    bool FUnnamedFiles = false;
    TDataTableLocks* FDataTableLocks = nullptr;
    TDataBitmap FRecordLocks;
    TDataBitmap FTransactionRecordLocks;
    bool FTableLock = false;
    bool FTransactionTableLock = false;
    // The first record of the append lock, or 0: within a transaction that
    // holds the table's transaction byte no other process can add records,
    // so one lock over the records past the end covers every record this
    // one appends until the transaction ends, each without a lock of its
    // own.
    int32_t FAppendLockFrom = 0;
    int32_t FReadLockHolds = 0;
    TDataBitmap FSemaphoreLocks;
    std::unique_ptr<TDataFile> FDataFile;
    std::unique_ptr<TIndexFile> FIndexFile;
    std::unique_ptr<TBlobFile> FBlobFile;
    bool FMissingIndex = false;
    bool FInTransaction = false;
    bool FWrittenTo = false;
    // The write lock a restricted commit took in BeginCommit.
    bool FCommitWriteLocked = false;
    TDataPassword FDataPassword;
};

} // namespace velqor
