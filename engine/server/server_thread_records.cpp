// The main port's record requests: reading one record or a run of them,
// changing one, and reading or changing blocks of records.

#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor_requests.h"
#include "engine/server/database_server.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"
#include "engine/server/wire_cursor_replies.h"
#include "engine/storage/database_rights.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"

namespace velqor {

// The record travels both ways: the client's copy goes in, the cursor works on that same buffer,
// and the buffer goes back in the reply. That is why the request is not const.
void TServerThread::HandleGetCurrentRecord(TServerSession& Session) {
    auto q = TGetCurrentRecordRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    ApplyPosition(cursor, q.Position);
    // The client's copy is what a lock compares the stored record with.
    TCurrentRecordReply r;
    // The result code is sent to the client and not raised, so the state and the record go along
    // with it.
    r.Result = cursor.GetCurrentRecord(q.Record.data(), q.LockIt);
    r.State = CursorState(cursor);
    r.Record = std::move(q.Record);
    TWireItemWriter reply = BeginPack();
    r.Pack(reply, FClientVersion);
}

// Copies the current record and sends the contents of its BLOBs with it, so the client can build
// its own copy without opening each value by a request.
void TServerThread::HandleCloneCurrentRecord(TServerSession& Session) {
    const auto q = TPositionRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    ApplyPosition(cursor, q.Position);
    TCloneRecordReply r;
    r.Record.resize(cursor.RecordSize());
    r.Result = cursor.CloneCurrentRecord(r.Record.data());
    r.State = CursorState(cursor);
    // The clone's BLOB values, opened for it: for each BLOB field holding
    // one, in field order.
    for (uint16_t pos = 1; pos <= cursor.FieldCount(); ++pos) {
        const TFieldDefinition& field = cursor.Layout().GetFieldDefinitionByPos(pos);
        // Fields without a valid handle are passed over and leave no gap: with three BLOB fields
        // of which the second is empty, two values are sent. The client has to match them to
        // fields by the same test.
        if (field.DataType != dtBlob || !cursor.ValidBlobHandle(field.FieldNum, r.Record.data(), false))
            continue;
        r.Blobs.push_back(cursor.ReadWholeBlob(field.FieldNum, r.Record.data(), false));
    }
    TWireItemWriter reply = BeginPack();
    r.Pack(reply, FClientVersion);
}

// Reads up to Count records in one direction, each with the state the cursor had right after it,
// so the client can hand them out one by one as if each had been requested. A Count of 0 or less
// gives an empty list.
std::vector<TReadAheadRecord> TServerThread::ReadRecords(TDataCursor& Cursor, int32_t Count, bool Forward) {
    std::vector<TReadAheadRecord> records;
    for (int32_t i = 0; i < Count; ++i) {
        // The reference is good only within this round, as the next emplace_back may move the
        // list.
        TReadAheadRecord& one = records.emplace_back();
        one.Record.assign(Cursor.RecordSize(), 0);
        const int32_t result =
            Forward ? Cursor.GetNextRecord(one.Record.data()) : Cursor.GetPriorRecord(one.Record.data());
        one.Result = uint16_t(result);
        one.State = CursorState(Cursor);
        // The failing read stays in the list as its last entry, which tells the client why the run
        // ended. Asked for 5 with 3 records left, the list has 4 entries, the fourth with a result
        // other than 0.
        if (result != 0) break;
    }
    return records;
}

void TServerThread::HandleReadAhead(TServerSession& Session, bool Forward) {
    const auto q = TReadAheadRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    ApplyPosition(cursor, q.Position);
    // Reading ahead leaves the server past where the client stands.
    if (q.Count > 1) cursor.SetServerSynched(false);
    TReadAheadReply r;
    r.Records = ReadRecords(cursor, q.Count, Forward);
    TWireItemWriter reply = BeginPack();
    r.Pack(reply, FClientVersion);
}

// Writes the BLOB contents sent with a record into the values its fields hold open. It must run
// before the record is stored, since it also sets the null flags in Record. An attachment that
// matches no field ends the whole request with an error.
void TServerThread::PutBlobAttachments(TDataCursor& Cursor, std::vector<uint8_t>& Record,
                                       const std::vector<TBlobAttachment>& Blobs) {
    for (const TBlobAttachment& blob : Blobs) {
        // The handle must name an open value of this cursor that a BLOB
        // field of the record holds.
        const TFieldDefinition* holder = nullptr;
        for (uint16_t pos = 1; pos <= Cursor.FieldCount() && holder == nullptr; ++pos) {
            const TFieldDefinition& field = Cursor.Layout().GetFieldDefinitionByPos(pos);
            // A BLOB field takes 5 bytes here: the null flag and then a 4-byte number. At offset
            // 10 it ends at byte 15, so a shorter record cannot hold it and the field is passed
            // over.
            if (field.DataType != dtBlob || size_t(field.Offset) + 5 > Record.size()) continue;
            const int32_t value = GetLE<int32_t>(Record.data() + field.Offset + 1);
            // An open value is kept in the field as its handle negated, so handle 3 is found as
            // -3. Zero and positive numbers are no open handles and cannot match.
            if (value < 0 && blob.Handle > 0 && value == -blob.Handle) holder = &field;
        }
        if (holder == nullptr || !Cursor.ValidBlobHandle(holder->FieldNum, Record.data(), false))
            RaiseEngineError(VELQOR_REMOTEINVREQUEST, ServerErrorContext(FDataServer.Name()));
        // The old contents go first; otherwise a shorter new value would keep the tail of the
        // longer one.
        Cursor.TruncateBlob(holder->FieldNum, Record.data(), 0, false);
        if (!blob.Data.empty())
            Cursor.PutBlob(holder->FieldNum, Record.data(), 0, blob.Data.data(), int32_t(blob.Data.size()),
                           false);
        // An empty value is stored as a null field.
        Record[holder->Offset] = blob.Data.empty() ? 0 : 1;
    }
}

namespace {

// Frees the server's values of the attachments the client's engine opened
// for the change (each named by the field of Record that holds its handle).
void FreeEngineBlobs(TDataCursor& Cursor, std::vector<uint8_t>& Record,
                     const std::vector<TBlobAttachment>& Blobs) {
    for (const TBlobAttachment& blob : Blobs) {
        // Values the client opened itself stay open, since the client still holds their handles
        // and frees them by request.
        if (!blob.EngineAllocated) continue;
        for (uint16_t pos = 1; pos <= Cursor.FieldCount(); ++pos) {
            const TFieldDefinition& field = Cursor.Layout().GetFieldDefinitionByPos(pos);
            if (field.DataType != dtBlob || GetLE<int32_t>(Record.data() + field.Offset + 1) != -blob.Handle)
                continue;
            // The handle is tested first because storing the record may already have closed the
            // value.
            if (Cursor.ValidBlobHandle(field.FieldNum, Record.data(), false))
                Cursor.FreeBlob(field.FieldNum, Record.data(), false, true);
            break;
        }
    }
}

} // namespace

// Stores or deletes one record. The order matters: the right is checked before anything is
// touched, the position is applied, the BLOB contents are written, and only then is the record
// stored.
void TServerThread::HandleRecordChange(TServerSession& Session, uint16_t RequestCode) {
    const auto kind = RequestCode == REQUEST_APPENDRECORD   ? TRecordChangeRequest::Append
                      : RequestCode == REQUEST_MODIFYRECORD ? TRecordChangeRequest::Modify
                                                            : TRecordChangeRequest::Delete;
    auto q = TRecordChangeRequest::Unpack(Request(), CursorPeer(Session), kind);
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    Session.CheckRight(cursor.DataDirectory(), kind == TRecordChangeRequest::Append   ? drInsert
                                               : kind == TRecordChangeRequest::Modify ? drUpdate
                                                                                      : drDelete);
    ApplyPosition(cursor, q.Position);
    // The values the client's engine opened for this change only are freed
    // once it is stored, as a local change frees its own; the client frees
    // its side without a request.
    std::vector<uint8_t> withHandles;
    switch (kind) {
    case TRecordChangeRequest::Append:
        PutBlobAttachments(cursor, q.Record, q.Blobs);
        // Taken after the attachments are written and before the record is stored. FreeEngineBlobs
        // finds the values by the handles in the fields, and the cursor gets the other buffer to
        // write to, so the handles are kept apart here.
        withHandles = q.Record;
        cursor.AppendRecord(q.Record.data(), q.RefreshFilter, true, false, false, false);
        // Not reached when the append throws: the values then stay open.
        FreeEngineBlobs(cursor, withHandles, q.Blobs);
        break;
    case TRecordChangeRequest::Modify:
        PutBlobAttachments(cursor, q.Record, q.Blobs);
        withHandles = q.Record;
        cursor.ModifyRecord(q.Record.data(), q.UnlockIt, q.RefreshFilter, false);
        FreeEngineBlobs(cursor, withHandles, q.Blobs);
        break;
    // A delete writes no BLOB contents, so it needs neither the attachments nor the copy with
    // handles.
    case TRecordChangeRequest::Delete:
        cursor.DeleteRecord(q.Record.data(), q.RefreshFilter);
        break;
    }
    TWireItemWriter reply = BeginPack();
    TCursorStateReply{CursorState(cursor)}.Pack(reply, FClientVersion);
}

// Reads a run of records and their bookmarks into two flat buffers, one slot after the other. The
// request code chooses where the run starts; every way of reading fills the same block and shares
// the reply below.
void TServerThread::HandleBlockRead(TServerSession& Session, uint16_t RequestCode) {
    const auto q = TBlockReadRequest::Unpack(Request(), CursorPeer(Session), RequestCode);
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    // The count was checked against what one reply holds before this.
    TBlockReadReply r;
    // The count is widened before multiplying, so the product is not worked out in 32 bits.
    r.Records.resize(size_t(q.Count) * cursor.RecordSize());
    r.Bookmarks.resize(size_t(q.Count) * cursor.BookmarkSize());
    const TDataCursor::TRecordBlock block{r.Records.data(), r.Records.size(), r.Bookmarks.data(),
                                          r.Bookmarks.size()};
    // Goes in as the number wanted and comes back as the number read, so it is a copy that can
    // change while the request's own count stays.
    int32_t count = q.Count;
    int32_t result = 0;
    switch (RequestCode) {
    case REQUEST_READNEXTRECORDBLOCK:
        result = cursor.ReadNextRecordBlock(count, block);
        break;
    case REQUEST_READPRIORRECORDBLOCK:
        result = cursor.ReadPriorRecordBlock(count, block);
        break;
    case REQUEST_READFIRSTRECORDBLOCK:
        result = cursor.ReadFirstRecordBlock(count, block);
        break;
    case REQUEST_READLASTRECORDBLOCK:
        result = cursor.ReadLastRecordBlock(count, block);
        break;
    case REQUEST_READABSOLUTERECORDBLOCK:
        result = cursor.ReadAbsoluteRecordBlock(q.ReadOffset, count, block);
        break;
    // REQUEST_READBOOKMARKRECORDBLOCK is the one code left. Only this way of reading takes a
    // bookmark from the client.
    default:
        result =
            cursor.ReadBookmarkRecordBlock(q.ReadOffset, q.Bookmark.data(), q.ResetPosition, count, block);
        break;
    }
    // Held between 0 and the number asked for, because the buffers are cut by it below and must
    // not grow past what was read.
    count = std::clamp(count, 0, q.Count);
    r.Result = uint16_t(result);
    r.State = CursorState(cursor);
    r.Count = count;
    // Cuts off the unused slots: with 10 records asked for, 4 read and a record size of 100, the
    // buffer goes from 1000 bytes to 400.
    r.Records.resize(size_t(count) * cursor.RecordSize());
    r.Bookmarks.resize(size_t(count) * cursor.BookmarkSize());
    TWireItemWriter reply = BeginPack();
    r.Pack(reply);
}

void TServerThread::HandleRecordBlock(TServerSession& Session, uint16_t RequestCode) {
    auto q = TRecordBlockRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    if (RequestCode == REQUEST_REFRESHRECORDBLOCK) {
        // The records are refreshed in the request's own buffers, which then move into the reply.
        // This branch deletes nothing, so its count of deleted records is 0.
        cursor.RefreshRecordBlock(
            q.Count, {q.Records.data(), q.Records.size(), q.Bookmarks.data(), q.Bookmarks.size()});
        TRecordBlockReply r{RequestCode, CursorState(cursor), 0, std::move(q.Records),
                            std::move(q.Bookmarks)};
        TWireItemWriter reply = BeginPack();
        r.Pack(reply, FClientVersion);
        return;
    }
    // Checked after the refresh branch has returned, so that only a deletion asks for this right.
    Session.CheckRight(cursor.DataDirectory(), drDelete);
    TRecordBlockReply r;
    r.Code = RequestCode;
    cursor.DeleteRecordBlock(q.Count, r.Deleted, q.Records, q.Bookmarks);
    r.State = CursorState(cursor);
    // The records go back after the call, as the cursor leaves them. The bookmarks are not sent
    // back here, while a refresh does return them.
    r.Records = std::move(q.Records);
    TWireItemWriter reply = BeginPack();
    r.Pack(reply, FClientVersion);
}

// Adds or updates records from a parameter record and its BLOBs. The two differ only in the right
// they need and the cursor method they call.
void TServerThread::HandleParamRecordBlock(TServerSession& Session, uint16_t RequestCode) {
    auto q = TParamRecordRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    const bool add = RequestCode == REQUEST_ADDRECORDBLOCK;
    Session.CheckRight(cursor.DataDirectory(), add ? drInsert : drUpdate);
    TParamRecordReply r;
    if (add)
        cursor.AddRecordBlock(r.Changed, q.ParamRecord, q.Blobs, q.Record.data(), q.Bookmark);
    else
        cursor.UpdateRecordBlock(r.Changed, q.ParamRecord, q.Blobs, q.Record.data(), q.Bookmark);
    r.State = CursorState(cursor);
    // Record and bookmark are given to the cursor to write to, so they move into the reply only
    // after the change is done.
    r.Record = std::move(q.Record);
    r.Bookmark = std::move(q.Bookmark);
    TWireItemWriter reply = BeginPack();
    r.Pack(reply, FClientVersion);
}

} // namespace velqor
