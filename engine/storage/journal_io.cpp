#include "engine/storage/journal_io.h"

#include "engine/storage/physical_file.h"
#include "engine/support/os_errors.h"
#include "engine/support/os_file_names.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velqor {
namespace {

// Reads or writes count bytes at offset, in pieces the int32 counts of the
// file layer can carry.
template <typename TByte, typename TMove>
bool Transfer(TFileHandle handle, int64_t offset, TByte* bytes, size_t count, TMove move) {
    if (SeekFileHandle(handle, 0, offset) != offset) return false;
    while (count > 0) {
        const auto piece = static_cast<int32_t>(std::min<size_t>(count, INT32_MAX));
        if (move(handle, bytes, piece) != piece) return false;
        bytes += piece;
        count -= static_cast<size_t>(piece);
    }
    return true;
}

} // namespace

TFileHandle TOSJournalIO::CreateJournal(const std::string& fileName) {
    // Made and locked under a hidden name of its own, which no listing of
    // journals shows, and only then moved to its name: a recoverer never
    // meets a journal that its live writer does not hold yet.
    const size_t slash = fileName.rfind('/');
    const size_t part = slash == std::string::npos ? 0 : slash + 1;
    const std::string hidden = fileName.substr(0, part) + "." + fileName.substr(part);
    const TFileHandle handle = CreateFileHandle(hidden, false, false);
    if (handle == kInvalidFileHandle) return kInvalidFileHandle;
    // This object's own moves: the steps of creating are not a commit's.
    if (!TOSJournalIO::Rename(hidden, fileName)) {
        const int32_t error = LastOSError();
        TOSJournalIO::Delete(hidden);
        CloseFileHandle(handle);
        SetLastOSError(error);
        return kInvalidFileHandle;
    }
    return handle;
}

TFileHandle TOSJournalIO::OpenFile(const std::string& fileName, bool forWriting) {
    std::string path;
    if (!Windows1252ToUTF8(ResolveFileName(fileName), path)) {
        SetLastOSError(EILSEQ);
        return kInvalidFileHandle;
    }
    const TFileHandle handle =
        ::open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
    return handle < 0 ? kInvalidFileHandle : handle;
}

bool TOSJournalIO::TryLock(TFileHandle handle) {
    return ::flock(handle, LOCK_EX | LOCK_NB) == 0;
}

bool TOSJournalIO::TryLockShared(TFileHandle handle) {
    return ::flock(handle, LOCK_SH | LOCK_NB) == 0;
}

bool TOSJournalIO::LockShared(TFileHandle handle) {
    int result;
    do
        result = ::flock(handle, LOCK_SH);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

namespace {

// The byte of the taking mark, far past the end of any journal: the mark is
// an open-file-description lock, which flock leaves alone.
constexpr off_t kTakingMarkOffset = off_t{1} << 62;

struct flock TakingMark(short type) {
    struct flock mark {};
    mark.l_type = type;
    mark.l_whence = SEEK_SET;
    mark.l_start = kTakingMarkOffset;
    mark.l_len = 1;
    return mark;
}

} // namespace

bool TOSJournalIO::MarkTaking(TFileHandle handle) {
    struct flock mark = TakingMark(F_WRLCK);
    return ::fcntl(handle, F_OFD_SETLK, &mark) == 0;
}

bool TOSJournalIO::IsBeingTaken(TFileHandle handle) {
    // A test only: a recoverer's descriptor may be read-only, and the test
    // sets nothing the writer could meet.
    struct flock mark = TakingMark(F_WRLCK);
    return ::fcntl(handle, F_OFD_GETLK, &mark) != 0 || mark.l_type != F_UNLCK;
}

bool TOSJournalIO::IsAtName(TFileHandle handle, const std::string& fileName) {
    return IsFileAtName(handle, fileName);
}

int64_t TOSJournalIO::Size(TFileHandle handle) {
    return FileHandleSize(handle);
}

bool TOSJournalIO::Read(TFileHandle handle, int64_t offset, void* buffer, size_t count) {
    return Transfer(handle, offset, static_cast<uint8_t*>(buffer), count, ReadFileHandle);
}

bool TOSJournalIO::Write(TFileHandle handle, int64_t offset, const void* buffer, size_t count) {
    return Transfer(handle, offset, static_cast<const uint8_t*>(buffer), count, WriteFileHandle);
}

bool TOSJournalIO::WritePieces(TFileHandle handle, int64_t offset, const TFilePiece* pieces, size_t count) {
    return WriteFileHandlePieces(handle, offset, pieces, count);
}

bool TOSJournalIO::SetSize(TFileHandle handle, int64_t size) {
    return SeekFileHandle(handle, 0, size) == size && TruncateFileHandle(handle);
}

bool TOSJournalIO::Sync(TFileHandle handle) {
    return FlushFileHandle(handle);
}

void TOSJournalIO::StartWriteback(TFileHandle handle) {
    StartFileWriteback(handle);
}

bool TOSJournalIO::Close(TFileHandle handle) {
    return CloseFileHandle(handle);
}

bool TOSJournalIO::Delete(const std::string& fileName) {
    // Not DeleteFileByName: its exclusive flock would be refused by our own.
    return DeleteHeldFile(fileName);
}

bool TOSJournalIO::Rename(const std::string& fileName, const std::string& newName) {
    // Not MoveFileByName: its exclusive flock would be refused by a handle
    // this process keeps open meanwhile.
    return MoveHeldFile(ResolveFileName(fileName), newName);
}

bool TOSJournalIO::Exists(const std::string& fileName) {
    return FileExistsByName(ResolveFileName(fileName));
}

bool TOSJournalIO::List(const std::string& folder, const std::string& mask, std::vector<std::string>& names) {
    // Names Windows-1252 cannot spell are left out: no engine wrote them.
    const bool whole = ListFiles(names, JoinFolder(folder, mask), true);
    for (std::string& name : names)
        name = JoinFolder(folder, name);
    return whole || !names.empty();
}

bool TOSJournalIO::SyncFolder(const std::string& folder) {
    return velqor::SyncFolder(folder);
}

IJournalIO& OSJournalIO() {
    static TOSJournalIO io;
    return io;
}

std::string JoinFolder(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

int64_t SyncTogether(IJournalIO& io, const std::vector<TFileHandle>& handles) {
    // One file needs no head start.
    if (handles.size() > 1)
        for (const TFileHandle handle : handles)
            if (handle != kInvalidFileHandle) io.StartWriteback(handle);
    for (size_t i = 0; i < handles.size(); ++i)
        if (handles[i] != kInvalidFileHandle && !io.Sync(handles[i])) return static_cast<int64_t>(i);
    return -1;
}

bool SyncFilesByName(IJournalIO& io, const std::vector<std::string>& names, bool goneIsSynced,
                     std::string& unsynced) {
    std::vector<TFileHandle> handles;
    handles.reserve(names.size());
    const auto closeAll = [&] {
        const int32_t error = LastOSError();
        for (const TFileHandle handle : handles)
            if (handle != kInvalidFileHandle) io.Close(handle);
        SetLastOSError(error);
    };
    for (const std::string& name : names) {
        const TFileHandle handle = io.OpenFile(name, false);
        if (handle == kInvalidFileHandle && !(goneIsSynced && LastOSError() == ENOENT)) {
            closeAll();
            unsynced = name;
            return false;
        }
        handles.push_back(handle);
    }
    const int64_t failed = SyncTogether(io, handles);
    closeAll();
    if (failed < 0) return true;
    unsynced = names[static_cast<size_t>(failed)];
    return false;
}

} // namespace velqor
