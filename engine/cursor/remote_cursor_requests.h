#pragma once
// The items of the cursor requests of a remote session, one struct per
// request (or per group of requests with the same items), each with the one
// Pack the client sends it with and the one Unpack the server reads it
// with. Every request but the cursor's creation starts with the server
// cursor's handle; the sizes of the items after it depend on that cursor,
// which the reader learns from the handle (TRequestPeer::ShapeOf) before it
// reads them.
//
// The cursor hands the structs to its remote branch; Pack and Unpack are
// the server library's (engine/server/remote_cursor_requests.cpp), which
// alone speaks the wire.
//
// Unpack reads from the peer's bytes: every record, key and bookmark must
// have exactly its size (a range key at most the key size), every count
// must fit the cursor and the message, and anything else raises 15002
// (11308 for a count of records outside 1 and what one message holds, so
// that nothing is reserved for a count the frame cannot carry).

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/wire_cursor_blocks.h"
#include "engine/storage/data_table_interface.h"
#include "engine/storage/wire_items.h"
#include "engine/storage/wire_versions.h"

namespace velqor {

// One logical field as the items of a parameter record need it.
struct TWireField {
    uint8_t DataType = 0;
    uint16_t DataSize = 0;
};

// What the items of a request on one cursor measure.
struct TCursorShape {
    size_t RecordSize = 0;
    size_t BookmarkSize = 0;
    size_t KeySize = 0;
    std::vector<TWireField> Fields;
};

// The other end of a request: its cursors' shapes (the lookup raises for a
// handle that names none), its version and the most one message holds.
struct TRequestPeer {
    std::function<TCursorShape(int32_t Cursor)> ShapeOf;
    int64_t Version = kWireEngineVersion;
    size_t MessageLimit = 256 * 1024 * 1024;
};

// Longest table, index or file name a request carries.
constexpr size_t kMaxWireRequestName = 4096;
// The field numbers of a locate: 128 words, the first FieldCount used.
constexpr size_t kWireLocateFields = 128;

// The most records of RecordSize and bookmarks of BookmarkSize one message
// of Limit bytes holds as two items (with room for the state and counts).
inline int32_t MaxWireRecords(size_t RecordSize, size_t BookmarkSize, size_t Limit) {
    // Room for the result, the state, the count and the item lengths.
    constexpr size_t kReplyOverhead = 64 * 1024;
    const size_t entry = RecordSize + BookmarkSize;
    if (entry == 0 || Limit <= kReplyOverhead) return 0;
    const size_t count = (Limit - kReplyOverhead) / entry;
    return count > size_t(INT32_MAX) ? INT32_MAX : int32_t(count);
}

// 140: the database's handle instead of a cursor's.
struct TCreateCursorRequest {
    int32_t Database = 0;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TCreateCursorRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 150
struct TOpenCursorRequest {
    int32_t Cursor = 0;
    std::string TableName;
    bool Exclusive = false;
    bool ReadOnly = false;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TOpenCursorRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 160, 170, 190, 200, 300, 320, 390, 400, 451, 510, 710: the handle alone.
struct TCursorRequest {
    int32_t Cursor = 0;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TCursorRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 240, 330, 380, 630: the handle and the client's position.
struct TPositionRequest {
    int32_t Cursor = 0;
    TPositionPrefix Position;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TPositionRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 180
struct TSetIndexNameRequest {
    int32_t Cursor = 0;
    TPositionPrefix Position;
    std::string IndexName;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TSetIndexNameRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 210 (record number), 420 and 430 (semaphore number).
struct TCursorNumberRequest {
    int32_t Cursor = 0;
    int32_t Number = 0;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TCursorNumberRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 220: the source's position has the source's bookmark size.
struct TSetToCursorRequest {
    int32_t Cursor = 0;
    TPositionPrefix Position;
    int32_t Source = 0;
    TPositionPrefix SourcePosition;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TSetToCursorRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 230
struct TGetCurrentRecordRequest {
    int32_t Cursor = 0;
    TPositionPrefix Position;
    std::vector<uint8_t> Record;
    bool LockIt = false;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TGetCurrentRecordRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 250, 260: Count from 1 to what one reply holds.
struct TReadAheadRequest {
    int32_t Cursor = 0;
    TPositionPrefix Position;
    int32_t Count = 1;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TReadAheadRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// One record of a 250 or 260 reply; the reply holds 1 to Count of them,
// the last one the first with a result other than 0.
struct TReadAheadRecord {
    uint16_t Result = 0;
    TCursorStateBlock State;
    std::vector<uint8_t> Record;
    void Pack(TWireItemWriter& W) const;
    static TReadAheadRecord Unpack(TWireItemReader& R, const TCursorShape& Shape);
};

// 270 (UnlockIt not sent), 280 and 290 (no BLOBs).
struct TRecordChangeRequest {
    enum TKind : uint8_t { Append, Modify, Delete };
    TKind Kind = Append;
    int32_t Cursor = 0;
    TPositionPrefix Position;
    std::vector<uint8_t> Record;
    bool UnlockIt = false;
    bool RefreshFilter = false;
    std::vector<TBlobAttachment> Blobs;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TRecordChangeRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer, TKind Kind);
};

// 310
struct TFlushBuffersRequest {
    int32_t Cursor = 0;
    bool ForceFlush = false;
    bool AdjustBuffers = false;
    bool ForceDataHeader = false;
    bool ForceIndexHeader = false;
    bool ForceBlobHeader = false;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TFlushBuffersRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 340
struct TSetToBookmarkRequest {
    int32_t Cursor = 0;
    std::vector<uint8_t> Bookmark;
    bool NearSet = false;
    bool SuppressChangeDetection = false;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TSetToBookmarkRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 350: the key has the key size of the cursor's index.
struct TFindRequest {
    int32_t Cursor = 0;
    TPositionPrefix Position;
    std::vector<uint8_t> Key;
    int32_t SearchFieldCount = 0;
    bool IsSoftSeek = false;
    uint16_t PartialLength = 0;
    bool WantRecord = false;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TFindRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 360: FieldCount from 1 to the table's fields, each number naming one.
struct TLocateRequest {
    int32_t Cursor = 0;
    TPositionPrefix Position;
    uint16_t FieldCount = 0;
    std::array<uint16_t, kWireLocateFields> Fields{};
    std::vector<uint8_t> Record;
    bool IsCaseInsensitive = false;
    uint16_t LastPartialLength = 0;
    bool WantRecord = false;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TLocateRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 370: the keys travel unpadded, at most the key size each; Unpack pads
// them with zeros to the key size.
struct TSetRangeRequest {
    int32_t Cursor = 0;
    TPositionPrefix Position;
    std::vector<uint8_t> BeginKey;
    int32_t BeginFieldCount = 0;
    std::vector<uint8_t> EndKey;
    int32_t EndFieldCount = 0;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TSetRangeRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 410
struct TUnlockRecordRequest {
    int32_t Cursor = 0;
    TPositionPrefix Position;
    int32_t RecordNumber = 0;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TUnlockRecordRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 440, 520
struct TTableNameRequest {
    int32_t Cursor = 0;
    std::string TableName;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TTableNameRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 470: the table's header values, its text-index parameters and its
// definitions (a field count, the fields, an index count and the slots 0 to
// it, then slot 31). A field count above MaxFieldCount or an index count
// above the secondary slots is refused (11308) before anything is read.
struct TCreateTableRequest {
    int32_t Cursor = 0;
    std::string TableName;
    bool Temporary = false;
    // IndexDefinitions: all IndexSlotCount slots.
    TCreateTableParams Table;
    TTextIndexParamsBlock TextIndex;
    bool OverwriteExisting = false;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TCreateTableRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 480: as 470 without the temporary and overwrite flags, with the
// alter's own flags before the definitions, which are refused as 470's are.
struct TAlterTableRequest {
    int32_t Cursor = 0;
    std::string TableName;
    // IndexDefinitions: all IndexSlotCount slots.
    TCreateTableParams Table;
    TTextIndexParamsBlock TextIndex;
    bool SuppressBackups = false;
    bool SendProgress = false;
    bool SendDataLost = false;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TAlterTableRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 490
struct TRepairTableRequest {
    int32_t Cursor = 0;
    std::string TableName;
    bool VerifyOnly = false;
    bool FixBlobSignatures = false;
    bool SendProgress = false;
    bool SendLog = false;
    bool ForceIndexRebuild = false;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TRepairTableRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 500
struct TUpgradeTableRequest {
    int32_t Cursor = 0;
    std::string TableName;
    bool SendProgress = false;
    bool SendLog = false;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TUpgradeTableRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 540
struct TOptimizeTableRequest {
    int32_t Cursor = 0;
    std::string TableName;
    std::string IndexName;
    bool SuppressBackups = false;
    bool SendProgress = false;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TOptimizeTableRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 550: copy-data travels to and from peers of 4.35 and later (else 1).
struct TCopyTableRequest {
    int32_t Cursor = 0;
    std::string DatabaseName;
    std::string TableName;
    bool CopyIndexes = false;
    bool SendProgress = false;
    bool CopyData = true;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TCopyTableRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 560 (Headers: read the column names from the first line), 570 (write
// them): a field count above MaxFieldCount is refused (11308) before
// anything is read.
struct TTextTableRequest {
    int32_t Cursor = 0;
    TPositionPrefix Position;
    std::string FileName;
    char Delimiter = ',';
    std::vector<TFieldDefinition> Fields;
    std::string DateFormat;
    std::string TimeFormat;
    char DecSeparator = '.';
    bool Headers = false;
    bool SendProgress = false;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TTextTableRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 600, 610: send-data-lost travels to and from peers of 4.25 and later
// (else 0).
struct TAddIndexRequest {
    int32_t Cursor = 0;
    TPositionPrefix Position;
    TIndexDefinition Definition;
    bool SendProgress = false;
    bool SendDataLost = false;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TAddIndexRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 620 (630 is a TPositionRequest).
struct TDeleteIndexRequest {
    int32_t Cursor = 0;
    TPositionPrefix Position;
    std::string IndexName;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TDeleteIndexRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 530
struct TRenameTableRequest {
    int32_t Cursor = 0;
    std::string TableName;
    std::string NewTableName;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TRenameTableRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 580: mode and send-errors travel from 4.17 (else 0).
struct TLoadFromStreamRequest {
    int32_t Cursor = 0;
    TPositionPrefix Position;
    std::vector<uint8_t> Stream;
    uint8_t Mode = 0;
    bool SendProgress = false;
    bool SendErrors = false;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TLoadFromStreamRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 590: mode from 4.17 (else 0).
struct TSaveToStreamRequest {
    int32_t Cursor = 0;
    TPositionPrefix Position;
    uint8_t Mode = 0;
    bool SendProgress = false;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TSaveToStreamRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 1270 to 1320: the read offset for 1310 and 1320, the bookmark and the
// reset flag for 1320; Count from 1 to what one reply holds.
struct TBlockReadRequest {
    uint16_t Code = 0;
    int32_t Cursor = 0;
    int32_t ReadOffset = 0;
    std::vector<uint8_t> Bookmark;
    bool ResetPosition = false;
    int32_t Count = 1;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TBlockReadRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer, uint16_t Code);
};

// The reply of 1270 to 1320: Records and Bookmarks hold Count entries.
struct TBlockReadReply {
    uint16_t Result = 0;
    TCursorStateBlock State;
    int32_t Count = 0;
    std::vector<uint8_t> Records;
    std::vector<uint8_t> Bookmarks;
    void Pack(TWireItemWriter& W) const;
    // At most MaxCount records (what the client asked for).
    static TBlockReadReply Unpack(TWireItemReader& R, const TCursorShape& Shape, int32_t MaxCount);
};

// 1330 and 1360: exactly Count records and Count bookmarks.
struct TRecordBlockRequest {
    int32_t Cursor = 0;
    int32_t Count = 0;
    std::vector<uint8_t> Records;
    std::vector<uint8_t> Bookmarks;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TRecordBlockRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 1340 and 1350: the parameter record as the cursor's block changes take
// it (per logical field a presence byte and its data, for a BLOB its size
// and the index of its bytes in Blobs); on the wire one item per field, a
// BLOB's 9 bytes followed by an item of its bytes.
struct TParamRecordRequest {
    int32_t Cursor = 0;
    std::vector<uint8_t> Record;
    std::vector<uint8_t> Bookmark;
    std::vector<uint8_t> ParamRecord;
    std::vector<std::string> Blobs;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TParamRecordRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 640 (with the mode), 650 (without).
struct TBlobRequest {
    bool WithMode = true;
    int32_t Cursor = 0;
    uint16_t FieldNum = 0;
    std::vector<uint8_t> Record;
    uint8_t Mode = 0;
    bool UsePhysicalFields = false;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TBlobRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer, bool WithMode);
};

// 660
struct TFreeAllBlobsRequest {
    int32_t Cursor = 0;
    bool ForceFree = false;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TFreeAllBlobsRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 720: the packed tree as its size and its bytes (no larger than the item);
// clients before 4.11 send one more item, which is passed over.
struct TExpressionFilterRequest {
    int32_t Cursor = 0;
    std::vector<uint8_t> Tree;
    bool FreeTokens = true;
    bool UseExisting = false;
    bool CalculateCosts = false;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TExpressionFilterRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 730
struct TCallbackFilterRequest {
    int32_t Cursor = 0;
    bool UseExisting = false;
    bool CalculateCosts = false;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TCallbackFilterRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

// 740, 750, 760
struct TFilterHandleRequest {
    int32_t Cursor = 0;
    TPositionPrefix Position;
    int32_t Filter = 0;
    void Pack(TWireItemWriter& W, const TRequestPeer& Peer) const;
    static TFilterHandleRequest Unpack(TWireItemReader& R, const TRequestPeer& Peer);
};

} // namespace velqor
