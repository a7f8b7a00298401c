#pragma once
// Keeps the number of journals in a database folder in its lock file, so
// that a commit learns from one read whether any journal but its own is
// there to recover, instead of listing the folder.
//
// Every journal (a redo journal or a file-replacement record, hidden or
// named) is made and removed through TCountedJournalIO, which changes the
// count under the count's byte lock in the same step: the count is raised
// before the file appears and lowered once it is gone, so that under the
// lock it equals the journals present, and otherwise is never below them.
// A writer that dies between the two leaves a count too high, which only
// costs listings until the next recount. Every opener of the folder and
// every recovery that finds none of the journals counted recounts them by
// listing the folder under the lock; a power loss, which may undo a removal
// whose lowered count reached the disk, is always followed by an opener.
//
// A process that keeps journals of its own after commits without force
// learns from the generation beside the count whether anyone else removed
// any of them: every removal of a journal by a process that did not make it
// (a recovery settling, replaying or discarding it) raises the generation in
// the same step that lowers the count, and so does a recount that finds
// fewer than counted. While the generation stays, the keeper's journals are
// all there or still counted, and a count no higher than their number leaves
// no room for anyone else's.
//
// When the count cannot be trusted (the lock file gone or replaced, a
// read-only folder, a record that is not whole) it is unknown and the
// folder is listed instead. When its lock cannot be had, a journal is still
// made: the count is then marked unknown until the next recount, never left
// too low. Nothing is ever refused for the count's sake: a count that
// cannot be written is marked unknown if that can be, and the journal goes
// on (the record's block, once written, is only ever overwritten).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/journal_io.h"

namespace velqor {

class IJournalCount {
  public:
    // None of these raises. Takes the count's lock; false when it cannot be
    // had or the count lives in a file no other process sees.
    virtual bool LockJournalCount() = 0;
    virtual void UnlockJournalCount() = 0;
    // Under the lock: the count (-1 when unknown), and a new one (-1 makes
    // it unknown); false when it could not be written.
    virtual int64_t ReadJournalCount() = 0;
    virtual bool WriteJournalCount(int64_t Count) = 0;
    // Without the lock: the count becomes unknown until the next recount.
    virtual void ForgetJournalCount() = 0;
    // Under the lock: the generation (-1 when unknown), and a new one; false
    // when it could not be written.
    virtual int64_t ReadJournalGeneration() = 0;
    virtual bool WriteJournalGeneration(int64_t Generation) = 0;

  protected:
    ~IJournalCount() = default;
};

// Whether a file name (with or without folder) is a journal's, hidden or not.
bool IsJournalName(const std::string& Name);

// Under the count's lock: raises the generation; when that cannot be
// written, the count becomes unknown instead.
void AdvanceJournalGeneration(IJournalCount& Count);

// Counts the journals of folder, named and hidden, and stores the number
// under the count's lock (raising the generation when it is not the number
// counted before); nothing when the lock cannot be had.
void RecountJournals(IJournalCount& Count, IJournalIO& IO, const std::string& Folder);

// Base's operations, with the count kept as journals are made, removed and
// set aside. Without a count (Count none) it only forwards.
class TCountedJournalIO final : public IJournalIO {
  public:
    TCountedJournalIO(IJournalIO& Base, IJournalCount* Count) : FBase(&Base), FCount(Count) {}

    IJournalIO& Base() const { return *FBase; }
    void SetBase(IJournalIO& Base) { FBase = &Base; }
    void SetCount(IJournalCount* Count) { FCount = Count; }
    // While set, the journals removed (deleted or renamed to no journal's
    // name) are other writers': each removal raises the generation.
    void SetRemovingOthers(bool Value) { FRemovingOthers = Value; }

    TFileHandle CreateJournal(const std::string& fileName) override;
    bool Delete(const std::string& fileName) override;
    bool Rename(const std::string& fileName, const std::string& newName) override;

    TFileHandle OpenFile(const std::string& fileName, bool forWriting) override {
        return FBase->OpenFile(fileName, forWriting);
    }
    bool TryLock(TFileHandle handle) override { return FBase->TryLock(handle); }
    bool TryLockShared(TFileHandle handle) override { return FBase->TryLockShared(handle); }
    bool LockShared(TFileHandle handle) override { return FBase->LockShared(handle); }
    bool MarkTaking(TFileHandle handle) override { return FBase->MarkTaking(handle); }
    bool IsBeingTaken(TFileHandle handle) override { return FBase->IsBeingTaken(handle); }
    bool IsAtName(TFileHandle handle, const std::string& fileName) override {
        return FBase->IsAtName(handle, fileName);
    }
    int64_t Size(TFileHandle handle) override { return FBase->Size(handle); }
    bool Read(TFileHandle handle, int64_t offset, void* buffer, size_t count) override {
        return FBase->Read(handle, offset, buffer, count);
    }
    bool Write(TFileHandle handle, int64_t offset, const void* buffer, size_t count) override {
        return FBase->Write(handle, offset, buffer, count);
    }
    bool WritePieces(TFileHandle handle, int64_t offset, const TFilePiece* pieces, size_t count) override {
        return FBase->WritePieces(handle, offset, pieces, count);
    }
    bool SetSize(TFileHandle handle, int64_t size) override { return FBase->SetSize(handle, size); }
    bool Sync(TFileHandle handle) override { return FBase->Sync(handle); }
    void StartWriteback(TFileHandle handle) override { FBase->StartWriteback(handle); }
    bool Close(TFileHandle handle) override { return FBase->Close(handle); }
    bool Exists(const std::string& fileName) override { return FBase->Exists(fileName); }
    bool List(const std::string& folder, const std::string& mask, std::vector<std::string>& names) override {
        return FBase->List(folder, mask, names);
    }
    bool SyncFolder(const std::string& folder) override { return FBase->SyncFolder(folder); }

  private:
    // Adds Change to the count under its lock when Locked; a journal made
    // without the lock makes the count unknown.
    void Settle(bool Locked, int64_t Change);

    // Settle for a removal: lowers the count and, for another writer's
    // journal, raises the generation.
    void SettleRemoval(bool Locked);

    IJournalIO* FBase;
    IJournalCount* FCount;
    bool FRemovingOthers = false;
};

} // namespace velqor
