#pragma once
// The remote branch of a cursor: the requests a cursor of a client/server
// session sends instead of doing the work locally. The cursor calls only
// this interface. A client engine with the server library installed makes
// the real one (TDataEngine::SetRemoteCursorFactory); without it every
// request is refused with error 11280.
//
// The moves take the client's position (where the cursor believes it
// stands) and give back the server cursor's state after the operation; the
// sizes they need come with the request, as the cursor knows them.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/cursor/remote_cursor_requests.h"
#include "engine/cursor/wire_cursor_blocks.h"
#include "engine/storage/blob_header.h"
#include "engine/storage/data_header.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/index_header.h"

namespace velqor {

class TDataSession;
class TExpToken;
struct TCursorCreateParams;

// A table's definitions as its server describes them to a client: what
// the server packs and the client's table object takes (the server's wire
// block adds the table's password beside them).
struct TRemoteTableInfo {
    bool ReadOnly = false;
    bool MarkedReadOnly = false;
    TDataHeader DataHeader;
    std::vector<TFieldDefinition> Fields;
    TIndexHeader IndexHeader;
    std::vector<TIndexDefinition> Indexes;
    TIndexDefinition TextIndex;
    TBlobHeader BlobHeader;
};

// What a remote open learns: the table's definitions when the session's
// table object does not hold them yet, the index and the state.
struct TRemoteOpenReply {
    std::optional<TRemoteTableInfo> Table;
    TCursorStateBlock State;
    uint8_t IndexPos = 0;
};

enum class TRemoteFilterChange : uint8_t { Drop, Activate, Deactivate };

// What a cursor does with the callbacks the server sends while one of its
// requests runs; each answers as the cursor's own hooks do.
class IRemoteCursorCallbacks {
  public:
    virtual ~IRemoteCursorCallbacks() = default;
    // The record size of the cursor whose server handle is RemoteID (0: the
    // requesting cursor), which a filter callback's record must have.
    virtual size_t CallbackRecordSize(int32_t RemoteID) = 0;
    // The callback filter of that cursor on one record; false when it has
    // none.
    virtual bool FilterRecord(int32_t RemoteID, std::span<const uint8_t> Record, int32_t RecordNumber) = 0;
    virtual void Progress(uint16_t PercentDone) = 0;
    virtual void SteppedProgress(const std::string& Step, uint16_t PercentDone) = 0;
    virtual void Log(const std::string& Message) = 0;
    virtual void DataLost(uint8_t Cause, const std::string& ContextInfo, bool& Continue,
                          bool& StopAsking) = 0;
    // A cached change that failed on the server: the response (0 fail, 1
    // abort, 2 retry, 3 skip); Error is nil when the message carried none.
    virtual uint8_t CacheError(int32_t RecordNumber, std::span<uint8_t> Record, std::span<uint8_t> OldRecord,
                               uint8_t OperationType, bool Retrying, const std::exception* Error) = 0;
};

// The moves without items of their own but the client's position.
enum class TRemoteMove : uint8_t { SetToBegin, SetToEnd, Refresh, ResetRange, LockTable };

class IRemoteCursor {
  public:
    virtual ~IRemoteCursor() = default;

    // The server's ID of a new cursor of the database DataDirectoryID.
    virtual int32_t CreateCursor(int32_t DataDirectoryID) = 0;
    virtual void FreeCursor(int32_t RemoteID) = 0;
    virtual TRemoteOpenReply OpenCursor(int32_t RemoteID, const std::string& TableName, bool Exclusive,
                                        bool ReadOnly) = 0;
    virtual void CloseCursor(int32_t RemoteID) = 0;
    virtual void FlushBuffers(int32_t RemoteID, bool ForceFlush) = 0;
    virtual void FlushOSBuffers(int32_t RemoteID) = 0;

