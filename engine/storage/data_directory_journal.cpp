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

namespace {

// Removes a journal file the process holds, and lets go of its lock.
template <typename THeld> void RemoveHeldJournal(IJournalIO& io, const THeld& Journal) {
    io.Delete(Journal.Name);
    if (Journal.Handle != kInvalidFileHandle) io.Close(Journal.Handle);
}

} // namespace

bool TDataDirectory::OtherJournalsMayExist() {
    if (FLocks == nullptr) return true;
    // The journals' place stays as it is from the count's reading to the
    // comparison: a journal put back or removed in between would make the
    // folder's journals look like the process's own.
    std::unique_lock<std::mutex> place;
    if (FProcessJournals) place = std::unique_lock<std::mutex>(FProcessJournals->Mutex());
    const TDataDirectoryLocks::TJournalState state = FLocks->JournalState();
    const auto own = [&] { return FProcessJournals ? FProcessJournals->Held() : 0; };
    if (state.Count == 0) return false;
    if (state.Count < 0 || state.Count > own()) return true;
    // No more than the process keeps: but another process may have settled
    // some of them, and another journal taken their place in the count.
    // Whoever removes them raises the generation first, so while it stays
    // they are all counted still. Count and generation were read first, so
    // a kept one that goes meanwhile only makes this look more than needed.
    if (FProcessJournals &&
        (state.Generation < 0 || state.Generation != FProcessJournals->CheckedGeneration())) {
        std::vector<TKeptJournal>& kept = FProcessJournals->Kept();
        const auto gone = std::remove_if(kept.begin(), kept.end(), [&](const TKeptJournal& Kept) {
            if (JournalIO().Exists(Kept.Name)) return false;
            if (Kept.Handle != kInvalidFileHandle) JournalIO().Close(Kept.Handle);
            return true;
        });
        kept.erase(gone, kept.end());
        // Their files were synced by whoever settled them; the rest stay
        // listed, which only syncs them once more.
        TSpareJournal& spare = FProcessJournals->Spare();
        if (!spare.Empty() && !JournalIO().Exists(spare.Name)) {
            if (spare.Handle != kInvalidFileHandle) JournalIO().Close(spare.Handle);
            spare = {};
        }
        FProcessJournals->CheckedGeneration() = state.Generation;
    }
    return state.Count > own();
}

bool TDataDirectory::MayKeepJournals() {
    return FProcessJournals && FLocks != nullptr && !OtherJournalsMayExist();
}

bool TDataDirectory::IsSpareInPlace(const std::string& Name) const {
    if (!FProcessJournals) return false;
    const std::lock_guard<std::mutex> place(FProcessJournals->Mutex());
    return !FProcessJournals->Spare().Empty() && (Name.empty() || FProcessJournals->Spare().Name == Name);
}

TSpareJournal TDataDirectory::TakeSpareOutOfPlace() {
    if (!FProcessJournals) return {};
    const std::lock_guard<std::mutex> place(FProcessJournals->Mutex());
    TSpareJournal spare = FProcessJournals->Spare();
    FProcessJournals->Spare() = {};
    return spare;
}

void TDataDirectory::PutSpareBack(TSpareJournal Spare) {
    if (Spare.Empty()) return;
    if (FProcessJournals) {
        const std::lock_guard<std::mutex> place(FProcessJournals->Mutex());
        if (FProcessJournals->Spare().Empty()) {
            FProcessJournals->Spare() = Spare;
            return;
        }
    }
    // Its writes are synced; its removal is made durable before any later
    // write in place, which the spare in place does not cover: a power loss
    // could otherwise bring it back to replay after that spare (its name
    // being the later one).
    RemoveHeldJournal(JournalIO(), Spare);
    JournalIO().SyncFolder(RemoveTrailingBackslash(FDirectory));
}

void TDataDirectory::DropFreshJournals() {
    std::deque<TSpareJournal>& fresh = FProcessJournals->Fresh();
    // Empty, or holding a commit under the name the file had before it was
    // recycled (durably): whether or not their removal is durable, a replay
    // finds nothing in them.
    for (const TSpareJournal& journal : fresh)
        RemoveHeldJournal(JournalIO(), journal);
    fresh.clear();
}

