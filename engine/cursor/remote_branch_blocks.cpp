// The remote branch of the cursor's record blocks (remote_branch.h): the
// caller's buffers bound what is asked for, and the reply is checked to
// hold no more than that before it is copied into them.

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/remote_branch.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

// The entries both buffers have room for, at most NumRecords and at most
// what one message carries.
int32_t BlockCapacity(const TCursorShape& Shape, int32_t NumRecords, size_t RecordsCapacity,
                      size_t BookmarksCapacity) {
    // A negative count has to stop here: cast to size_t below, it would become a huge one.
    if (NumRecords <= 0) return 0;
    // With 1000 bytes for records of 100 and 90 bytes for bookmarks of 10, the buffers hold 10 and
    // 9 entries, so a request for 20 comes down to 9 before the message limit is applied. The max
    // with 1 keeps a size of zero from dividing.
    size_t capacity = RecordsCapacity / std::max<size_t>(Shape.RecordSize, 1);
    capacity = std::min(capacity, BookmarksCapacity / std::max<size_t>(Shape.BookmarkSize, 1));
    capacity = std::min(capacity, size_t(NumRecords));
    return int32_t(std::min<size_t>(
        capacity, size_t(MaxWireRecords(Shape.RecordSize, Shape.BookmarkSize, TRequestPeer().MessageLimit))));
}

} // namespace

// NumRecords goes in as the number wanted and comes out as the number delivered. The result is
// NavOk when there is no room, VELQOR_EOF when a bookmark read has no bookmark, and otherwise the
// server's own code.
int32_t TRemoteBranch::ReadRecordBlock(TDataCursor& Cursor, uint16_t Code, int32_t ReadOffset,
                                       const uint8_t* BookmarkBuffer, bool ResetPosition, int32_t& NumRecords,
                                       const TDataCursor::TRecordBlock& Block) {
    const TCursorShape shape = Shape(Cursor);
    const int32_t capacity =
        Block.Records == nullptr || Block.Bookmarks == nullptr
            ? 0
            : BlockCapacity(shape, NumRecords, Block.RecordsCapacity, Block.BookmarksCapacity);
    // Cleared only after capacity has been worked out from it, so that an early return or an
    // exception from the request reports no records.
    NumRecords = 0;
    // Nothing can be read into no room: no request.
    if (capacity == 0) return TDataCursor::NavOk;
    if (Code == REQUEST_READBOOKMARKRECORDBLOCK && BookmarkBuffer == nullptr) return VELQOR_EOF;
    TBlockReadRequest q;
    q.Code = Code;
    q.Cursor = Cursor.FRemoteID;
    q.ReadOffset = ReadOffset;
    if (BookmarkBuffer != nullptr) q.Bookmark.assign(BookmarkBuffer, BookmarkBuffer + shape.BookmarkSize);
    q.ResetPosition = ResetPosition;
    // The server is asked for the clipped count, not the caller's, so a full reply still fits both
    // buffers.
    q.Count = capacity;
    const TBlockReadReply reply = Cursor.Remote().ReadRecordBlock(q, Position(Cursor), shape);
    // The state is taken whatever Result says, since the server's cursor may have moved even when
    // the read stopped short.
    TakeState(Cursor, reply.State);
    std::copy(reply.Records.begin(), reply.Records.end(), Block.Records);
    std::copy(reply.Bookmarks.begin(), reply.Bookmarks.end(), Block.Bookmarks);
    NumRecords = reply.Count;
    return reply.Result;
}

// A count beyond the buffers or one message is cut down without an error: asked for 10 with room
// for 8, it refreshes the first 8 and leaves the rest alone. A caller with more records has to
// call again for them.
void TRemoteBranch::RefreshRecordBlock(TDataCursor& Cursor, int32_t NumRecords,
                                       const TDataCursor::TRecordBlock& Block) {
    const TCursorShape shape = Shape(Cursor);
    const int32_t capacity =
        Block.Records == nullptr || Block.Bookmarks == nullptr
            ? 0
            : BlockCapacity(shape, NumRecords, Block.RecordsCapacity, Block.BookmarksCapacity);
    if (capacity == 0) return;
    TRecordBlockRequest q;
    q.Cursor = Cursor.FRemoteID;
    q.Count = capacity;
    // The request q carries the block both ways: it leaves with the caller's records and
    // bookmarks, and both are copied back from it after the call.
    q.Records.assign(Block.Records, Block.Records + size_t(capacity) * shape.RecordSize);
    q.Bookmarks.assign(Block.Bookmarks, Block.Bookmarks + size_t(capacity) * shape.BookmarkSize);
    // The call requires a count, but a refresh has no use for it and drops it.
    int32_t changed = 0;
    TakeState(Cursor, Cursor.Remote().RecordBlock(REQUEST_REFRESHRECORDBLOCK, q, changed, shape));
    std::copy(q.Records.begin(), q.Records.end(), Block.Records);
    std::copy(q.Bookmarks.begin(), q.Bookmarks.end(), Block.Bookmarks);
}

