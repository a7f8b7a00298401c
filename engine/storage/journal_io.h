#pragma once
// The file operations the redo journal stands on, behind an interface so
// that tests can record their order or stop the process after any write.
// Names are the engine's Windows-1252 names. Every call reports failure by
// its result, with the OS error left as the thread's last one; none throws.

#include "engine/support/os_files.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velqor {

class IJournalIO {
  public:
    virtual ~IJournalIO() = default;

    // A new file, created only when the name is free (across processes),
    // opened for writing and held with an exclusive flock until closed, so
    // that a recoverer can tell its writer is alive. The name appears only
    // once the lock is held; EEXIST when it is taken.
    virtual TFileHandle CreateJournal(const std::string& fileName) = 0;
    // An existing file (a journal to recover, or a file to write in place),
    // opened without taking any share lock: the caller already holds the
    // tables' locks, and their own share locks may be exclusive.
    virtual TFileHandle OpenFile(const std::string& fileName, bool forWriting) = 0;
    // The exclusive flock without waiting: false while another holds it.
    virtual bool TryLock(TFileHandle handle) = 0;
    // The shared flock: without waiting (false while another holds the
    // exclusive one), or, from the exclusive one held through handle,
    // waiting for a recoverer that took it meanwhile.
    virtual bool TryLockShared(TFileHandle handle) = 0;
    virtual bool LockShared(TFileHandle handle) = 0;
    // The taking mark: a lock of the file apart from its flock, which its
    // writer sets before it turns its flock from shared to exclusive or
    // back, as the OS drops the one before it grants the other. Set without
    // waiting (false while another holds it) and held until the file is
    // closed.
    virtual bool MarkTaking(TFileHandle handle) = 0;
    // Whether another open file holds the taking mark: an exclusive flock
    // had through handle was had while the writer was turning its own.
    virtual bool IsBeingTaken(TFileHandle handle) = 0;
    // Whether the open file is still the one the name leads to.
    virtual bool IsAtName(TFileHandle handle, const std::string& fileName) = 0;
    // -1 on failure.
    virtual int64_t Size(TFileHandle handle) = 0;
    // Exactly count bytes at offset.
    virtual bool Read(TFileHandle handle, int64_t offset, void* buffer, size_t count) = 0;
    virtual bool Write(TFileHandle handle, int64_t offset, const void* buffer, size_t count) = 0;
    // The pieces one after another from offset: one write, gathered.
    virtual bool WritePieces(TFileHandle handle, int64_t offset, const TFilePiece* pieces, size_t count) = 0;
    virtual bool SetSize(TFileHandle handle, int64_t size) = 0;
    // Makes the file's data and size durable.
    virtual bool Sync(TFileHandle handle) = 0;
    // Starts writing the file's changed data without waiting, ahead of its
    // Sync (StartFileWriteback); makes nothing durable.
    virtual void StartWriteback(TFileHandle handle) = 0;
    virtual bool Close(TFileHandle handle) = 0;
    // Removes the name, even while this process holds the file's flock.
    virtual bool Delete(const std::string& fileName) = 0;
    // Moves a file to a free name; false (EEXIST) when newName is taken.
    virtual bool Rename(const std::string& fileName, const std::string& newName) = 0;
    virtual bool Exists(const std::string& fileName) = 0;
    // The full names of the regular files of folder that match mask.
    virtual bool List(const std::string& folder, const std::string& mask,
                      std::vector<std::string>& names) = 0;
    // Makes a create or delete inside folder durable.
    virtual bool SyncFolder(const std::string& folder) = 0;
};

// The real thing, over os_files.h, flock and unlink.
class TOSJournalIO : public IJournalIO {
  public:
    TFileHandle CreateJournal(const std::string& fileName) override;
    TFileHandle OpenFile(const std::string& fileName, bool forWriting) override;
    bool TryLock(TFileHandle handle) override;
    bool TryLockShared(TFileHandle handle) override;
    bool LockShared(TFileHandle handle) override;
    bool MarkTaking(TFileHandle handle) override;
    bool IsBeingTaken(TFileHandle handle) override;
    bool IsAtName(TFileHandle handle, const std::string& fileName) override;
    int64_t Size(TFileHandle handle) override;
    bool Read(TFileHandle handle, int64_t offset, void* buffer, size_t count) override;
    bool Write(TFileHandle handle, int64_t offset, const void* buffer, size_t count) override;
    bool WritePieces(TFileHandle handle, int64_t offset, const TFilePiece* pieces, size_t count) override;
    bool SetSize(TFileHandle handle, int64_t size) override;
    bool Sync(TFileHandle handle) override;
    void StartWriteback(TFileHandle handle) override;
    bool Close(TFileHandle handle) override;
    bool Delete(const std::string& fileName) override;
    bool Rename(const std::string& fileName, const std::string& newName) override;
    bool Exists(const std::string& fileName) override;
    bool List(const std::string& folder, const std::string& mask, std::vector<std::string>& names) override;
    bool SyncFolder(const std::string& folder) override;
};

// One shared instance; it keeps no state.
IJournalIO& OSJournalIO();

// Syncs the open files (kInvalidFileHandle entries skipped) with their
// writes to the disk started together, so that the syncs wait for one
// round of writes rather than one after another. The position of the first
// that cannot be synced, its OS error left as the thread's last, or -1.
int64_t SyncTogether(IJournalIO& io, const std::vector<TFileHandle>& handles);

// Opens the named files, syncs them together and closes them. A file gone
// counts as synced when goneIsSynced. False, with unsynced naming the file
// and its OS error left as the thread's last, when one cannot be opened or
// synced.
bool SyncFilesByName(IJournalIO& io, const std::vector<std::string>& names, bool goneIsSynced,
                     std::string& unsynced);

// folder and name joined by one '/'.
std::string JoinFolder(const std::string& folder, const std::string& name);

} // namespace velqor