TSpareJournal TDataDirectory::TakeFreshJournal() {
    std::deque<TSpareJournal>& fresh = FProcessJournals->Fresh();
    // A name made after the batch (a commit that could not keep its
    // journal) replays after the batch's: a commit written to one of those
    // would replay before it, though made later.
    int64_t latest = -1;
    for (const TKeptJournal& kept : FProcessJournals->Kept())
        latest = std::max(latest, JournalNameSequence(kept.Name));
    if (!FProcessJournals->Spare().Empty())
        latest = std::max(latest, JournalNameSequence(FProcessJournals->Spare().Name));
    if (!fresh.empty() && JournalNameSequence(fresh.front().Name) <= latest) DropFreshJournals();
    const std::string folder = RemoveTrailingBackslash(FDirectory);
    // The spare goes, durably before the commit writes in place: its
    // content, synced long ago, must not replay over what this commit writes
    // and a sync point settles later. A commit that could not keep its
    // journal may have put it back since the batch was made.
    TSpareJournal& spare = FProcessJournals->Spare();
    const bool spareGoes = !spare.Empty();
    if (spareGoes) {
        RemoveHeldJournal(JournalIO(), spare);
        spare = {};
    }
    if (spareGoes && !fresh.empty() && !JournalIO().SyncFolder(folder))
        RaiseJournalWriteError(folder, &DataEngine());
    if (fresh.empty()) {
        std::deque<TSpareJournal> batch;
        const auto dropBatch = [&] {
            for (const TSpareJournal& journal : batch)
                RemoveHeldJournal(JournalIO(), journal);
        };
        for (size_t i = 0; i < FKeptJournalLimit; ++i) {
            TSpareJournal journal;
            journal.Handle = CreateJournalFile(JournalIO(), folder, journal.Name);
            if (journal.Handle == kInvalidFileHandle) {
                // Fewer will do; none, and the commit makes its own.
                if (batch.empty()) return {};
                break;
            }
            batch.push_back(journal);
        }
        if (!JournalIO().SyncFolder(folder)) {
            const int32_t error = LastOSError();
            dropBatch();
            SetLastOSError(error);
            RaiseJournalWriteError(folder, &DataEngine());
        }
        fresh = std::move(batch);
    }
    TSpareJournal next = fresh.front();
    fresh.pop_front();
    return next;
}

void TDataDirectory::CommitCapture(TWriteCapture& Capture, bool Forced, bool& Logged) {
    Logged = false;
    if (Capture.Empty()) return;
    // A journal left in the folder holds older bytes than this commit (one
    // this object left when its writes in place failed, one of a writer that
    // died, one that another writer keeps after a commit without force): it
    // must reach the files, or be settled, first, or a replay after this
    // commit would undo it. The process's own kept journals are older and
    // replay before it anyway.
    if (!NoJournalsSinceCheck() && RecoverJournals().Skipped == 0) FJournalLeft = false;
    TRedoJournal journal(RemoveTrailingBackslash(FDirectory), JournalIO(), &DataEngine());
    // Alone on the folder, every commit, forced or not, is written to a
    // fresh journal, synced and kept: once its journal is durable, so is
    // the commit, and its files wait for the next sync point. Otherwise the
    // spare is written over only while the process keeps no journal: its
    // name is older than theirs, and a journal replays in the order of its
    // name, so a kept one could replay over what it then holds. A forced
    // commit settles them and so puts a spare back.
    const bool keep = MayKeepJournals();
    TSpareJournal spare;
    if (FProcessJournals) {
        const std::lock_guard<std::mutex> place(FProcessJournals->Mutex());
        if (keep) {
            spare = TakeFreshJournal();
        } else {
            DropFreshJournals();
            if (FProcessJournals->Kept().empty()) {
                spare = FProcessJournals->Spare();
                FProcessJournals->Spare() = {};
            }
        }
    }
    const bool fresh = keep && !spare.Empty();
    try {
        // A forced commit settles the kept journals before its own goes: a
        // kept one replayed without it would undo it where both wrote.
        journal.Commit(
            Capture, Forced && !keep,
            [&] {
                // The files it wrote in place are synced already.
                if (FProcessJournals) {
                    const std::lock_guard<std::mutex> place(FProcessJournals->Mutex());
                    std::vector<std::string>& unsynced = FProcessJournals->UnsyncedFiles();
                    const TJournalEntries& entries = Capture.Entries();
                    for (const TJournalEntry& entry : entries.Entries)
                        if (!entry.MovesFiles())
                            unsynced.erase(
                                std::remove(unsynced.begin(), unsynced.end(), entries.Files[entry.File]),
                                unsynced.end());
                }
                SettleKeptJournals(JournalIO());
            },
            &spare);
    } catch (...) {
        // A spare the commit did not come to take is as good as before; so
        // is a fresh journal, which goes back to the front.
        if (fresh && !spare.Empty()) {
            const std::lock_guard<std::mutex> place(FProcessJournals->Mutex());
            FProcessJournals->Fresh().push_front(spare);
        } else {
            PutSpareBack(spare);
        }
        Logged = journal.Logged();
        if (Logged) FJournalLeft = true;
        throw;
    }
    Logged = true;
    PutSpareBack(spare);
    if (journal.Kept().empty()) return;
    size_t kept = 0;
    {
        const std::lock_guard<std::mutex> place(FProcessJournals->Mutex());
        FProcessJournals->Kept().push_back({journal.Kept(), journal.KeptHandle()});
        std::vector<std::string>& unsynced = FProcessJournals->UnsyncedFiles();
        for (const std::string& file : Capture.Entries().Files)
            if (std::find(unsynced.begin(), unsynced.end(), file) == unsynced.end()) unsynced.push_back(file);
        kept = FProcessJournals->Kept().size();
    }
    if (kept >= FKeptJournalLimit) RecycleKeptJournals();
}