// Unlike a refresh, a delete is never cut down to what fits: the whole count is sent or an error
// is raised before any request.
void TRemoteBranch::DeleteRecordBlock(TDataCursor& Cursor, int32_t NumRecords, int32_t& RecordsDeleted,
                                      std::span<uint8_t> RecordsBuffer,
                                      std::span<const uint8_t> BookmarksBuffer) {
    RecordsDeleted = 0;
    const TCursorShape shape = Shape(Cursor);
    // A negative count is treated as 0, so it passes both size checks and returns with
    // RecordsDeleted at 0.
    const size_t count = size_t(std::max(NumRecords, 0));
    // The division gives whole entries: 250 bytes with records of 100 hold 2, so a count of 3
    // raises the error.
    if (RecordsBuffer.size() / shape.RecordSize < count)
        Cursor.FContext.RaiseError(VELQOR_OUTOFRANGE, "RecordsBuffer");
    if (BookmarksBuffer.size() / std::max<size_t>(shape.BookmarkSize, 1) < count)
        Cursor.FContext.RaiseError(VELQOR_OUTOFRANGE, "BookmarksBuffer");
    if (count == 0) return;
    if (count > size_t(MaxWireRecords(shape.RecordSize, shape.BookmarkSize, TRequestPeer().MessageLimit)))
        Cursor.RaiseError(VELQOR_REMOTEINVREQUEST);
    TRecordBlockRequest q;
    q.Cursor = Cursor.FRemoteID;
    q.Count = int32_t(count);
    q.Records.assign(RecordsBuffer.begin(), RecordsBuffer.begin() + count * shape.RecordSize);
    q.Bookmarks.assign(BookmarksBuffer.begin(), BookmarksBuffer.begin() + count * shape.BookmarkSize);
    TakeState(Cursor, Cursor.Remote().RecordBlock(REQUEST_DELETERECORDBLOCK, q, RecordsDeleted, shape));
    // Only the records are copied back; the caller's bookmarks are read-only here.
    std::copy(q.Records.begin(), q.Records.end(), RecordsBuffer.begin());
}

// Adds or updates through one request form, with Add choosing the code. RecordBuffer and Bookmark
// are both input and output, and RecordBuffer must have room for a full record, as its length
// cannot be checked here.
void TRemoteBranch::ParamRecordBlock(TDataCursor& Cursor, bool Add, int32_t& Changed,
                                     std::span<const uint8_t> ParamRecordBuffer,
                                     std::span<const std::string> Blobs, uint8_t* RecordBuffer,
                                     std::span<uint8_t> Bookmark) {
    Changed = 0;
    // This request needs the type and size of every field too, which the plain Shape used by the
    // other block calls is not asked for.
    const TCursorShape shape = ShapeWithFields(Cursor);
    // Checked before the request because the bookmark is read from this span and later written
    // back to it.
    if (Bookmark.size() < shape.BookmarkSize) Cursor.FContext.RaiseError(VELQOR_OUTOFRANGE, "Bookmark");
    TParamRecordRequest q;
    q.Cursor = Cursor.FRemoteID;
    q.Record.assign(RecordBuffer, RecordBuffer + shape.RecordSize);
    q.Bookmark.assign(Bookmark.begin(), Bookmark.begin() + shape.BookmarkSize);
    q.ParamRecord.assign(ParamRecordBuffer.begin(), ParamRecordBuffer.end());
    q.Blobs.assign(Blobs.begin(), Blobs.end());
    TakeState(Cursor, Cursor.Remote().ParamRecordBlock(
                          Add ? REQUEST_ADDRECORDBLOCK : REQUEST_UPDATERECORDBLOCK, q, Changed, shape));
    std::copy(q.Record.begin(), q.Record.end(), RecordBuffer);
    std::copy(q.Bookmark.begin(), q.Bookmark.end(), Bookmark.begin());
}

} // namespace velqor
