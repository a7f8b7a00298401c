// The client side of a remote cursor (remote_data_cursor.h).

#include "engine/server/remote_data_cursor.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/cursor/data_cursor.h"
#include "engine/server/remote_data_session.h"
#include "engine/server/wire_cursor_replies.h"
#include "engine/server/wire_session_requests.h"
#include "engine/server/wire_table_blocks.h"
#include "engine/storage/data_session.h"
#include "engine/storage/index_header.h"
#include "engine/support/char_set.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

// Requests that leave a read-ahead run standing: they neither move the
// server's cursor nor read records.
bool KeepsReadAhead(uint16_t Code) {
    switch (Code) {
    case REQUEST_FLUSHBUFFERS:
    case REQUEST_FLUSHOSBUFFERS:
    case REQUEST_UNLOCKTABLE:
    case REQUEST_UNLOCKRECORD:
    case REQUEST_LOCKSEMAPHORE:
    case REQUEST_UNLOCKSEMAPHORE:
    case REQUEST_GETDATAHEADER:
    case REQUEST_OPENBLOB:
    case REQUEST_FREEBLOB:
    case REQUEST_FREEALLBLOBS:
    case REQUEST_TEXTINDEXPARAMS:
    case REQUEST_ADDEXPRFILTER:
    case REQUEST_ADDCALLBACKFILTER:
        return true;
    // A code not listed ends the run, which is the cautious default: dropping a run costs one more
    // request, while keeping it past a move would hand out records from the wrong place. Add a
    // code above only when it leaves the server's cursor where it stands.
    default:
        return false;
    }
}

} // namespace

TRemoteOpenReply UnpackOpenReply(TWireItemReader& Reader, int64_t PeerVersion) {
    return TOpenReply::Unpack(Reader, PeerVersion).ForCursor();
}

std::unique_ptr<IRemoteCursor> MakeRemoteDataCursor(TDataSession& Session) {
    return std::make_unique<TRemoteDataCursor>(Session);
}

TRemoteDataCursor::TRemoteDataCursor(TDataSession& Session) : FDataSession(Session) {}

TRemoteDataSession& TRemoteDataCursor::Session() const {
    auto* session = dynamic_cast<TRemoteDataSession*>(&FDataSession.Remote());
    // RaiseRemoteUnavailable has to throw here, as the next line dereferences the pointer without
    // another check.
    if (session == nullptr) RaiseRemoteUnavailable(FDataSession);
    return *session;
}

// Carries the version alone; SendPacked adds ShapeOf when the request's items have to be measured.
TRequestPeer TRemoteDataCursor::Peer() const {
    TRequestPeer peer;
    peer.Version = Version();
    return peer;
}

int64_t TRemoteDataCursor::Version() const {
    return FDataSession.RemoteEngineVersion();
}

TCursorStateBlock TRemoteDataCursor::ReadState(TWireItemReader& R, std::optional<size_t> BookmarkSize) const {
    return TCursorStateReply::Unpack(R, Version(), BookmarkSize).State;
}

void TRemoteDataCursor::SendPacked(uint16_t Code,
                                   const std::function<void(TWireItemWriter&, const TRequestPeer&)>& Pack,
                                   const std::function<void(TWireItemReader&)>& ReadReply,
                                   const TCursorShape* Shape, bool MayRepeat) {
    // The run is dropped before the request goes out, so a call that throws cannot leave stale
    // records behind. Codes that keep the run also leave FLastCode alone: after a next read and
    // then an unlock, FLastCode is still REQUEST_GETNEXTRECORD and the following next read goes on
    // from the run.
    if (!KeepsReadAhead(Code)) {
        FLastCode = Code;
        FAhead.clear();
        FAheadNext = 0;
        FAheadStart.reset();
    }
    TRequestPeer peer = Peer();
    // The same shape answers for whichever cursor the packer asks about. Only the pointer is
    // captured, so the caller's shape must live until Call returns.
    if (Shape != nullptr) peer.ShapeOf = [Shape](int32_t) { return *Shape; };
    // The server may call back while this request is under way; such callbacks go to this cursor's
    // AnswerCallback. MayRepeat is false for a request that must not be sent a second time when
    // its reply is lost.
    Session().Call(
        Code, [&](TWireItemWriter& W) { Pack(W, peer); }, ReadReply,
        [this](uint16_t CallbackType, TWireItemReader& Items) { return AnswerCallback(CallbackType, Items); },
        MayRepeat);
}

