// The database's side of the redo journal: commits and flushes write through
// it, and whoever opens a table or starts a transaction first finishes what
// a writer that died left behind, under the write locks of its tables.

#include <algorithm>
#include <cerrno>

#include "engine/storage/data_directory.h"
#include "engine/storage/data_directory_locks.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table_locks.h"
#include "engine/storage/journal_recovery.h"
#include "engine/storage/redo_journal.h"
#include "engine/storage/write_capture.h"
#include "engine/support/os_errors.h"
#include "engine/support/os_locale.h"
#include "engine/support/path_routines.h"

namespace velqor {

namespace {

// The tables whose files a journal names, without repeats.
std::vector<std::string> TablesOfFiles(const std::vector<std::string>& FileNames) {
    std::vector<std::string> tables;
    for (const std::string& file : FileNames) {
        const std::string table = RemoveExtension(TableNameFromFileName(file, ""), "");
        if (std::find(tables.begin(), tables.end(), table) == tables.end()) tables.push_back(table);
    }
    return tables;
}

} // namespace

IJournalIO& TDataDirectory::JournalIO() const {
    return FCountedJournalIO;
}

IJournalIO& TDataDirectory::BaseJournalIO() const {
    return FJournalIO != nullptr ? *FJournalIO : OSJournalIO();
}

void TDataDirectory::SetJournalIO(IJournalIO* Value) {
    FJournalIO = Value;
    FCountedJournalIO.SetBase(BaseJournalIO());
}

bool TDataDirectory::OtherJournalsMayExist() {
    if (FLocks == nullptr) return true;
    const TDataDirectoryLocks::TJournalState state = FLocks->JournalState();
    if (state.Count == 0) return false;
    if (state.Count < 0 || state.Count > OwnJournalCount()) return true;
    // No more than this object keeps: but another process may have settled
    // some of them, and another journal taken their place in the count.
    // Whoever removes them raises the generation first, so while it stays
    // they are all counted still. Count and generation were read first, so
    // a kept one that goes meanwhile only makes this look more than needed.
    if (state.Generation < 0 || state.Generation != FKeptJournalsGeneration) {
        const auto gone =
            std::remove_if(FKeptJournals.begin(), FKeptJournals.end(), [&](const TKeptJournal& Kept) {
                if (JournalIO().Exists(Kept.Name)) return false;
                if (Kept.Handle != kInvalidFileHandle) JournalIO().Close(Kept.Handle);
                return true;
            });
        FKeptJournals.erase(gone, FKeptJournals.end());
        if (!FSpareJournal.Empty() && !JournalIO().Exists(FSpareJournal.Name)) {
            if (FSpareJournal.Handle != kInvalidFileHandle) JournalIO().Close(FSpareJournal.Handle);
            FSpareJournal = {};
        }
        FKeptJournalsGeneration = state.Generation;
    }
    return state.Count > OwnJournalCount();
}

int64_t TDataDirectory::OwnJournalCount() const {
    return static_cast<int64_t>(FKeptJournals.size()) + (FSpareJournal.Empty() ? 0 : 1);
}

void TDataDirectory::CommitCapture(TWriteCapture& Capture, bool Forced, bool& Logged) {
    Logged = false;
    if (Capture.Empty()) return;
    // A journal left in the folder holds older bytes than this commit (one
    // this object left when its writes in place failed, one of a writer that
    // died, one that another writer keeps after a commit without force): it
    // must reach the files, or be settled, first, or a replay after this
    // commit would undo it. This object's own kept journals are older and
    // replay before it anyway.
    if (!NoJournalsSinceCheck() && RecoverJournals().Skipped == 0) FJournalLeft = false;
    TRedoJournal journal(RemoveTrailingBackslash(FDirectory), JournalIO(), &DataEngine());
    try {
        // A forced commit settles the kept journals before its own goes: a
        // kept one replayed without it would undo it where both wrote.
        journal.Commit(
            Capture, Forced,
            [&] {
                // The files it wrote in place are synced already.
                const TJournalEntries& entries = Capture.Entries();
                for (const TJournalEntry& entry : entries.Entries)
                    if (!entry.MovesFiles())
                        FUnsyncedFiles.erase(std::remove(FUnsyncedFiles.begin(), FUnsyncedFiles.end(),
                                                         entries.Files[entry.File]),
                                             FUnsyncedFiles.end());
                SettleKeptJournals(JournalIO());
            },
            &FSpareJournal);
    } catch (...) {
        Logged = journal.Logged();
        if (Logged) FJournalLeft = true;
        throw;
    }
    Logged = true;
    if (!journal.Kept().empty()) {
        FKeptJournals.push_back({journal.Kept(), journal.KeptHandle()});
        for (const std::string& file : Capture.Entries().Files)
            if (std::find(FUnsyncedFiles.begin(), FUnsyncedFiles.end(), file) == FUnsyncedFiles.end())
                FUnsyncedFiles.push_back(file);
    }
    // Past this many the kept journals would make a replay long.
    constexpr size_t kKeptJournalLimit = 32;
    if (FKeptJournals.size() >= kKeptJournalLimit) SyncWrittenFiles();
}

void TDataDirectory::SyncWrittenFiles() {
    // The spare goes too: what follows may replace or remove files that its
    // stale content names, without a journal of this object's that would
    // write over it first.
    SettleKeptJournals(JournalIO(), true);
}

void TDataDirectory::SettleKeptJournals(IJournalIO& io, bool RemoveSpare) {
    const bool spare = RemoveSpare && !FSpareJournal.Empty();
    if (FKeptJournals.empty() && !spare) return;
    for (const std::string& file : FUnsyncedFiles) {
        const TFileHandle handle = io.OpenFile(file, false);
        if (handle == kInvalidFileHandle) {
            // Gone: replaced or removed after a recoverer replayed the
            // journals, which syncs the files first.
            if (LastOSError() == ENOENT) continue;
            RaiseJournalWriteError(file, &DataEngine());
        }
        const bool synced = io.Sync(handle);
        const int32_t error = LastOSError();
        io.Close(handle);
        if (!synced) {
            SetLastOSError(error);
            RaiseJournalWriteError(file, &DataEngine());
        }
    }
    FUnsyncedFiles.clear();
    for (const TKeptJournal& journal : FKeptJournals) {
        io.Delete(journal.Name);
        if (journal.Handle != kInvalidFileHandle) io.Close(journal.Handle);
    }
    FKeptJournals.clear();
    if (spare) {
        io.Delete(FSpareJournal.Name);
        if (FSpareJournal.Handle != kInvalidFileHandle) io.Close(FSpareJournal.Handle);
        FSpareJournal = {};
    }
    // Durable before any later write in place: a commit that reuses a spare
    // syncs no folder that would make it so, and a removed spare's stale
    // content must not come back over what other writers, no longer asked to
    // settle it, write.
    io.SyncFolder(RemoveTrailingBackslash(FDirectory));
}

bool TDataDirectory::IsOwnKeptJournal(const std::string& Name) const {
    if (!FSpareJournal.Empty() && FSpareJournal.Name == Name) return true;
    return std::any_of(FKeptJournals.begin(), FKeptJournals.end(),
                       [&](const TKeptJournal& Kept) { return Kept.Name == Name; });
}

void TDataDirectory::TransLockRecovered() {
    FJournalsCheckedUnderLock = false;
    FLocks->TransLockDataDirectory();
    if (IsRemote() || InMemory() || FReadOnly || FLocks->ReadOnly()) return;
    const bool none = !OtherJournalsMayExist() ||
                      NoJournalsBut(
                          RemoveTrailingBackslash(FDirectory),
                          [this](const std::string& Name) { return IsOwnKeptJournal(Name); }, JournalIO());
    if (none) {
        FJournalsCheckedUnderLock = true;
        FTableOpensAtCheck = FTableOpens;
        return;
    }
    // Replaying takes the write locks of the journal's tables, which this
    // object's own transaction bytes would refuse.
    FLocks->TransUnlockDataDirectory();
    RecoverJournals();
    FLocks->TransLockDataDirectory();
}

bool TDataDirectory::NoJournalsSinceCheck() const {
    return FJournalsCheckedUnderLock && FInTransaction && !FRestrictedTransaction && !FJournalLeft &&
           FTableOpens == FTableOpensAtCheck;
}

TJournalRecoveryCounts TDataDirectory::RecoverJournals(bool SettleKept) {
    if (IsRemote() || InMemory() || FReadOnly || FLocks == nullptr || FLocks->ReadOnly()) return {};
    if (!OtherJournalsMayExist()) return {};
    // Write locks taken for the replay, to be given back after it.
    std::vector<std::pair<TDataTableLocks*, bool>> taken;
    const auto release = [&] {
        for (auto& [entry, tookTrans] : taken)
            entry->WriteUnlock(tookTrans);
        taken.clear();
    };
    TJournalRecoveryHooks hooks;
    // This object's kept journals are written in place already, and only
    // this object's later commits, whose journals replay after them, wrote
    // over them since.
    hooks.LeaveAlone = [this](const std::string& Name) { return IsOwnKeptJournal(Name); };
    hooks.BeforeReplay = [&](const std::vector<std::string>& FileNames) {
        std::vector<TDataTableLocks*> entries;
        for (const std::string& table : TablesOfFiles(FileNames))
            entries.push_back(&FLocks->AddDataTable(table));
        std::sort(entries.begin(), entries.end(), [](const TDataTableLocks* A, const TDataTableLocks* B) {
            return A->TableID() > B->TableID();
        });
        try {
            for (TDataTableLocks* entry : entries) {
                // A table this object reads already keeps writers out; its
                // own read byte would refuse its write lock.
                if (!entry->LockStates().Empty()) continue;
                taken.emplace_back(entry, entry->WriteLock(true));
            }
        } catch (...) {
            // Busy: the journal waits for a later recovery.
            release();
            return false;
        }
        return true;
    };
    hooks.AfterReplay = [&](const std::vector<std::string>&) { release(); };
    hooks.ErrorRecorder = &DataEngine();
    hooks.SettleKept = SettleKept;
    // What a recovery removes is other writers': their keepers must learn of it.
    FCountedJournalIO.SetRemovingOthers(true);
    TJournalRecoveryCounts counts;
    try {
        counts = velqor::RecoverJournals(RemoveTrailingBackslash(FDirectory), hooks, JournalIO());
    } catch (...) {
        FCountedJournalIO.SetRemovingOthers(false);
        throw;
    }
    FCountedJournalIO.SetRemovingOthers(false);
    // The count promised journals and the folder held none: a writer died
    // between counting one and making or removing it.
    if (counts.Listed == 0) RecountJournals(*FLocks, BaseJournalIO(), RemoveTrailingBackslash(FDirectory));
    for (const std::string& journal : counts.SetAside)
        DoLog("The journal " + journal + " names files outside the database folder: it was set aside as " +
              journal + kSetAsideSuffix + " and not replayed");
    return counts;
}

bool TDataDirectory::RecoverJournalsOf(const std::string& TableName, bool SettleKept) {
    const std::vector<std::string> tables = TablesOfFiles(RecoverJournals(SettleKept).FilesLeft);
    return std::any_of(tables.begin(), tables.end(),
                       [&](const std::string& table) { return CompareTextCI(table, TableName) == 0; });
}

} // namespace velqor
