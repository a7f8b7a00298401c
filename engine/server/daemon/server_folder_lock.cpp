#include "engine/server/daemon/server_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace velqor {

namespace {

std::string InUseText(const std::string& Folder, pid_t Holder) {
    std::string text = "the folder '" + Folder + "' is in use by another velqor-server";
    if (Holder > 0) text += " (pid " + std::to_string(Holder) + ")";
    return text;
}

// The process id the file holds, 0 when it holds none (yet).
pid_t HolderOf(int Descriptor) {
    char text[32] = {};
    const ssize_t size = pread(Descriptor, text, sizeof text - 1, 0);
    if (size <= 0) return 0;
    pid_t holder = 0;
    const char* end = text + size;
    while (end > text && (end[-1] == '\n' || end[-1] == ' '))
        --end;
    const auto [last, error] = std::from_chars(text, end, holder);
    return error == std::errc() && last == end ? holder : 0;
}

} // namespace

TServerFolderInUse::TServerFolderInUse(const std::string& Folder, pid_t HolderProcess)
    : std::runtime_error(InUseText(Folder, HolderProcess)), Holder(HolderProcess) {}

TServerFolderLock::TServerFolderLock(const std::string& Folder) {
    const std::string name = (Folder.empty() ? std::string(".") : Folder) + "/" + kServerFolderLockFileName;
    FDescriptor = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    if (FDescriptor < 0)
        throw std::runtime_error("cannot make the lock file '" + name + "': " + std::strerror(errno));
    if (flock(FDescriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        const pid_t holder = error == EWOULDBLOCK ? HolderOf(FDescriptor) : 0;
        close(FDescriptor);
        if (error == EWOULDBLOCK) throw TServerFolderInUse(Folder, holder);
        throw std::runtime_error("cannot lock '" + name + "': " + std::strerror(error));
    }
    // The lock holds even when the id cannot be written; only the message
    // of a second server would lack it.
    const std::string pid = std::to_string(getpid()) + "\n";
    [[maybe_unused]] const bool written =
        ftruncate(FDescriptor, 0) == 0 &&
        pwrite(FDescriptor, pid.data(), pid.size(), 0) == ssize_t(pid.size());
}

TServerFolderLock::~TServerFolderLock() {
    // Closing lets the lock go; the file stays, so that no second server
    // ever locks a file of the same name that a third one has just made.
    close(FDescriptor);
}

} // namespace velqor
