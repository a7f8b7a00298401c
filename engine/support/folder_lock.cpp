#include "engine/support/folder_lock.h"

#include "engine/support/os_errors.h"
#include "engine/support/os_file_names.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace velqor {

bool TFolderLock::Lock(const std::string& FolderName, bool Exclusive) {
    Unlock();
    // The engine's Windows-1252 name becomes the folder's UTF-8 name on disk.
    std::string name;
    if (!Windows1252ToUTF8(FolderName.empty() ? "." : FolderName, name)) {
        SetLastOSError(EILSEQ);
        return false;
    }
    if (name.find('\0') != std::string::npos) {
        SetLastOSError(EINVAL);
        return false;
    }
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        SetLastOSError(errno);
        return false;
    }
    if (::flock(fd, (Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        SetLastOSError(errno);
        ::close(fd);
        return false;
    }
    FHandle = fd;
    return true;
}

bool TFolderLock::Share() {
    // Linux converts without a gap; were there one, whoever slipped in would
    // find the lock file made and leave it alone.
    if (FHandle >= 0 && ::flock(FHandle, LOCK_SH | LOCK_NB) == 0) return true;
    SetLastOSError(FHandle >= 0 ? errno : EBADF);
    return false;
}

void TFolderLock::Unlock() {
    // Closing, not LOCK_UN: a forked child may share the descriptor, and the
    // lock must go only with the last of them.
    if (FHandle >= 0) ::close(FHandle);
    FHandle = -1;
}

} // namespace velqor