// --- The cursor's life ---

int32_t TRemoteDataCursor::CreateCursor(int32_t DataDirectoryID) {
    int32_t handle = 0;
    Send(REQUEST_CREATECURSOR, TCreateCursorRequest{DataDirectoryID},
         [&](TWireItemReader& R) { handle = THandleReply::Unpack(R, Version()).Handle; });
    return handle;
}

void TRemoteDataCursor::FreeCursor(int32_t RemoteID) {
    Send(REQUEST_FREECURSOR, TCursorRequest{RemoteID});
}

TRemoteOpenReply TRemoteDataCursor::OpenCursor(int32_t RemoteID, const std::string& TableName, bool Exclusive,
                                               bool ReadOnly) {
    TRemoteOpenReply reply;
    // Opening ends any run, as its code is not one that KeepsReadAhead lists. Records that come
    // with an opened result must therefore be given to TakeReadAhead after this call, not before
    // it.
    Send(REQUEST_OPENCURSOR, TOpenCursorRequest{RemoteID, TableName, Exclusive, ReadOnly},
         [&](TWireItemReader& R) { reply = UnpackOpenReply(R, FDataSession.RemoteEngineVersion()); });
    return reply;
}

void TRemoteDataCursor::CloseCursor(int32_t RemoteID) {
    Send(REQUEST_CLOSECURSOR, TCursorRequest{RemoteID});
}

void TRemoteDataCursor::FlushBuffers(int32_t RemoteID, bool ForceFlush) {
    TFlushBuffersRequest q;
    q.Cursor = RemoteID;
    q.ForceFlush = ForceFlush;
    Send(REQUEST_FLUSHBUFFERS, q);
}

void TRemoteDataCursor::FlushOSBuffers(int32_t RemoteID) {
    Send(REQUEST_FLUSHOSBUFFERS, TCursorRequest{RemoteID});
}

// --- Moves and reads ---

TCursorStateBlock TRemoteDataCursor::Move(int32_t RemoteID, TRemoteMove What, const TPositionPrefix& Position,
                                          size_t BookmarkSize) {
    // A run read from the start and not yet taken from stands where a move
    // to the start would put the cursor.
    if (What == TRemoteMove::SetToBegin && FAheadStart.has_value() && FLastCode == REQUEST_GETNEXTRECORD &&
        FAheadNext == 0 && !FAhead.empty())
        return *FAheadStart;
    // From here on the run is given up, since KeepsReadAhead lists none of the codes below. A
    // SetToBegin made after one record was taken also comes here: FAheadNext is then 1, and the
    // server has to move its cursor back.
    TCursorStateBlock state;
    const auto read = [&](TWireItemReader& R) { state = ReadState(R, BookmarkSize); };
    switch (What) {
    case TRemoteMove::SetToBegin:
        Send(REQUEST_SETTOBEGIN, TCursorRequest{RemoteID}, read);
        break;
    case TRemoteMove::SetToEnd:
        Send(REQUEST_SETTOEND, TCursorRequest{RemoteID}, read);
        break;
    case TRemoteMove::LockTable:
        Send(REQUEST_LOCKTABLE, TCursorRequest{RemoteID}, read);
        break;
    case TRemoteMove::Refresh:
        Send(REQUEST_REFRESH, TPositionRequest{RemoteID, Position}, read);
        break;
    case TRemoteMove::ResetRange:
        Send(REQUEST_RESETRANGE, TPositionRequest{RemoteID, Position}, read);
        break;
    }
    return state;
}

