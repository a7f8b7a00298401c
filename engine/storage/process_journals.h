#pragma once
// The journals of this process on one database folder, shared by every
// database object of the process on that folder (redo_journal.h tells what
// spares and kept journals are):
// - the spare: the file of the last forced commit, written in place and
//   synced, for the next commit to write over, so that sessions taking turns
//   neither settle each other's spares nor make and remove names;
// - the kept journals: commits written in place whose files are not synced
//   yet, in commit order, each held with its shared lock, and the files they
//   wrote. They are the process's, not one object's: a sync point of any
//   object syncs the files and removes them all, oldest first, so that no
//   older one is ever left to replay over a later commit's bytes;
// - the fresh journals: empty journal files made ahead, a batch at a time
//   with one sync of the folder, held with the writer's exclusive lock and
//   handed out in the order of their names. A commit written to one is kept
//   without a sync of its files or of the folder: its journal is durable,
//   and so is its name.
//
// A committer takes the spare or a fresh journal out under the mutex and
// writes over it before any write in place, so the spare never holds older
// bytes than the tables it names while anyone else may write them: every
// commit of the process on those tables either takes it (and writes over it)
// or finds the place empty because another commit holds it.
//
// A child of fork() starts with none: what it inherited is its parent's.

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/storage/redo_journal.h"

namespace velqor {

// A journal kept after its commit, held with its shared lock (Handle
// kInvalidFileHandle when the lock could not be had).
struct TKeptJournal {
    std::string Name;
    TFileHandle Handle = kInvalidFileHandle;
};

class TProcessJournals {
  public:
    explicit TProcessJournals(std::string Folder) : FFolder(std::move(Folder)) {}

    const std::string& Folder() const { return FFolder; }

    // Held while anything below is read or changed.
    std::mutex& Mutex() { return FMutex; }
    // The spare in its place (empty when none, or while a commit has it).
    TSpareJournal& Spare() { return FSpare; }
    // The kept journals, oldest first.
    std::vector<TKeptJournal>& Kept() { return FKept; }
    // The files the kept journals wrote in place, not synced yet.
    std::vector<std::string>& UnsyncedFiles() { return FUnsyncedFiles; }
    // The fresh journals, the next one to hand out first.
    std::deque<TSpareJournal>& Fresh() { return FFresh; }
    // The journal count's generation when the kept journals and the spare
    // were last found in place (-1: never): while it stays, none has gone.
    int64_t& CheckedGeneration() { return FCheckedGeneration; }
    // How many journals the process holds on the folder.
    int64_t Held() const {
        return static_cast<int64_t>(FKept.size() + FFresh.size()) + (FSpare.Empty() ? 0 : 1);
    }

  private:
    const std::string FFolder;
    std::mutex FMutex;
    TSpareJournal FSpare;
    std::vector<TKeptJournal> FKept;
    std::vector<std::string> FUnsyncedFiles;
    std::deque<TSpareJournal> FFresh;
    int64_t FCheckedGeneration = -1;
};

// What the process's last holder of a folder's journals is left to settle.
struct TLeftJournals {
    TSpareJournal Spare;
    std::vector<TKeptJournal> Kept;
    std::vector<std::string> UnsyncedFiles;
    std::deque<TSpareJournal> Fresh;
    bool Empty() const { return Spare.Empty() && Kept.empty() && Fresh.empty(); }
};

// The process's journals on Folder (the folder as journal names spell it),
// shared by every caller that holds them.
std::shared_ptr<TProcessJournals> JoinProcessJournals(const std::string& Folder);

// Lets go of Journals; when it was the process's last holder, what they hold
// is handed to the caller, who settles it.
TLeftJournals LeaveProcessJournals(std::shared_ptr<TProcessJournals>& Journals);

} // namespace velqor
