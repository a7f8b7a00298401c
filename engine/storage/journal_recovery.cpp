#include "engine/storage/journal_recovery.h"

#include "engine/storage/file_replacement.h"
#include "engine/storage/journal_format.h"
#include "engine/storage/redo_journal.h"

namespace velqor {
namespace {

enum class TOutcome { Replayed, Discarded, Skipped, Gone };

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

bool ReadWhole(IJournalIO& io, TFileHandle handle, std::vector<uint8_t>& bytes) {
    const int64_t size = io.Size(handle);
    if (size < 0) return false;
    bytes.resize(static_cast<size_t>(size));
    return io.Read(handle, 0, bytes.data(), bytes.size());
}

TOutcome RecoverJournal(const std::string& folder, const std::string& name,
                        const TJournalRecoveryHooks& hooks, IJournalIO& io) {
    const TJournalHandle journal(io, io.OpenFile(name, false));
    // Gone since the listing: its writer or another recoverer finished it.
    if (journal.Handle() == kInvalidFileHandle) return TOutcome::Gone;
    if (!io.TryLock(journal.Handle())) return TOutcome::Skipped;
    if (!io.IsAtName(journal.Handle(), name)) return TOutcome::Gone;

    std::vector<uint8_t> bytes;
    if (!ReadWhole(io, journal.Handle(), bytes)) return TOutcome::Skipped;
    TJournalEntries entries;
    if (!DecodeJournal(std::move(bytes), entries)) {
        // Nothing of it reached its files; a replacement's new files, made
        // before its record was whole, go with it.
        std::vector<std::string> temporary;
        io.List(folder, ReplacementTempMask(name), temporary);
        for (const std::string& file : temporary)
            io.Delete(file);
        io.Delete(name);
        io.SyncFolder(folder);
        return TOutcome::Discarded;
    }

    if (hooks.BeforeReplay && !hooks.BeforeReplay(entries.Files)) return TOutcome::Skipped;
    try {
        ApplyJournalEntries(io, entries, true);
        io.Delete(name);
        io.SyncFolder(folder);
    } catch (...) {
        if (hooks.AfterReplay) hooks.AfterReplay(entries.Files);
        throw;
    }
    if (hooks.AfterReplay) hooks.AfterReplay(entries.Files);
    return TOutcome::Replayed;
}

} // namespace

TJournalRecoveryCounts RecoverJournals(const std::string& folder, const TJournalRecoveryHooks& hooks,
                                       IJournalIO& io) {
    TJournalRecoveryCounts counts;
    std::vector<std::string> names;
    io.List(folder, kJournalMask, names);
    for (const std::string& name : names) {
        switch (RecoverJournal(folder, name, hooks, io)) {
        case TOutcome::Replayed:
            ++counts.Replayed;
            break;
        case TOutcome::Discarded:
            ++counts.Discarded;
            break;
        case TOutcome::Skipped:
            ++counts.Skipped;
            break;
        case TOutcome::Gone:
            break;
        }
    }
    return counts;
}

} // namespace velqor
