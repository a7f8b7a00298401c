#pragma once
// The client side of a remote cursor: each request of a cursor of a remote
// session packed with the request's own items (remote_cursor_requests.h),
// sent through the session and its reply read back. Next and prior reads
// fetch RecordsToRead records in one request and hand them out one per call
// from the cursor's own copy of the reply, until a request of this cursor
// that moves it ends the run (flushes, unlocks, semaphores, the data header
// and BLOB requests do not).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/remote_cursor.h"
#include "engine/storage/wire_items.h"

namespace velqor {

class TDataSession;
class TRemoteDataSession;

class TRemoteDataCursor final : public IRemoteCursor {
  public:
    explicit TRemoteDataCursor(TDataSession& Session);

    int32_t CreateCursor(int32_t DataDirectoryID) override;
    void FreeCursor(int32_t RemoteID) override;
    TRemoteOpenReply OpenCursor(int32_t RemoteID, const std::string& TableName, bool Exclusive,
                                bool ReadOnly) override;
    void CloseCursor(int32_t RemoteID) override;
    void FlushBuffers(int32_t RemoteID, bool ForceFlush) override;
    void FlushOSBuffers(int32_t RemoteID) override;

    TCursorStateBlock Move(int32_t RemoteID, TRemoteMove What, const TPositionPrefix& Position,
                           size_t BookmarkSize) override;
    TCursorStateBlock SetToRecordNumber(int32_t RemoteID, int32_t Value, size_t BookmarkSize) override;
    uint16_t ReadRecord(int32_t RemoteID, bool Forward, const TPositionPrefix& Position,
                        int32_t RecordsToRead, const TCursorShape& Shape, uint8_t* RecordBuffer,
                        TCursorStateBlock& State) override;
    void TakeReadAhead(const TCursorStateBlock& Start, std::vector<TReadAheadRecord> Records) override;
    uint16_t GetCurrentRecord(int32_t RemoteID, const TPositionPrefix& Position, uint8_t* RecordBuffer,
                              bool LockIt, const TCursorShape& Shape, TCursorStateBlock& State) override;
    bool SetToBookmark(int32_t RemoteID, std::span<const uint8_t> Bookmark, bool NearSet,
                       bool SuppressChangeDetection, TCursorStateBlock& State) override;

    TCursorStateBlock ChangeRecord(int32_t RemoteID, TRecordChangeRequest::TKind Kind,
                                   const TPositionPrefix& Position, std::span<const uint8_t> Record,
                                   bool UnlockIt, bool RefreshFilter, size_t BookmarkSize,
                                   const std::vector<TBlobAttachment>& Blobs) override;
    void CancelRecord(int32_t RemoteID) override;
    void UnlockRecord(int32_t RemoteID, const TPositionPrefix& Position, int32_t RecordNumber) override;
    void UnlockTable(int32_t RemoteID) override;
    bool LockSemaphore(int32_t RemoteID, int32_t Number, bool Lock) override;

    // Searches, ranges, the index, clones and the table's size
    // (remote_data_cursor_search.cpp).
    bool Find(const TFindRequest& Request, const TCursorShape& Shape, uint8_t* NewRecord,
              TCursorStateBlock& State) override;
    bool Locate(const TLocateRequest& Request, const TCursorShape& Shape, uint8_t* NewRecord,
                TCursorStateBlock& State) override;
    TCursorStateBlock SetRange(const TSetRangeRequest& Request, size_t BookmarkSize) override;
    TCursorStateBlock SetIndexName(const TSetIndexNameRequest& Request, size_t NewBookmarkSize) override;
    TCursorStateBlock SetToCursor(const TSetToCursorRequest& Request, size_t BookmarkSize) override;
    uint16_t CloneRecord(const TPositionRequest& Request, const TCursorShape& Shape,
                         std::vector<uint8_t>& Record, std::vector<std::vector<uint8_t>>& Blobs,
                         TCursorStateBlock& State) override;
    int64_t TableSize(int32_t RemoteID) override;

    // Record blocks (remote_data_cursor_blocks.cpp).
    TBlockReadReply ReadRecordBlock(const TBlockReadRequest& Request, const TPositionPrefix& Position,
                                    const TCursorShape& Shape) override;
    TCursorStateBlock RecordBlock(uint16_t Code, TRecordBlockRequest& Request, int32_t& Changed,
                                  const TCursorShape& Shape) override;
    TCursorStateBlock ParamRecordBlock(uint16_t Code, TParamRecordRequest& Request, int32_t& Changed,
                                       const TCursorShape& Shape) override;

    void GetDataHeader(int32_t RemoteID, const std::string& TableName, TDataHeader& Header,
                       std::string& Password) override;
    void DeleteTable(int32_t RemoteID, const std::string& TableName) override;
    void RenameTable(int32_t RemoteID, const std::string& TableName,
                     const std::string& NewTableName) override;
    TCursorStateBlock EmptyTable(int32_t RemoteID, size_t BookmarkSize) override;

