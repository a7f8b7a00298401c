// The database's side of the redo journal: commits and flushes write through
// it, and whoever opens a table or starts a transaction first finishes what
// a writer that died left behind, under the write locks of its tables.

#include <algorithm>
#include <cerrno>
#include <mutex>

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
    // The spare's place stays as it is from the count's reading to the
    // comparison: a spare put back or removed in between would make the
    // folder's journals look like this object's own.
    std::unique_lock<std::mutex> place;
    if (FSharedSpare) place = std::unique_lock<std::mutex>(FSharedSpare->Mutex());
    TSpareJournal* spare = FSharedSpare ? &FSharedSpare->Spare() : nullptr;
    const TDataDirectoryLocks::TJournalState state = FLocks->JournalState();
    const auto own = [&] {
        return static_cast<int64_t>(FKeptJournals.size()) + (spare != nullptr && !spare->Empty() ? 1 : 0);
    };
    if (state.Count == 0) return false;
    if (state.Count < 0 || state.Count > own()) return true;
    // No more than this object keeps: but another process may have settled
    // some of them, and another journal taken their place in the count.
    // Whoever removes them raises the generation first, so while it stays
    // they are all counted still. Count and generation were read first, so
    // a kept one that goes meanwhile only makes this look more than needed.
    // The spare is looked at by every object of the process that sees the
    // generation change: one of them may have put it back since this one
    // last looked.
    if (state.Generation < 0 || state.Generation != FKeptJournalsGeneration) {
        const auto gone =
            std::remove_if(FKeptJournals.begin(), FKeptJournals.end(), [&](const TKeptJournal& Kept) {
                if (JournalIO().Exists(Kept.Name)) return false;
                if (Kept.Handle != kInvalidFileHandle) JournalIO().Close(Kept.Handle);
                return true;
            });
        FKeptJournals.erase(gone, FKeptJournals.end());
        if (spare != nullptr && !spare->Empty() && !JournalIO().Exists(spare->Name)) {
            if (spare->Handle != kInvalidFileHandle) JournalIO().Close(spare->Handle);
            *spare = {};
        }
        FKeptJournalsGeneration = state.Generation;
    }
    return state.Count > own();
}

bool TDataDirectory::IsSpareInPlace(const std::string& Name) const {
    if (!FSharedSpare) return false;
    const std::lock_guard<std::mutex> place(FSharedSpare->Mutex());
    return !FSharedSpare->Spare().Empty() && (Name.empty() || FSharedSpare->Spare().Name == Name);
}

TSpareJournal TDataDirectory::TakeSpareOutOfPlace() {
    if (!FSharedSpare) return {};
    const std::lock_guard<std::mutex> place(FSharedSpare->Mutex());
    TSpareJournal spare = FSharedSpare->Spare();
    FSharedSpare->Spare() = {};
    return spare;
}

void TDataDirectory::PutSpareBack(TSpareJournal Spare) {
    if (Spare.Empty()) return;
    if (FSharedSpare) {
        const std::lock_guard<std::mutex> place(FSharedSpare->Mutex());
        if (FSharedSpare->Spare().Empty()) {
            FSharedSpare->Spare() = Spare;
            return;
        }
    }
    // Its writes are synced; its removal is made durable before any later
    // write in place, which the spare in place does not cover: a power loss
    // could otherwise bring it back to replay after that spare (its name
    // being the later one).
    JournalIO().Delete(Spare.Name);
    if (Spare.Handle != kInvalidFileHandle) JournalIO().Close(Spare.Handle);
    JournalIO().SyncFolder(RemoveTrailingBackslash(FDirectory));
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
    // The spare is written over only while this object keeps no journal:
    // its name is older than theirs, and a journal replays in the order of
    // its name, so a kept one could replay over what it then holds. A
    // forced commit settles them and so puts a spare back; every other
    // object of the process settles them before writing the same tables.
    TSpareJournal spare = FKeptJournals.empty() ? TakeSpareOutOfPlace() : TSpareJournal{};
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
            &spare);
    } catch (...) {
        // A spare the commit did not come to take is as good as before.
        PutSpareBack(spare);
        Logged = journal.Logged();
        if (Logged) FJournalLeft = true;
        throw;
    }
    Logged = true;
    PutSpareBack(spare);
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
    if (FKeptJournals.empty() && !(RemoveSpare && IsSpareInPlace({}))) return;
    SyncUnsyncedFiles(io);
    RemoveJournals(io, RemoveSpare ? TakeSpareOutOfPlace() : TSpareJournal{});
}

void TDataDirectory::SyncUnsyncedFiles(IJournalIO& io) {
    // A file gone was replaced or removed after a recoverer replayed the
    // journals, which syncs the files first.
    std::string unsynced;
    if (!SyncFilesByName(io, FUnsyncedFiles, true, unsynced)) RaiseJournalWriteError(unsynced, &DataEngine());
    FUnsyncedFiles.clear();
}

void TDataDirectory::RemoveJournals(IJournalIO& io, TSpareJournal Spare) {
    if (FKeptJournals.empty() && Spare.Empty()) return;
    for (const TKeptJournal& journal : FKeptJournals) {
        io.Delete(journal.Name);
        if (journal.Handle != kInvalidFileHandle) io.Close(journal.Handle);
    }
    FKeptJournals.clear();
    if (!Spare.Empty()) {
        io.Delete(Spare.Name);
        if (Spare.Handle != kInvalidFileHandle) io.Close(Spare.Handle);
    }
    // Durable before any later write in place: a commit that reuses a spare
    // syncs no folder that would make it so, and a removed spare's stale
    // content must not come back over what other writers, no longer asked to
    // settle it, write.
    io.SyncFolder(RemoveTrailingBackslash(FDirectory));
}

bool TDataDirectory::IsOwnKeptJournal(const std::string& Name) const {
    if (IsSpareInPlace(Name)) return true;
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
