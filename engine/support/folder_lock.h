#pragma once
// A lock on a folder itself, between processes: flock() on a descriptor of
// the folder, shared or exclusive, never waiting. Every database object on a
// folder holds it shared while the folder's lock file is open, and creating
// the lock file needs it exclusive: nobody makes a new lock file while
// another process still holds locks in one that was deleted.
//
// Failures come back as false with the errno value as this thread's last OS
// error (os_errors.h): EWOULDBLOCK when another holder's lock conflicts.

#include <string>

namespace velqor {

class TFolderLock {
  public:
    TFolderLock() = default;
    ~TFolderLock() { Unlock(); }
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

    // Takes the lock of FolderName ("" for the current folder) in place of
    // any this object held.
    bool Lock(const std::string& FolderName, bool Exclusive);
    // Turns an exclusive lock into a shared one.
    bool Share();
    void Unlock();
    bool Locked() const { return FHandle >= 0; }

  private:
    int FHandle = -1;
};

} // namespace velqor
