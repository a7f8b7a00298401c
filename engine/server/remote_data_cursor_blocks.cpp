// The client side of a remote cursor's record blocks (remote_data_cursor.h):
// reads of many records with their bookmarks, and refreshes, deletes, adds
// and updates of records by block. Replies are checked against what was
// asked, since the caller's buffers hold no more.

#include "engine/server/remote_data_cursor.h"
#include "engine/server/wire_cursor_replies.h"
#include "engine/support/engine_error.h"

namespace velqor {

TBlockReadReply TRemoteDataCursor::ReadRecordBlock(const TBlockReadRequest& Request,
                                                   const TPositionPrefix& Position,
                                                   const TCursorShape& Shape) {
    // Next and prior blocks start where the server's cursor stands, which
    // records read ahead and not handed out yet have carried past the
    // client: it is brought back first.
    const bool relative =
        Request.Code == REQUEST_READNEXTRECORDBLOCK || Request.Code == REQUEST_READPRIORRECORDBLOCK;
    if (relative && AheadOfClient())
        Send(REQUEST_REFRESH, TPositionRequest{Request.Cursor, Position},
             [&](TWireItemReader& R) { ReadState(R, Shape.BookmarkSize); });
    TBlockReadReply reply;
    Send(Request.Code, Request, [&](TWireItemReader& R) {
        reply = TBlockReadReply::Unpack(R, Shape, Request.Count);
        if (!R.AtEnd()) RaiseEngineError(VELQOR_UNCOMPRESS);
    });
    return reply;
}

TCursorStateBlock TRemoteDataCursor::RecordBlock(uint16_t Code, TRecordBlockRequest& Request,
                                                 int32_t& Changed, const TCursorShape& Shape) {
    TCursorStateBlock state;
    Changed = 0;
    Send(
        Code, Request,
        [&](TWireItemReader& R) {
            TRecordBlockReply r = TRecordBlockReply::Unpack(R, Version(), Code, Shape, Request.Count);
            state = std::move(r.State);
            Changed = r.Deleted;
            // The entries come back in place, exactly as many as were sent.
            Request.Records = std::move(r.Records);
            if (Code == REQUEST_REFRESHRECORDBLOCK) Request.Bookmarks = std::move(r.Bookmarks);
        },
        &Shape);
    return state;
}

TCursorStateBlock TRemoteDataCursor::ParamRecordBlock(uint16_t Code, TParamRecordRequest& Request,
                                                      int32_t& Changed, const TCursorShape& Shape) {
    TCursorStateBlock state;
    Changed = 0;
    Send(
        Code, Request,
        [&](TWireItemReader& R) {
            TParamRecordReply r = TParamRecordReply::Unpack(R, Version(), Shape);
            state = std::move(r.State);
            Changed = r.Changed;
            Request.Record = std::move(r.Record);
            Request.Bookmark = std::move(r.Bookmark);
        },
        &Shape);
    return state;
}

} // namespace velqor
