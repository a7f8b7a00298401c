#include "engine/storage/physical_file.h"

#include "engine/support/engine_error.h"
#include "engine/support/os_errors.h"
#include "engine/support/os_files.h"
#include "engine/support/os_locale.h"
#include "engine/support/text_routines.h"

#include <cerrno>
#include <vector>

namespace velqor {

std::string ResolveFileName(const std::string& given) {
    // Blanks around a name do not belong to it, as the registry reads names.
    const std::string fileName = TrimText(given);
    if (fileName.empty() || FileExistsByName(fileName)) return fileName;
    const size_t slash = fileName.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    std::vector<std::string> names;
    ListFiles(names, folder + "*", true);
    // The listing is sorted, so the choice among several spellings is stable.
    for (const std::string& candidate : names)
        if (CompareTextCI(candidate, name) == 0) return folder + candidate;
    return fileName;
}

namespace {

// Makes a new, renamed or removed name in a folder durable. Best effort: the
// change itself has happened, and a folder that cannot be synced has no
// better answer to give.
std::string FolderOf(const std::string& fileName) {
    const size_t slash = fileName.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : fileName.substr(0, slash);
}

} // namespace

TPhysicalFile::~TPhysicalFile() {
    if (FPhysicalHandle != kInvalidFileHandle) CloseFileHandle(FPhysicalHandle);
}

bool TPhysicalFile::StillAtItsName() const {
    if (FHeld) return true; // no other file can take its place
    if (FPhysicalHandle == kInvalidFileHandle) return false;
    if (!FHandleIdentityKnown)
        return IsFileAtName(FPhysicalHandle, FileName()) ||
               IsFileAtName(FPhysicalHandle, ResolveFileName(FileName()));
    return IsIdentityAtName(FHandleIdentity, FileName()) ||
           IsIdentityAtName(FHandleIdentity, ResolveFileName(FileName()));
}

int32_t TPhysicalFile::OSFailure() {
    const int error = LastOSError();
    SetPendingOSError(error);
    return -static_cast<int32_t>(OSErrorToEngineError(error));
}

int64_t TPhysicalFile::FileSize() {
    TFileSectionGuard guard(*this);
    if (FHeld) return FHeld->Size();
    if (FPhysicalHandle == kInvalidFileHandle) return 0;
    const int64_t size = FileHandleSize(FPhysicalHandle);
    return size < 0 ? 0 : size;
}

bool TPhysicalFile::Version(TFileVersion& version) {
    TFileSectionGuard guard(*this);
    return FPhysicalHandle != kInvalidFileHandle && FileVersionOf(FPhysicalHandle, version);
}

void TPhysicalFile::AdoptCreatedHandle(TFileHandle Handle) {
    FPhysicalHandle = Handle;
    FHandleIdentityKnown = FileIdentityOf(Handle, FHandleIdentity);
    FHandleReadOnly = false;
    FHandleExclusive = true;
}

int32_t TPhysicalFile::CreateNew() {
    TFileSectionGuard guard(*this);
    if (FPhysicalHandle != kInvalidFileHandle || FHeld) {
        SetLastOSError(EBUSY); // the registry creates only files nobody holds
        return OSFailure();
    }
    if (Temporary()) {
        FHeld = std::make_unique<THeldBytes>();
    } else {
        const std::string name = ResolveFileName(FileName());
        const TFileHandle handle = CreateFileHandle(name, Temporary(), Hidden());
        if (handle == kInvalidFileHandle) return OSFailure();
        SyncFolder(FolderOf(name));
        AdoptCreatedHandle(handle);
    }
    FMarkedReadOnly = false;
    SetReadOnly(false);
    return TBaseFile::CreateNew();
}

int32_t TPhysicalFile::MoveHeldToDisk() {
    const std::string name = ResolveFileName(FileName());
    const TFileHandle handle = CreateFileHandle(name, true, Hidden());
    if (handle == kInvalidFileHandle) return OSFailure();
    const std::vector<uint8_t>& bytes = FHeld->Bytes();
    const TFilePiece piece{bytes.data(), bytes.size()};
    if ((!bytes.empty() && !WriteFileHandlePieces(handle, 0, &piece, 1)) ||
        SeekFileHandle(handle, 0, FHeld->Position()) != FHeld->Position()) {
        const int32_t failure = OSFailure();
        CloseFileHandle(handle);
        DeleteFileByName(name);
        return failure;
    }
    AdoptCreatedHandle(handle);
    FHeld.reset();
    return 0;
}

int32_t TPhysicalFile::Open() {
    TFileSectionGuard guard(*this);
    if (FHeld) return TBaseFile::Open();
    if (UseCount() == 0 || FPhysicalHandle == kInvalidFileHandle) {
        FMarkedReadOnly = false;
        const std::string name = ResolveFileName(FileName());
        const int32_t marked = IsReadOnlyPath(name);
        if (marked < 0) return OSFailure();
        if (marked == 1) {
            SetReadOnly(true);
            FMarkedReadOnly = true;
        }
        TFileHandle handle = OpenFileHandle(name, ReadOnly(), Exclusive(), Temporary(), Hidden());
        if (handle == kInvalidFileHandle) {
            if (ReadOnly()) return OSFailure();
            handle = OpenFileHandle(name, true, Exclusive(), Temporary(), Hidden());
            if (handle == kInvalidFileHandle) return OSFailure();
            SetReadOnly(true);
        }
        FPhysicalHandle = handle;
        FHandleIdentityKnown = FileIdentityOf(handle, FHandleIdentity);
        FHandleReadOnly = ReadOnly();
        FHandleExclusive = Exclusive();
    } else if (FHandleReadOnly) {
        // A later opener shares the first opening, which cannot write.
        SetReadOnly(true);
    }
    return TBaseFile::Open();
}

void TPhysicalFile::Close(int32_t fileHandle) {
    TFileSectionGuard guard(*this);
    TBaseFile::Close(fileHandle);
    // The registry removes a temporary file at its last close; one that is
    // temporary no more stays, and so must be on disk.
    if (UseCount() == 0 && FHeld && !Temporary()) MoveHeldToDisk();
    if (UseCount() == 0 && FPhysicalHandle != kInvalidFileHandle) {
        CloseFileHandle(FPhysicalHandle);
        FPhysicalHandle = kInvalidFileHandle;
        FHandleIdentityKnown = false;
    }
}

int32_t TPhysicalFile::Rename(const std::string& newName) {
    TFileSectionGuard guard(*this);
    if (FHeld) {
        if (const int32_t moved = MoveHeldToDisk(); moved < 0) return moved;
    }
    const std::string from = ResolveFileName(FileName());
    const std::string target = TrimText(newName);
    // Another spelling of the new name is the same name.
    const std::string existing = ResolveFileName(target);
    if (existing != target && existing != from) {
        SetLastOSError(EEXIST);
        return OSFailure();
    }
    if (!MoveFileByName(from, target)) return OSFailure();
    SyncFolder(FolderOf(target));
    if (FolderOf(from) != FolderOf(target)) SyncFolder(FolderOf(from));
    SetFileName(newName);
    return 0;
}

int32_t TPhysicalFile::Delete() {
    TFileSectionGuard guard(*this);
    if (FHeld) {
        FHeld.reset();
        // A name claimed for the file on disk goes with it.
        if (FileExistsByName(FileName()) && !DeleteFileByName(FileName())) return OSFailure();
        return 0;
    }
    const std::string name = ResolveFileName(FileName());
    if (!DeleteFileByName(name)) return OSFailure();
    if (!Temporary()) SyncFolder(FolderOf(name));
    return 0;
}

int32_t TPhysicalFile::Read(int32_t fileHandle, void* buffer, int32_t numBytes) {
    TFileSectionGuard guard(*this);
    if (FindHandle(fileHandle) == nullptr) return 0;
    if (FHeld) return FHeld->Read(buffer, numBytes);
    const int32_t count = ReadFileHandle(FPhysicalHandle, buffer, numBytes);
    if (count < 0) OSFailure();
    return count;
}

int32_t TPhysicalFile::ReadAt(int32_t fileHandle, int64_t position, void* buffer, int32_t numBytes) {
    TFileSectionGuard guard(*this);
    if (FindHandle(fileHandle) == nullptr) return 0;
    if (FHeld) return FHeld->ReadAt(position, buffer, numBytes);
    const int32_t count = ReadFileHandleAt(FPhysicalHandle, buffer, numBytes, position);
    if (count < 0) OSFailure();
    return count;
}

int32_t TPhysicalFile::Write(int32_t fileHandle, const void* buffer, int32_t numBytes) {
    TFileSectionGuard guard(*this);
    if (FindHandle(fileHandle) == nullptr) return 0;
    if (FHeld) {
        if (numBytes < 0) return -1;
        if (numBytes == 0) {
            FHeld->Truncate();
            return 0;
        }
        if (FHeld->Position() + numBytes <= HeldLimit) return FHeld->Write(buffer, numBytes);
        if (MoveHeldToDisk() < 0) return -1;
    }
    if (numBytes == 0) {
        if (TruncateFileHandle(FPhysicalHandle)) return 0;
        OSFailure();
        return -1;
    }
    const int32_t count = WriteFileHandle(FPhysicalHandle, buffer, numBytes);
    if (count < 0) OSFailure();
    return count;
}

bool TPhysicalFile::Flush(int32_t) {
    TFileSectionGuard guard(*this);
    // Whoever syncs a file means to find it on disk.
    if (FHeld && MoveHeldToDisk() < 0) return false;
    if (FPhysicalHandle == kInvalidFileHandle) return false;
    if (FlushFileHandle(FPhysicalHandle)) return true;
    OSFailure();
    return false;
}

int64_t TPhysicalFile::Seek(int32_t fileHandle, int64_t position, uint16_t from) {
    TFileSectionGuard guard(*this);
    if (FindHandle(fileHandle) == nullptr) return 0;
    if (FHeld) return from > 2 ? FHeld->Position() : FHeld->Seek(from, position);
    if (from > 2) return SeekFileHandle(FPhysicalHandle, 1, 0); // an unknown origin moves nothing
    return SeekFileHandle(FPhysicalHandle, from, position);
}

bool TPhysicalFile::Lock(int64_t offset, int64_t lockLength) {
    if (!HasContent() || !AddLockRecord(offset, lockLength)) return false;
    if (!SharedLocks() || LockFileRegion(FPhysicalHandle, lockLength, offset)) return true;
    RemoveLockRecord(offset);
    return false;
}

bool TPhysicalFile::Unlock(int64_t offset, int64_t) {
    // The operating system's lock is released over the range that was locked.
    const int64_t length = RemoveLockRecord(offset);
    if (length < 0 || !HasContent()) return false;
    return !SharedLocks() || UnlockFileRegion(FPhysicalHandle, length, offset);
}

bool TPhysicalFile::UnlockBytes(const std::vector<int64_t>& offsets) {
    // The operating system keeps one list of locks per file and walks it at
    // every call: one release over each span, whatever the bytes between the
    // held ones, keeps the cost of letting go of many locks linear. This
    // handle holds no lock in a span but the ones released.
    std::vector<TByteSpan> spans;
    if (!RemoveLockBytes(offsets, spans) || !HasContent()) return false;
    if (!SharedLocks()) return true;
    bool released = true;
    for (const TByteSpan& span : spans)
        if (!UnlockFileRegion(FPhysicalHandle, span.Last - span.First + 1, span.First)) released = false;
    return released;
}

bool TPhysicalFile::NarrowLock(int64_t offset, const std::vector<int64_t>& keep) {
    const int64_t end = NarrowLockRecord(offset, keep);
    if (end < 0 || !HasContent()) return false;
    if (!SharedLocks()) return true;
    // Only the gaps are released, so that no kept byte is free for a moment.
    // From the top down the piece still to cut is this handle's first lock
    // in the operating system's list, where each release finds it at once.
    bool released = true;
    int64_t above = end;
    for (auto kept = keep.rbegin(); kept != keep.rend(); ++kept) {
        if (above > *kept && !UnlockFileRegion(FPhysicalHandle, above - *kept, *kept + 1)) released = false;
        above = *kept - 1;
    }
    if (above >= offset && !UnlockFileRegion(FPhysicalHandle, above - offset + 1, offset)) released = false;
    return released;
}

} // namespace velqor
