// The client side of a remote cursor's record blocks (remote_data_cursor.h):
// reads of many records with their bookmarks, and refreshes, deletes, adds
// and updates of records by block. Replies are checked against what was
// asked, since the caller's buffers hold no more.

#include "engine/server/remote_data_cursor.h"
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
             [&](TWireItemReader& R) { UnpackCursorState(R, Shape.BookmarkSize); });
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
            state = UnpackCursorState(R, Shape.BookmarkSize);
            if (Code == REQUEST_DELETERECORDBLOCK) {
                Changed = R.UnpackInt32();
                if (Changed < 0 || Changed > Request.Count) RaiseEngineError(VELQOR_UNCOMPRESS);
            }
            // The entries come back in place, exactly as many as were sent.
            R.UnpackExact(Request.Records.data(), Request.Records.size());
            if (Code == REQUEST_REFRESHRECORDBLOCK)
                R.UnpackExact(Request.Bookmarks.data(), Request.Bookmarks.size());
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
            state = UnpackCursorState(R, Shape.BookmarkSize);
            Changed = R.UnpackInt32();
            if (Changed < 0 || Changed > 1) RaiseEngineError(VELQOR_UNCOMPRESS);
            R.UnpackExact(Request.Record.data(), Request.Record.size());
            R.UnpackExact(Request.Bookmark.data(), Request.Bookmark.size());
        },
        &Shape);
    return state;
}

} // namespace velqor
