#pragma once
// The cursor's public calls on a remote session: each sends its request
// through the cursor's IRemoteCursor and takes the server cursor's state
// from the reply, so that the position, counts and bookmark read as a local
// cursor's would. The cursor keeps no pages or record slots of its own then.

#include <cstdint>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor.h"

namespace velqor {

struct TDataCursor::TRemoteBranch {
    // The open after the table object is made: definitions, index and state
    // from the server (none with NoRemoteCall: the caller describes it).
    static void Open(TDataCursor& Cursor, bool NoRemoteCall);
    // Where the client stands, for the server to check its own cursor by.
    static TPositionPrefix Position(const TDataCursor& Cursor);
    static TCursorShape Shape(const TDataCursor& Cursor);
    static void TakeState(TDataCursor& Cursor, const TCursorStateBlock& State);

    static void Move(TDataCursor& Cursor, TRemoteMove What);
    static bool SetToRecordNumber(TDataCursor& Cursor, int32_t Value);
    static int32_t ReadStep(TDataCursor& Cursor, bool Forward, uint8_t* RecordBuffer);
    static uint16_t GetCurrentRecord(TDataCursor& Cursor, uint8_t* RecordBuffer, bool LockIt);
    static bool SetToBookmark(TDataCursor& Cursor, const uint8_t* BookmarkBuffer, bool NearSet,
                              bool SuppressChangeDetection);
    static void ChangeRecord(TDataCursor& Cursor, TRecordChangeRequest::TKind Kind,
                             const uint8_t* RecordBuffer, bool UnlockIt, bool RefreshFilter);
};

} // namespace velqor
