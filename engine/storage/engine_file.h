#pragma once
// A named file as the rest of the engine uses it: the table files (through
// the block cache), the lock file, backup files, export and import files. It
// holds one handle on the shared base file of its name, turns every failure
// into a raised engine error naming the file, and adds counted strings and
// whole-file copies.
//
// Raises: 11010 when a file to open does not exist, 9217 on a failed or short
// read, 9218 on a failed or short write or flush, and the codes the registry
// returns. Every raise names ProperFileName as the table.

#include "engine/storage/base_file.h"
#include "engine/storage/copy_stream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velqor {

class TEngineHooks;
class TFileRegistry;
class TWriteCapture;

class TEngineFile {
  public:
    // registry: that of the engine the file works for.
    explicit TEngineFile(TFileRegistry& registry);
    virtual ~TEngineFile();
    TEngineFile(const TEngineFile&) = delete;
    TEngineFile& operator=(const TEngineFile&) = delete;

    // The name used in messages; the table files give the table's name.
    virtual std::string ProperFileName() const { return FFileName; }

    virtual void OpenFile();
    virtual void CloseFile();
    virtual void CreateFile();
    // By name, through the registry: the file must not be open anywhere.
    virtual void DeleteFile();
    virtual void RenameFile(const std::string& newName);

    // This open file's whole content into a new file newName of the same kind.
    virtual void CopyToFile(const std::string& newName, uint8_t compression,
                            const TCopyProgress& progress = {});
    // Replaces this file's content from the copy stream that is file fromName.
    virtual void CopyFromFile(const std::string& fromName, const TCopyProgress& progress = {});
    // Appends this file's content as a copy stream at engineFile's position.
    virtual void CopyTo(TEngineFile& engineFile, uint8_t compression, const TCopyProgress& progress = {});
    // Replaces this file's content from the copy stream at engineFile's
    // position, totalBytes being the content's length.
    virtual void CopyFrom(TEngineFile& engineFile, int64_t totalBytes, const TCopyProgress& progress = {});
    // Moves engineFile past such a stream.
    virtual void SkipFrom(TEngineFile& engineFile, int64_t totalBytes);

    virtual int32_t Read(void* buffer, int32_t numBytes, bool ignoreLessBytes);
    // A read at position in one transfer; the position Seek sets is then
    // not defined.
    int32_t ReadAt(int64_t position, void* buffer, int32_t numBytes, bool ignoreLessBytes);
    // A counted string: one length byte, then that many characters.
    virtual int32_t ReadString(std::string& buffer, bool ignoreLessBytes);
    // A zero-byte write cuts the file at the current position. With a write
    // capture attached, a disk file's writes go to the capture instead.
    virtual void Write(const void* buffer, int32_t numBytes);
    virtual void Flush();
    // Strings longer than 255 characters are cut to 255.
    void WriteString(const std::string& buffer);

    // from: 0 the start, 1 the current position, 2 the end. 0 when closed.
    int64_t Seek(int64_t position, uint16_t from);
    int64_t GetPos();
    // The file's size, captured writes included; the position is not moved.
    int64_t GetSize();
    bool LockRegion(int64_t offset, int64_t lockLength, bool lockIt);
    // Releases the one-byte locks at offsets (ascending) together.
    bool UnlockBytes(const std::vector<int64_t>& offsets);
    // Gives up the lock at offset but for the bytes at keep (ascending).
    bool NarrowLock(int64_t offset, const std::vector<int64_t>& keep);
    bool Exists();
    // The open disk file's identity, size and time of last change; false for
    // a memory file, a closed one, or when the system refuses.
    bool Version(TFileVersion& version);
    // Every caller that seeks and then reads or writes holds the base file's
    // section across both: the handles of a disk file share one position.
    void LockFile();
    void UnlockFile();

    bool InMemory() const { return FInMemory; }
    void SetInMemory(bool value) { FInMemory = value; }
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool value) { FExclusive = value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool value) { FTemporary = value; }
    bool Hidden() const { return FHidden; }
    void SetHidden(bool value) { FHidden = value; }
    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& value) { FFileName = value; }
    TBaseFile* BaseFile() const { return FBaseFile; }
    int32_t Handle() const { return FHandle; }
    bool MarkedReadOnly() const { return FMarkedReadOnly; }
    bool IsOpen() const { return FIsOpen; }
    // Where writes go instead of the disk while a commit is captured; null
    // when they go to the file (write_capture.h).
    TWriteCapture* WriteCapture() const { return FWriteCapture; }
    void SetWriteCapture(TWriteCapture* value) { FWriteCapture = value; }

  protected:
    [[noreturn]] void RaiseFileError(int32_t code) const;
    TFileRegistry& Registry() const { return *FRegistry; }
    // The engine's compression, for copy streams.
    TEngineHooks& Hooks() const;

  private:
    bool Captured() const { return FWriteCapture != nullptr && !FInMemory; }
    // Raises a negative registry or copy result; returns otherwise.
    void Check(int32_t result, bool nameFileName = false) const;

    TFileRegistry* FRegistry;
    bool FInMemory = false;
    TBaseFile* FBaseFile = nullptr;
    std::string FFileName;
    int32_t FHandle = 0;
    bool FExclusive = false;
    bool FReadOnly = false;
    bool FMarkedReadOnly = false;
    bool FIsOpen = false;
    bool FTemporary = false;
    bool FHidden = false;
    TWriteCapture* FWriteCapture = nullptr;
};

// Holds an engine file's section for a scope.
class TEngineFileLock {
  public:
    explicit TEngineFileLock(TEngineFile& file) : FFile(file.IsOpen() ? file.BaseFile() : nullptr) {
        if (FFile != nullptr) FFile->EnterFileSection();
    }
    ~TEngineFileLock() {
        if (FFile != nullptr) FFile->LeaveFileSection();
    }
    TEngineFileLock(const TEngineFileLock&) = delete;
    TEngineFileLock& operator=(const TEngineFileLock&) = delete;

  private:
    TBaseFile* FFile;
};

} // namespace velqor
