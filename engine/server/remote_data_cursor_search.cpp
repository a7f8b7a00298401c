// The client side of a remote cursor's searches, ranges, index switch,
// positioning on another cursor, clones and the table's size
// (remote_data_cursor.h).

#include <cstring>

#include "engine/server/remote_data_cursor.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

// The record a search sends back when asked for one, into NewRecord.
void TakeWantedRecord(TWireItemReader& R, bool Wanted, const TCursorShape& Shape, uint8_t* NewRecord) {
    if (!Wanted) return;
    R.UnpackExact(NewRecord, Shape.RecordSize);
}

} // namespace

bool TRemoteDataCursor::Find(const TFindRequest& Request, const TCursorShape& Shape, uint8_t* NewRecord,
                             TCursorStateBlock& State) {
    bool found = false;
    Send(REQUEST_FIND, Request, [&](TWireItemReader& R) {
        found = R.UnpackBool();
        State = UnpackCursorState(R, Shape.BookmarkSize);
        TakeWantedRecord(R, Request.WantRecord, Shape, NewRecord);
    });
    return found;
}

bool TRemoteDataCursor::Locate(const TLocateRequest& Request, const TCursorShape& Shape, uint8_t* NewRecord,
                               TCursorStateBlock& State) {
    bool found = false;
    Send(REQUEST_LOCATE, Request, [&](TWireItemReader& R) {
        found = R.UnpackBool();
        State = UnpackCursorState(R, Shape.BookmarkSize);
        TakeWantedRecord(R, Request.WantRecord, Shape, NewRecord);
    });
    return found;
}

TCursorStateBlock TRemoteDataCursor::SetRange(const TSetRangeRequest& Request, size_t BookmarkSize) {
    TCursorStateBlock state;
    Send(REQUEST_SETRANGE, Request, [&](TWireItemReader& R) { state = UnpackCursorState(R, BookmarkSize); });
    return state;
}

TCursorStateBlock TRemoteDataCursor::SetIndexName(const TSetIndexNameRequest& Request,
                                                  size_t NewBookmarkSize) {
    TCursorStateBlock state;
    Send(REQUEST_SETINDEXNAME, Request,
         [&](TWireItemReader& R) { state = UnpackCursorState(R, NewBookmarkSize); });
    return state;
}

TCursorStateBlock TRemoteDataCursor::SetToCursor(const TSetToCursorRequest& Request, size_t BookmarkSize) {
    TCursorStateBlock state;
    Send(REQUEST_SETTOCURSOR, Request,
         [&](TWireItemReader& R) { state = UnpackCursorState(R, BookmarkSize); });
    return state;
}

uint16_t TRemoteDataCursor::CloneRecord(const TPositionRequest& Request, const TCursorShape& Shape,
                                        std::vector<uint8_t>& Record,
                                        std::vector<std::vector<uint8_t>>& Blobs, TCursorStateBlock& State) {
    uint16_t result = 0;
    Send(REQUEST_CLONECURRECORD, Request, [&](TWireItemReader& R) {
        result = R.UnpackWord();
        State = UnpackCursorState(R, Shape.BookmarkSize);
        Record.assign(Shape.RecordSize, 0);
        R.UnpackExact(Record.data(), Record.size());
        // Then each BLOB value opened for the clone: its size, and its bytes
        // when there are any. A size the reply cannot hold is malformed.
        Blobs.clear();
        while (!R.AtEnd()) {
            const int32_t size = R.UnpackInt32();
            if (size < 0 || size_t(size) > R.RemainingSize()) RaiseEngineError(VELQOR_UNCOMPRESS);
            std::vector<uint8_t>& bytes = Blobs.emplace_back(size_t(size));
            if (size > 0) R.UnpackExact(bytes.data(), bytes.size());
        }
    });
    return result;
}

int64_t TRemoteDataCursor::TableSize(int32_t RemoteID) {
    int64_t size = 0;
    Send(REQUEST_TABLESIZE, TCursorRequest{RemoteID}, [&](TWireItemReader& R) { size = R.UnpackInt64(); });
    return size;
}

} // namespace velqor