    // Maintenance, copies, delimited text and indexes
    // (remote_data_cursor_tables.cpp).
    void AlterTable(const TAlterTableRequest& Request) override;
    bool RepairTable(const TRepairTableRequest& Request) override;
    void UpgradeTable(const TUpgradeTableRequest& Request) override;
    void OptimizeTable(const TOptimizeTableRequest& Request) override;
    TCursorStateBlock CopyTable(const TCopyTableRequest& Request, size_t BookmarkSize) override;
    TCursorStateBlock TransferText(uint16_t Code, const TTextTableRequest& Request,
                                   size_t BookmarkSize) override;
    TCursorStateBlock AddIndex(bool Primary, const TAddIndexRequest& Request) override;
    TCursorStateBlock DeleteIndex(const TDeleteIndexRequest& Request) override;
    TCursorStateBlock DeleteAllIndexes(const TPositionRequest& Request) override;

    void CreateTable(int32_t RemoteID, const std::string& TableName, bool Temporary,
                     const TCursorCreateParams& Params) override;
    // BLOBs (remote_data_cursor_blobs.cpp).
    void OpenBlob(int32_t RemoteID, uint16_t FieldNum, std::span<uint8_t> RecordBuffer, uint8_t Mode,
                  bool UsePhysicalFields, bool SystemBlob, std::vector<uint8_t>& Value) override;
    void FreeBlob(int32_t RemoteID, uint16_t FieldNum, std::span<const uint8_t> RecordBuffer,
                  bool UsePhysicalFields, bool SystemBlob) override;
    void FreeAllBlobs(int32_t RemoteID, bool ForceFree) override;

    // Filters, text-index parameters, streams and the callbacks
    // (remote_data_cursor_filters.cpp).
    void SetCallbacks(std::unique_ptr<IRemoteCursorCallbacks> Callbacks) override {
        FCallbacks = std::move(Callbacks);
    }
    int32_t AddExpressionFilter(int32_t RemoteID, TExpToken* Tree, bool FreeTokens, bool UseExisting,
                                bool CalculateCosts, uint8_t& OptimizeLevel) override;
    int32_t AddCallbackFilter(int32_t RemoteID, bool UseExisting, bool CalculateCosts) override;
    TCursorStateBlock ChangeFilter(int32_t RemoteID, TRemoteFilterChange What,
                                   const TPositionPrefix& Position, int32_t Filter, size_t BookmarkSize,
                                   double& ExecutionTime) override;
    TTextIndexParamsBlock GetTextIndexParams(int32_t RemoteID) override;
    std::vector<uint8_t> SaveToStream(int32_t RemoteID, const TPositionPrefix& Position, uint8_t Mode,
                                      bool SendProgress, size_t BookmarkSize,
                                      TCursorStateBlock& State) override;
    TCursorStateBlock LoadFromStream(int32_t RemoteID, const TPositionPrefix& Position,
                                     std::span<const uint8_t> Stream, uint8_t Mode, bool SendProgress,
                                     bool SendErrors, size_t BookmarkSize) override;

  private:
    // Sends a request of this cursor; Shape, when given, is what the
    // request's items measure (for a packer that asks the peer).
    template <class TRequest>
    void Send(uint16_t Code, const TRequest& Request,
              const std::function<void(TWireItemReader&)>& ReadReply = {},
              const TCursorShape* Shape = nullptr, bool MayRepeat = true) {
        SendPacked(
            Code, [&](TWireItemWriter& W, const TRequestPeer& Peer) { Request.Pack(W, Peer); }, ReadReply,
            Shape, MayRepeat);
    }
    void SendPacked(uint16_t Code, const std::function<void(TWireItemWriter&, const TRequestPeer&)>& Pack,
                    const std::function<void(TWireItemReader&)>& ReadReply, const TCursorShape* Shape,
                    bool MayRepeat = true);
    // Whether the server's cursor stands past the client's: records read
    // ahead and not handed out yet.
    bool AheadOfClient() const { return FAheadNext < FAhead.size(); }
    TRemoteDataSession& Session() const;
    TRequestPeer Peer() const;
    // The server's version, which the replies' gated items follow.
    int64_t Version() const;
    // A reply of the state alone; without BookmarkSize, of the size its
    // bookmark item has.
    TCursorStateBlock ReadState(TWireItemReader& R, std::optional<size_t> BookmarkSize) const;
    // Serves a callback of the server for the cursor's callbacks; false for
    // a type no cursor answers.
    bool AnswerCallback(uint16_t CallbackType, TWireItemReader& Items);
    // Takes the next record of the run into State and RecordBuffer.
    uint16_t TakeAhead(const TCursorShape& Shape, uint8_t* RecordBuffer, TCursorStateBlock& State);

    TDataSession& FDataSession;
    std::unique_ptr<IRemoteCursorCallbacks> FCallbacks;
    // The last request of this cursor that ends a read-ahead run, and what
    // is left of that run.
    uint16_t FLastCode = 0;
    std::vector<TReadAheadRecord> FAhead;
    size_t FAheadNext = 0;
    // Where a run the server sent with a SELECT's execution starts, when
    // that is the result's start.
    std::optional<TCursorStateBlock> FAheadStart;
};

std::unique_ptr<IRemoteCursor> MakeRemoteDataCursor(TDataSession& Session);

// The items with which a server describes an opened cursor: the table's
// definitions when the client does not hold them yet, the state and the
// index position.
TRemoteOpenReply UnpackOpenReply(TWireItemReader& Reader, int64_t PeerVersion);

// A filter's tree as a server of PeerVersion reads it: servers up to 4.05
// take the older token type codes.
std::vector<uint8_t> PackFilterTree(TExpToken* Tree, int64_t PeerVersion);

} // namespace velqor