    // Moves and reads. A read of next or prior records (Forward) takes
    // RecordsToRead records per request and keeps them for the next calls,
    // until another request of this cursor ends the run; RecordBuffer (may
    // be nil) gets the record, or zeros for a result other than 0.
    virtual TCursorStateBlock Move(int32_t RemoteID, TRemoteMove What, const TPositionPrefix& Position,
                                   size_t BookmarkSize) = 0;
    virtual TCursorStateBlock SetToRecordNumber(int32_t RemoteID, int32_t Value, size_t BookmarkSize) = 0;
    virtual uint16_t ReadRecord(int32_t RemoteID, bool Forward, const TPositionPrefix& Position,
                                int32_t RecordsToRead, const TCursorShape& Shape, uint8_t* RecordBuffer,
                                TCursorStateBlock& State) = 0;
    // Records read forward from Start, where the cursor stands, which the
    // next forward reads take first; a cursor that keeps none reads them
    // again.
    virtual void TakeReadAhead(const TCursorStateBlock& Start, std::vector<TReadAheadRecord> Records) {
        (void)Start;
        (void)Records;
    }
    // RecordBuffer (RecordSize bytes) is what a lock compares the stored
    // record with; it gets the record.
    virtual uint16_t GetCurrentRecord(int32_t RemoteID, const TPositionPrefix& Position,
                                      uint8_t* RecordBuffer, bool LockIt, const TCursorShape& Shape,
                                      TCursorStateBlock& State) = 0;
    virtual bool SetToBookmark(int32_t RemoteID, std::span<const uint8_t> Bookmark, bool NearSet,
                               bool SuppressChangeDetection, TCursorStateBlock& State) = 0;

    // Record changes (the record as the cursor holds it) and locks.
    // Blobs: the changed values of an append or modify, each named by the
    // server's handle that Record's field holds.
    virtual TCursorStateBlock ChangeRecord(int32_t RemoteID, TRecordChangeRequest::TKind Kind,
                                           const TPositionPrefix& Position, std::span<const uint8_t> Record,
                                           bool UnlockIt, bool RefreshFilter, size_t BookmarkSize,
                                           const std::vector<TBlobAttachment>& Blobs) = 0;
    virtual void CancelRecord(int32_t RemoteID) = 0;
    virtual void UnlockRecord(int32_t RemoteID, const TPositionPrefix& Position, int32_t RecordNumber) = 0;
    virtual void UnlockTable(int32_t RemoteID) = 0;
    virtual bool LockSemaphore(int32_t RemoteID, int32_t Number, bool Lock) = 0;

    // Searches, ranges, the current index, positioning on another cursor,
    // clones, the table's size and record blocks: each takes its request's
    // items as the cursor made them. A record wanted back (NewRecord, may be
    // nil) has the shape's RecordSize; states carry the bookmark size the
    // cursor has after the request (a new index's for an index switch).
    virtual bool Find(const TFindRequest& Request, const TCursorShape& Shape, uint8_t* NewRecord,
                      TCursorStateBlock& State) = 0;
    virtual bool Locate(const TLocateRequest& Request, const TCursorShape& Shape, uint8_t* NewRecord,
                        TCursorStateBlock& State) = 0;
    virtual TCursorStateBlock SetRange(const TSetRangeRequest& Request, size_t BookmarkSize) = 0;
    virtual TCursorStateBlock SetIndexName(const TSetIndexNameRequest& Request, size_t NewBookmarkSize) = 0;
    virtual TCursorStateBlock SetToCursor(const TSetToCursorRequest& Request, size_t BookmarkSize) = 0;
    // The clone's record, and the bytes of each BLOB value the server opened
    // for it, in field order.
    virtual uint16_t CloneRecord(const TPositionRequest& Request, const TCursorShape& Shape,
                                 std::vector<uint8_t>& Record, std::vector<std::vector<uint8_t>>& Blobs,
                                 TCursorStateBlock& State) = 0;
    virtual int64_t TableSize(int32_t RemoteID) = 0;
    // At most Request.Count records and bookmarks come back. Position is
    // where the client stands, for a server cursor that read ahead of it.
    virtual TBlockReadReply ReadRecordBlock(const TBlockReadRequest& Request, const TPositionPrefix& Position,
                                            const TCursorShape& Shape) = 0;
    // The records and bookmarks of Request come back changed in place;
    // Changed gets the count the server reports (none for a refresh).
    virtual TCursorStateBlock RecordBlock(uint16_t Code, TRecordBlockRequest& Request, int32_t& Changed,
                                          const TCursorShape& Shape) = 0;
    virtual TCursorStateBlock ParamRecordBlock(uint16_t Code, TParamRecordRequest& Request, int32_t& Changed,
                                               const TCursorShape& Shape) = 0;

