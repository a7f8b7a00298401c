#pragma once
// The spare journal of a database folder, one per process: every database
// object of the process on that folder writes its next commit over the same
// file, so that sessions taking turns neither settle each other's spares nor
// make and remove names (redo_journal.h tells what a spare is).
//
// A committer takes the spare out of its place under the mutex and writes
// over it before any write in place, so the file never holds older bytes
// than the tables it names while anyone else may write them: every commit of
// the process on those tables either takes it (and writes over it) or finds
// the place empty because another commit holds it. A forced commit puts its
// journal back; when the place was filled meanwhile, it removes its own with
// a sync of the folder, as a commit without a spare does.
//
// A child of fork() starts with none: what it inherited is its parent's.

#include <memory>
#include <mutex>
#include <string>

#include "engine/storage/redo_journal.h"

namespace velqor {

class TSharedSpareJournal {
  public:
    explicit TSharedSpareJournal(std::string Folder) : FFolder(std::move(Folder)) {}

    const std::string& Folder() const { return FFolder; }

    // Held while the place is read or changed.
    std::mutex& Mutex() { return FMutex; }
    // Under the mutex: the spare in its place (empty when none, or while a
    // commit has it).
    TSpareJournal& Spare() { return FSpare; }

  private:
    const std::string FFolder;
    std::mutex FMutex;
    TSpareJournal FSpare;
};

// The process's spare of Folder (the folder as journal names spell it),
// shared by every caller that holds it.
std::shared_ptr<TSharedSpareJournal> JoinSpareJournal(const std::string& Folder);

// Lets go of Spare; when it was the process's last holder, the spare in its
// place (empty when none) is handed to the caller, who removes it.
TSpareJournal LeaveSpareJournal(std::shared_ptr<TSharedSpareJournal>& Spare);

} // namespace velqor
