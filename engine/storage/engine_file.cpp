/*
 * Puts a named file on top of the registry's shared base files and turns failed results into
 * raised engine errors. OpenFile and CreateFile obtain a handle and a base file from the registry,
 * and reads, writes, seeks and copies go through that pair until CloseFile clears it. Registry and
 * copy calls return negated error codes, which Check raises, while reads and writes return byte
 * counts, which are compared with the request. An attached write capture diverts a disk file's
 * writes and changes the size and end position reported, but Read still goes to the base file.
 */
#include "engine/storage/engine_file.h"

#include "engine/storage/data_engine.h"
#include "engine/storage/file_registry.h"
#include "engine/storage/write_capture.h"
#include "engine/support/engine_error.h"

#include <algorithm>

namespace velqor {

// The registry is kept by pointer and must outlive this object, because the destructor closes an
// open handle through it.
TEngineFile::TEngineFile(TFileRegistry& registry) : FRegistry(&registry) {}

TEngineHooks& TEngineFile::Hooks() const {
    return FRegistry->DataEngine().Hooks();
}

TEngineFile::~TEngineFile() {
    try {
        // A derived class's CloseFile does not run from here, so a class with closing work of its
        // own must do it in its own destructor.
        TEngineFile::CloseFile();
    } catch (...) {
        // A destructor cannot report; the handle is gone either way.
    }
}

void TEngineFile::RaiseFileError(int32_t code) const {
    TErrorContext context;
    context.TableName = ProperFileName();
    RaiseEngineError(static_cast<uint16_t>(code), context, &FRegistry->DataEngine());
}

void TEngineFile::Check(int32_t result, bool nameFileName) const {
    // Zero and positive results pass, which lets OpenFile send a handle through here; -11010 is
    // raised as code 11010.
    if (result >= 0) return;
    // RaiseFileError does not return, so the lines below run only for nameFileName, where the
    // error carries FFileName in place of ProperFileName.
    if (!nameFileName) RaiseFileError(-result);
    TErrorContext context;
    context.TableName = FFileName;
    RaiseEngineError(static_cast<uint16_t>(-result), context, &FRegistry->DataEngine());
}

void TEngineFile::OpenFile() {
    if (FIsOpen) CloseFile(); // one handle per object
    if (!Exists()) RaiseFileError(VELQOR_OSENOENT);
    FMarkedReadOnly = false;
    // The registry's answer goes into locals and reaches the fields only after Check, so a refused
    // open leaves the object closed.
    TBaseFile* file = nullptr;
    const int32_t handle = Registry().OpenFile(FFileName, FInMemory, file, FMarkedReadOnly, FReadOnly,
                                               FExclusive, FTemporary, FHidden);
    Check(handle);
    FBaseFile = file;
    FHandle = handle;
    FIsOpen = true;
}

void TEngineFile::CreateFile() {
    if (FIsOpen) CloseFile(); // one handle per object
    TBaseFile* file = nullptr;
    const int32_t handle = Registry().CreateFile(FFileName, FInMemory, file, FTemporary, FHidden);
    Check(handle);
    FBaseFile = file;
    FHandle = handle;
    FIsOpen = true;
}

void TEngineFile::CloseFile() {
    // A second call finds no handle and skips the registry, so closing a closed file does nothing.
    if (FHandle != 0 && FBaseFile != nullptr) Registry().CloseFile(FBaseFile, FInMemory, FHandle);
    FBaseFile = nullptr;
    FHandle = 0;
    FIsOpen = false;
}

void TEngineFile::DeleteFile() {
    Check(Registry().DeleteFile(FFileName, FInMemory));
}

void TEngineFile::RenameFile(const std::string& newName) {
    // The new name is stored only after the registry has accepted it; a refused rename leaves the
    // object on its old name.
    Check(Registry().RenameFile(FFileName, FInMemory, newName));
    FFileName = newName;
}

bool TEngineFile::Exists() {
    return Registry().FileExists(FFileName, FInMemory, FHidden);
}

bool TEngineFile::Version(TFileVersion& version) {
    return FIsOpen && !FInMemory && FBaseFile != nullptr && FBaseFile->Version(version);
}

void TEngineFile::CopyToFile(const std::string& newName, uint8_t compression, const TCopyProgress& progress) {
    if (!FIsOpen) RaiseFileError(VELQOR_READERR);
    Check(Registry().CopyToFile(*FBaseFile, FHandle, FInMemory, newName, compression, progress));
}

void TEngineFile::CopyFromFile(const std::string& fromName, const TCopyProgress& progress) {
    if (!FIsOpen) RaiseFileError(VELQOR_WRITEERR);
    // A failure here names this file by FFileName even where ProperFileName would give a table
    // name; fromName is not put into the error.
    Check(Registry().CopyFromFile(*FBaseFile, FHandle, FInMemory, fromName, progress), true);
}

void TEngineFile::CopyTo(TEngineFile& engineFile, uint8_t compression, const TCopyProgress& progress) {
    if (!FIsOpen) RaiseFileError(VELQOR_READERR);
    // A closed source is a read error and a closed target a write error, but both name this file,
    // not engineFile.
    if (!engineFile.FIsOpen) RaiseFileError(VELQOR_WRITEERR);
    Check(CopyToHandle(Hooks(), *FBaseFile, FHandle, *engineFile.FBaseFile, engineFile.FHandle, compression,
                       progress));
}

void TEngineFile::CopyFrom(TEngineFile& engineFile, int64_t totalBytes, const TCopyProgress& progress) {
    if (!FIsOpen) RaiseFileError(VELQOR_WRITEERR);
    if (!engineFile.FIsOpen) RaiseFileError(VELQOR_READERR);
    Check(CopyFromHandle(Hooks(), *FBaseFile, FHandle, *engineFile.FBaseFile, engineFile.FHandle, totalBytes,
                         progress));
}

void TEngineFile::SkipFrom(TEngineFile& engineFile, int64_t totalBytes) {
    // Only engineFile has to be open, since nothing is written to this file; errors still name
    // this one.
    if (!engineFile.FIsOpen) RaiseFileError(VELQOR_READERR);
    Check(SkipFromHandle(Hooks(), *engineFile.FBaseFile, engineFile.FHandle, totalBytes));
}

int32_t TEngineFile::Read(void* buffer, int32_t numBytes, bool ignoreLessBytes) {
    if (!FIsOpen) RaiseFileError(VELQOR_READERR);
    const int32_t count = FBaseFile->Read(FHandle, buffer, numBytes);
    // A negative count raises even when short reads are allowed. With 100 bytes left and 512
    // requested, ignoreLessBytes decides between returning 100 and raising.
    if (count < 0 || (count != numBytes && !ignoreLessBytes)) RaiseFileError(VELQOR_READERR);
    return count;
}

int32_t TEngineFile::ReadAt(int64_t position, void* buffer, int32_t numBytes, bool ignoreLessBytes) {
    if (!FIsOpen) RaiseFileError(VELQOR_READERR);
    const int32_t count = FBaseFile->ReadAt(FHandle, position, buffer, numBytes);
    if (count < 0 || (count != numBytes && !ignoreLessBytes)) RaiseFileError(VELQOR_READERR);
    return count;
}

int32_t TEngineFile::ReadString(std::string& buffer, bool ignoreLessBytes) {
    uint8_t length = 0;
    // The length byte must be there whatever ignoreLessBytes says, so reading at the end of the
    // file raises; the flag covers only the characters.
    Read(&length, 1, false);
    buffer.resize(length);
    const int32_t count = Read(buffer.data(), length, ignoreLessBytes);
    buffer.resize(static_cast<size_t>(count));
    return count;
}

void TEngineFile::Write(const void* buffer, int32_t numBytes) {
    if (FIsOpen && Captured()) {
        // Kept for the journal; the disk is untouched, the position moves on.
        FWriteCapture->Record(FFileName, FBaseFile->Seek(FHandle, 0, 1), buffer, numBytes);
        // The base file has not moved, as nothing was written to it. Stepping over numBytes makes
        // the next Write record its bytes right behind these.
        FBaseFile->Seek(FHandle, numBytes, 1);
        return;
    }
    if (!FIsOpen) RaiseFileError(VELQOR_WRITEERR);
    const int32_t written = FBaseFile->Write(FHandle, buffer, numBytes);
    // Memory refused (an in-memory table past its bound) says so.
    if (written == -VELQOR_OSENOMEM) RaiseFileError(VELQOR_OSENOMEM);
    if (written != numBytes) RaiseFileError(VELQOR_WRITEERR);
}

void TEngineFile::WriteString(const std::string& buffer) {
    // The count has to fit one byte: 300 characters become the count 255 and 255 characters, sent
    // as a single write of 256 bytes.
    const size_t length = std::min<size_t>(buffer.size(), 255);
    std::string counted(1, static_cast<char>(length));
    counted.append(buffer, 0, length);
    Write(counted.data(), static_cast<int32_t>(counted.size()));
}

void TEngineFile::Flush() {
    // What the operating system could not make durable is a failed write.
    if (FIsOpen && !FBaseFile->Flush(FHandle)) RaiseFileError(VELQOR_WRITEERR);
}

// For a captured file the end is worked out here and sought from the start: if the disk holds 1000
// bytes and captured writes extend that to 1200, position -100 from the end becomes 1100.
int64_t TEngineFile::Seek(int64_t position, uint16_t from) {
    if (!FIsOpen) return 0;
    // A captured file ends where its captured writes leave it.
    if (from == 2 && Captured()) return FBaseFile->Seek(FHandle, GetSize() + position, 0);
    return FBaseFile->Seek(FHandle, position, from);
}

int64_t TEngineFile::GetPos() {
    return Seek(0, 1);
}

int64_t TEngineFile::GetSize() {
    if (!FIsOpen) return 0;
    const int64_t size = FBaseFile->FileSize();
    return Captured() ? FWriteCapture->CapturedSize(FFileName, size) : size;
}

bool TEngineFile::LockRegion(int64_t offset, int64_t lockLength, bool lockIt) {
    // The locking calls answer false on a closed file instead of raising, so callers must test the
    // result.
    if (!FIsOpen) return false;
    return lockIt ? FBaseFile->Lock(offset, lockLength) : FBaseFile->Unlock(offset, lockLength);
}

bool TEngineFile::UnlockBytes(const std::vector<int64_t>& offsets) {
    return FIsOpen && FBaseFile->UnlockBytes(offsets);
}

bool TEngineFile::NarrowLock(int64_t offset, const std::vector<int64_t>& keep) {
    return FIsOpen && FBaseFile->NarrowLock(offset, keep);
}

void TEngineFile::LockFile() {
    if (FIsOpen) FBaseFile->EnterFileSection();
}

// Must run while the file is still open: after CloseFile it does nothing, and a section entered by
// LockFile would stay held.
void TEngineFile::UnlockFile() {
    if (FIsOpen) FBaseFile->LeaveFileSection();
}

} // namespace velqor
