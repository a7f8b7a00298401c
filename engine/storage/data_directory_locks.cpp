#include "engine/storage/data_directory_locks.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "engine/storage/data_engine.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/lock_file_format.h"
#include "engine/storage/lock_regions.h"
#include "engine/storage/physical_file.h"
#include "engine/support/engine_error.h"
#include "engine/support/numeric.h"
#include "engine/support/os_errors.h"
#include "engine/support/os_files.h"
#include "engine/support/os_locale.h"

namespace velqor {
namespace {

// The database read and write locks guard only the few bytes of the list;
// their tries and pauses are fixed.
constexpr uint16_t kListLockRetries = 32768;
constexpr uint16_t kListLockWaitTime = 3;

// Tries to create or open the lock file, and the pause between them.
constexpr int kDiskOpenTries = 11;
constexpr int kDiskOpenWait = 100;
constexpr int kMemoryOpenTries = 32769;
constexpr int kMemoryOpenWait = 5;

void Sleep(int Milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

} // namespace

TDataDirectoryLocks::TDataDirectoryLocks(TDataDirectoryLocksOwner& Owner, TDataEngine& Engine)
    : FDataDirectory(Owner), FDataEngine(Engine),
      FLockFile(std::make_unique<TEngineFile>(Engine.FileRegistry())) {}

TDataDirectoryLocks::~TDataDirectoryLocks() {
    // Whatever this object still holds goes with it: other database objects
    // of the process share the file, and with it this object's locks.
    if (FReadOnly || !FLockFile->IsOpen()) return;
    try {
        // States the database-wide locks only mark have no bytes of their
        // own; the entries give back the rest before the wide locks go.
        if (FTransLocked) SetAllEntries(lsTransLocked, false);
        if (FTransWriteLocked) SetAllEntries(lsWriteLocked, false);
        for (const auto& entry : FDataTableLocksList)
            entry->ReleaseAll();
        const TLockLayout& layout = FDataEngine.LockLayout();
        if (FTransWriteLocked) {
            const TLockRegion r = TransWriteLockRegion(layout);
            UnlockRange(r.Length, r.Offset);
        }
        if (FTransLocked) {
            const TLockRegion r = DatabaseTransLockRegion(layout);
            UnlockRange(r.Length, r.Offset);
        }
    } catch (...) {
        // A destructor cannot report; the lock file goes with its locks.
    }
}

std::string TDataDirectoryLocks::LockFileName() const {
    return FDataDirectory.Directory() + FDataEngine.LockFileName();
}

void TDataDirectoryLocks::RaiseDatabaseError(uint16_t Code) const {
    TErrorContext context;
    context.DatabaseName = ProperDataDirectoryName();
    FDataEngine.RaiseError(Code, context);
}

void TDataDirectoryLocks::RaiseCorrupt() const {
    TErrorContext context;
    context.TableName = FLockFile->FileName();
    context.DatabaseName = ProperDataDirectoryName();
    FDataEngine.RaiseError(VELQOR_HEADERCORRUPT, context);
}

// ---- Opening ------------------------------------------------------------

void TDataDirectoryLocks::Open() {
    const bool inMemory = FDataDirectory.InMemory();
    FLockFile->CloseFile();
    FFolderLock.Unlock();
    FLockFile->SetFileName(LockFileName());
    FLockFile->SetInMemory(inMemory);
    FLockFile->SetHidden(true);
    FLockFile->SetExclusive(false);
    FLockFile->SetReadOnly(false);
    FReadOnly = false;
    FUpdateCount = 0;
    FDataTableLocksList.clear();

    int tries = inMemory ? kMemoryOpenTries : kDiskOpenTries;
    const int wait = inMemory ? kMemoryOpenWait : kDiskOpenWait;

    // Nobody can create the file in a read-only folder: not trying spares
    // the pauses.
    const std::string directory = FDataDirectory.Directory();
    const bool folderReadOnly = !inMemory && IsReadOnlyPath(directory.empty() ? "." : directory) == 1;
    bool folderInUse = false;
    while (!folderReadOnly && tries > 0 && !FLockFile->Exists()) {
        --tries;
        // Only a process alone in the folder may make its lock file: one
        // that still uses the folder holds locks in a deleted file, and a
        // new file would not see them.
        folderInUse = !inMemory && !LockFolder(directory, true);
        if (!folderInUse) {
            const bool made = FLockFile->Exists() || CreateLockFile();
            if (made && (inMemory || FFolderLock.Share())) break;
            FFolderLock.Unlock();
        }
        if (tries > 0) Sleep(wait);
    }
    while (tries > 0 && FLockFile->Exists()) {
        --tries;
        // Held shared for as long as the file is open; refused only while
        // another process is making the file.
        try {
            if ((inMemory || FFolderLock.Locked() || LockFolder(directory, false)) && OpenLockFile()) break;
        } catch (...) {
            FFolderLock.Unlock();
            throw;
        }
        if (tries > 0) Sleep(wait);
    }
    if (FLockFile->IsOpen()) return;
    FFolderLock.Unlock();
    if (folderInUse && !FLockFile->Exists()) RaiseLockFileError(EWOULDBLOCK);
    FReadOnly = true;
}

bool TDataDirectoryLocks::LockFolder(const std::string& Directory, bool Exclusive) {
    if (FFolderLock.Lock(Directory, Exclusive)) return true;
    // Refused only while another process holds the folder; a folder that
    // cannot be opened at all (missing, not a folder, no permission) is not
    // in use, and no retry changes that.
    const int32_t error = LastOSError();
    if (error != EWOULDBLOCK) RaiseLockFileError(error);
    return false;
}

void TDataDirectoryLocks::RaiseLockFileError(int32_t Error) const {
    SetPendingOSError(Error);
    TErrorContext context;
    context.TableName = FLockFile->FileName();
    context.DatabaseName = ProperDataDirectoryName();
    FDataEngine.RaiseError(OSErrorToEngineError(Error), context);
}

bool TDataDirectoryLocks::CreateLockFile() {
    // The list is written under a private name and moved into place, which
    // never replaces a file another process put there first.
    static std::atomic<uint32_t> counter{0};
    TEngineFile file(FDataEngine.FileRegistry());
    file.SetInMemory(FDataDirectory.InMemory());
    file.SetHidden(true);
    file.SetFileName(FDataDirectory.Directory() + "." + FDataEngine.LockFileName() + "." +
                     std::to_string(::getpid()) + "-" + std::to_string(++counter));
    try {
        BuildDataTableLocks();
        std::vector<std::string> names;
        for (const auto& entry : FDataTableLocksList)
            names.push_back(entry->TableName());
        const std::vector<uint8_t> bytes = EncodeLockFile(NextWrappedID(0), names);
        file.CreateFile();
        file.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        file.Flush();
        file.CloseFile();
        file.RenameFile(LockFileName());
        FUpdateCount = NextWrappedID(0);
        return true;
    } catch (const EVELQOREngineError&) {
        // Another process came first, or the folder refused: look again.
        FDataTableLocksList.clear();
        FUpdateCount = 0;
        try {
            file.CloseFile();
            if (file.Exists()) file.DeleteFile();
        } catch (const EVELQOREngineError&) {
        }
        return false;
    }
}

bool TDataDirectoryLocks::OpenLockFile() {
    try {
        FLockFile->OpenFile();
    } catch (const EVELQOREngineError&) {
        return false;
    }
    // Locks between processes need a file open for writing.
    FReadOnly = FLockFile->MarkedReadOnly() || FLockFile->ReadOnly();
    try {
        ReadLockDataDirectory();
        try {
            ReadLockFile();
        } catch (...) {
            UnlockSlot(FLockSlot, DatabaseReadLockBase(FDataEngine.LockLayout()));
            throw;
        }
        ReadUnlockDataDirectory();
    } catch (...) {
        FLockFile->CloseFile();
        FReadOnly = false;
        throw;
    }
    return true;
}

void TDataDirectoryLocks::BuildDataTableLocks() {
    FDataTableLocksList.clear();
    std::vector<std::string> names;
    FDataDirectory.ListTableNames(names);
    // Tables beyond the limit get no entry: opening one shared later meets
    // the full list.
    if (names.size() > kMaxLockFileTables) names.resize(kMaxLockFileTables);
    for (const std::string& name : names)
        AppendEntry(name);
}

TDataTableLocks& TDataDirectoryLocks::AppendEntry(const std::string& TableName) {
    // Kept as the file stores it, so that every process finds the same entry.
    auto entry =
        std::make_unique<TDataTableLocks>(*this, static_cast<int32_t>(FDataTableLocksList.size() + 1),
                                          TableName.substr(0, kMaxLockFileNameLength));
    TLockStates states;
    if (FTransLocked) states.Include(lsTransLocked);
    if (FTransWriteLocked) states.Include(lsWriteLocked);
    entry->SetLockStates(states);
    FDataTableLocksList.push_back(std::move(entry));
    return *FDataTableLocksList.back();
}

// ---- The list -----------------------------------------------------------

void TDataDirectoryLocks::ReadLockFile() {
    if (FReadOnly) return;
    TEngineFileLock section(*FLockFile);
    FLockFile->Seek(0, 0);
    uint8_t headerBytes[kLockFileHeaderSize];
    if (FLockFile->Read(headerBytes, kLockFileHeaderSize, true) != kLockFileHeaderSize) RaiseCorrupt();
    const TLockFileHeader header = DecodeLockFileHeader(headerBytes);
    // Every write leaves a count of 1 or more. Any other is damage, and 0
    // would pass for the count of an object that has read nothing yet.
    if (header.UpdateCount < 1) RaiseCorrupt();
    if (header.UpdateCount == FUpdateCount) return;

    if (!ValidLockFileListSize(header.ListSize, FLockFile->GetSize())) RaiseCorrupt();
    std::vector<uint8_t> body(static_cast<size_t>(header.ListSize - 4));
    const auto size = static_cast<int32_t>(body.size());
    if (size > 0 && FLockFile->Read(body.data(), size, true) != size) RaiseCorrupt();
    std::vector<std::string> names;
    // The list only grows: fewer names than this object knows is no list of
    // this file.
    if (!DecodeLockFileNames(body.data(), body.size(), names) || names.size() < FDataTableLocksList.size())
        RaiseCorrupt();
    for (size_t i = FDataTableLocksList.size(); i < names.size(); ++i)
        AppendEntry(names[i]);
    FUpdateCount = header.UpdateCount;
}

void TDataDirectoryLocks::WriteLockFile() {
    if (FReadOnly) return;
    std::vector<std::string> names;
    names.reserve(FDataTableLocksList.size());
    for (const auto& entry : FDataTableLocksList)
        names.push_back(entry->TableName());
    const int32_t count = NextWrappedID(FUpdateCount);
    const std::vector<uint8_t> bytes = EncodeLockFile(count, names);
    // The names go first and reach the disk before the header that counts
    // them: a write cut short (full disk, size limit, crash) at any byte
    // leaves the old header, which ignores whatever lies past its list. The
    // header is one 8-byte write inside the file's first block.
    TEngineFileLock section(*FLockFile);
    FLockFile->Seek(kLockFileHeaderSize, 0);
    FLockFile->Write(bytes.data() + kLockFileHeaderSize,
                     static_cast<int32_t>(bytes.size()) - kLockFileHeaderSize);
    FLockFile->Flush();
    FLockFile->Seek(0, 0);
    FLockFile->Write(bytes.data(), kLockFileHeaderSize);
    FLockFile->Flush();
    FUpdateCount = count;
}

int32_t TDataDirectoryLocks::FindDataTable(const std::string& TableName) const {
    for (size_t i = 0; i < FDataTableLocksList.size(); ++i)
        if (CompareTextCI(FDataTableLocksList[i]->TableName(), TableName) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

void TDataDirectoryLocks::CheckTableLimit() const {
    if (FDataTableLocksList.size() >= kMaxLockFileTables) RaiseDatabaseError(VELQOR_DATABASEFULL);
}

TDataTableLocks& TDataDirectoryLocks::AddDataTable(const std::string& TableName) {
    WriteLockDataDirectory();
    TDataTableLocks* result = nullptr;
    try {
        ReadLockFile();
        const int32_t index = FindDataTable(TableName);
        if (index >= 0) {
            result = FDataTableLocksList[static_cast<size_t>(index)].get();
        } else {
            CheckTableLimit();
            result = &AppendEntry(TableName);
            try {
                WriteLockFile();
            } catch (...) {
                // An entry the file does not list would take another
                // table's ID in every other process.
                FDataTableLocksList.pop_back();
                throw;
            }
        }
    } catch (...) {
        const TLockRegion r = DatabaseWriteLockRegion(FDataEngine.LockLayout());
        UnlockRange(r.Length, r.Offset);
        throw;
    }
    WriteUnlockDataDirectory();
    return *result;
}

// ---- Database locks -----------------------------------------------------

void TDataDirectoryLocks::ReadLockDataDirectory() {
    if (!LockRandomSlot(FLockSlot, kListLockRetries, kListLockWaitTime,
                        DatabaseReadLockBase(FDataEngine.LockLayout())))
        RaiseDatabaseError(VELQOR_LOCKREADLOCK);
}

void TDataDirectoryLocks::ReadUnlockDataDirectory() {
    if (!UnlockSlot(FLockSlot, DatabaseReadLockBase(FDataEngine.LockLayout())))
        RaiseDatabaseError(VELQOR_LOCKREADUNLOCK);
}

void TDataDirectoryLocks::WriteLockDataDirectory() {
    const TLockRegion r = DatabaseWriteLockRegion(FDataEngine.LockLayout());
    if (!LockRange(kListLockRetries, kListLockWaitTime, r.Length, r.Offset))
        RaiseDatabaseError(VELQOR_LOCKWRITELOCK);
}

void TDataDirectoryLocks::WriteUnlockDataDirectory() {
    const TLockRegion r = DatabaseWriteLockRegion(FDataEngine.LockLayout());
    if (!UnlockRange(r.Length, r.Offset)) RaiseDatabaseError(VELQOR_LOCKWRITEUNLOCK);
}

void TDataDirectoryLocks::SetAllEntries(TLockState State, bool On) {
    for (const auto& entry : FDataTableLocksList) {
        TLockStates states = entry->LockStates();
        if (On)
            states.Include(State);
        else
            states.Exclude(State);
        entry->SetLockStates(states);
    }
}

void TDataDirectoryLocks::TransLockTries(uint16_t& Retries, uint16_t& WaitTime) const {
    Retries = FDataEngine.TransLockRetries();
    WaitTime = FDataEngine.TransLockWaitTime();
    FDataDirectory.AdjustTransLockTries(Retries, WaitTime);
}

void TDataDirectoryLocks::TransLockDataDirectory() {
    const TLockRegion r = DatabaseTransLockRegion(FDataEngine.LockLayout());
    uint16_t retries = 0, waitTime = 0;
    TransLockTries(retries, waitTime);
    if (!LockRange(retries, waitTime, r.Length, r.Offset)) RaiseDatabaseError(VELQOR_TRANSLOCK);
    FTransLocked = true;
    SetAllEntries(lsTransLocked, true);
}

void TDataDirectoryLocks::TransUnlockDataDirectory() {
    const TLockRegion r = DatabaseTransLockRegion(FDataEngine.LockLayout());
    if (!UnlockRange(r.Length, r.Offset)) RaiseDatabaseError(VELQOR_TRANSUNLOCK);
    FTransLocked = false;
    SetAllEntries(lsTransLocked, false);
}

void TDataDirectoryLocks::TransWriteLockDataDirectory() {
    const TLockRegion r = TransWriteLockRegion(FDataEngine.LockLayout());
    if (!LockRange(FDataEngine.WriteLockRetries(), FDataEngine.WriteLockWaitTime(), r.Length, r.Offset))
        RaiseDatabaseError(VELQOR_TRANSLOCK);
    FTransWriteLocked = true;
    SetAllEntries(lsWriteLocked, true);
}

void TDataDirectoryLocks::TransWriteUnlockDataDirectory() {
    const TLockRegion r = TransWriteLockRegion(FDataEngine.LockLayout());
    if (!UnlockRange(r.Length, r.Offset)) RaiseDatabaseError(VELQOR_TRANSUNLOCK);
    FTransWriteLocked = false;
    SetAllEntries(lsWriteLocked, false);
}

// ---- The count of journals ------------------------------------------------

bool TDataDirectoryLocks::KeepsJournalCount() const {
    return !FReadOnly && FLockFile->IsOpen() && !FLockFile->InMemory();
}

TDataDirectoryLocks::TJournalState TDataDirectoryLocks::JournalState() {
    if (!KeepsJournalCount() || !LockFileStillInPlace()) return {};
    uint8_t bytes[kJournalCountSize + kJournalGenerationSize];
    try {
        const int32_t count = FLockFile->ReadAt(kJournalCountOffset, bytes, sizeof bytes, true);
        if (count < 0) return {};
        const size_t read = static_cast<size_t>(count);
        const size_t ofCount = std::min(read, static_cast<size_t>(kJournalCountSize));
        return {DecodeJournalCount(bytes, ofCount), DecodeJournalGeneration(bytes + ofCount, read - ofCount)};
    } catch (...) {
        return {};
    }
}

bool TDataDirectoryLocks::LockJournalCount() {
    if (!KeepsJournalCount()) return false;
    try {
        return LockRange(kListLockRetries, kListLockWaitTime, kJournalCountSize, kJournalCountOffset);
    } catch (...) {
        return false;
    }
}

void TDataDirectoryLocks::UnlockJournalCount() {
    try {
        UnlockRange(kJournalCountSize, kJournalCountOffset);
    } catch (...) {
        // The lock goes with the file at the latest.
    }
}

int64_t TDataDirectoryLocks::ReadJournalCount() {
    uint8_t bytes[kJournalCountSize];
    try {
        const int32_t count = FLockFile->ReadAt(kJournalCountOffset, bytes, kJournalCountSize, true);
        return DecodeJournalCount(bytes, static_cast<size_t>(count));
    } catch (...) {
        return -1;
    }
}

bool TDataDirectoryLocks::WriteJournalCount(int64_t Count) {
    if (!KeepsJournalCount()) return false;
    try {
        TEngineFileLock section(*FLockFile);
        // A file that ends before the record counts none: a folder without
        // journals leaves its lock file as small as it was.
        if (Count == 0 && FLockFile->GetSize() <= kJournalCountOffset) return true;
        const std::vector<uint8_t> bytes = EncodeJournalCount(Count);
        FLockFile->Seek(kJournalCountOffset, 0);
        FLockFile->Write(bytes.data(), kJournalCountSize);
        return true;
    } catch (...) {
        return false;
    }
}

void TDataDirectoryLocks::ForgetJournalCount() {
    WriteJournalCount(-1);
}

int64_t TDataDirectoryLocks::ReadJournalGeneration() {
    uint8_t bytes[kJournalGenerationSize];
    try {
        const int32_t count =
            FLockFile->ReadAt(kJournalGenerationOffset, bytes, kJournalGenerationSize, true);
        return count < 0 ? -1 : DecodeJournalGeneration(bytes, static_cast<size_t>(count));
    } catch (...) {
        return -1;
    }
}

bool TDataDirectoryLocks::WriteJournalGeneration(int64_t Generation) {
    if (!KeepsJournalCount()) return false;
    try {
        TEngineFileLock section(*FLockFile);
        // The count goes down with it, as it is: a file that ended before the
        // count would otherwise get zero bytes there, an unknown count.
        std::vector<uint8_t> bytes = EncodeJournalCount(ReadJournalCount());
        const std::vector<uint8_t> generation = EncodeJournalGeneration(Generation);
        bytes.insert(bytes.end(), generation.begin(), generation.end());
        FLockFile->Seek(kJournalCountOffset, 0);
        FLockFile->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        return true;
    } catch (...) {
        return false;
    }
}

// ---- Primitives ---------------------------------------------------------

bool TDataDirectoryLocks::LockBytes(int64_t Offset, int64_t Length) {
    return FLockFile->LockRegion(Offset, Length, true);
}

bool TDataDirectoryLocks::UnlockBytes(int64_t Offset, int64_t Length) {
    const bool unlocked = FLockFile->LockRegion(Offset, Length, false);
    NoteLocksReleased();
    return unlocked;
}

bool TDataDirectoryLocks::LockFileStillInPlace() {
    if (FLockFile->InMemory()) return true;
    const auto* file = dynamic_cast<const TPhysicalFile*>(FLockFile->BaseFile());
    return file != nullptr && file->StillAtItsName();
}

bool TDataDirectoryLocks::LockRandomSlot(uint16_t& Slot, uint16_t Retries, uint16_t WaitTime, int64_t Base) {
    if (FReadOnly) return true;
    if (!LockFileStillInPlace()) {
        SetPendingOSError(ESTALE);
        return false;
    }
    return velqor::LockRandomSlot(*this, Slot, Retries, WaitTime, Base);
}

bool TDataDirectoryLocks::UnlockSlot(uint16_t Slot, int64_t Base) {
    return FReadOnly || UnlockBytes(SlotByte(Base, Slot), 1);
}

bool TDataDirectoryLocks::LockRange(uint16_t Retries, uint16_t WaitTime, int64_t Length, int64_t Offset) {
    if (FReadOnly) return true;
    if (!LockFileStillInPlace()) {
        SetPendingOSError(ESTALE);
        return false;
    }
    return velqor::LockRange(*this, Retries, WaitTime, Length, Offset);
}

bool TDataDirectoryLocks::UnlockRange(int64_t Length, int64_t Offset) {
    return FReadOnly || UnlockBytes(Offset, Length);
}

} // namespace velqor
