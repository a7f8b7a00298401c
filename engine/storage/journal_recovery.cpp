#include "engine/storage/journal_recovery.h"

#include "engine/storage/file_replacement.h"
#include "engine/storage/journal_format.h"
#include "engine/storage/redo_journal.h"
#include "engine/support/os_errors.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <signal.h>
#include <sys/types.h>

namespace velqor {
namespace {

// Holds a journal's descriptor (and so its lock) for one recovery.
class TJournalHandle {
  public:
    TJournalHandle(IJournalIO& io, TFileHandle handle) : FIO(io), FHandle(handle) {}
    ~TJournalHandle() {
        if (FHandle != kInvalidFileHandle) FIO.Close(FHandle);
    }
    TJournalHandle(const TJournalHandle&) = delete;
    TJournalHandle& operator=(const TJournalHandle&) = delete;

    TFileHandle Handle() const { return FHandle; }

  private:
    IJournalIO& FIO;
    TFileHandle FHandle;
};

// The first count bytes of the file (fewer when it is shorter).
bool ReadStart(IJournalIO& io, TFileHandle handle, uint64_t count, std::vector<uint8_t>& bytes) {
    const int64_t size = io.Size(handle);
    if (size < 0) return false;
    bytes.resize(static_cast<size_t>(std::min(static_cast<uint64_t>(size), count)));
    return io.Read(handle, 0, bytes.data(), bytes.size());
}

bool ReadWhole(IJournalIO& io, TFileHandle handle, std::vector<uint8_t>& bytes) {
    return ReadStart(io, handle, std::numeric_limits<uint64_t>::max(), bytes);
}

// The names of a journal as files of folder; false when one names a file
// anywhere else.
bool PlaceInFolder(const std::string& folder, std::vector<std::string>& names) {
    if (!std::all_of(names.begin(), names.end(), IsJournalFileName)) return false;
    for (std::string& name : names)
        name = JoinFolder(folder, name);
    return true;
}

// The files a journal names, from its start (its writer may still be
// writing the rest).
bool ReadFileNames(IJournalIO& io, TFileHandle handle, const std::string& folder, const std::string& name,
                   std::vector<std::string>& names) {
    std::vector<uint8_t> bytes;
    return ReadStart(io, handle, kJournalHeaderSize, bytes) && bytes.size() >= kJournalHeaderSize &&
           ReadStart(io, handle, JournalFileNamesSize(bytes.data()), bytes) &&
           DecodeJournalFileNames(bytes, names, name) && PlaceInFolder(folder, names);
}

// The files a journal that another process holds may be at work on: none
// for a fresh one, empty or recycled.
void AddFilesOfHeld(IJournalIO& io, TFileHandle handle, const std::string& folder, const std::string& name,
                    std::vector<std::string>& files) {
    std::vector<std::string> names;
    if (ReadFileNames(io, handle, folder, name, names)) files.insert(files.end(), names.begin(), names.end());
}

// A journal that its live writer keeps after writing it in place: its files
// are synced, and it goes (the folder synced, before any later write in
// place), so that it can never replay over a later commit. Nothing is
// written: it is all in the files already.
bool Settle(IJournalIO& io, TFileHandle handle, const std::string& folder, const std::string& name) {
    std::vector<std::string> files;
    std::string unsynced;
    if (!ReadFileNames(io, handle, folder, name, files) || !SyncFilesByName(io, files, true, unsynced))
        return false;
    io.Delete(name);
    return io.SyncFolder(folder);
}

// Nothing of an incomplete journal reached its files; a replacement's new
// files, made before its record was whole, go with it.
void Discard(IJournalIO& io, const std::string& folder, const std::string& name) {
    std::vector<std::string> temporary;
    io.List(folder, ReplacementTempMask(name), temporary);
    for (const std::string& file : temporary)
        io.Delete(file);
    io.Delete(name);
    io.SyncFolder(folder);
}

void RecoverJournal(const std::string& folder, const std::string& name, const TJournalRecoveryHooks& hooks,
                    IJournalIO& io, TJournalRecoveryCounts& counts) {
    const TJournalHandle journal(io, io.OpenFile(name, false));
    // Gone since the listing: its writer or another recoverer finished it.
    if (journal.Handle() == kInvalidFileHandle) return;
    const bool exclusive = io.TryLock(journal.Handle());
    if (!exclusive && io.TryLockShared(journal.Handle())) {
        if (!hooks.SettleKept)
            ++counts.Kept;
        else if (Settle(io, journal.Handle(), folder, name))
            ++counts.Settled;
        else
            ++counts.Skipped;
        return;
    }
    // Held by its live writer; or had while that writer turns its lock from
    // shared to exclusive or back: held a moment later, and a spare's
    // content may be older than what the writer's process wrote since.
    if (!exclusive || io.IsBeingTaken(journal.Handle())) {
        ++counts.Skipped;
        AddFilesOfHeld(io, journal.Handle(), folder, name, counts.FilesLeft);
        return;
    }
    if (!io.IsAtName(journal.Handle(), name)) return;

    std::vector<uint8_t> bytes;
    if (!ReadWhole(io, journal.Handle(), bytes)) {
        ++counts.Skipped;
        return;
    }
    TJournalEntries entries;
    if (!DecodeJournal(std::move(bytes), entries, name)) {
        Discard(io, folder, name);
        ++counts.Discarded;
        return;
    }
    if (!PlaceInFolder(folder, entries.Files)) {
        const std::string aside = name + kSetAsideSuffix;
        if (io.Exists(aside)) io.Delete(aside);
        if (io.Rename(name, aside)) io.SyncFolder(folder);
        counts.SetAside.push_back(name);
        return;
    }

    if (hooks.BeforeReplay && !hooks.BeforeReplay(entries.Files)) {
        ++counts.Skipped;
        counts.FilesLeft.insert(counts.FilesLeft.end(), entries.Files.begin(), entries.Files.end());
        return;
    }
    try {
        ApplyJournalEntries(io, entries, true, hooks.ErrorRecorder);
        io.Delete(name);
        io.SyncFolder(folder);
    } catch (...) {
        if (hooks.AfterReplay) hooks.AfterReplay(entries.Files);
        throw;
    }
    if (hooks.AfterReplay) hooks.AfterReplay(entries.Files);
    ++counts.Replayed;
}

// Whether the process pid is still running (or cannot be told apart from
// one that is).
bool ProcessAlive(int64_t pid) {
    return pid > 0 && pid <= std::numeric_limits<pid_t>::max() &&
           (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// A journal is made under a hidden name and then moved to its own: one whose
// writer died in between was never named, so nothing of it was written in
// place. Those of live writers are theirs still.
void RemoveHiddenOfDead(const std::string& folder, IJournalIO& io, TJournalRecoveryCounts& counts) {
    std::vector<std::string> names;
    io.List(folder, std::string(".") + kJournalMask, names);
    counts.Listed += static_cast<int32_t>(names.size());
    for (const std::string& name : names) {
        const int64_t pid = JournalWriterPid(name);
        if (pid <= 0 || ProcessAlive(pid)) continue;
        if (io.Delete(name)) ++counts.Discarded;
    }
}

} // namespace

bool NoJournalsBut(const std::string& folder, const std::function<bool(const std::string& name)>& leaveAlone,
                   IJournalIO& io) {
    std::vector<std::string> names;
    if (!io.List(folder, kJournalMask, names)) return false;
    if (!std::all_of(names.begin(), names.end(),
                     [&](const std::string& name) { return leaveAlone && leaveAlone(name); }))
        return false;
    return io.List(folder, std::string(".") + kJournalMask, names) && names.empty();
}

TJournalRecoveryCounts RecoverJournals(const std::string& folder, const TJournalRecoveryHooks& hooks,
                                       IJournalIO& io) {
    TJournalRecoveryCounts counts;
    std::vector<std::string> names;
    io.List(folder, kJournalMask, names);
    // A writer's journals kept after commits without force replay in the
    // order of its commits.
    std::sort(names.begin(), names.end(), JournalReplaysBefore);
    for (const std::string& name : names) {
        if (hooks.LeaveAlone && hooks.LeaveAlone(name)) continue;
        ++counts.Listed;
        RecoverJournal(folder, name, hooks, io, counts);
    }
    RemoveHiddenOfDead(folder, io, counts);
    return counts;
}

} // namespace velqor
