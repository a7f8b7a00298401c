// The main port's cursor requests: dispatch, the cursor's life (create,
// open, close, free) and the requests that move it without changing records.

#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor_requests.h"
#include "engine/server/database_server.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"
#include "engine/server/wire_cursor_replies.h"
#include "engine/server/wire_session_requests.h"
#include "engine/server/wire_table_blocks.h"
#include "engine/storage/client_file_paths.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_header.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/index_header.h"
#include "engine/support/engine_error.h"

namespace velqor {

// Gathers the definitions a client needs to work with a table: headers, fields, indexes and the
// text index. HandleOpenCursor sends them with the session's first open of the table only. The
// cursor must be open.
TTableDescription DescribeTable(TDataCursor& Cursor) {
    TTableDescription d;
    d.ReadOnly = Cursor.ReadOnly();
    d.MarkedReadOnly = Cursor.MarkedReadOnly();
    Cursor.GetDataHeader(d.DataHeader, d.Password);
    // Fields are numbered from 1, so the last number is FieldCount itself and field 1 lands at the
    // front of the list.
    for (uint16_t field = 1; field <= d.DataHeader.FieldCount; ++field)
        d.Fields.push_back(Cursor.Layout().GetPhysicalFieldDefinition(field));
    Cursor.GetIndexHeader(d.IndexHeader);
    // Position 0 comes on top of the counted indexes, so an IndexCount of 2 gives three
    // definitions, for positions 0, 1 and 2.
    for (uint8_t index = 0; index <= d.IndexHeader.IndexCount; ++index)
        d.Indexes.push_back(Cursor.GetIndexDefinition(index));
    // The text index has a position of its own outside the counted run, so the loop above does not
    // bring it.
    d.TextIndex = Cursor.GetIndexDefinition(TextIndexPos);
    Cursor.GetBlobHeader(d.BlobHeader);
    return d;
}

// Takes a snapshot of where the cursor stands. Handlers call it after their own work, since the
// client takes over the position, counts and flags in the reply; a snapshot taken earlier would
// describe the place the cursor has just left.
TCursorStateBlock CursorState(TDataCursor& Cursor) {
    TCursorStateBlock s;
    s.RecordNumber = Cursor.RecordNumber();
    s.PhysicalRecordNumber = Cursor.PhysicalRecordNumber();
    s.RecordCount = Cursor.RecordCount();
    s.PhysicalRecordsUsed = Cursor.PhysicalRecordsUsed();
    s.LastAutoIncID = Cursor.LastAutoIncID();
    s.LastUpdated = Cursor.LastUpdated();
    s.TotalRecordCount = Cursor.TotalRecordCount();
    // The buffer gets at least 4 bytes while the bookmark is fetched, then shrinks to the true
    // size. A bookmark size of 0 is fetched into 4 bytes and sent as none, so GetBookmark is not
    // given the null pointer an empty vector may hold.
    s.Bookmark.resize(std::max<size_t>(Cursor.BookmarkSize(), 4));
    Cursor.GetBookmark(s.Bookmark.data());
    s.Bookmark.resize(Cursor.BookmarkSize());
    s.Bof = Cursor.IsBOF();
    s.Eof = Cursor.IsEOF();
    return s;
}

// Passes the request to its handler. False means the code is not a cursor request: nothing has
// been read from it and no reply begun, so the caller can still try elsewhere. True means that a
// handler ran to its end; failures leave as exceptions.
bool TServerThread::HandleCursorRequest(TServerSession& Session, uint16_t RequestCode) {
    switch (RequestCode) {
    case REQUEST_CREATECURSOR:
        HandleCreateCursor(Session);
        return true;
    case REQUEST_OPENCURSOR:
        HandleOpenCursor(Session);
        return true;
    case REQUEST_CLOSECURSOR:
        HandleCloseCursor(Session);
        return true;
    case REQUEST_FREECURSOR:
        HandleFreeCursor(Session);
        return true;
    case REQUEST_SETINDEXNAME:
        HandleSetIndexName(Session);
        return true;
    // HandleCursorMove tells these apart again. Its default branch takes everything that is not
    // REQUEST_REFRESH as a range reset, so a code added to this group also needs a case of its own
    // there.
    case REQUEST_SETTOBEGIN:
    case REQUEST_SETTOEND:
    case REQUEST_SETTORECNO:
    case REQUEST_REFRESH:
    case REQUEST_RESETRANGE:
    case REQUEST_LOCKTABLE:
    case REQUEST_CANCELRECORD:
    case REQUEST_FLUSHBUFFERS:
    case REQUEST_FLUSHOSBUFFERS:
        HandleCursorMove(Session, RequestCode);
        return true;
    case REQUEST_SETTOCURSOR:
        HandleSetToCursor(Session);
        return true;
    case REQUEST_GETCURRECORD:
        HandleGetCurrentRecord(Session);
        return true;
    case REQUEST_CLONECURRECORD:
        HandleCloneCurrentRecord(Session);
        return true;
    // Where two codes share a handler through a flag, the flag compares with one of them and false
    // stands for the other. A third code in such a group would be taken for the second.
    case REQUEST_GETNEXTRECORD:
    case REQUEST_GETPRIORRECORD:
        HandleReadAhead(Session, RequestCode == REQUEST_GETNEXTRECORD);
        return true;
    case REQUEST_APPENDRECORD:
    case REQUEST_MODIFYRECORD:
    case REQUEST_DELETERECORD:
        HandleRecordChange(Session, RequestCode);
        return true;
    case REQUEST_SETTOBOOKMARK:
        HandleSetToBookmark(Session);
        return true;
    case REQUEST_FIND:
        HandleFind(Session);
        return true;
    case REQUEST_LOCATE:
        HandleLocate(Session);
        return true;
    case REQUEST_SETRANGE:
        HandleSetRange(Session);
        return true;
    // REQUEST_LOCKTABLE is not in this group: its reply carries the cursor's state, so it goes
    // through HandleCursorMove, while these replies carry no state.
    case REQUEST_UNLOCKTABLE:
    case REQUEST_UNLOCKRECORD:
    case REQUEST_LOCKSEMAPHORE:
    case REQUEST_UNLOCKSEMAPHORE:
        HandleLocks(Session, RequestCode);
        return true;
    case REQUEST_GETDATAHEADER:
        HandleGetDataHeader(Session);
        return true;
    case REQUEST_TABLESIZE:
        HandleTableSize(Session);
        return true;
    case REQUEST_EMPTYTABLE:
        HandleEmptyTable(Session);
        return true;
    case REQUEST_CREATETABLE:
        HandleCreateTable(Session);
        return true;
    case REQUEST_DELETETABLE:
        HandleDeleteTable(Session);
        return true;
    case REQUEST_RENAMETABLE:
        HandleRenameTable(Session);
        return true;
    case REQUEST_ALTERTABLE:
        HandleAlterTable(Session);
        return true;
    case REQUEST_REPAIRTABLE:
        HandleRepairTable(Session);
        return true;
    case REQUEST_UPGRADETABLE:
        HandleUpgradeTable(Session);
        return true;
    case REQUEST_OPTIMIZETABLE:
        HandleOptimizeTable(Session);
        return true;
    case REQUEST_COPYTABLE:
        HandleCopyTable(Session);
        return true;
    case REQUEST_IMPORTTABLE:
    case REQUEST_EXPORTTABLE:
        HandleTransferText(Session, RequestCode == REQUEST_IMPORTTABLE);
        return true;
    case REQUEST_ADDPRIMARYINDEX:
    case REQUEST_ADDSECONDARYINDEX:
        HandleAddIndex(Session, RequestCode == REQUEST_ADDPRIMARYINDEX);
        return true;
    case REQUEST_DELETEINDEX:
    case REQUEST_DELETEALLINDEXES:
        HandleDeleteIndex(Session, RequestCode == REQUEST_DELETEALLINDEXES);
        return true;
    // All six codes go on unchanged, because the code also decides how the request is unpacked.
    case REQUEST_READNEXTRECORDBLOCK:
    case REQUEST_READPRIORRECORDBLOCK:
    case REQUEST_READFIRSTRECORDBLOCK:
    case REQUEST_READLASTRECORDBLOCK:
    case REQUEST_READABSOLUTERECORDBLOCK:
    case REQUEST_READBOOKMARKRECORDBLOCK:
        HandleBlockRead(Session, RequestCode);
        return true;
    case REQUEST_REFRESHRECORDBLOCK:
    case REQUEST_DELETERECORDBLOCK:
        HandleRecordBlock(Session, RequestCode);
        return true;
    case REQUEST_ADDRECORDBLOCK:
    case REQUEST_UPDATERECORDBLOCK:
        HandleParamRecordBlock(Session, RequestCode);
        return true;
    case REQUEST_OPENBLOB:
        HandleOpenBlob(Session);
        return true;
    case REQUEST_FREEBLOB:
        HandleFreeBlob(Session);
        return true;
    case REQUEST_FREEALLBLOBS:
        HandleFreeAllBlobs(Session);
        return true;
    case REQUEST_TEXTINDEXPARAMS:
        HandleTextIndexParams(Session);
        return true;
    case REQUEST_ADDEXPRFILTER:
        HandleAddExpressionFilter(Session);
        return true;
    case REQUEST_ADDCALLBACKFILTER:
        HandleAddCallbackFilter(Session);
        return true;
    case REQUEST_DROPFILTER:
    case REQUEST_ACTIVATEFILTER:
    case REQUEST_DEACTIVATEFILTER:
        HandleFilterHandle(Session, RequestCode);
        return true;
    case REQUEST_LOADFROMSTREAM:
        HandleLoadFromStream(Session);
        return true;
    case REQUEST_SAVETOSTREAM:
        HandleSaveToStream(Session);
        return true;
    default:
        return false;
    }
}

// Looks through all handles of the session for another open cursor on the same table. It decides
// whether HandleOpenCursor sends the table's definitions or leaves them out.
bool TServerThread::FirstOpenOfTable(TServerSession& Session, const TDataCursor& Cursor) {
    // The client holds the definitions while any cursor of the session has
    // the table open.
    for (int32_t handle = 1; handle <= TServerSession::kMaxSessionCursors; ++handle) {
        const TDataCursor* other = Session.FindDataCursor(handle);
        // The cursor itself must be skipped, since it is already open when the question is asked
        // and would otherwise always find itself. Tables are compared by their table object and
        // not by name.
        if (other != nullptr && other != &Cursor && other->IsOpen() &&
            other->DataTable() == Cursor.DataTable())
            return false;
    }
    return true;
}

// Turns a client's handle into a cursor, or raises. Handlers can use the result without a null
// check. The session keeps the cursor, so the reference is good only until the cursor is removed.
TDataCursor& TServerThread::SessionCursor(TServerSession& Session, int32_t Handle) {
    TDataCursor* cursor = Session.FindDataCursor(Handle);
    // This comes before the general error, so that a client whose locks were released learns that,
    // and is not told that its request is invalid.
    if (cursor == nullptr && Session.LocksReleased()) Session.RaiseLocksReleased();
    if (cursor == nullptr) RaiseEngineError(VELQOR_REMOTEINVREQUEST, ServerErrorContext(FDataServer.Name()));
    return *cursor;
}

// Describes the client to the unpacking code: its version, the message limit and a way to look up
// the sizes of a cursor named in the request. Those sizes cannot come from the message itself,
// since they belong to the open table.
TRequestPeer TServerThread::CursorPeer(TServerSession& Session) {
    TRequestPeer peer;
    peer.Version = FClientVersion;
    peer.MessageLimit = kWireDefaultLimit;
    // The function keeps this thread and the session by reference, so the peer must not outlive
    // the request. An unknown handle raises here, while the request is still being unpacked.
    peer.ShapeOf = [this, &Session](int32_t Handle) {
        TDataCursor& cursor = SessionCursor(Session, Handle);
        TCursorShape shape;
        // A closed cursor answers with an empty shape, as it has no layout to describe. Create and
        // open requests come at a time when there is none.
        if (!cursor.IsOpen()) return shape;
        shape.RecordSize = cursor.RecordSize();
        shape.BookmarkSize = cursor.BookmarkSize();
        shape.KeySize = cursor.KeySize();
        // Positions count from 1 but the list from 0, so position 1 becomes Fields[0].
        for (uint16_t pos = 1; pos <= cursor.FieldCount(); ++pos) {
            const TFieldDefinition& field = cursor.Layout().GetFieldDefinitionByPos(pos);
            shape.Fields.push_back({field.DataType, field.DataSize});
        }
        return shape;
    };
    return peer;
}

// Brings the server's cursor to where the client says it stands. Requests that work from the
// current position call this after SessionCursor and before their own work; otherwise they would
// act on wherever the last request left the server's copy.
void TServerThread::ApplyPosition(TDataCursor& Cursor, const TPositionPrefix& Position) {
    Cursor.VerifyBookmarkPosition(Position.Bookmark.data(), Position.Bof, Position.Eof);
}

void TServerThread::CheckTableName(TServerSession& Session, TDataCursor& Cursor, const std::string& Name) {
    CheckTableName(Session, Cursor.DataDirectory(), Name);
}

// The name comes from the client and leads to a file, so it has to stay inside the database's
// directory. Each request that takes a table name must call this before giving the name to a
// cursor. The error names the user and the database.
void TServerThread::CheckTableName(TServerSession& Session, const TDataDirectory& Database,
                                   const std::string& Name) {
    if (!ClientTableNameStaysInside(Database, Name))
        RaiseEngineError(VELQOR_REMOTENOTAUTH,
                         ServerErrorContext(FDataServer.Name(), Session.FUserName, Database.Name()));
}

// Makes a closed cursor on a database the session already has, and answers with its handle. An
// unknown database handle is an invalid request. The table is named only later, by
// HandleOpenCursor.
void TServerThread::HandleCreateCursor(TServerSession& Session) {
    const auto q = TCreateCursorRequest::Unpack(Request(), CursorPeer(Session));
    TDataDirectory* database = Session.FindDataDirectory(q.Database);
    if (database == nullptr)
        RaiseEngineError(VELQOR_REMOTEINVREQUEST, ServerErrorContext(FDataServer.Name()));
    // Freed again by the pointer when it finds no place.
    auto cursor = std::make_unique<TDataCursor>(*database, true);
    // The reference is taken before the move, because the pointer is null afterwards. The object
    // itself stays where it is, now owned by the session.
    TDataCursor& made = *cursor;
    const int32_t handle = Session.AddDataCursor(std::move(cursor));
    // The handle is known only once the session has found a place, so it is set last.
    // ServerFilterCallback sends it to the client.
    made.SetRemoteID(handle);
    TWireItemWriter reply = BeginPack();
    THandleReply{handle}.Pack(reply, FClientVersion);
}

void TServerThread::HandleOpenCursor(TServerSession& Session) {
    const auto q = TOpenCursorRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    TDataDirectory& database = cursor.DataDirectory();
    // The right and the name are checked before the cursor is touched, so a refused open leaves
    // its table name and modes as they were.
    Session.CheckRight(database, drRead);
    CheckTableName(Session, cursor, q.TableName);
    cursor.SetTableName(q.TableName);
    cursor.SetExclusive(q.Exclusive);
    cursor.SetReadOnly(q.ReadOnly);
    cursor.OpenCursor(true);
    // From here the cursor is open, but the client does not know it yet. If the reply cannot be
    // built, the client gets an error and takes the cursor as closed. Left open, it would also
    // make FirstOpenOfTable hold back definitions the client never received.
    try {
        TOpenReply open;
        // Otherwise the table part stays empty, and the client goes on with the definitions from
        // its earlier open.
        if (FirstOpenOfTable(Session, cursor)) open.Table = DescribeTable(cursor);
        open.State = CursorState(cursor);
        open.IndexPos = cursor.IndexPos();
        TWireItemWriter reply = BeginPack();
        open.Pack(reply, FClientVersion);
    } catch (...) {
        cursor.CloseCursor(true);
        throw;
    }
}

// Closes the cursor but keeps its handle, so it can be opened again. A statement's result cursor
// is left open, and the client is answered as if it had been closed.
void TServerThread::HandleCloseCursor(TServerSession& Session) {
    const auto q = TCursorRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    // A statement's result stays open for the statement, which owns it.
    if (!Session.IsResultCursor(q.Cursor)) cursor.CloseCursor(true);
    BeginPack();
}

// Takes the cursor out of the session, which ends the handle's use. Unlike SessionCursor, an
// unknown handle is reported at once as an invalid request, without asking whether locks were
// released.
void TServerThread::HandleFreeCursor(TServerSession& Session) {
    const auto q = TCursorRequest::Unpack(Request(), CursorPeer(Session));
    std::unique_ptr<TDataCursor> cursor = Session.RemoveDataCursor(q.Cursor);
    if (cursor == nullptr) RaiseEngineError(VELQOR_REMOTEINVREQUEST, ServerErrorContext(FDataServer.Name()));
    // Destroyed before the reply is begun, so the client hears of success only when the cursor is
    // really gone.
    cursor.reset();
    BeginPack();
}

void TServerThread::HandleSetIndexName(TServerSession& Session) {
    const auto q = TSetIndexNameRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    // The client's bookmark was taken under its current index, so it has to be applied before the
    // index changes.
    ApplyPosition(cursor, q.Position);
    cursor.SetIndexName(q.IndexName);
    TWireItemWriter reply = BeginPack();
    TCursorStateReply{CursorState(cursor)}.Pack(reply, FClientVersion);
}

// Serves the group of codes that HandleCursorRequest sends here, which come in four request
// layouts, one for each branch. Every branch sets the cursor pointer or raises, so it is never
// null at the reply.
void TServerThread::HandleCursorMove(TServerSession& Session, uint16_t RequestCode) {
    const TRequestPeer peer = CursorPeer(Session);
    TWireItemReader& request = Request();
    bool withState = true;
    TDataCursor* cursor = nullptr;
    switch (RequestCode) {
    case REQUEST_SETTOBEGIN:
    case REQUEST_SETTOEND:
    case REQUEST_LOCKTABLE:
    case REQUEST_CANCELRECORD:
    case REQUEST_FLUSHOSBUFFERS: {
        cursor = &SessionCursor(Session, TCursorRequest::Unpack(request, peer).Cursor);
        if (RequestCode == REQUEST_SETTOBEGIN) cursor->SetToBegin();
        if (RequestCode == REQUEST_SETTOEND) cursor->SetToEnd();
        if (RequestCode == REQUEST_LOCKTABLE) cursor->LockTable();
        if (RequestCode == REQUEST_CANCELRECORD) cursor->CancelRecord();
        if (RequestCode == REQUEST_FLUSHOSBUFFERS) cursor->FlushOSBuffers();
        // Cancelling a record and flushing do not move the cursor, so they are answered without a
        // state. Begin, end and the table lock send one.
        withState = RequestCode != REQUEST_CANCELRECORD && RequestCode != REQUEST_FLUSHOSBUFFERS;
        break;
    }
    case REQUEST_FLUSHBUFFERS: {
        const auto q = TFlushBuffersRequest::Unpack(request, peer);
        cursor = &SessionCursor(Session, q.Cursor);
        cursor->FlushBuffers(q.ForceFlush, q.AdjustBuffers, q.ForceDataHeader, q.ForceIndexHeader,
                             q.ForceBlobHeader);
        withState = false;
        break;
    }
    case REQUEST_SETTORECNO: {
        const auto q = TCursorNumberRequest::Unpack(request, peer);
        cursor = &SessionCursor(Session, q.Cursor);
        cursor->SetToRecordNumber(q.Number);
        break;
    }
    // Only REQUEST_REFRESH and REQUEST_RESETRANGE arrive here. Both start from the current
    // position, so the client's position is applied first; the moves above go to a place of their
    // own and carry none.
    default: {
        const auto q = TPositionRequest::Unpack(request, peer);
        cursor = &SessionCursor(Session, q.Cursor);
        ApplyPosition(*cursor, q.Position);
        if (RequestCode == REQUEST_REFRESH)
            cursor->Refresh();
        else
            cursor->ResetRange();
        break;
    }
    }
    TWireItemWriter reply = BeginPack();
    if (withState) TCursorStateReply{CursorState(*cursor)}.Pack(reply, FClientVersion);
}

void TServerThread::HandleSetToCursor(TServerSession& Session) {
    const auto q = TSetToCursorRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    TDataCursor& source = SessionCursor(Session, q.Source);
    // The source's client may stand elsewhere than the server's copy: it is
    // put back on its own position first.
    source.SetServerSynched(false);
    ApplyPosition(source, q.SourcePosition);
    // The cursor is positioned after the source and before the move, so both stand where their
    // clients do when one is set to the other.
    ApplyPosition(cursor, q.Position);
    cursor.SetToDataCursor(source);
    // The source's client may still hand out records it read ahead: its
    // next request brings the server's copy to where the client is then.
    source.SetServerSynched(false);
    TWireItemWriter reply = BeginPack();
    TCursorStateReply{CursorState(cursor)}.Pack(reply, FClientVersion);
}

// The client's current position is not applied first, since the bookmark is itself the
// destination.
void TServerThread::HandleSetToBookmark(TServerSession& Session) {
    const auto q = TSetToBookmarkRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    // Not reaching the bookmark is an answer and not an error: the flag goes back with the state,
    // wherever the cursor then stands.
    const bool reached = cursor.SetToBookmark(q.Bookmark.data(), q.NearSet, q.SuppressChangeDetection);
    TWireItemWriter reply = BeginPack();
    TSetToBookmarkReply{reached, CursorState(cursor)}.Pack(reply, FClientVersion);
}

void TServerThread::HandleFind(TServerSession& Session) {
    const auto q = TFindRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    ApplyPosition(cursor, q.Position);
    TSearchReply r;
    // Room for the record is made only when the client wants it. Otherwise the search gets a null
    // pointer and the reply goes without a record.
    if (q.WantRecord) r.Record.emplace(cursor.RecordSize());
    r.Found = cursor.Find(true, q.Key.data(), q.SearchFieldCount, q.IsSoftSeek, q.PartialLength,
                          r.Record ? r.Record->data() : nullptr);
    // The state is sent whether or not a match was found, as a search may move the cursor either
    // way.
    r.State = CursorState(cursor);
    TWireItemWriter reply = BeginPack();
    r.Pack(reply, FClientVersion);
}

void TServerThread::HandleLocate(TServerSession& Session) {
    const auto q = TLocateRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    ApplyPosition(cursor, q.Position);
    // The cursor takes an array of fixed length, so the entries behind the client's own list stay
    // zero. FieldCount tells how many of them count.
    TDataCursor::TKeyFields fields{};
    std::copy(q.Fields.begin(), q.Fields.end(), fields.begin());
    TSearchReply r;
    if (q.WantRecord) r.Record.emplace(cursor.RecordSize());
    r.Found = cursor.Locate(q.FieldCount, fields, q.Record.data(), q.IsCaseInsensitive, q.LastPartialLength,
                            r.Record ? r.Record->data() : nullptr);
    r.State = CursorState(cursor);
    TWireItemWriter reply = BeginPack();
    r.Pack(reply, FClientVersion);
}

void TServerThread::HandleSetRange(TServerSession& Session) {
    const auto q = TSetRangeRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    ApplyPosition(cursor, q.Position);
    // The two ends carry separate field counts, so a range may be bounded by more fields at one
    // end than at the other.
    cursor.SetRange(true, q.BeginKey.data(), q.BeginFieldCount, q.EndKey.data(), q.EndFieldCount);
    TWireItemWriter reply = BeginPack();
    TCursorStateReply{CursorState(cursor)}.Pack(reply, FClientVersion);
}

// Three request layouts are served here: the table unlock needs only a cursor, the record unlock a
// position and a record number, and the semaphores a number. The unlocks are answered without
// items and the semaphores with a flag.
void TServerThread::HandleLocks(TServerSession& Session, uint16_t RequestCode) {
    const TRequestPeer peer = CursorPeer(Session);
    if (RequestCode == REQUEST_UNLOCKTABLE) {
        SessionCursor(Session, TCursorRequest::Unpack(Request(), peer).Cursor).UnlockTable();
        BeginPack();
        return;
    }
    if (RequestCode == REQUEST_UNLOCKRECORD) {
        const auto q = TUnlockRecordRequest::Unpack(Request(), peer);
        TDataCursor& cursor = SessionCursor(Session, q.Cursor);
        // The position goes first, so that the unlock works from the client's place; the mark is
        // then cleared below because the client does not stay there.
        ApplyPosition(cursor, q.Position);
        cursor.UnlockRecord(q.RecordNumber);
        // An unlock leaves the client's read-ahead run standing: the client
        // goes on past this position without telling, and its next request
        // must bring the server's cursor along.
        cursor.SetServerSynched(false);
        BeginPack();
        return;
    }
    const auto q = TCursorNumberRequest::Unpack(Request(), peer);
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    // A semaphore that could not be taken or given back is reported as false, not as an error, so
    // the client can decide whether to try again.
    const bool done = RequestCode == REQUEST_LOCKSEMAPHORE ? cursor.LockSemaphore(q.Number)
                                                           : cursor.UnlockSemaphore(q.Number);
    TWireItemWriter reply = BeginPack();
    TFlagReply{done}.Pack(reply, FClientVersion);
}

void TServerThread::HandleGetDataHeader(TServerSession& Session) {
    const auto q = TTableNameRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    CheckTableName(Session, cursor, q.TableName);
    // The name stays on the cursor after this request, as HandleOpenCursor leaves it too. The
    // cursor is not opened here.
    cursor.SetTableName(q.TableName);
    TDataHeaderReply r;
    cursor.GetDataHeader(r.Header, r.Password);
    TWireItemWriter reply = BeginPack();
    r.Pack(reply, FClientVersion);
}

void TServerThread::HandleTableSize(TServerSession& Session) {
    const auto q = TCursorRequest::Unpack(Request(), CursorPeer(Session));
    const int64_t size = SessionCursor(Session, q.Cursor).TableSize();
    TWireItemWriter reply = BeginPack();
    TTableSizeReply{size}.Pack(reply, FClientVersion);
}

} // namespace velqor
