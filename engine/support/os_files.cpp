#include "engine/support/os_files.h"

#include "engine/support/os_errors.h"
#include "engine/support/os_file_names.h"
#include "engine/support/os_locale.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace velqor {
namespace {

std::atomic<TFileObserver> Observer{nullptr};

// Tells the observer, when there is one, of a change made by name.
void Tell(TFileEvent event, const std::string& name, const std::string& newName = {}) {
    if (const TFileObserver observer = Observer.load(std::memory_order_acquire))
        observer(event, name, newName, nullptr);
}

bool Observed() {
    return Observer.load(std::memory_order_acquire) != nullptr;
}

// Tells the observer, when there is one, of a change made through a handle,
// naming the file the handle has open.
void TellOfHandle(TFileEvent event, TFileHandle handle, const TFileChange* change = nullptr) {
    const TFileObserver observer = Observer.load(std::memory_order_acquire);
    if (observer == nullptr) return;
    const std::string link = "/proc/self/fd/" + std::to_string(handle);
    char target[4096];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    const std::string path(target, length > 0 ? static_cast<size_t>(length) : 0);
    std::string name;
    if (!Windows1252FromUTF8(path, name)) name = path;
    observer(event, name, {}, change);
}

// Records errno (or the given value) as the last OS error and gives the
// routine's failure result, so that a failure is one line.
template <typename T> T Failed(T result, int error = errno) {
    SetLastOSError(error);
    return result;
}

bool Fail(int error = errno) {
    return Failed(false, error);
}

// The file system's spelling (UTF-8) of an engine name, which is handed to
// the system as a C string: a name with a zero byte inside would silently
// address a shorter one, and a long one is refused rather than cut. A name
// with a byte Windows-1252 leaves undefined has no spelling there (EILSEQ).
bool ToSystemName(const std::string& name, std::string& path) {
    if (name.size() > kMaxPathLength) return Fail(ENAMETOOLONG);
    if (name.find('\0') != std::string::npos) return Fail(EINVAL);
    return Windows1252ToUTF8(name, path) || Fail(EILSEQ);
}

// Closes fd keeping errno, for the failure paths.
void CloseKeepingError(int fd) {
    int saved = errno;
    ::close(fd);
    errno = saved;
}

bool InGroup(gid_t gid) {
    if (gid == ::getegid()) return true;
    int n = ::getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    n = ::getgroups(n, groups.data());
    return n > 0 && std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

// Whether the mode bits deny writing to the caller. The kernel lets root
// write anything, so for root a file counts as read-only when it has no
// write bit at all.
bool WriteDeniedByMode(const struct stat& st) {
    uid_t uid = ::geteuid();
    if (uid == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (st.st_uid == uid) return (st.st_mode & S_IWUSR) == 0;
    if (InGroup(st.st_gid)) return (st.st_mode & S_IWGRP) == 0;
    return (st.st_mode & S_IWOTH) == 0;
}

bool OnReadOnlyFileSystem(const char* path) {
    struct statvfs vfs;
    return ::statvfs(path, &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0;
}

// Opens a regular file without waiting on special files, refuses writing to
// a read-only one, and takes the share lock. Returns the descriptor or -1.
TFileHandle OpenLocked(const std::string& name, int flags, int shareLock) {
    int fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return Failed(kInvalidFileHandle);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        CloseKeepingError(fd);
        return Failed(kInvalidFileHandle);
    }
    int refusal = 0;
    if (!S_ISREG(st.st_mode)) {
        refusal = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    } else if ((flags & O_ACCMODE) != O_RDONLY && WriteDeniedByMode(st)) {
        refusal = EACCES;
    } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
               ::flock(fd, shareLock | LOCK_NB) != 0) {
        refusal = errno;
    }
    if (refusal != 0) {
        ::close(fd);
        return Failed(kInvalidFileHandle, refusal);
    }
    return fd;
}

// Holds LOCK_EX on an existing name while it is deleted or moved, so that
// neither happens to a file somebody has open. A symbolic link is acted on
// as the name it is, without a lock.
class NameGuard {
  public:
    // Fails (and sets the last error) unless the name exists and nobody
    // holds it open.
    bool Take(const std::string& name, bool refuseReadOnly) {
        struct stat st;
        if (::lstat(name.c_str(), &st) != 0) return Fail();
        if (S_ISLNK(st.st_mode)) return true;
        if (refuseReadOnly) {
            if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
            if (WriteDeniedByMode(st)) return Fail(EACCES);
        }
        fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        if (fd_ < 0) return Fail();
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return Fail();
        return true;
    }
    ~NameGuard() {
        if (fd_ >= 0) CloseKeepingError(fd_);
    }

  private:
    int fd_ = -1;
};

bool CheckRange(int64_t length, int64_t offset) {
    if (length <= 0 || offset < 0 || length - 1 > INT64_MAX - offset) return Fail(EINVAL);
    return true;
}

// One open-file-description lock call. A descriptor opened read-only cannot
// hold a write lock, so it takes a read lock instead: that refuses and is
// refused by every writer's lock. Read locks share, so the read lock then
// checks that no other descriptor holds any byte of the range and gives the
// range up when one does: two read-only handles never both hold a range.
// (Two that try at the same moment may both be refused; callers retry.)
bool SetRegionLock(TFileHandle handle, int64_t length, int64_t offset, short type) {
    if (!CheckRange(length, offset)) return false;
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = length;
    if (::fcntl(handle, F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EBADF || type != F_WRLCK) return Fail();
    int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY) return Fail(EBADF);
    fl.l_type = F_RDLCK;
    if (::fcntl(handle, F_OFD_SETLK, &fl) != 0) return Fail();
    struct flock other = fl;
    other.l_type = F_WRLCK; // reports any lock of another descriptor over the range
    int error = 0;
    if (::fcntl(handle, F_OFD_GETLK, &other) != 0)
        error = errno;
    else if (other.l_type != F_UNLCK)
        error = EWOULDBLOCK;
    if (error == 0) return true;
    fl.l_type = F_UNLCK;
    ::fcntl(handle, F_OFD_SETLK, &fl);
    return Fail(error);
}

uint8_t UpperByte(char c) {
    char s[2] = {c, '\0'};
    UpperCaseByLocale(0, s);
    return static_cast<uint8_t>(s[0]);
}

// '*' matches any run, '?' one character, without regard to case. As with
// the masks users know, a trailing ".*" also matches a name without a dot.
bool MatchMask(const std::string& pattern, const std::string& name) {
    size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || UpperByte(pattern[p]) == UpperByte(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    if (p < pattern.size() && pattern[p] == '.' && p + 1 < pattern.size() && pattern[p + 1] == '*') p += 2;
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

TFileHandle OpenFileHandle(const std::string& FileName, bool ReadOnly, bool Exclusive, bool /*Temporary*/,
                           bool /*Hidden*/) {
    std::string path;
    if (!ToSystemName(FileName, path)) return kInvalidFileHandle;
    return OpenLocked(path, ReadOnly ? O_RDONLY : O_RDWR, Exclusive ? LOCK_EX : LOCK_SH);
}

TFileHandle CreateFileHandle(const std::string& FileName, bool /*Temporary*/, bool /*Hidden*/) {
    std::string path;
    if (!ToSystemName(FileName, path)) return kInvalidFileHandle;
    // No O_TRUNC: an existing file is emptied only once the exclusive lock
    // shows that nobody else has it open.
    TFileHandle fd = OpenLocked(path, O_RDWR | O_CREAT, LOCK_EX);
    if (fd < 0) return kInvalidFileHandle;
    if (::ftruncate(fd, 0) != 0) {
        CloseKeepingError(fd);
        return Failed(kInvalidFileHandle);
    }
    Tell(TFileEvent::Create, FileName);
    return fd;
}

bool CloseFileHandle(TFileHandle Handle) {
    return ::close(Handle) == 0 || Fail();
}

bool DeleteFileByName(const std::string& FileName) {
    std::string path;
    if (!ToSystemName(FileName, path)) return false;
    NameGuard guard;
    if (!guard.Take(path, true)) return false;
    if (::unlink(path.c_str()) != 0) return Fail();
    Tell(TFileEvent::Delete, FileName);
    return true;
}

bool MoveFileByName(const std::string& OldName, const std::string& NewName) {
    std::string oldPath, newPath;
    if (!ToSystemName(OldName, oldPath) || !ToSystemName(NewName, newPath)) return false;
    NameGuard guard;
    if (!guard.Take(oldPath, false)) return false;
    if (::renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) != 0)
        return Fail();
    Tell(TFileEvent::Rename, OldName, NewName);
    return true;
}

bool ReplaceFileByName(const std::string& OldName, const std::string& NewName) {
    std::string oldPath, newPath;
    if (!ToSystemName(OldName, oldPath) || !ToSystemName(NewName, newPath)) return false;
    if (::rename(oldPath.c_str(), newPath.c_str()) != 0) return Fail();
    Tell(TFileEvent::Rename, OldName, NewName);
    return true;
}

bool LockFileRegion(TFileHandle Handle, int64_t Length, int64_t Offset) {
    return SetRegionLock(Handle, Length, Offset, F_WRLCK);
}

bool UnlockFileRegion(TFileHandle Handle, int64_t Length, int64_t Offset) {
    return SetRegionLock(Handle, Length, Offset, F_UNLCK);
}

int64_t SeekFileHandle(TFileHandle Handle, int32_t Origin, int64_t Distance) {
    int whence;
    switch (Origin) {
    case 0:
        whence = SEEK_SET;
        break;
    case 1:
        whence = SEEK_CUR;
        break;
    case 2:
        whence = SEEK_END;
        break;
    default:
        return Failed(-1, EINVAL);
    }
    off_t pos = ::lseek(Handle, Distance, whence);
    if (pos < 0) return Failed(-1);
    return pos;
}

namespace {

// Reads until Count bytes or the end of the file, through
// Read(at, size, done): one transfer of size bytes into at, done bytes in.
template <class TRead> int32_t ReadWhole(void* Buffer, int32_t Count, TRead Read) {
    auto* p = static_cast<uint8_t*>(Buffer);
    int32_t done = 0;
    while (done < Count) {
        ssize_t n = Read(p + done, static_cast<size_t>(Count - done), done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failed(-1);
        }
        if (n == 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

} // namespace

int32_t ReadFileHandle(TFileHandle Handle, void* Buffer, int32_t Count) {
    if (Count < 0 || (Count > 0 && Buffer == nullptr)) return Failed(-1, EINVAL);
    return ReadWhole(Buffer, Count,
                     [&](uint8_t* At, size_t Size, int32_t) { return ::read(Handle, At, Size); });
}

int32_t ReadFileHandleAt(TFileHandle Handle, void* Buffer, int32_t Count, int64_t Offset) {
    if (Count < 0 || Offset < 0 || (Count > 0 && Buffer == nullptr)) return Failed(-1, EINVAL);
    return ReadWhole(Buffer, Count, [&](uint8_t* At, size_t Size, int32_t Done) {
        return ::pread(Handle, At, Size, static_cast<off_t>(Offset + Done));
    });
}

int32_t WriteFileHandle(TFileHandle Handle, const void* Buffer, int32_t Count) {
    if (Count < 0 || (Count > 0 && Buffer == nullptr)) return Failed(-1, EINVAL);
    const auto* p = static_cast<const uint8_t*>(Buffer);
    int32_t done = 0;
    while (done < Count) {
        ssize_t n = ::write(Handle, p + done, static_cast<size_t>(Count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failed(-1);
        }
        done += static_cast<int32_t>(n);
    }
    if (done > 0 && Observed()) {
        const TFilePiece piece{p, static_cast<size_t>(done)};
        const TFileChange change{::lseek(Handle, 0, SEEK_CUR) - done, &piece, 1, false};
        TellOfHandle(TFileEvent::Write, Handle, &change);
    }
    return done;
}

bool WriteFileHandlePieces(TFileHandle Handle, int64_t Offset, const TFilePiece* Pieces, size_t Count) {
    if (Offset < 0 || (Count > 0 && Pieces == nullptr)) return Fail(EINVAL);
    const TFileChange change{Offset, Pieces, Count, false};
    // One call takes at most IOV_MAX pieces; a short write resumes inside
    // the piece it stopped in.
    iovec vectors[IOV_MAX];
    size_t next = 0; // the first piece not yet in vectors
    size_t skip = 0; // bytes of that piece already written
    bool wrote = false;
    while (next < Count) {
        size_t used = 0;
        for (size_t i = next; i < Count && used < IOV_MAX; ++i) {
            const size_t from = i == next ? skip : 0;
            if (Pieces[i].Length == from) continue;
            vectors[used].iov_base = const_cast<uint8_t*>(Pieces[i].Data + from);
            vectors[used].iov_len = Pieces[i].Length - from;
            ++used;
        }
        if (used == 0) break;
        const ssize_t n = ::pwritev(Handle, vectors, static_cast<int>(used), static_cast<off_t>(Offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail();
        }
        if (n == 0) return Fail(EIO);
        wrote = true;
        Offset += n;
        // Steps over what went down.
        auto left = static_cast<size_t>(n);
        while (next < Count && left >= Pieces[next].Length - skip) {
            left -= Pieces[next].Length - skip;
            skip = 0;
            ++next;
        }
        skip += left;
    }
    if (wrote) TellOfHandle(TFileEvent::Write, Handle, &change);
    return true;
}

bool TruncateFileHandle(TFileHandle Handle) {
    off_t pos = ::lseek(Handle, 0, SEEK_CUR);
    if (pos < 0) return Fail();
    if (::ftruncate(Handle, pos) != 0) return Fail();
    const TFileChange change{pos, nullptr, 0, true};
    TellOfHandle(TFileEvent::Write, Handle, &change);
    return true;
}

bool FlushFileHandle(TFileHandle Handle) {
    if (::fdatasync(Handle) != 0) return Fail();
    TellOfHandle(TFileEvent::Sync, Handle);
    return true;
}

void StartFileWriteback(TFileHandle Handle) {
    const int32_t error = errno;
    ::sync_file_range(Handle, 0, 0, SYNC_FILE_RANGE_WRITE);
    errno = error;
}

int32_t IsReadOnlyPath(const std::string& FileName) {
    std::string path;
    if (!ToSystemName(FileName, path)) return -1;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Failed(-1);
    return WriteDeniedByMode(st) || OnReadOnlyFileSystem(path.c_str()) ? 1 : 0;
}

int32_t FileAgeByName(const std::string& FileName) {
    std::string path;
    if (!ToSystemName(FileName, path)) return -1;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Failed(-1);
    if (S_ISDIR(st.st_mode)) return Failed(-1, EISDIR);
    struct tm local;
    if (::localtime_r(&st.st_mtim.tv_sec, &local) == nullptr) return Failed(-1);
    // DOS dates run from 1980 to 2107.
    int year = local.tm_year + 1900;
    if (year < 1980 || year > 2107) return Failed(-1, EOVERFLOW);
    uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    uint32_t time = static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return static_cast<int32_t>((date << 16) | time);
}

// Asked directly rather than through FileAgeByName: a file dated outside
// the DOS range has no DOS age but exists all the same.
bool FileExistsByName(const std::string& FileName) {
    std::string path;
    if (!ToSystemName(FileName, path)) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Fail();
    return !S_ISDIR(st.st_mode) || Fail(EISDIR);
}

bool ListFiles(std::vector<std::string>& List, const std::string& Mask, bool WithExtensions) {
    List.clear();
    std::string systemMask;
    if (!ToSystemName(Mask, systemMask)) return false;
    // '/' is the same byte in both spellings.
    size_t slash = systemMask.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : systemMask.substr(0, slash);
    slash = Mask.rfind('/');
    std::string pattern = slash == std::string::npos ? Mask : Mask.substr(slash + 1);
    if (pattern.empty()) return true;

    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return Fail();
    bool complete = true;
    while (struct dirent* entry = ::readdir(dir)) {
        // Hidden, and "." and "..", unless the mask asks for hidden names.
        if (entry->d_name[0] == '.' && pattern.front() != '.') continue;
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st;
            regular = ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        if (!regular) continue;
        // Masks compare in the engine's spelling. A name without one still
        // matches where its unspellable characters meet '?' or '*': it is
        // then left out and reported, as no engine name could reach it.
        std::string name;
        const bool spelled = Windows1252FromUTF8(entry->d_name, name);
        if (!MatchMask(pattern, name)) continue;
        if (!spelled) {
            complete = false;
            continue;
        }
        if (!WithExtensions) {
            size_t dot = name.rfind('.');
            if (dot != std::string::npos) name.resize(dot);
        }
        List.push_back(std::move(name));
    }
    ::closedir(dir);
    std::sort(List.begin(), List.end());
    return complete || Fail(EILSEQ);
}

std::string CurrentDirectoryPath() {
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return Failed(std::string());
    std::string path;
    if (!Windows1252FromUTF8(buffer, path)) return Failed(std::string(), EILSEQ);
    if (path.size() > kMaxPathLength) return Failed(std::string(), ENAMETOOLONG);
    return path;
}

std::string TempDirectoryPath() {
    const char* env = std::getenv("TMPDIR");
    std::string path;
    if (env == nullptr || !Windows1252FromUTF8(env, path)) path.clear();
    if (path.empty() || path[0] != '/' || path.size() >= kMaxPathLength) path = "/tmp";
    if (path.back() != '/') path += '/';
    return path;
}

int64_t FileHandleSize(TFileHandle handle) {
    struct stat st;
    if (::fstat(handle, &st) != 0) return Failed(int64_t{-1});
    return st.st_size;
}

bool IsFileAtName(TFileHandle Handle, const std::string& FileName) {
    TFileIdentity identity;
    return FileIdentityOf(Handle, identity) && IsIdentityAtName(identity, FileName);
}

bool FileIdentityOf(TFileHandle Handle, TFileIdentity& Identity) {
    struct stat open;
    if (::fstat(Handle, &open) != 0) return Fail();
    Identity.Device = static_cast<uint64_t>(open.st_dev);
    Identity.Inode = static_cast<uint64_t>(open.st_ino);
    return true;
}

bool FileVersionOf(TFileHandle Handle, TFileVersion& Version) {
    struct stat open;
    if (::fstat(Handle, &open) != 0) return Fail();
    Version.Identity.Device = static_cast<uint64_t>(open.st_dev);
    Version.Identity.Inode = static_cast<uint64_t>(open.st_ino);
    Version.Size = static_cast<int64_t>(open.st_size);
    Version.ModifiedNs = static_cast<int64_t>(open.st_mtim.tv_sec) * 1000000000 + open.st_mtim.tv_nsec;
    return true;
}

bool IsIdentityAtName(const TFileIdentity& Identity, const std::string& FileName) {
    std::string path;
    if (!ToSystemName(FileName, path)) return false;
    struct stat named;
    if (::stat(path.c_str(), &named) != 0) return Fail();
    return Identity.Device == static_cast<uint64_t>(named.st_dev) &&
           Identity.Inode == static_cast<uint64_t>(named.st_ino);
}

bool ClaimNewFile(const std::string& FileName) {
    std::string path;
    if (!ToSystemName(FileName, path)) return false;
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return Fail();
    ::close(fd);
    Tell(TFileEvent::Create, FileName);
    return true;
}

bool SyncFolder(const std::string& FolderName) {
    std::string path;
    if (!ToSystemName(FolderName, path)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail();
    if (::fsync(fd) != 0) {
        CloseKeepingError(fd);
        return Fail();
    }
    ::close(fd);
    Tell(TFileEvent::SyncFolder, FolderName);
    return true;
}

bool ReachesWithoutLinks(const std::string& Folder, const std::string& Relative) {
    std::string folder, relative;
    if (!ToSystemName(Folder.empty() ? std::string(".") : Folder, folder) ||
        !ToSystemName(Relative, relative))
        return false;
    int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return Fail();
    bool reached = true;
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        struct stat st;
        if (::fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Nothing exists past a missing part or a file taken for a folder.
            reached = errno == ENOENT || errno == ENOTDIR || Fail();
            break;
        }
        if (S_ISLNK(st.st_mode)) {
            reached = Fail(ELOOP);
            break;
        }
        if (start >= relative.size() || !S_ISDIR(st.st_mode)) break;
        const int next = ::openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            reached = Fail();
            break;
        }
        ::close(dir);
        dir = next;
    }
    CloseKeepingError(dir);
    return reached;
}

bool MoveHeldFile(const std::string& OldName, const std::string& NewName) {
    std::string oldPath, newPath;
    if (!ToSystemName(OldName, oldPath) || !ToSystemName(NewName, newPath)) return false;
    if (::renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) != 0)
        return Fail();
    Tell(TFileEvent::Rename, OldName, NewName);
    return true;
}

bool DeleteHeldFile(const std::string& FileName) {
    std::string path;
    if (!ToSystemName(FileName, path)) return false;
    if (::unlink(path.c_str()) != 0) return Fail();
    Tell(TFileEvent::Delete, FileName);
    return true;
}

TFileObserver SetFileObserver(TFileObserver Value) {
    return Observer.exchange(Value, std::memory_order_acq_rel);
}

} // namespace velqor