void TDataDirectory::RecycleKeptJournals() {
    const std::lock_guard<std::mutex> place(FProcessJournals->Mutex());
    if (FProcessJournals->Kept().empty()) return;
    IJournalIO& io = JournalIO();
    const std::string folder = RemoveTrailingBackslash(FDirectory);
    SyncFiles(io, FProcessJournals->UnsyncedFiles());
    FProcessJournals->UnsyncedFiles().clear();
    std::vector<TKeptJournal> kept = std::move(FProcessJournals->Kept());
    FProcessJournals->Kept().clear();
    // Oldest first, as removals go: the ones a power loss leaves at their
    // names are the latest and replay in order over what is all in place.
    // Under a new name a journal's content, which names the old one, is no
    // journal any more. Held exclusively from then on, as fresh journals
    // are, so that no recoverer settles it (the taking mark first: the OS
    // drops the shared lock before it gives the exclusive one); one that
    // cannot be so held, goes.
    std::deque<TSpareJournal> recycled;
    for (const TKeptJournal& journal : kept) {
        TSpareJournal fresh;
        if (journal.Handle != kInvalidFileHandle && io.MarkTaking(journal.Handle) &&
            io.TryLock(journal.Handle) && RenameJournalFile(io, folder, journal.Name, fresh.Name)) {
            fresh.Handle = journal.Handle;
            recycled.push_back(fresh);
        } else {
            RemoveHeldJournal(io, journal);
        }
    }
    // Durable before any of them is written over: under its old name a new
    // commit's content would mean nothing.
    if (!io.SyncFolder(folder)) {
        const int32_t error = LastOSError();
        for (const TSpareJournal& journal : recycled)
            RemoveHeldJournal(io, journal);
        SetLastOSError(error);
        RaiseJournalWriteError(folder, &DataEngine());
    }
    std::deque<TSpareJournal>& fresh = FProcessJournals->Fresh();
    fresh.insert(fresh.end(), recycled.begin(), recycled.end());
}

void TDataDirectory::SyncWrittenFiles() {
    // The spare goes too: what follows may replace or remove files that its
    // stale content names, without a journal of the process's that would
    // write over it first. So do the fresh journals, so that the folder
    // holds none of the process's journals after a sync point.
    SettleKeptJournals(JournalIO(), true);
}

void TDataDirectory::SettleKeptJournals(IJournalIO& io, bool RemoveSpare) {
    if (!FProcessJournals) return;
    const std::lock_guard<std::mutex> place(FProcessJournals->Mutex());
    if (FProcessJournals->Kept().empty() &&
        !(RemoveSpare && (!FProcessJournals->Spare().Empty() || !FProcessJournals->Fresh().empty())))
        return;
    // A file gone was replaced or removed after a recoverer replayed the
    // journals, which syncs the files first.
    SyncFiles(io, FProcessJournals->UnsyncedFiles());
    FProcessJournals->UnsyncedFiles().clear();
    TLeftJournals left;
    left.Kept = std::move(FProcessJournals->Kept());
    FProcessJournals->Kept().clear();
    if (RemoveSpare) {
        left.Spare = FProcessJournals->Spare();
        FProcessJournals->Spare() = {};
        left.Fresh = std::move(FProcessJournals->Fresh());
        FProcessJournals->Fresh().clear();
    }
    RemoveJournals(io, std::move(left));
}

void TDataDirectory::SyncFiles(IJournalIO& io, const std::vector<std::string>& Names) {
    std::string unsynced;
    if (!SyncFilesByName(io, Names, true, unsynced)) RaiseJournalWriteError(unsynced, &DataEngine());
}

void TDataDirectory::RemoveJournals(IJournalIO& io, TLeftJournals Left) {
    if (Left.Empty()) return;
    for (const TKeptJournal& journal : Left.Kept)
        RemoveHeldJournal(io, journal);
    if (!Left.Spare.Empty()) RemoveHeldJournal(io, Left.Spare);
    for (const TSpareJournal& journal : Left.Fresh)
        RemoveHeldJournal(io, journal);
    // Durable before any later write in place: a commit that reuses a spare
    // syncs no folder that would make it so, and a removed spare's stale
    // content must not come back over what other writers, no longer asked to
    // settle it, write.
    io.SyncFolder(RemoveTrailingBackslash(FDirectory));
}

bool TDataDirectory::IsOwnKeptJournal(const std::string& Name) const {
    if (!FProcessJournals) return false;
    const std::lock_guard<std::mutex> place(FProcessJournals->Mutex());
    if (!FProcessJournals->Spare().Empty() && FProcessJournals->Spare().Name == Name) return true;
    const auto named = [&](const auto& Journal) { return Journal.Name == Name; };
    return std::any_of(FProcessJournals->Kept().begin(), FProcessJournals->Kept().end(), named) ||
           std::any_of(FProcessJournals->Fresh().begin(), FProcessJournals->Fresh().end(), named);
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
