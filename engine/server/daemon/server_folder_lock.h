#pragma once
// One velqor-server to a folder: two servers on one configuration file
// would each write their own changes over the other's. The lock is an
// flock on "velqor-server.pid" in the folder, held as long as the object
// lives (and so until the process ends, however it ends); the file holds
// the holder's process id, for the message of the one refused.

#include <stdexcept>
#include <string>

#include <sys/types.h>

namespace velqor {

constexpr const char* kServerFolderLockFileName = "velqor-server.pid";

// The folder is held by another process: Holder is its id, 0 when the file
// does not tell it yet.
class TServerFolderInUse : public std::runtime_error {
  public:
    TServerFolderInUse(const std::string& Folder, pid_t HolderProcess);
    pid_t Holder;
};

class TServerFolderLock {
  public:
    // Takes the folder's lock; raises TServerFolderInUse when another process
    // holds it and std::runtime_error when the lock file cannot be made.
    explicit TServerFolderLock(const std::string& Folder);
    ~TServerFolderLock();
    TServerFolderLock(const TServerFolderLock&) = delete;
    TServerFolderLock& operator=(const TServerFolderLock&) = delete;

  private:
    int FDescriptor = -1;
};

} // namespace velqor