TCursorStateBlock TRemoteDataCursor::SetToRecordNumber(int32_t RemoteID, int32_t Value, size_t BookmarkSize) {
    TCursorStateBlock state;
    Send(REQUEST_SETTORECNO, TCursorNumberRequest{RemoteID, Value},
         [&](TWireItemReader& R) { state = ReadState(R, BookmarkSize); });
    return state;
}

// Serves a read from the run when it can, and otherwise fetches a new run and hands out its first
// record. The return value is the record's own result code, 0 for success.
uint16_t TRemoteDataCursor::ReadRecord(int32_t RemoteID, bool Forward, const TPositionPrefix& Position,
                                       int32_t RecordsToRead, const TCursorShape& Shape,
                                       uint8_t* RecordBuffer, TCursorStateBlock& State) {
    const uint16_t code = Forward ? REQUEST_GETNEXTRECORD : REQUEST_GETPRIORRECORD;
    // Leftover records serve only a read in the direction they were fetched in. A prior read after
    // next reads falls through, Send drops the rest of the run, and the request carries Position
    // because the server's cursor may stand past the client's.
    if (FLastCode == code && FAheadNext < FAhead.size()) return TakeAhead(Shape, RecordBuffer, State);
    // A run that one reply cannot hold is read a record per request.
    const int32_t count = std::clamp(
        RecordsToRead, 1,
        std::max(1, MaxWireRecords(Shape.RecordSize, Shape.BookmarkSize, size_t(kWireDefaultLimit))));
    std::vector<TReadAheadRecord> records;
    Send(code, TReadAheadRequest{RemoteID, Position, count},
         [&](TWireItemReader& R) { records = TReadAheadReply::Unpack(R, Version(), Shape, count).Records; });
    // Stored only after Send has returned, because Send clears FAhead and has set FLastCode to
    // this code. With three records fetched, this call hands out the first, and the next two reads
    // in the same direction need no request.
    FAhead = std::move(records);
    FAheadNext = 0;
    return TakeAhead(Shape, RecordBuffer, State);
}

// Takes over a run that came without a read request of this cursor. Setting FLastCode as if a next
// read had been sent is what lets the following forward ReadRecord use these records.
void TRemoteDataCursor::TakeReadAhead(const TCursorStateBlock& Start, std::vector<TReadAheadRecord> Records) {
    FLastCode = REQUEST_GETNEXTRECORD;
    FAhead = std::move(Records);
    FAheadNext = 0;
    FAheadStart.reset();
    // Only a run that starts at the beginning of the result may answer SetToBegin locally in Move.
    // For any other start FAheadStart stays empty and the move goes to the server.
    if (Start.Bof) FAheadStart = Start;
}

// Expects FAheadNext to be below FAhead.size(), and Shape to be the one the run was unpacked with,
// since RecordSize bytes are copied out of the entry.
uint16_t TRemoteDataCursor::TakeAhead(const TCursorShape& Shape, uint8_t* RecordBuffer,
                                      TCursorStateBlock& State) {
    // Each entry is handed out once: its state moves out, not copied.
    TReadAheadRecord& one = FAhead[FAheadNext++];
    // Copied out first, because clearing FAhead below destroys the entry that the reference points
    // to.
    const uint16_t result = one.Result;
    State = std::move(one.State);
    // A null buffer means the caller wants the state alone. After a failed read the buffer is
    // zeroed, so the previous record does not pass for the current one.
    if (RecordBuffer != nullptr) {
        if (result == 0)
            std::memcpy(RecordBuffer, one.Record.data(), Shape.RecordSize);
        else
            std::memset(RecordBuffer, 0, Shape.RecordSize);
    }
    // Nothing follows a failed read: the run ends with it (and the entry
    // goes with the others).
    if (result != 0) {
        // With the run emptied, the next read sends a request even in the same direction. For
        // results 0, 0 and an error, the third call returns the error and the fourth asks the
        // server again.
        FAhead.clear();
        FAheadNext = 0;
    }
    return result;
}

