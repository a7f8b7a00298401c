#pragma once
// The cursor's public calls on a remote session: each sends its request
// through the cursor's IRemoteCursor and takes the server cursor's state
// from the reply, so that the position, counts and bookmark read as a local
// cursor's would. The cursor keeps no pages or record slots of its own then.

#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor_parts.h"
#include "engine/cursor/remote_cursor.h"

namespace velqor {

class TBlobBuffer;
class TFilter;

struct TDataCursorParts::TRemoteBranch {
    // The open after the table object is made: definitions, index and state
    // from the server (none with NoRemoteCall: the caller describes it).
    static void Open(TDataCursor& Cursor, bool NoRemoteCall);
    // The definitions, index and state of an open's reply taken.
    static void TakeOpenReply(TDataCursor& Cursor, const TRemoteOpenReply& Reply);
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
    static void CancelRecord(TDataCursor& Cursor);

    // The client's table object notes the locks the server holds for this
    // session, so that RecordIsLocked and TableIsLocked answer as locally;
    // the server's answer decides, the note only follows it.
    static void NoteRecordLock(TDataCursor& Cursor, int32_t RecordNumber, bool Locked);
    static void NoteTableLock(TDataCursor& Cursor, bool Locked);
    static void LockRecord(TDataCursor& Cursor, int32_t RecordToLock);
    static void UnlockRecord(TDataCursor& Cursor, int32_t RecordToUnlock, bool NoRemoteCall);

    // Searches, ranges, the index, positioning on another cursor, clones
    // and the table's size (remote_branch_search.cpp).
    static TCursorShape ShapeWithFields(const TDataCursor& Cursor);
    static bool Find(TDataCursor& Cursor, bool KeyProvided, const uint8_t* Buffer, int32_t SearchFieldCount,
                     bool IsSoftSeek, uint16_t PartialLength, uint8_t* NewRecordBuffer);
    static bool Locate(TDataCursor& Cursor, uint16_t Count, const TDataCursor::TKeyFields& Fields,
                       const uint8_t* RecordBuffer, bool IsCaseInsensitive, uint16_t LastPartialLength,
                       uint8_t* NewRecordBuffer);
    static void SetRange(TDataCursor& Cursor, bool KeysProvided, const uint8_t* BeginBuffer,
                         int32_t BeginFieldCount, const uint8_t* EndBuffer, int32_t EndFieldCount);
    static void SetIndexPos(TDataCursor& Cursor, uint8_t Value);
    static void SetToDataCursor(TDataCursor& Cursor, TDataCursor& Source);
    static uint16_t CloneCurrentRecord(TDataCursor& Cursor, uint8_t* RecordBuffer);
    static int64_t TableSize(const TDataCursor& Cursor);

    // Record blocks (remote_branch_blocks.cpp).
    static int32_t ReadRecordBlock(TDataCursor& Cursor, uint16_t Code, int32_t ReadOffset,
                                   const uint8_t* BookmarkBuffer, bool ResetPosition, int32_t& NumRecords,
                                   const TDataCursor::TRecordBlock& Block);
    static void RefreshRecordBlock(TDataCursor& Cursor, int32_t NumRecords,
                                   const TDataCursor::TRecordBlock& Block);
    static void DeleteRecordBlock(TDataCursor& Cursor, int32_t NumRecords, int32_t& RecordsDeleted,
                                  std::span<uint8_t> RecordsBuffer, std::span<const uint8_t> BookmarksBuffer);
    static void ParamRecordBlock(TDataCursor& Cursor, bool Add, int32_t& Changed,
                                 std::span<const uint8_t> ParamRecordBuffer,
                                 std::span<const std::string> Blobs, uint8_t* RecordBuffer,
                                 std::span<uint8_t> Bookmark);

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
    // The server's filter made again after the client's tree of Filter took
    // new constants (an expression filter: dropped, added again and, when
    // active, activated; a callback filter: asked about again when active).
    static void ResetFilter(TDataCursor& Cursor, TFilter& Filter, int32_t FilterHandle);
    // Table maintenance, copies, delimited text and index changes
    // (remote_branch_tables.cpp): each after the local checks, the work
    // the server's.
    static void AlterTable(TDataCursor& Cursor, const TAlterTableParams& Params);
    static bool RepairTable(TDataCursor& Cursor, bool VerifyOnly, bool FixBlobSignatures, bool SendProgress,
                            bool SendLog, bool ForceIndexRebuild);
    static void UpgradeTable(TDataCursor& Cursor, bool SendProgress, bool SendLog);
    static void OptimizeTable(TDataCursor& Cursor, const std::string& IndexName, bool SuppressBackups,
                              bool SendProgress);
    static void CopyTable(TDataCursor& Cursor, const std::string& DatabaseName, const std::string& TableName,
                          bool CopyIndexes, bool SendProgress, bool CopyData);
    static void TransferText(TDataCursor& Cursor, bool Import, const std::string& FileName, char Delimiter,
                             uint16_t NumberOfFields, std::span<const TFieldDefinition* const> Fields,
                             const std::string& DateFormat, const std::string& TimeFormat, char DecSeparator,
                             bool Headers, bool SendProgress);
    // The definition completed locally; the table object takes the change
    // the server made. Key violations suppressed are dropped as the
    // server's questions are answered.
    static void AddIndex(TDataCursor& Cursor, const TIndexDefinition& Definition, bool Primary,
                         bool SuppressKeyViolation);
    static void DeleteIndex(TDataCursor& Cursor, const std::string& IndexName);
    static void DeleteAllIndexes(TDataCursor& Cursor);
    // Text-index parameters and streams (remote_branch_streams.cpp).
    static void GetTextIndexParams(TDataCursor& Cursor);
    static void SaveToStream(TDataCursor& Cursor, std::vector<uint8_t>& DestBuffer, uint8_t Mode,
                             bool SendProgress);
    static void LoadFromStream(TDataCursor& Cursor, const uint8_t* SourceBuffer, int32_t SourceBufferSize,
                               uint8_t Mode, bool SendProgress, bool SendErrors);
};

} // namespace velqor
