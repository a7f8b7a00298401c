#include "engine/storage/journal_count.h"

#include <chrono>

#include "engine/storage/redo_journal.h"
#include "engine/support/os_errors.h"

namespace velqor {

bool IsJournalName(const std::string& Name) {
    return JournalWriterPid(Name) >= 0;
}

void AdvanceJournalGeneration(IJournalCount& Count) {
    const int64_t generation = Count.ReadJournalGeneration();
    // An unknown one starts afresh where no keeper is likely to have seen it.
    const int64_t next =
        generation >= 0
            ? (generation + 1) & 0xFFFFFFFF
            : static_cast<int64_t>(std::chrono::steady_clock::now().time_since_epoch().count() & 0xFFFFFFFF);
    if (!Count.WriteJournalGeneration(next)) Count.WriteJournalCount(-1);
}

void RecountJournals(IJournalCount& Count, IJournalIO& IO, const std::string& Folder) {
    if (!Count.LockJournalCount()) return;
    std::vector<std::string> named;
    std::vector<std::string> hidden;
    // A listing cut short leaves the count unknown rather than too low.
    const bool whole =
        IO.List(Folder, kJournalMask, named) && IO.List(Folder, std::string(".") + kJournalMask, hidden);
    const int64_t counted = whole ? static_cast<int64_t>(named.size() + hidden.size()) : -1;
    // Not what was counted: journals may have gone without lowering the
    // count (or while it was unknown), some perhaps of a keeper that still
    // counts on them.
    if (counted >= 0 && counted != Count.ReadJournalCount()) AdvanceJournalGeneration(Count);
    Count.WriteJournalCount(counted);
    Count.UnlockJournalCount();
}

void TCountedJournalIO::Settle(bool Locked, int64_t Change) {
    if (!Locked) {
        if (Change > 0) FCount->ForgetJournalCount();
        return;
    }
    const int64_t count = FCount->ReadJournalCount();
    if (count < 0) return;
    if (!FCount->WriteJournalCount(count + Change < 0 ? 0 : count + Change) && Change > 0)
        FCount->WriteJournalCount(-1);
}

void TCountedJournalIO::SettleRemoval(bool Locked) {
    // Without the lock the count stays as high as it was: the keeper still
    // finds its journal counted.
    if (!Locked) return;
    if (FRemovingOthers) AdvanceJournalGeneration(*FCount);
    Settle(true, -1);
}

TFileHandle TCountedJournalIO::CreateJournal(const std::string& fileName) {
    if (FCount == nullptr || !IsJournalName(fileName)) return FBase->CreateJournal(fileName);
    const bool locked = FCount->LockJournalCount();
    // Counted before the file appears, so that no reader of the count ever
    // misses it.
    Settle(locked, 1);
    const TFileHandle handle = FBase->CreateJournal(fileName);
    const int32_t error = LastOSError();
    if (handle == kInvalidFileHandle) Settle(locked, -1);
    if (locked) FCount->UnlockJournalCount();
    SetLastOSError(error);
    return handle;
}

bool TCountedJournalIO::Delete(const std::string& fileName) {
    if (FCount == nullptr || !IsJournalName(fileName)) return FBase->Delete(fileName);
    const bool locked = FCount->LockJournalCount();
    const bool deleted = FBase->Delete(fileName);
    const int32_t error = LastOSError();
    // A journal this call did not remove (gone already) was counted off by
    // whoever removed it; one left over stays counted.
    if (deleted) SettleRemoval(locked);
    if (locked) FCount->UnlockJournalCount();
    SetLastOSError(error);
    return deleted;
}

bool TCountedJournalIO::Rename(const std::string& fileName, const std::string& newName) {
    const int64_t change = (IsJournalName(newName) ? 1 : 0) - (IsJournalName(fileName) ? 1 : 0);
    if (FCount == nullptr || change == 0) return FBase->Rename(fileName, newName);
    const bool locked = FCount->LockJournalCount();
    if (change > 0) Settle(locked, change);
    const bool renamed = FBase->Rename(fileName, newName);
    const int32_t error = LastOSError();
    if (change > 0 && !renamed) Settle(locked, -change);
    if (change < 0 && renamed) SettleRemoval(locked);
    if (locked) FCount->UnlockJournalCount();
    SetLastOSError(error);
    return renamed;
}

} // namespace velqor