    // Table maintenance; Params as checked and completed locally.
    virtual void CreateTable(int32_t RemoteID, const std::string& TableName, bool Temporary,
                             const TCursorCreateParams& Params) = 0;
    virtual void DeleteTable(int32_t RemoteID, const std::string& TableName) = 0;
    virtual void RenameTable(int32_t RemoteID, const std::string& TableName,
                             const std::string& NewTableName) = 0;
    virtual TCursorStateBlock EmptyTable(int32_t RemoteID, size_t BookmarkSize) = 0;
    virtual void GetDataHeader(int32_t RemoteID, const std::string& TableName, TDataHeader& Header,
                               std::string& Password) = 0;
    // Maintenance of a closed table; the server's reports arrive through
    // the callbacks. Repair answers whether nothing was found.
    virtual void AlterTable(const TAlterTableRequest& Request) = 0;
    virtual bool RepairTable(const TRepairTableRequest& Request) = 0;
    virtual void UpgradeTable(const TUpgradeTableRequest& Request) = 0;
    virtual void OptimizeTable(const TOptimizeTableRequest& Request) = 0;
    // Copies, delimited text (Code 560 import, 570 export) and index
    // changes of the open table. The index changes' states have the
    // bookmark size of the index the server's cursor stands on afterwards.
    virtual TCursorStateBlock CopyTable(const TCopyTableRequest& Request, size_t BookmarkSize) = 0;
    virtual TCursorStateBlock TransferText(uint16_t Code, const TTextTableRequest& Request,
                                           size_t BookmarkSize) = 0;
    virtual TCursorStateBlock AddIndex(bool Primary, const TAddIndexRequest& Request) = 0;
    virtual TCursorStateBlock DeleteIndex(const TDeleteIndexRequest& Request) = 0;
    virtual TCursorStateBlock DeleteAllIndexes(const TPositionRequest& Request) = 0;

    // Open BLOBs: the server's value of a field opened (the record buffer
    // comes back with the server's negated handle in the field, Value with
    // the bytes), freed, or all freed.
    virtual void OpenBlob(int32_t RemoteID, uint16_t FieldNum, std::span<uint8_t> RecordBuffer, uint8_t Mode,
                          bool UsePhysicalFields, bool SystemBlob, std::vector<uint8_t>& Value) = 0;
    virtual void FreeBlob(int32_t RemoteID, uint16_t FieldNum, std::span<const uint8_t> RecordBuffer,
                          bool UsePhysicalFields, bool SystemBlob) = 0;
    virtual void FreeAllBlobs(int32_t RemoteID, bool ForceFree) = 0;

    // --- Filters, text-index parameters, streams and the server's callbacks ---

    // Who answers the callbacks the server sends while this cursor's
    // requests run (nil: none answered but the session's own).
    virtual void SetCallbacks(std::unique_ptr<IRemoteCursorCallbacks> Callbacks) = 0;
    // The server's handle of a new filter: an expression tree (packed here
    // for the server's version; OptimizeLevel gets the server's level) or
    // the cursor's callback filter, which the server asks record by record.
    virtual int32_t AddExpressionFilter(int32_t RemoteID, TExpToken* Tree, bool FreeTokens, bool UseExisting,
                                        bool CalculateCosts, uint8_t& OptimizeLevel) = 0;
    virtual int32_t AddCallbackFilter(int32_t RemoteID, bool UseExisting, bool CalculateCosts) = 0;
    // Drops, activates or deactivates the server's filter (0: all of them);
    // ExecutionTime gets an activation's time when the server tells it.
    virtual TCursorStateBlock ChangeFilter(int32_t RemoteID, TRemoteFilterChange What,
                                           const TPositionPrefix& Position, int32_t Filter,
                                           size_t BookmarkSize, double& ExecutionTime) = 0;
    virtual TTextIndexParamsBlock GetTextIndexParams(int32_t RemoteID) = 0;
    // A stream of the table's records made by the server, or one loaded
    // into it (the cache errors of mode 2 asked through the callbacks).
    virtual std::vector<uint8_t> SaveToStream(int32_t RemoteID, const TPositionPrefix& Position, uint8_t Mode,
                                              bool SendProgress, size_t BookmarkSize,
                                              TCursorStateBlock& State) = 0;
    virtual TCursorStateBlock LoadFromStream(int32_t RemoteID, const TPositionPrefix& Position,
                                             std::span<const uint8_t> Stream, uint8_t Mode, bool SendProgress,
                                             bool SendErrors, size_t BookmarkSize) = 0;
};

// The branch the engine's factory makes, or one that refuses every request
// when the engine has none.
std::unique_ptr<IRemoteCursor> NewRemoteCursor(TDataSession& Session);

} // namespace velqor
