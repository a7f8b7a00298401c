#pragma once
// Cached updates: the cursor's private in-memory copy of its records, filled
// from the table and freed with its session; on the copy, the numbers its
// records had in the table and the hook asked when sending a change back
// fails.

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

class TDataEngine;

class TDataCursorParts::TCachedUpdates {
  public:
    TCachedUpdates() = default;
    TCachedUpdates(const TCachedUpdates&) = delete;
    TCachedUpdates& operator=(const TCachedUpdates&) = delete;

    // Fills the copy again with the cursor's records (none made: nothing).
    static void PopulateCachedUpdates(TDataCursor& Cursor);
    static bool CachedUpdates(const TDataCursor& Cursor);
    static void SetCachedUpdates(TDataCursor& Cursor, bool Value);
    // Closes and frees the copy, its database and its session.
    static void FreeCachedUpdates(TDataCursor& Cursor);

    // --- The cursor's own changes ---
    // Changes are marked as the copy's own, kept until they are sent back.
    bool On() const { return FOn; }
    void SetOn(bool Value) { FOn = Value; }

    // --- The copy this cursor made ---
    TDataCursor* Copy() const { return FCopy.get(); }
    // The session and in-memory database the copy lives in, given before it
    // is made; both are closed by FreeCopy, also when making it failed.
    void SetCopyHome(TDataSession* Session, TDataDirectory* Directory) {
        FCopySession = Session;
        FCopyDirectory = Directory;
    }
    // A new, closed cursor in the copy's database (its home given first).
    TDataCursor& MakeCopy();
    // A failure to close the copy is swallowed; Engine closes the session.
    void FreeCopy(TDataEngine* Engine);

    // --- On a copy: by slot, the number its record has in the table the
    // copy was filled from (0 for records added to the copy) ---
    bool IsCopy() const { return FIsCopy; }
    void MarkCopy() { FIsCopy = true; }
    int32_t SourceNumber(int32_t Slot) const {
        const auto at = static_cast<size_t>(Slot);
        return Slot > 0 && at < FSourceNumbers.size() ? FSourceNumbers[at] : 0;
    }
    void SetSourceNumber(int32_t Slot, int32_t Number);
    void ForgetSourceNumbers() { FSourceNumbers.assign(1, 0); }

    // --- The hook asked when a change sent back fails ---
    void SetErrorCallback(void* ClientData, TDataCursor::pCacheErrorCallback Callback) {
        FErrorData = ClientData;
        FErrorCallback = Callback;
    }
    // The hook's response; 0 (fail) without a hook.
    uint8_t AskOnError(int32_t RecordNumber, uint16_t RecordSize, uint8_t* RecordBuffer,
                       uint8_t* OldRecordBuffer, const std::exception& E, uint8_t OperationType,
                       bool Retrying) const;

  private:
    bool FOn = false;
    TDataSession* FCopySession = nullptr;
    TDataDirectory* FCopyDirectory = nullptr;
    std::unique_ptr<TDataCursor> FCopy;
    bool FIsCopy = false;
    std::vector<int32_t> FSourceNumbers;
    void* FErrorData = nullptr;
    TDataCursor::pCacheErrorCallback FErrorCallback = nullptr;
};

} // namespace velqor
