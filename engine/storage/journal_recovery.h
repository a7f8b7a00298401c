#pragma once
// Finishes or discards the journals that dead writers left in a database
// folder (redo_journal.h). Whoever opens a table or takes the transaction
// lock calls RecoverJournals first.
//
// A journal whose exclusive flock is refused belongs to a live writer and is
// left alone, unless its writer only keeps it (a shared lock) after writing
// it in place: its files are then synced and it is removed, since a later
// commit must never be followed by a replay of it. One whose lock is granted was left by a writer that died:
// when complete it is replayed (writes at offset 0 first, as the commit does), the files are synced, the
// journal removed and the folder synced; when incomplete it is removed, as nothing of it was written in
// place. Replaying twice gives the same files, so a recoverer that dies half-way is harmless.
//
// A hidden journal (its name not given yet) of a writer that is gone is
// removed: it never reached its name, so nothing of it was written.
//
// A journal names only files of its own folder, by their names inside it; a
// whole one that names any other (a folder part, "..", an absolute path) is
// no engine's: it is never replayed, but set aside under its name with
// ".damaged" added, which no recovery lists, and reported.

#include "engine/storage/journal_io.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velqor {

class IErrorRecorder;

// What a damaged journal's name gets when it is set aside.
constexpr const char* kSetAsideSuffix = ".damaged";

struct TJournalRecoveryHooks {
    // Whether a journal (its full name) is to be passed over: one that its
    // writer keeps after writing it in place. None: none is.
    std::function<bool(const std::string& name)> LeaveAlone;
    // Called with the journal's target files (the engine's names, in the
    // journal's order) before a complete journal is replayed: the caller
    // takes the tables' write locks here. False leaves the journal for a later
    // recovery, and AfterReplay is not called. None: replay.
    std::function<bool(const std::vector<std::string>& fileNames)> BeforeReplay;
    // Called once, with the same names, after every replay that BeforeReplay
    // let start: after the journal is removed, or when the replay raised
    // (before the raise goes on): the caller releases the locks here.
    std::function<void(const std::vector<std::string>& fileNames)> AfterReplay;
    // The engine recovering, which records a failed replay. None: nobody does.
    IErrorRecorder* ErrorRecorder = nullptr;
    // Whether the journals that live writers keep are settled. A reader
    // leaves them: their bytes are in place already, and only a write over
    // the same files must wait for them to go.
    bool SettleKept = true;
};

struct TJournalRecoveryCounts {
    int32_t Replayed = 0;  // complete journals written in place and removed
    int32_t Discarded = 0; // incomplete journals removed, hidden ones of dead writers too
    int32_t Skipped = 0;   // held by a live writer, unreadable, or refused by BeforeReplay
    int32_t Settled = 0;   // kept by their live writers, files synced, removed
    int32_t Kept = 0;      // kept by their live writers and left, SettleKept unset
    int32_t Listed = 0;    // journals found, named or hidden, but those left alone
    // The journals set aside for naming files outside the folder (their
    // names before).
    std::vector<std::string> SetAside;
    // The files (the engine's names) of the journals left that are or may
    // be at work on them: held by a live process (a writer, or another
    // recoverer replaying them), or whole and refused by BeforeReplay.
    std::vector<std::string> FilesLeft;
};

// Whether folder holds no journal, named or hidden, but those leaveAlone (when
// given) passes over; false too when the folder could not be listed whole.
// Nothing is opened, locked or removed.
bool NoJournalsBut(const std::string& folder, const std::function<bool(const std::string& name)>& leaveAlone,
                   IJournalIO& io = OSJournalIO());

// Recovers every journal of folder. Raises 9218 naming the file when a replay
// cannot write in place; the journal then stays for the next recovery.
TJournalRecoveryCounts RecoverJournals(const std::string& folder, const TJournalRecoveryHooks& hooks = {},
                                       IJournalIO& io = OSJournalIO());

} // namespace velqor
