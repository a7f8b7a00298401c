#pragma once
// The replies to a remote cursor's requests, each with the one Pack the
// server sends it with and the one Unpack the client reads it with. The
// open reply (wire_table_blocks.h) and the block reads' reply and a
// read-ahead run's records (remote_cursor_requests.h) are described beside
// the blocks they share; the flag of 420, 430 and 490 is the session's
// TFlagReply.
//
// The reader knows what the cursor measures and what it asked for: every
// record and bookmark must have exactly its size, no count may pass what was
// asked for, a stated size must be its item's length, and anything else
// raises 15002, so that a reply never writes past the caller's buffers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/remote_cursor_requests.h"
#include "engine/storage/data_header.h"
#include "engine/storage/wire_items.h"
#include "engine/storage/wire_versions.h"
#include "engine/support/engine_error.h"

namespace velqor {

// 140 (the new cursor's handle), 730 (the new filter's).
struct THandleReply {
    int32_t Handle = 0;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static THandleReply Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// The state alone: the moves, the record changes, ranges, the table's
// maintenance, streams loaded and indexes changed. An index change may
// change the bookmark's size: without BookmarkSize the reader takes the
// size the state's own bookmark item has (bounded).
struct TCursorStateReply {
    TCursorStateBlock State;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TCursorStateReply Unpack(TWireItemReader& R, int64_t PeerVersion,
                                    std::optional<size_t> BookmarkSize);
};

// 340
struct TSetToBookmarkReply {
    bool Reached = false;
    TCursorStateBlock State;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TSetToBookmarkReply Unpack(TWireItemReader& R, int64_t PeerVersion, size_t BookmarkSize);
};

// 350, 360: the record found travels when the request asked for it.
struct TSearchReply {
    bool Found = false;
    TCursorStateBlock State;
    std::optional<std::vector<uint8_t>> Record;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TSearchReply Unpack(TWireItemReader& R, int64_t PeerVersion, const TCursorShape& Shape,
                               bool WantRecord);
};

// 230
struct TCurrentRecordReply {
    uint16_t Result = 0;
    TCursorStateBlock State;
    std::vector<uint8_t> Record;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TCurrentRecordReply Unpack(TWireItemReader& R, int64_t PeerVersion, const TCursorShape& Shape);
};

// 240: then, for each BLOB field of the clone that holds a value opened
// for it, in field order, the value's size and, when above 0, its bytes.
// The list runs to the reply's end; which fields the values belong to the
// record's handles tell, and the cursor checks that they are as many.
struct TCloneRecordReply {
    uint16_t Result = 0;
    TCursorStateBlock State;
    std::vector<uint8_t> Record;
    std::vector<std::vector<uint8_t>> Blobs;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TCloneRecordReply Unpack(TWireItemReader& R, int64_t PeerVersion, const TCursorShape& Shape);
};

// 250, 260: the records read, up to the count asked for, the run ending
// early only with the first read that failed. The list runs to the
// reply's end: a run shorter than asked that ends with a read that
// succeeded, or anything after a failed read, is refused.
struct TReadAheadReply {
    std::vector<TReadAheadRecord> Records;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TReadAheadReply Unpack(TWireItemReader& R, int64_t PeerVersion, const TCursorShape& Shape,
                                  int32_t Count);
};

// 440
struct TDataHeaderReply {
    TDataHeader Header;
    std::string Password;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TDataHeaderReply Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 451
struct TTableSizeReply {
    int64_t Size = 0;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TTableSizeReply Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 1330 (the records refreshed in place and their bookmarks) and 1360 (the
// count deleted and the records): exactly Count entries, as sent.
struct TRecordBlockReply {
    uint16_t Code = REQUEST_REFRESHRECORDBLOCK;
    TCursorStateBlock State;
    int32_t Deleted = 0;
    std::vector<uint8_t> Records;
    std::vector<uint8_t> Bookmarks;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TRecordBlockReply Unpack(TWireItemReader& R, int64_t PeerVersion, uint16_t Code,
                                    const TCursorShape& Shape, int32_t Count);
};

// 1340, 1350: one record added or updated at most.
struct TParamRecordReply {
    TCursorStateBlock State;
    int32_t Changed = 0;
    std::vector<uint8_t> Record;
    std::vector<uint8_t> Bookmark;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TParamRecordReply Unpack(TWireItemReader& R, int64_t PeerVersion, const TCursorShape& Shape);
};

// 640: the record with the value's handle in its field, then the whole
// value as its size and an item of exactly that many bytes.
struct TOpenBlobReply {
    std::vector<uint8_t> Record;
    std::vector<uint8_t> Value;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TOpenBlobReply Unpack(TWireItemReader& R, int64_t PeerVersion, size_t RecordSize);
};

// 710: the table's text-index parameters, in the block that creating and
// altering a table send too.
struct TTextIndexParamsReply {
    TTextIndexParamsBlock Params;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TTextIndexParamsReply Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 720: the filter's optimisation level follows a handle other than 0.
struct TExpressionFilterReply {
    int32_t Handle = 0;
    uint8_t OptimizeLevel = 0;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TExpressionFilterReply Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 740, 750, 760: an activation's execution time travels to and from peers
// of 4.06 and later.
struct TFilterChangeReply {
    std::optional<double> ExecutionTime;
    TCursorStateBlock State;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TFilterChangeReply Unpack(TWireItemReader& R, int64_t PeerVersion, bool Activate,
                                     size_t BookmarkSize);
};

// 590: the stream as its size and an item of exactly that many bytes.
struct TSaveToStreamReply {
    std::vector<uint8_t> Stream;
    TCursorStateBlock State;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TSaveToStreamReply Unpack(TWireItemReader& R, int64_t PeerVersion, size_t BookmarkSize);
};

} // namespace velqor