uint16_t TRemoteDataCursor::GetCurrentRecord(int32_t RemoteID, const TPositionPrefix& Position,
                                             uint8_t* RecordBuffer, bool LockIt, const TCursorShape& Shape,
                                             TCursorStateBlock& State) {
    TGetCurrentRecordRequest q;
    q.Cursor = RemoteID;
    q.Position = Position;
    // The buffer is both input and output: its present contents go with the request and the reply
    // overwrites them. Unlike in ReadRecord, it must not be null.
    q.Record.assign(RecordBuffer, RecordBuffer + Shape.RecordSize);
    q.LockIt = LockIt;
    uint16_t result = 0;
    // A locking read sent again after a lost reply would find its own lock
    // held: it fails as lost instead, and the edit's cancel frees the lock.
    Send(
        REQUEST_GETCURRECORD, q,
        [&](TWireItemReader& R) {
            TCurrentRecordReply r = TCurrentRecordReply::Unpack(R, Version(), Shape);
            result = r.Result;
            State = std::move(r.State);
            // Copied whatever Result says, whereas TakeAhead zeroes the buffer after a failed
            // read.
            std::memcpy(RecordBuffer, r.Record.data(), Shape.RecordSize);
        },
        nullptr, !LockIt);
    return result;
}

bool TRemoteDataCursor::SetToBookmark(int32_t RemoteID, std::span<const uint8_t> Bookmark, bool NearSet,
                                      bool SuppressChangeDetection, TCursorStateBlock& State) {
    bool reached = false;
    Send(
        REQUEST_SETTOBOOKMARK,
        TSetToBookmarkRequest{RemoteID, {Bookmark.begin(), Bookmark.end()}, NearSet, SuppressChangeDetection},
        [&](TWireItemReader& R) {
            // The bookmark in the returned state is measured by the size of the one passed in, so
            // both must belong to the same index order.
            TSetToBookmarkReply r = TSetToBookmarkReply::Unpack(R, Version(), Bookmark.size());
            reached = r.Reached;
            // State is filled in whether or not the bookmark was reached.
            State = std::move(r.State);
        });
    return reached;
}

// --- Record changes and locks ---

TCursorStateBlock TRemoteDataCursor::ChangeRecord(int32_t RemoteID, TRecordChangeRequest::TKind Kind,
                                                  const TPositionPrefix& Position,
                                                  std::span<const uint8_t> Record, bool UnlockIt,
                                                  bool RefreshFilter, size_t BookmarkSize,
                                                  const std::vector<TBlobAttachment>& Blobs) {
    TRecordChangeRequest q;
    q.Kind = Kind;
    q.Cursor = RemoteID;
    q.Position = Position;
    q.Record.assign(Record.begin(), Record.end());
    q.UnlockIt = UnlockIt;
    q.RefreshFilter = RefreshFilter;
    // A delete sends no BLOBs, even when the caller passes some.
    if (Kind != TRecordChangeRequest::Delete) q.Blobs = Blobs;
    // Any kind other than Append and Modify goes out as a delete, so a new kind needs its own
    // branch here.
    const uint16_t code = Kind == TRecordChangeRequest::Append   ? REQUEST_APPENDRECORD
                          : Kind == TRecordChangeRequest::Modify ? REQUEST_MODIFYRECORD
                                                                 : REQUEST_DELETERECORD;
    TCursorStateBlock state;
    Send(code, q, [&](TWireItemReader& R) { state = ReadState(R, BookmarkSize); });
    return state;
}

