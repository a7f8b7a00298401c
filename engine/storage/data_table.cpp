/*
 * Runs one table as a set of data, index and blob files that are opened, locked, moved and closed
 * together. An open finishes old journals, opens the files, joins the directory's locks and reads
 * the headers under the read lock. Closes count the users down, and only the last one outside a
 * transaction lets go of locks and files. Blocks of a closed table may wait in the engine and are
 * taken back at the next open if the files are unchanged; creating, deleting or renaming the table
 * drops them first. In a remote session most of these calls only keep the counts and the open
 * flag.
 */
#include "engine/storage/data_table.h"

#include <array>
#include <optional>

#include "engine/storage/data_directory.h"
#include "engine/storage/data_directory_locks.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/file_replacement.h"
#include "engine/storage/physical_file.h"
#include "engine/storage/table_file_moves.h"
#include "engine/support/engine_error.h"
#include "engine/support/path_routines.h"

namespace velqor {

namespace {

// Bits the lock bitmaps start with; they grow to the record number.
constexpr int32_t InitialLockBits = 8192;

} // namespace

// No file is opened or even named here; AssignTableParams does the naming before each open,
// create, delete or rename. DataEngine() is already called in the initializer list and goes
// through FDataDirectory, so that member must be declared ahead of FDataPassword.
TDataTable::TDataTable(TDataDirectory& Owner, const std::string& TableName)
    : FDataDirectory(Owner), FTableName(TableName),
      FDataPassword(&Owner.DataSession(), DataEngine().Hooks()) {
    FRecordLocks.SetBitCount(InitialLockBits);
    FTransactionRecordLocks.SetBitCount(InitialLockBits);
    FSemaphoreLocks.SetBitCount(static_cast<int32_t>(DataEngine().SemaphoreLockRange()));
    FDataFile = std::make_unique<TDataFile>(this, DataEngine());
    FIndexFile = std::make_unique<TIndexFile>(this, DataEngine());
    FBlobFile = std::make_unique<TBlobFile>(this, DataEngine());
}

// The close counts as one user's close. If other uses remain, or the directory keeps tables open,
// CloseTable returns early and the files go with their objects. An exception must not leave a
// destructor, hence the catch.
TDataTable::~TDataTable() {
    try {
        CloseTable(true, false);
    } catch (...) {
        // The files close with their objects all the same.
    }
}

TDataSession& TDataTable::DataSession() const {
    return FDataDirectory.DataSession();
}

TDataEngine& TDataTable::DataEngine() const {
    return FDataDirectory.DataEngine();
}

bool TDataTable::IsRemote() const {
    return FDataDirectory.IsRemote();
}

// While FErrorTableName is set, errors name that table and not this one.
std::string TDataTable::ProperTableName() const {
    return FErrorTableName.empty() ? FTableName : FErrorTableName;
}

IErrorRecorder* TDataTable::ErrorRecorder() const {
    return &DataEngine();
}

std::string TDataTable::ProperDataDirectoryName() const {
    return FDataDirectory.ProperDataDirectoryName();
}

// The count stops at zero, so a surplus close cannot take it below and upset the test in
// CloseTable.
void TDataTable::DecUseCount() {
    if (FUseCount > 0) --FUseCount;
}

void TDataTable::DecClientUseCount() {
    if (FClientUseCount > 0) --FClientUseCount;
}

// Returns 0 for a table without a lock entry, as after an exclusive open or one marked read-only.
int32_t TDataTable::TableID() const {
    return FDataTableLocks != nullptr ? FDataTableLocks->TableID() : 0;
}

bool TDataTable::ForceBufferFlush() const {
    // A temporary table (a canned result, a cursor's cached updates) is
    // deleted when it closes and never read after a crash: syncing it would
    // only cost.
    return !FTemporary && DataSession().ForceBufferFlush();
}

// Callers rely on this not returning: GetDigestForPassword and VerifyDigest use a pointer right
// after it that would still be null.
void TDataTable::RaiseError(uint16_t Code) const {
    TErrorContext context;
    context.TableName = ProperTableName();
    context.DatabaseName = ProperDataDirectoryName();
    DataEngine().RaiseError(Code, context);
}

// The blob file is missing from the list when the table has no blob fields, so callers can loop
// without asking.
std::vector<TTableFile*> TDataTable::OpenFiles() const {
    std::vector<TTableFile*> files;
    if (FDataFile->IsOpen()) files.push_back(FDataFile.get());
    if (FIndexFile->IsOpen()) files.push_back(FIndexFile.get());
    if (FBlobFile->IsOpen()) files.push_back(FBlobFile.get());
    return files;
}

// Gives the three files their names and modes. The extension follows FTemporary alone, while the
// files' own temporary flag also needs UseTemporaryFlag: a temporary table created with that
// argument false gets the temporary extensions, but its files are not marked temporary.
void TDataTable::AssignTableParams(bool UseTemporaryFlag, bool IsResultSet) {
    const TDataEngine& engine = DataEngine();
    const std::string base = FDataDirectory.Directory() + FTableName;
    const bool temporary = UseTemporaryFlag && FTemporary;
    FDataFile->SetFileName(base + (FTemporary ? engine.DataTempExtension() : engine.DataExtension()));
    FIndexFile->SetFileName(base + (FTemporary ? engine.IndexTempExtension() : engine.IndexExtension()));
    FBlobFile->SetFileName(base + (FTemporary ? engine.BlobTempExtension() : engine.BlobExtension()));
    for (TTableFile* file :
         {static_cast<TTableFile*>(FDataFile.get()), static_cast<TTableFile*>(FIndexFile.get()),
          static_cast<TTableFile*>(FBlobFile.get())}) {
        file->SetExclusive(FExclusive);
        file->SetReadOnly(FReadOnly);
        file->SetInMemory(FDataDirectory.InMemory());
        file->SetTemporary(temporary);
    }
    if (IsResultSet && !FDataDirectory.InMemory()) FIndexFile->SetBufferAll(true);
    FDataFile->SetTemporaryResult(IsResultSet && temporary && !FDataDirectory.InMemory());
}

// --- Opening and closing ---

void TDataTable::OpenTable(bool SystemOpen, bool DoHeaderChecks) {
    // Counted before the open check, so each ordinary open needs its own close: after two opens
    // and one close FUseCount is 1 and the files stay open. System opens are not counted.
    if (!SystemOpen) IncUseCount();
    if (FIsOpen) return;
    if (IsRemote()) {
        FIsOpen = true;
        return;
    }
    try {
        // A writer that died half-way through a commit is finished first.
        FinishJournals();
        FMissingIndex = false;
        // Set before the files open, because CloseTable in the catch below returns at once for a
        // table that is not open and would leave the files opened so far as they are.
        FIsOpen = true;
        AssignTableParams(true, false);
        FDataFile->OpenFile();
        OpenIndexFile();
        if (HasBlobFields()) FBlobFile->OpenFile();
        // One read-only file makes the whole table read-only, and a file marked read-only does so
        // too.
        for (TTableFile* file : OpenFiles()) {
            if (file->ReadOnly()) FReadOnly = true;
            if (file->MarkedReadOnly()) FMarkedReadOnly = true;
        }
        if (FMarkedReadOnly) FReadOnly = true;
        // The pointer stays null for tables that take no shared locks; the other methods test it
        // before they lock.
        FDataTableLocks = nullptr;
        if (!FExclusive && !FMarkedReadOnly && FDataDirectory.Locks() != nullptr)
            FDataTableLocks = &FDataDirectory.Locks()->AddDataTable(FTableName);
        const bool readLocked = FDataTableLocks != nullptr && FDataTableLocks->ReadLock();
        try {
            ReadHeaders();
            if (DoHeaderChecks) CheckHeaders();
            // Under the read lock, with the headers just read: no writer
            // can come between their check and the blocks taken in.
            TakeKeptBlocks();
        } catch (...) {
            // The lock is given back before the outer catch closes the table, and only if ReadLock
            // answered true.
            if (readLocked) FDataTableLocks->ReadUnlock();
            throw;
        }
        if (readLocked) FDataTableLocks->ReadUnlock();
    } catch (...) {
        try {
            // Passing SystemOpen on keeps the count right: a failed ordinary open gives back the
            // use it added above, and a system open gives back none.
            CloseTable(true, SystemOpen);
        } catch (...) {
            // The open's own failure is the one to report.
        }
        throw;
    }
}

void TDataTable::UnpackStaticTableInfo(bool ReadOnly, bool MarkedReadOnly, const TDataHeader& DataHeader,
                                       const std::vector<TFieldDefinition>& Fields,
                                       const TIndexHeader& IndexHeader,
                                       const std::vector<TIndexDefinition>& Indexes,
                                       const TIndexDefinition& TextIndex, const TBlobHeader& BlobHeader) {
    // Read-only can only be switched on here, never off, while the marked flag is simply replaced.
    // The headers come from the arguments and not from the files.
    FReadOnly = FReadOnly || ReadOnly;
    FMarkedReadOnly = MarkedReadOnly;
    FDataFile->AssignRemoteHeader(DataHeader, Fields);
    FIndexFile->AssignRemoteHeader(IndexHeader, Indexes, TextIndex);
    FBlobFile->AssignRemoteHeader(BlobHeader);
}

void TDataTable::UnpackVariableTableInfo(int32_t RecordsUsed, int32_t LastAutoIncID, double LastUpdated,
                                         int32_t RecordCount) {
    FDataFile->AssignRemoteCounters(RecordsUsed, LastAutoIncID, LastUpdated, RecordCount);
}

void TDataTable::OpenIndexFile() {
    try {
        FIndexFile->OpenFile();
        return;
    } catch (const EVELQOREngineError& e) {
        // Only these two codes lead to a new index file. Another failure, such as a refused share,
        // says nothing about the content and is passed on.
        if (e.ErrorCode != VELQOR_OSENOENT && e.ErrorCode != VELQOR_READERR) throw;
    }
    // The failed attempt may have left the file open, so it is closed before the second try.
    FIndexFile->CloseFile();
    // Made anew under the table's write lock, so that two processes opening
    // at once do not both make it: the second finds the first's file.
    TDataDirectoryLocks* locks = FDataDirectory.Locks();
    if (FExclusive || FReadOnly || locks == nullptr || locks->ReadOnly()) {
        FMissingIndex = FIndexFile->OpenOrRecreateFile();
        return;
    }
    // OpenTable sets FDataTableLocks only after this method returns, so the entry is fetched from
    // the directory's locks here.
    TDataTableLocks& entry = locks->AddDataTable(FTableName);
    // The answer has to be handed back to WriteUnlock on both ways out, so that it undoes just
    // what this call took.
    const bool tookTrans = entry.WriteLock(true);
    try {
        FMissingIndex = FIndexFile->OpenOrRecreateFile();
    } catch (...) {
        entry.WriteUnlock(tookTrans);
        throw;
    }
    entry.WriteUnlock(tookTrans);
}

void TDataTable::CloseTable(bool FreeIfTemporary, bool SystemOpen) {
    if (!FIsOpen) return;
    // A system close leaves the count alone. It therefore ends at the next test while an ordinary
    // user remains: with FUseCount 1 it closes nothing.
    if (!SystemOpen) DecUseCount();
    if (FInTransaction || FUseCount > 0) return;
    if (IsRemote()) {
        UnlockAll(false);
        FIsOpen = false;
        return;
    }
    // An exclusive, writable table still holds changes in its buffers. They are written out,
    // unless the table is temporary and about to go, when they are simply discarded.
    if (FExclusive && !FReadOnly) {
        if (FreeIfTemporary && FTemporary)
            FreeBuffers(true, false, false);
        else
            FlushBuffers(true, false, false, false, false);
    }
    ReleaseAllLocks();
    // Asked before the next line clears FUnnamedFiles, because the answer depends on that flag.
    const bool keepBlocks = BlocksMayBeKept();
    FUnnamedFiles = false;
    // The table stays open without users or locks: FIsOpen remains true, so the next OpenTable
    // only counts and returns.
    if (FDataDirectory.KeepTablesOpen() && !SystemOpen && !FExclusive) return;
    // This must come before the files close, since it reads their versions and headers and takes
    // their blocks.
    if (keepBlocks) KeepBlocks();
    FIndexFile->CloseFile();
    FBlobFile->CloseFile();
    FDataFile->CloseFile();
    FMissingIndex = false;
    FWrittenTo = false;
    FIsOpen = false;
}

bool TDataTable::Journaled() const {
    return !FTemporary && !FDataDirectory.InMemory();
}

// Used on both sides, for keeping blocks at a close and for taking them back at an open.
// Exclusive, temporary, in-memory and repairing tables are left out, as is one inside a
// transaction.
bool TDataTable::BlocksMayBeKept() const {
    return !FExclusive && !FTemporary && !FRepairing && !FUnnamedFiles && !FInTransaction &&
           !FDataDirectory.InMemory() && FDataFile->IsOpen();
}

// Hands the cached blocks of all three files to the engine, or none of them. Each file's version
// and header image go along, so that TakeKeptBlocks can tell whether the file has changed since.
void TDataTable::KeepBlocks() {
    try {
        auto kept = std::make_unique<TKeptBlocks::TKeptTable>();
        kept->Name = FDataFile->FileName();
        const std::array<TTableFile*, 3> files{FDataFile.get(), FIndexFile.get(), FBlobFile.get()};
        // All files are examined before the second loop takes a block from one of them, so a
        // failure here leaves the caches untouched.
        for (size_t i = 0; i < files.size(); ++i) {
            TKeptBlocks::TKeptFile& keptFile = kept->Files[i];
            keptFile.Open = files[i]->IsOpen();
            if (keptFile.Open &&
                (!files[i]->Version(keptFile.Version) || !files[i]->CleanHeaderImage(keptFile.Header)))
                return;
        }
        bool any = false;
        for (size_t i = 0; i < files.size(); ++i) {
            // An open file without buffers is recorded with a version and header but no blocks, so
            // the next open still checks it.
            if (!kept->Files[i].Open || files[i]->BufferCount() == 0) continue;
            kept->Files[i].Blocks = files[i]->TakeCache();
            // A block that is not clean keeps the whole table's from being kept.
            if (kept->Files[i].Blocks == nullptr) return;
            any = true;
        }
        if (any) DataEngine().KeptBlocks().Keep(std::move(kept));
    } catch (...) {
        // Kept blocks only save reads: the close goes on without them.
    }
}

void TDataTable::TakeKeptBlocks() {
    // Take removes the entry from the engine. If a check below fails, the blocks are freed on
    // return and will not be offered again.
    std::unique_ptr<TKeptBlocks::TKeptTable> kept = DataEngine().KeptBlocks().Take(FDataFile->FileName());
    // An exclusive open drops them all the same: what it does to the files
    // may leave no trace in their headers.
    if (kept == nullptr || !BlocksMayBeKept()) return;
    const std::array<TTableFile*, 3> files{FDataFile.get(), FIndexFile.get(), FBlobFile.get()};
    std::vector<uint8_t> header;
    // One mismatch rejects the whole set: if only the blob file's version moved on, the data and
    // index blocks are dropped too, so blocks of different states never mix. A file that has
    // already read blocks of its own also rejects it.
    for (size_t i = 0; i < files.size(); ++i) {
        const TKeptBlocks::TKeptFile& keptFile = kept->Files[i];
        if (files[i]->IsOpen() != keptFile.Open) return;
        if (!keptFile.Open) continue;
        TFileVersion version;
        if (!files[i]->Version(version) || !(version == keptFile.Version) ||
            !files[i]->CleanHeaderImage(header) || header != keptFile.Header ||
            (keptFile.Blocks != nullptr && files[i]->BufferCount() != 0))
            return;
    }
    // Nothing is handed over until each file has passed.
    for (size_t i = 0; i < files.size(); ++i)
        if (kept->Files[i].Blocks != nullptr) files[i]->AdoptCache(std::move(kept->Files[i].Blocks));
}

void TDataTable::ReleaseAllLocks() {
    UnlockAll(false);
    UnlockAll(true);
    UnlockAllSemaphores();
    FReadLockHolds = 0;
    if (FDataTableLocks != nullptr) {
        const TLockStates states = FDataTableLocks->LockStates();
        if (states.Contains(lsWriteLocked)) FDataTableLocks->WriteUnlock(states.Contains(lsTransLocked));
        // The states are read again, because giving up the write lock may have changed them.
        if (FDataTableLocks->LockStates().Contains(lsReadLocked)) FDataTableLocks->ReadUnlock();
    }
}

// The use and the open flag are set first and taken back in the catch. The data file is written
// before the others because it carries the field definitions.
void TDataTable::CreateTable(const TCreateTableParams& Params) {
    IncUseCount();
    FIsOpen = true;
    if (IsRemote()) return;
    // A table that outlives its session is made whole or not at all: a record
    // that removes its files is durable before the first of them appears,
    // and goes only once they all are synced. A crash in between leaves the
    // record to the next recovery, which takes away what was made.
    std::optional<TFileReplacement> unmade;
    try {
        AssignTableParams(Params.UseTemporaryFlag, Params.IsResultSet);
        // Blocks kept from an earlier table of the same name would describe files that are about
        // to be replaced.
        DataEngine().KeptBlocks().Drop(FDataFile->FileName());
        if (!FTemporary && !FDataDirectory.InMemory()) {
            unmade.emplace(RemoveTrailingBackslash(FDataDirectory.Directory()), FDataDirectory.JournalIO(),
                           &DataEngine());
            // All three names go in, since at this point the field definitions are not set and it
            // is not known whether a blob file will follow.
            for (const TTableFile* file :
                 {static_cast<TTableFile*>(FDataFile.get()), static_cast<TTableFile*>(FIndexFile.get()),
                  static_cast<TTableFile*>(FBlobFile.get())})
                unmade->Remove(ResolveFileName(file->FileName()));
            unmade->Guard(true);
        }
        FDataFile->CreateFile();
        TMD5Digest digest;
        if (Params.Encrypted) {
            // With the password in the session first, the digest lookup can find it without asking
            // the user. The digest of a table that is not encrypted stays at its default.
            DataSession().AddPassword(Params.Password);
            digest = GetDigestForPassword(Params.Password);
        }
        // A LastAutoIncID of -1 means that none was given, and the count starts from 0.
        FDataFile->UpdateHeader(Params.LocaleID, Params.UserMajorVersion, Params.UserMinorVersion,
                                Params.Encrypted, digest, Params.Description, Params.IndexPageSize,
                                Params.BlobBlockSize, Params.LastAutoIncID == -1 ? 0 : Params.LastAutoIncID);
        FDataFile->SetFieldDefinitions(Params.FieldDefinitions);
        FDataFile->WriteHeader(true);
        FDataFile->WriteFieldDefinitions();
        FDataFile->InitializeBuffers();

        FIndexFile->CreateFile();
        FIndexFile->SetDefaultIndexDefinitions();
        if (!Params.IndexDefinitions.empty()) {
            FIndexFile->AddPrimaryIndex(Params.IndexDefinitions[0]);
            // Definition 0 is the primary index and the next ones are secondary. Both limits
            // apply: with NumberOfIndexes 5 but three definitions, only 1 and 2 are added.
            for (uint8_t i = 1; i <= Params.NumberOfIndexes && i < Params.IndexDefinitions.size(); ++i)
                FIndexFile->AddSecondaryIndex(Params.IndexDefinitions[i]);
            // The last slot is set in place and not added to the row, and a shorter list leaves it
            // at its default.
            if (Params.IndexDefinitions.size() > IndexSlotCount - 1)
                FIndexFile->SetIndexDefinition(IndexSlotCount - 1,
                                               Params.IndexDefinitions[IndexSlotCount - 1]);
        }
        FIndexFile->WriteHeader(true);
        FIndexFile->WriteIndexDefinitions(true);
        FIndexFile->InitializeBuffers();

        if (HasBlobFields()) {
            FBlobFile->CreateFile();
            FBlobFile->WriteHeader(true);
            FBlobFile->InitializeBuffers();
        }
        if (unmade) {
            for (TTableFile* file : OpenFiles())
                file->Flush();
            unmade->Dismiss(true);
        }
    } catch (...) {
        for (TTableFile* file :
             {static_cast<TTableFile*>(FIndexFile.get()), static_cast<TTableFile*>(FBlobFile.get()),
              static_cast<TTableFile*>(FDataFile.get())}) {
            // Each file has its own try, so trouble with one does not leave the others behind.
            // Buffers are dropped before the close, and a file that was never made is skipped.
            try {
                file->FreeBuffers();
                file->CloseFile();
                if (file->Exists()) file->DeleteFile();
            } catch (...) {
                // The create's own failure is the one to report.
            }
        }
        DecUseCount();
        FIsOpen = false;
        throw;
    }
}

void TDataTable::DeleteTable() {
    if (IsRemote()) return;
    AssignTableParams(true, false);
    DataEngine().KeptBlocks().Drop(FDataFile->FileName());
    // No kept journal may name the files once they are gone.
    if (!FDataDirectory.InMemory()) FDataDirectory.SyncWrittenFiles();
    FDataFile->DeleteFile();
    FIndexFile->DeleteFile();
    // A table without blob fields has no such file, hence the check.
    if (FBlobFile->Exists()) FBlobFile->DeleteFile();
}

// Moves the files but leaves FTableName and the directory of this object as they were. Within one
// folder on disk the move goes through the directory's journal; between folders, or in memory, the
// files are moved without it.
void TDataTable::RenameTable(TDataDirectory& NewDataDirectory, const std::string& NewTableName,
                             bool BackupExtensions) {
    if (IsRemote()) return;
    AssignTableParams(true, false);
    DataEngine().KeptBlocks().Drop(FDataFile->FileName());
    const std::vector<TTableFileMove> moves =
        TableFileMoves(DataEngine(), FDataDirectory.Directory(), FTableName, FTemporary,
                       NewDataDirectory.Directory(), NewTableName, BackupExtensions);
    // No kept journal may name the files once they are moved.
    if (!FDataDirectory.InMemory()) FDataDirectory.SyncWrittenFiles();
    const bool inFolder = !FDataDirectory.InMemory() && !NewDataDirectory.InMemory() &&
                          NewDataDirectory.Directory() == FDataDirectory.Directory();
    const int32_t result =
        inFolder ? MoveTableFilesInFolder(FDataDirectory.JournalIO(),
                                          RemoveTrailingBackslash(FDataDirectory.Directory()), moves,
                                          &DataEngine())
                 : MoveTableFiles(DataEngine().FileRegistry(), FDataDirectory.InMemory(), moves);
    // A negative result is an error code with its sign turned: -5 raises code 5.
    if (result < 0) RaiseError(static_cast<uint16_t>(-result));
}

void TDataTable::EmptyTable() {
    for (TTableFile* file : OpenFiles())
        file->ClearHeader();
    // The buffers are dropped and not flushed, so old blocks cannot be written back after the
    // headers were cleared.
    FreeBuffers(true, false, false);
}

void TDataTable::EmptyIndex() {
    if (!FIndexFile->IsOpen()) return;
    FIndexFile->ClearHeader();
    FIndexFile->FreeBuffers();
}

void TDataTable::InternalBackupIndex(const std::string& TempDirectory) {
    // Changes still in the buffers must reach the file first, or the copy would lack them.
    // TempDirectory has to end with a separator, because the table name is appended directly.
    FlushBuffers(false, false, false, false, false);
    FIndexFile->CopyToFile(TempDirectory + FTableName + DataEngine().IndexBackupExtension(), 0);
}

void TDataTable::InternalRestoreIndex(const std::string& TempDirectory, bool RemoveOnly, bool RemoveBackup) {
    const std::string backupName = TempDirectory + FTableName + DataEngine().IndexBackupExtension();
    // The copy writes past the journal: no kept journal may replay over it.
    if (!RemoveOnly && !FDataDirectory.InMemory()) FDataDirectory.SyncWrittenFiles();
    if (!RemoveOnly) FIndexFile->CopyFromFile(backupName);
    TEngineFile backup(DataEngine().FileRegistry());
    backup.SetFileName(backupName);
    backup.SetInMemory(FDataDirectory.InMemory());
    // With RemoveBackup the copy is deleted if it exists. Otherwise it is kept, and moved beside
    // the table unless it already lies there.
    if (RemoveBackup) {
        if (backup.Exists()) backup.DeleteFile();
        return;
    }
    if (TempDirectory == FDataDirectory.Directory()) return;
    const std::string ownName = FDataDirectory.Directory() + FTableName + DataEngine().IndexBackupExtension();
    backup.SetExclusive(true);
    backup.OpenFile();
    try {
        // The move is a copy followed by a delete. If the copy fails, the temporary backup is
        // removed as well and the first error goes on to the caller.
        backup.CopyToFile(ownName, 0);
    } catch (...) {
        try {
            backup.CloseFile();
            backup.DeleteFile();
        } catch (...) {
            // The copy's failure is the one to report.
        }
        throw;
    }
    backup.CloseFile();
    backup.DeleteFile();
}

// --- Passwords ---

TMD5Digest TDataTable::GetDigestForPassword(const std::string& Value) {
    TDataPassword* found = DataSession().GetDataPassword(Value);
    // Asks again until the password turns up in the session or AskForPassword answers false; a
    // wrong entry just leads to another question.
    while (found == nullptr && DataSession().AskForPassword())
        found = DataSession().GetDataPassword(Value);
    if (found == nullptr) RaiseError(VELQOR_NOTSUFFTABLERIGHTS);
    // The table works with its own copy, which is the key for Encrypt and Decrypt from here on.
    FDataPassword.Copy(*found);
    std::array<uint8_t, 16> bytes = FDataPassword.Digest().Bytes();
    // The digest is enciphered under its own password, the form in which the header stores it and
    // FindPasswordByDigest looks for it. This works on a local array, so the digest in
    // FDataPassword stays plain.
    DataEngine().Hooks().Encrypt(FDataPassword.Data(), bytes.data(), 16);
    return TMD5Digest::FromBytes(bytes.data());
}

// Only looks and returns null when no password fits; VerifyDigest is the one that asks.
TDataPassword* TDataTable::CheckForDigest(const TMD5Digest& Value) const {
    return DataSession().FindPasswordByDigest(Value);
}

void TDataTable::VerifyDigest(const TMD5Digest& Value) {
    TDataPassword* found = CheckForDigest(Value);
    // The same loop as in GetDigestForPassword, but here the password is unknown and is recognized
    // by the digest from the header.
    while (found == nullptr && DataSession().AskForPassword())
        found = CheckForDigest(Value);
    if (found == nullptr) RaiseError(VELQOR_NOTSUFFTABLERIGHTS);
    FDataPassword.Copy(*found);
}

// Works in place with the password last copied by VerifyDigest or GetDigestForPassword, so one of
// them must have run first.
void TDataTable::Encrypt(uint8_t* Buffer, int32_t BufferSize) {
    DataEngine().Hooks().Encrypt(FDataPassword.Data(), Buffer, BufferSize);
}

void TDataTable::Decrypt(uint8_t* Buffer, int32_t BufferSize) {
    DataEngine().Hooks().Decrypt(FDataPassword.Data(), Buffer, BufferSize);
}

void TDataTable::UpdateDataHeader(int32_t NewLocaleID, uint16_t NewUserMajorVersion,
                                  uint16_t NewUserMinorVersion, bool NewEncrypted,
                                  const std::string& NewPassword, const std::string& NewDescription,
                                  int32_t NewIndexPageSize, int32_t NewBlobBlockSize,
                                  int32_t NewLastAutoIncID) {
    // Worked out before the header is touched: a missing password raises here and leaves the
    // header as it was.
    const TMD5Digest digest = NewEncrypted ? GetDigestForPassword(NewPassword) : TMD5Digest{};
    FDataFile->UpdateHeader(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted, digest,
                            NewDescription, NewIndexPageSize, NewBlobBlockSize, NewLastAutoIncID);
}

// --- What the files ask ---

bool TDataTable::CheckForTableChanges(TBufferedFileReader* /*Cursor*/) {
    // Without strict change detection the read lock comes with the first
    // miss; its change result asks the caller to start again.
    if (DataSession().StrictChangeDetection() || FDataTableLocks == nullptr) return false;
    return ReadLockTable();
}

void TDataTable::DoLog(TBufferedFileReader* Cursor, const std::string& Line) {
    if (Cursor != nullptr)
        Cursor->DoLog(Line);
    else
        FDataDirectory.DoLog(Line);
}

int32_t TDataTable::RecordReadAheadCount(TBufferedFileReader* Cursor, int32_t ReadAheadBuffers,
                                         uint8_t Direction) {
    // Without a cursor there is nobody to narrow the number, so the full count is used.
    return Cursor != nullptr ? Cursor->RecordReadAheadCount(ReadAheadBuffers, Direction) : ReadAheadBuffers;
}

int32_t TDataTable::BlobReadAheadBlocks(TBufferedFileReader* /*Cursor*/) {
    return 1;
}

} // namespace velqor
