#pragma once
// Makes the writes of one commit all or nothing across the files they touch.
// The captured writes are first written to a journal file in the database
// folder, then applied in place, then the journal is removed; a process that
// dies in between leaves a complete journal for the next opener to replay
// (journal_recovery.h), or an incomplete one, which means nothing was
// written in place.
//
// The journal is synced (with its folder) before the first write in place,
// so that a power loss too leaves all or nothing. When the commit is forced
// the files are synced and the journal goes, or stays as the caller's spare;
// otherwise the journal is kept, its writer's lock turned shared, until its
// files are synced at the next sync point (TDataDirectory::SyncWrittenFiles):
// removing it earlier could make its removal durable before the writes it
// covers.
//
// A spare is the file of a forced commit whose writes are all synced in
// place, kept under its shared lock like a kept journal, for the writer's
// next commit to write over: no name is made or removed, so the folder needs
// no sync. Replaying its stale content again only writes the same bytes, as
// long as no later commit wrote over them: the writer's own next commit
// replaces the content (synced before any write in place), and any other
// writer settles it (files synced, the spare removed, the folder synced)
// before writing in place, as it does a kept journal. The writer is the
// process: its databases on one folder share the spare
// (process_journals.h).
//
// Raises 9218 (VELQOR_WRITEERR) naming the journal when it cannot be written,
// and naming the file when a write in place fails.

#include "engine/storage/journal_entries.h"
#include "engine/storage/journal_io.h"

#include <functional>
#include <string>

namespace velqor {

class IErrorRecorder;
class TWriteCapture;

// Journals are "velqor.<pid>.<sequence>.jnl": no table listing (by ".dat")
// matches them.
constexpr const char* kJournalMask = "velqor.*.jnl";

// A journal file kept for reuse, held with its shared lock (Name empty:
// none).
struct TSpareJournal {
    std::string Name;
    TFileHandle Handle = kInvalidFileHandle;
    bool Empty() const { return Name.empty(); }
};

class TRedoJournal {
  public:
    // folder: the database folder, which receives the journal files;
    // errorRecorder: the engine's, which records the failures raised.
    explicit TRedoJournal(std::string folder, IJournalIO& io = OSJournalIO(),
                          IErrorRecorder* errorRecorder = nullptr);

    // Writes what capture holds all or nothing; the capture has ended (its
    // files detached). Nothing to do for an empty capture.
    // A forced commit calls beforeRemoval (when given) once its files are
    // synced and before its journal goes: the caller settles the journals
    // it kept, which are older, so that none of them outlives this one.
    // With spare given, the commit takes over the spare it holds (writing
    // over it when it is still there and its own) and, when forced, leaves
    // its journal there instead of removing it.
    void Commit(const TWriteCapture& capture, bool forced, const std::function<void()>& beforeRemoval = {},
                TSpareJournal* spare = nullptr);
    void Commit(const TJournalEntries& entries, bool forced, const std::function<void()>& beforeRemoval = {},
                TSpareJournal* spare = nullptr);
    // Whether the last commit's journal was written whole: from then on a
    // failure loses nothing, as the next opener replays it.
    bool Logged() const { return FLogged; }
    // The journal a commit without force kept ("" after a forced one), and
    // its handle, which holds the shared lock until the caller closes it
    // (kInvalidFileHandle when the lock could not be had).
    const std::string& Kept() const { return FKept; }
    TFileHandle KeptHandle() const { return FKeptHandle; }

  private:
    std::string FFolder;
    IJournalIO& FIO;
    IErrorRecorder* FErrorRecorder;
    bool FLogged = false;
    std::string FKept;
    TFileHandle FKeptHandle = kInvalidFileHandle;
};

// The order in which journals are replayed: by writer (pid), then by the
// sequence number of the name, so that a writer's kept journals replay in the
// order of its commits. Names that are no journal's come last, by name.
bool JournalReplaysBefore(const std::string& a, const std::string& b);

// The pid in a journal's name (hidden or not), or -1 when it holds none.
int64_t JournalWriterPid(const std::string& name);

// The sequence number in a journal's name (hidden or not), or -1 when it
// holds none: a writer's names are made in its order.
int64_t JournalNameSequence(const std::string& name);

// Raises 9218 naming fileName: a journal or a file it writes, with this
// thread's last OS error as the error's OS error, recorded by errorRecorder
// (the engine the write was for) when given.
[[noreturn]] void RaiseJournalWriteError(const std::string& fileName, IErrorRecorder* errorRecorder);

// Claims a fresh journal name in folder, trying the next sequence number
// while the name is taken, and holds the new file with its writer's lock;
// sets name to the last one tried.
TFileHandle CreateJournalFile(IJournalIO& io, const std::string& folder, std::string& name);

// Moves the journal file name (held open by the process, its content all in
// place) to a fresh journal name in folder, later than every name the
// process made before, for a later commit to write over; newName receives
// it. False when no free name could be had or the move failed.
bool RenameJournalFile(IJournalIO& io, const std::string& folder, const std::string& name,
                       std::string& newName);

// Writes the journal of entries (whose files lie in folder) into the file
// journal from its start, in gathered writes; size receives its length
// (when given). With journalName (the file's own name, in folder) it is a
// journal that names itself, which what lies past it in the file leaves
// whole (journal_format.h). False when a write failed.
bool WriteJournalFile(IJournalIO& io, TFileHandle journal, const TJournalEntries& entries,
                      const std::string& folder, int64_t* size = nullptr,
                      const std::string& journalName = {});

// Writes entries in place, then syncs the files when sync is set. The writes
// at offset 0 (the headers, which hold the update stamp other processes
// watch) go first, so that a reader who still sees the old stamp sees none
// of the commit. Raises 9218 naming the file whose open or write failed.
void ApplyJournalEntries(IJournalIO& io, const TJournalEntries& entries, bool sync,
                         IErrorRecorder* errorRecorder);

} // namespace velqor
