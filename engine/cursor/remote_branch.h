#pragma once
// The cursor's public calls on a remote session: each sends its request
// through the cursor's IRemoteCursor and takes the server cursor's state
// from the reply, so that the position, counts and bookmark read as a local
// cursor's would. The cursor keeps no pages or record slots of its own then.

#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor.h"

namespace velqor {

class TBlobBuffer;
class TFilter;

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

    // BLOBs (remote_branch_blobs.cpp). The record as the server takes it:
    // each field holding an open value holds the server's handle of it
    // instead (a copy opened without a request its block number); with
    // Blobs, the changed values are attached and listed in Written.
    static std::vector<uint8_t> ServerRecord(TDataCursor& Cursor, const uint8_t* RecordBuffer,
                                             std::vector<TBlobAttachment>* Blobs,
                                             std::vector<TBlobBuffer*>& Written);
    // After the server stored them: the values are clean, and those the
    // engine opened for the change go (the server frees its own).
    static void AfterBlobsWritten(TDataCursor& Cursor, const std::vector<TBlobBuffer*>& Written);

    // Filters and the server's callbacks (remote_branch_filters.cpp).
    static std::unique_ptr<IRemoteCursorCallbacks> NewCallbacks(TDataCursor& Cursor);
    // The cursor's first callback filter on a record the server sent.
    static bool FilterRecord(TDataCursor& Cursor, std::span<const uint8_t> Record, int32_t RecordNumber);
    static uint8_t CacheError(TDataCursor& Cursor, int32_t RecordNumber, std::span<uint8_t> Record,
                              std::span<uint8_t> OldRecord, uint8_t OperationType, bool Retrying,
                              const std::exception* Error);
    // Adds the server's twin of a filter the cursor just made.
    static void AddFilter(TDataCursor& Cursor, TFilter& Filter, bool FreeTokens, bool UseExisting,
                          bool CalculateCosts);
    // The server's filter of FilterHandle (0: all) dropped, activated or
    // deactivated, and the cursor's state taken from the reply.
    static void ChangeFilter(TDataCursor& Cursor, TRemoteFilterChange What, int32_t FilterHandle);
    // Text-index parameters and streams (remote_branch_streams.cpp).
    static void GetTextIndexParams(TDataCursor& Cursor);
    static void SaveToStream(TDataCursor& Cursor, std::vector<uint8_t>& DestBuffer, uint8_t Mode,
                             bool SendProgress);
    static void LoadFromStream(TDataCursor& Cursor, const uint8_t* SourceBuffer, int32_t SourceBufferSize,
                               uint8_t Mode, bool SendProgress, bool SendErrors);
};

} // namespace velqor
