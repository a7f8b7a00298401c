#pragma once
// One attempt of a record change: the table write lock outside a
// transaction (inside one only change detection: the transaction already
// excludes other writers), the record lock, the cursor's index to return
// to, the checks that come before any change and the index upkeep, each
// change kept in an undo list. Ending without Stored undoes the change
// before the locks go; the cursor returns to its index in any case.

#include <cstdint>
#include <exception>
#include <vector>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor_parts.h"
#include "engine/cursor/lent_object.h"
#include "engine/cursor/record_undo.h"
#include "engine/support/silent_abort.h"

namespace velqor {

// The cursor's own steps of a record change.
struct TDataCursorParts::TChangeSteps {
    // The current record's slot read into the current record buffer.
    static void ReadCurrentRecord(TDataCursor& Cursor);
    // The same where the current record was made from its key, so that a
    // change and its triggers see every field.
    static void ReadWholeCurrentRecord(TDataCursor& Cursor);
    static void LockChangedRecord(TDataCursor& Cursor, int32_t RecordNumber, bool Appending = false);
    // 8708, after unlocking LockedRecord (0: none), when Stored is deleted
    // or no longer holds the record RecordBuffer was read from.
    static void CheckRecordUnchanged(TDataCursor& Cursor, const uint8_t* RecordBuffer, const TRecord& Stored,
                                     int32_t LockedRecord);
    // Parks the cursor on its saved index after a change; with Reposition
    // on the current record's key.
    static void ReturnToIndex(TDataCursor& Cursor, uint8_t SavedIndexPos, bool Reposition);
    // Whether the last record change that failed had been stored already
    // (an after-trigger failed): such a change must not be tried again.
    static bool LastChangeStored(const TDataCursor& Cursor) { return Cursor.FLastChangeStored; }
    static void SetLastChangeStored(TDataCursor& Cursor, bool Value) { Cursor.FLastChangeStored = Value; }
};

// The answers of the error callback, and what the change reached.
struct TChangeAttempt {
    bool Started = false; // past the before-trigger: the error callback decides
    bool Stored = false;  // flushed: a retry would change the table twice
};

// What a record change fills as it goes: the cursor keeps one between
// changes and lends it to each, so that a change allocates nothing once
// these have grown.
struct TRecordChangeBuffers {
    explicit TRecordChangeBuffers(TDataCursor& Cursor) : Undo(Cursor) {}
    TRecordUndo Undo;
    std::vector<uint8_t> Key;
    std::vector<uint8_t> OtherKey;
    std::vector<uint8_t> SlotCopy;
};

class TRecordChange {
  public:
    TRecordChange(TDataCursor& Cursor, bool Reposition);
    ~TRecordChange();
    TRecordChange(const TRecordChange&) = delete;
    TRecordChange& operator=(const TRecordChange&) = delete;

    // Held until the end, unless the edit holds it already. Appending: the
    // slot is the one an append fills.
    void LockRecord(int32_t RecordNumber, bool Appending = false);
    // The slot, fetched again so that changes of others are seen; held
    // until the change ends.
    TRecord& FetchSlot(int32_t RecordNumber);
    // 9729 for the first unique index where NewRecord's key exists
    // already; with OldRecord only the keys that change are checked.
    void CheckUniqueKeys(const uint8_t* NewRecord, const uint8_t* OldRecord);
    // CheckUniqueKeys for a new record, whose key in the last unique index
    // is inserted by its check (kept in the undo list): one descent of that
    // tree instead of two. Nothing is inserted when a key exists already;
    // InsertKeys then leaves that index out. With keys deferred it only
    // checks.
    void CheckAndInsertUniqueKeys(const uint8_t* NewRecord, int32_t RecordNumber);
    void KeepCounters() { FUndo.KeepCounters(); }
    // Writes Image into the held slot (kept first in the undo list).
    void WriteSlot(const uint8_t* Image, bool Appended);
    // The head of the free-slot chain (or a new slot), held; true for a
    // new slot at the end.
    bool AllocateSlot();
    void KeepSlot(bool Appended) { FUndo.KeepSlot(*FSlot, Appended); }
    TRecord& Slot() { return *FSlot; }
    // A copy of the held slot's record as it is now, kept until the change
    // ends.
    const uint8_t* SlotCopy();
    void InsertKeys(const uint8_t* Record, int32_t RecordNumber);
    void DeleteKeys(const uint8_t* Record);
    // True when some key moved.
    bool ModifyKeys(const uint8_t* OldRecord, const uint8_t* NewRecord, int32_t RecordNumber);
    // The flush; afterwards the change stands.
    void Store(bool ForceIndexHeader, bool ForceBlobHeader);

