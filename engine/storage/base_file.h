#pragma once
// The one object that stands for a named file in the whole process, however
// many engine objects use it. It hands out numbered handles, serialises
// positioning and transfer in its file section, and keeps the process's
// byte-range locks on the file in a sorted list that refuses any overlap,
// the process's own locks included. A disk file adds the operating system's
// locks between processes behind that list.
//
// Results of CreateNew, Open, Rename and Delete: a handle (1 or more) or 0 on
// success, a negated engine error code on failure. Nothing here raises.

#include "engine/storage/byte_lock_list.h"
#include "engine/support/critical_section.h"
#include "engine/support/os_files.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velqor {

class TBaseFile {
  public:
    TBaseFile() = default;
    virtual ~TBaseFile() = default;
    TBaseFile(const TBaseFile&) = delete;
    TBaseFile& operator=(const TBaseFile&) = delete;

    virtual int64_t FileSize();
    virtual int32_t CreateNew();
    virtual int32_t Open();
    virtual void Close(int32_t fileHandle);
    virtual int32_t Rename(const std::string& newName);
    virtual int32_t Delete();
    // Moves at most numBytes from the handle's position; the count moved.
    virtual int32_t Read(int32_t fileHandle, void* buffer, int32_t numBytes);
    // Moves at most numBytes from position, in one transfer where the file
    // allows; where the handle's position is afterwards is not defined.
    virtual int32_t ReadAt(int32_t fileHandle, int64_t position, void* buffer, int32_t numBytes);
    // numBytes 0 sets the file's size to the handle's position.
    virtual int32_t Write(int32_t fileHandle, const void* buffer, int32_t numBytes);
    virtual bool Flush(int32_t fileHandle);
    // from: 0 the start, 1 the current position, 2 the end.
    virtual int64_t Seek(int32_t fileHandle, int64_t position, uint16_t from);
    // Never waits: false when any byte of the range is locked in the process.
    virtual bool Lock(int64_t offset, int64_t lockLength);
    // Removes the lock that starts at offset; the length is not compared.
    virtual bool Unlock(int64_t offset, int64_t lockLength);
    // Removes the one-byte locks at offsets (ascending) with as few releases
    // as the locks that stay between them allow; false, removing nothing,
    // unless each of them is held.
    virtual bool UnlockBytes(const std::vector<int64_t>& offsets);
    // Gives up the lock starting at offset but for the bytes at keep
    // (ascending, inside it, at least one), which stay held throughout, as
    // one-byte locks; false, changing nothing, unless keep is so.
    virtual bool NarrowLock(int64_t offset, const std::vector<int64_t>& keep);
    // The open file's identity, size and time of last change; false where
    // the file has none to tell (a memory file) or the system refuses.
    virtual bool Version(TFileVersion& /*version*/) { return false; }

    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool value) { FExclusive = value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool value) { FTemporary = value; }
    bool Hidden() const { return FHidden; }
    void SetHidden(bool value) { FHidden = value; }
    bool MarkedReadOnly() const { return FMarkedReadOnly; }
    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& value) { FFileName = value; }
    uint16_t UseCount() const { return FUseCount; }

    // Callers hold the file section across a seek and the transfer after it.
    void EnterFileSection() { FFileSection.Enter(); }
    void LeaveFileSection() { FFileSection.Leave(); }

  protected:
    struct THandleRecord {
        int32_t Handle;
        int64_t Position;
    };

    THandleRecord* FindHandle(int32_t fileHandle);
    // Base size bookkeeping: the size the base class reports for a file whose
    // content it keeps (memory files).
    int64_t FFileSize = 0;
    bool FMarkedReadOnly = false;

    // The lock list itself, for files that add a second level behind it.
    bool AddLockRecord(int64_t offset, int64_t lockLength);
    // Removes the record starting at offset; its length, or -1 when none.
    int64_t RemoveLockRecord(int64_t offset);
    // Removes the one-byte records at offsets, only when every one of them is
    // there; spans: the ranges that cover them and no record that stays.
    bool RemoveLockBytes(const std::vector<int64_t>& offsets, std::vector<TByteSpan>& spans);
    // The record's last byte, or -1 when nothing changed.
    int64_t NarrowLockRecord(int64_t offset, const std::vector<int64_t>& keep);

    TCriticalSection FFileSection;

  private:
    TCriticalSection FLockSection;
    bool FExclusive = false;
    bool FReadOnly = false;
    bool FTemporary = false;
    bool FHidden = false;
    std::string FFileName;
    TByteLockList FLocksList;
    uint16_t FUseCount = 0;
    std::vector<THandleRecord> FHandlesList;
    int32_t FLastHandle = 0;
};

// Holds a file's section for a scope.
class TFileSectionGuard {
  public:
    explicit TFileSectionGuard(TBaseFile& file) : FFile(file) { FFile.EnterFileSection(); }
    ~TFileSectionGuard() { FFile.LeaveFileSection(); }
    TFileSectionGuard(const TFileSectionGuard&) = delete;
    TFileSectionGuard& operator=(const TFileSectionGuard&) = delete;

  private:
    TBaseFile& FFile;
};

} // namespace velqor
