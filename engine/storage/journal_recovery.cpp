#include "engine/storage/journal_recovery.h"

#include "engine/storage/file_replacement.h"
#include "engine/storage/journal_format.h"
#include "engine/storage/redo_journal.h"

#include <algorithm>
#include <limits>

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

// The files a journal that another process holds may be at work on, from
// its start: its writer may be writing the rest.
void AddFilesOfHeld(IJournalIO& io, TFileHandle handle, const std::string& folder,
                    std::vector<std::string>& files) {
    std::vector<uint8_t> bytes;
    std::vector<std::string> names;
    if (!ReadStart(io, handle, kJournalHeaderSize, bytes) || bytes.size() < kJournalHeaderSize ||
        !ReadStart(io, handle, JournalFileNamesSize(bytes.data()), bytes) ||
        !DecodeJournalFileNames(bytes, names) || !PlaceInFolder(folder, names))
        return;
    files.insert(files.end(), names.begin(), names.end());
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
    if (!io.TryLock(journal.Handle())) {
        ++counts.Skipped;
        AddFilesOfHeld(io, journal.Handle(), folder, counts.FilesLeft);
        return;
    }
    if (!io.IsAtName(journal.Handle(), name)) return;

    std::vector<uint8_t> bytes;
    if (!ReadWhole(io, journal.Handle(), bytes)) {
        ++counts.Skipped;
        return;
    }
    TJournalEntries entries;
    if (!DecodeJournal(std::move(bytes), entries)) {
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
        ApplyJournalEntries(io, entries, true);
        io.Delete(name);
        io.SyncFolder(folder);
    } catch (...) {
        if (hooks.AfterReplay) hooks.AfterReplay(entries.Files);
        throw;
    }
    if (hooks.AfterReplay) hooks.AfterReplay(entries.Files);
    ++counts.Replayed;
}

} // namespace

TJournalRecoveryCounts RecoverJournals(const std::string& folder, const TJournalRecoveryHooks& hooks,
                                       IJournalIO& io) {
    TJournalRecoveryCounts counts;
    std::vector<std::string> names;
    io.List(folder, kJournalMask, names);
    for (const std::string& name : names)
        RecoverJournal(folder, name, hooks, io, counts);
    return counts;
}

} // namespace velqor
