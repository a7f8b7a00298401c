#include "engine/storage/journal_count.h"

#include "engine/storage/redo_journal.h"
#include "engine/support/os_errors.h"

namespace velqor {

bool IsJournalName(const std::string& Name) {
    return JournalWriterPid(Name) >= 0;
}

void RecountJournals(IJournalCount& Count, IJournalIO& IO, const std::string& Folder) {
    if (!Count.LockJournalCount()) return;
    std::vector<std::string> named;
    std::vector<std::string> hidden;
    // A listing cut short leaves the count unknown rather than too low.
    const bool whole =
        IO.List(Folder, kJournalMask, named) && IO.List(Folder, std::string(".") + kJournalMask, hidden);
    Count.WriteJournalCount(whole ? static_cast<int64_t>(named.size() + hidden.size()) : -1);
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
    if (deleted) Settle(locked, -1);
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
    if (change < 0 && renamed) Settle(locked, change);
    if (locked) FCount->UnlockJournalCount();
    SetLastOSError(error);
    return renamed;
}

} // namespace velqor
