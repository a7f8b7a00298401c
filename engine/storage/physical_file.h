#pragma once
// A disk file over one operating-system handle, whatever number of handles
// the engine holds on it. The handles are counted only: reads, writes and
// seeks act on the one operating-system file position that all of them
// share, which is why callers hold the file section across a seek and the
// transfer after it.
//
// Byte-range locks are two-level: the process's own sorted list first, which
// refuses every overlap inside the process, then the operating system's
// open-file-description locks, which refuse other processes. A file opened
// exclusively needs no second level: no other process can open it while the
// handle lasts, and the handle's locks go with it.
//
// Names are resolved case-insensitively inside their folder when the exact
// spelling is absent, so that one name is one file whatever its case.
//
// A temporary file made new (a statement's result table, a sort's runs) is
// held in memory until it grows past HeldLimit bytes, is renamed, synced or
// stops being temporary: only then is it made on disk, with what it held.
// Most results never reach the disk, and save the making and removal of
// their files. Nobody else opens a temporary file, so nothing is missed
// while it is not on disk.

#include "engine/storage/base_file.h"
#include "engine/storage/held_bytes.h"
#include "engine/support/os_files.h"

#include <memory>
#include <string>

namespace velqor {

// The spelling on disk of a file name, trimmed: the name itself when such a
// file exists, else the file of its folder whose name differs only in case,
// else the name.
std::string ResolveFileName(const std::string& name);

class TPhysicalFile : public TBaseFile {
  public:
    static constexpr int64_t HeldLimit = int64_t{1} << 20;

    TPhysicalFile() = default;
    ~TPhysicalFile() override;

    // From the open handle's status; the position is not moved.
    int64_t FileSize() override;
    // Creates or empties the file, for exclusive use.
    int32_t CreateNew() override;
    // The first handle opens the file: read-only when it is marked so or when
    // writing is refused; later handles share that opening.
    int32_t Open() override;
    void Close(int32_t fileHandle) override;
    // Never replaces an existing file, whatever the case of its name.
    int32_t Rename(const std::string& newName) override;
    int32_t Delete() override;
    int32_t Read(int32_t fileHandle, void* buffer, int32_t numBytes) override;
    // A positioned read: the shared position does not move.
    int32_t ReadAt(int32_t fileHandle, int64_t position, void* buffer, int32_t numBytes) override;
    int32_t Write(int32_t fileHandle, const void* buffer, int32_t numBytes) override;
    bool Flush(int32_t fileHandle) override;
    int64_t Seek(int32_t fileHandle, int64_t position, uint16_t from) override;
    bool Lock(int64_t offset, int64_t lockLength) override;
    bool Unlock(int64_t offset, int64_t lockLength) override;
    bool UnlockBytes(const std::vector<int64_t>& offsets) override;
    bool NarrowLock(int64_t offset, const std::vector<int64_t>& keep) override;
    bool Version(TFileVersion& version) override;

    bool IsOpenOnDisk() const { return FPhysicalHandle != kInvalidFileHandle; }
    bool IsHeld() const { return FHeld != nullptr; }
    // Whether the file open on disk is still the one its name leads to:
    // false once it was deleted or replaced behind the engine's back.
    bool StillAtItsName() const;

  private:
    // The negated engine code of the operating system's last error, which is
    // kept for the raise that follows.
    int32_t OSFailure();

    // Whether byte-range locks go to the operating system as well.
    bool SharedLocks() const { return FPhysicalHandle != kInvalidFileHandle && !FHandleExclusive; }
    // Open on disk or held.
    bool HasContent() const { return FPhysicalHandle != kInvalidFileHandle || FHeld != nullptr; }
    // Takes the handle of a file made new for exclusive use.
    void AdoptCreatedHandle(TFileHandle Handle);
    // Makes the held file on disk with its content and position; 0, or a
    // negated engine code with the content still held.
    int32_t MoveHeldToDisk();

    TFileHandle FPhysicalHandle = kInvalidFileHandle;
    // Which file the handle is, taken when it opens: it never changes while
    // the handle is open, so that StillAtItsName only looks at the name.
    TFileIdentity FHandleIdentity;
    bool FHandleIdentityKnown = false;
    bool FHandleReadOnly = false;
    // The handle holds the exclusive share lock (created or opened so).
    bool FHandleExclusive = false;
    // The content of a temporary file not made on disk yet.
    std::unique_ptr<THeldBytes> FHeld;
};

} // namespace velqor