  private:
    void ReleaseSlot();
    // Each index with keys in turn, with its own tree (UniqueOnly: only the
    // unique ones); the cursor stays on its index.
    template <class TEach> void ForEachIndex(TEach Each, bool UniqueOnly = false);
    // The same positions, without loading their trees.
    template <class TEach> void ForEachIndexDefinition(TEach Each, bool UniqueOnly);

    TDataCursor& FCursor;
    TLent<TRecordChangeBuffers> FBuffers;
    // The index whose key CheckAndInsertUniqueKeys inserted (-1: none).
    int32_t FKeyInsertedEarly = -1;
    TRecordUndo& FUndo;
    bool FWriteLocked = false;
    bool FStored = false;
    bool FReposition = false;
    uint8_t FSavedIndexPos = 0;
    int32_t FLockedRecord = 0;
    TRecord* FSlot = nullptr;
    std::vector<uint8_t>& FKey;
    std::vector<uint8_t>& FOtherKey;
};

// At the end of an update or delete attempt, whatever happened: the BLOB
// values the triggers opened on the old image are released.
class TTriggerBlobRelease {
  public:
    explicit TTriggerBlobRelease(TDataCursor& Cursor) : FCursor(Cursor) {}
    ~TTriggerBlobRelease();
    TTriggerBlobRelease(const TTriggerBlobRelease&) = delete;
    TTriggerBlobRelease& operator=(const TTriggerBlobRelease&) = delete;

  private:
    TDataCursor& FCursor;
};

void FireErrorCallback(TDataCursor& Cursor, uint8_t ErrorType, int32_t RecordNumber, uint8_t* RecordBuffer,
                       const std::exception& E, uint8_t& Response);
// Nothing with SuppressTriggers.
void FireTrigger(TDataCursor& Cursor, uint8_t TriggerType, int32_t RecordNumber, uint8_t* RecordBuffer,
                 uint8_t* OldRecordBuffer);

// The error types of the error callback.
enum TChangeErrorType : uint8_t { etInsert = 0, etUpdate = 1, etDelete = 3 };

// Runs Attempt until it succeeds or the error callback says fail or abort.
// A failure before the before-trigger ran, with SuppressTriggers, or of an
// attempt already stored propagates; an answer other than abort or retry
// counts as fail.
template <class TAttempt>
void RunRecordChange(TDataCursor& Cursor, uint8_t ErrorType, int32_t RecordNumber, uint8_t* RecordBuffer,
                     TAttempt Attempt) {
    for (;;) {
        TChangeAttempt attempt;
        try {
            Attempt(attempt);
            return;
        } catch (const EAbort&) {
            throw;
        } catch (const std::exception& e) {
            TChangeSteps::SetLastChangeStored(Cursor, attempt.Stored);
            if (!attempt.Started || Cursor.SuppressTriggers()) throw;
            uint8_t response = 0;
            FireErrorCallback(Cursor, ErrorType, RecordNumber, RecordBuffer, e, response);
            if (response == 1) throw EAbort();
            if (response == 2 && !attempt.Stored) continue;
            throw;
        }
    }
}

} // namespace velqor
