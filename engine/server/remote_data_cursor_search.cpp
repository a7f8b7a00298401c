// The client side of a remote cursor's searches, ranges, index switch,
// positioning on another cursor, clones and the table's size
// (remote_data_cursor.h).

#include <cstring>

#include "engine/server/remote_data_cursor.h"
#include "engine/server/wire_cursor_replies.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

// A search's outcome: the state, and the record found when asked for one,
// into NewRecord.
bool TakeSearchReply(TSearchReply Reply, const TCursorShape& Shape, uint8_t* NewRecord,
                     TCursorStateBlock& State) {
    // The state is taken over whether or not a record was found, so the caller's State matches the
    // server's cursor after a failed search too.
    State = std::move(Reply.State);
    // NewRecord is written only when the reply carries a record, and must then have room for
    // Shape.RecordSize bytes; otherwise its old content stays.
    if (Reply.Record) std::memcpy(NewRecord, Reply.Record->data(), Shape.RecordSize);
    return Reply.Found;
}

} // namespace

// Request.WantRecord goes both to the server and into the unpacking of the reply, so the two sides
// agree on whether a record follows. A caller that sets it has to pass a NewRecord buffer.
bool TRemoteDataCursor::Find(const TFindRequest& Request, const TCursorShape& Shape, uint8_t* NewRecord,
                             TCursorStateBlock& State) {
    bool found = false;
    Send(REQUEST_FIND, Request, [&](TWireItemReader& R) {
        found = TakeSearchReply(TSearchReply::Unpack(R, Version(), Shape, Request.WantRecord), Shape,
                                NewRecord, State);
    });
    return found;
}

// Works as Find does, through the same reply and the same rules for NewRecord and State; only the
// request differs.
bool TRemoteDataCursor::Locate(const TLocateRequest& Request, const TCursorShape& Shape, uint8_t* NewRecord,
                               TCursorStateBlock& State) {
    bool found = false;
    Send(REQUEST_LOCATE, Request, [&](TWireItemReader& R) {
        found = TakeSearchReply(TSearchReply::Unpack(R, Version(), Shape, Request.WantRecord), Shape,
                                NewRecord, State);
    });
    return found;
}

TCursorStateBlock TRemoteDataCursor::SetRange(const TSetRangeRequest& Request, size_t BookmarkSize) {
    TCursorStateBlock state;
    Send(REQUEST_SETRANGE, Request, [&](TWireItemReader& R) { state = ReadState(R, BookmarkSize); });
    return state;
}

// The reply is read after the server has switched, so the state in it is unpacked with the
// bookmark size the caller gives for the new index, not the one in use before the call.
TCursorStateBlock TRemoteDataCursor::SetIndexName(const TSetIndexNameRequest& Request,
                                                  size_t NewBookmarkSize) {
    TCursorStateBlock state;
    Send(REQUEST_SETINDEXNAME, Request, [&](TWireItemReader& R) { state = ReadState(R, NewBookmarkSize); });
    return state;
}

TCursorStateBlock TRemoteDataCursor::SetToCursor(const TSetToCursorRequest& Request, size_t BookmarkSize) {
    TCursorStateBlock state;
    Send(REQUEST_SETTOCURSOR, Request, [&](TWireItemReader& R) { state = ReadState(R, BookmarkSize); });
    return state;
}

// The outputs are filled only while the reply is read: when Send throws, State, Record and Blobs
// keep what they held. The returned code is a value inside a successful reply, separate from the
// errors that are raised.
uint16_t TRemoteDataCursor::CloneRecord(const TPositionRequest& Request, const TCursorShape& Shape,
                                        std::vector<uint8_t>& Record,
                                        std::vector<std::vector<uint8_t>>& Blobs, TCursorStateBlock& State) {
    uint16_t result = 0;
    Send(REQUEST_CLONECURRECORD, Request, [&](TWireItemReader& R) {
        TCloneRecordReply r = TCloneRecordReply::Unpack(R, Version(), Shape);
        result = r.Result;
        State = std::move(r.State);
        Record = std::move(r.Record);
        Blobs = std::move(r.Blobs);
    });
    return result;
}

int64_t TRemoteDataCursor::TableSize(int32_t RemoteID) {
    int64_t size = 0;
    Send(REQUEST_TABLESIZE, TCursorRequest{RemoteID},
         [&](TWireItemReader& R) { size = TTableSizeReply::Unpack(R, Version()).Size; });
    return size;
}

} // namespace velqor