// Ends a read-ahead run, unlike UnlockRecord and UnlockTable.
void TRemoteDataCursor::CancelRecord(int32_t RemoteID) {
    Send(REQUEST_CANCELRECORD, TCursorRequest{RemoteID});
}

void TRemoteDataCursor::UnlockRecord(int32_t RemoteID, const TPositionPrefix& Position,
                                     int32_t RecordNumber) {
    Send(REQUEST_UNLOCKRECORD, TUnlockRecordRequest{RemoteID, Position, RecordNumber});
}

void TRemoteDataCursor::UnlockTable(int32_t RemoteID) {
    Send(REQUEST_UNLOCKTABLE, TCursorRequest{RemoteID});
}

bool TRemoteDataCursor::LockSemaphore(int32_t RemoteID, int32_t Number, bool Lock) {
    bool done = false;
    // Locking and unlocking send the same items and are both answered by one flag; only the
    // request code tells them apart.
    Send(Lock ? REQUEST_LOCKSEMAPHORE : REQUEST_UNLOCKSEMAPHORE, TCursorNumberRequest{RemoteID, Number},
         [&](TWireItemReader& R) { done = TFlagReply::Unpack(R, Version()).Flag; });
    return done;
}

void TRemoteDataCursor::GetDataHeader(int32_t RemoteID, const std::string& TableName, TDataHeader& Header,
                                      std::string& Password) {
    Send(REQUEST_GETDATAHEADER, TTableNameRequest{RemoteID, TableName}, [&](TWireItemReader& R) {
        TDataHeaderReply r = TDataHeaderReply::Unpack(R, Version());
        // Header and Password are written only once the reply is unpacked, so a call that throws
        // earlier leaves the caller's values as they were.
        Header = r.Header;
        Password = std::move(r.Password);
    });
}

void TRemoteDataCursor::CreateTable(int32_t RemoteID, const std::string& TableName, bool Temporary,
                                    const TCursorCreateParams& Params) {
    TCreateTableRequest q;
    q.Cursor = RemoteID;
    q.TableName = TableName;
    q.Temporary = Temporary;
    q.Table = Params.Table;
    // Brings the copied list to exactly IndexSlotCount entries, adding default ones to a shorter
    // list; the caller's Params stay unchanged.
    q.Table.IndexDefinitions.resize(IndexSlotCount);
    // Absent stop words and an empty list differ: the first asks for the default words, the second
    // sends the flag as false with no words at all.
    q.TextIndex.UseDefaultStopWords = !Params.TextIndexStopWords.has_value();
    if (Params.TextIndexStopWords) q.TextIndex.StopWords = *Params.TextIndexStopWords;
    // An empty set keeps the engine's default, on the server as here.
    q.TextIndex.SpaceChars = CharSetToText(Params.TextIndexSpaceChars);
    q.TextIndex.IncludeChars = CharSetToText(Params.TextIndexIncludeChars);
    q.OverwriteExisting = Params.OverwriteExisting;
    Send(REQUEST_CREATETABLE, q);
}

void TRemoteDataCursor::DeleteTable(int32_t RemoteID, const std::string& TableName) {
    Send(REQUEST_DELETETABLE, TTableNameRequest{RemoteID, TableName});
}

void TRemoteDataCursor::RenameTable(int32_t RemoteID, const std::string& TableName,
                                    const std::string& NewTableName) {
    Send(REQUEST_RENAMETABLE, TRenameTableRequest{RemoteID, TableName, NewTableName});
}

TCursorStateBlock TRemoteDataCursor::EmptyTable(int32_t RemoteID, size_t BookmarkSize) {
    TCursorStateBlock state;
    // This request also ends the run, so records read ahead from the old contents are not handed
    // out after the table is emptied.
    Send(REQUEST_EMPTYTABLE, TCursorRequest{RemoteID},
         [&](TWireItemReader& R) { state = ReadState(R, BookmarkSize); });
    return state;
}

} // namespace velqor
