// The main port's requests on a cursor's BLOBs, its text index's
// parameters, its filters (with the filter callback to the client) and its
// table streams (with the cached-update errors sent back).

#include <memory>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor_requests.h"
#include "engine/expr/expression_packing.h"
#include "engine/expr/expression_tree.h"
#include "engine/server/database_server.h"
#include "engine/server/server_callbacks.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"
#include "engine/server/wire_cursor_replies.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/wire_error_body.h"
#include "engine/support/char_set.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

// The connection now serving the session: a filter outlives the request
// that added it, and the client may have reconnected since.
TBaseThread* ServingThread(void* ClientData) {
    return static_cast<TServerSession*>(ClientData)->Thread();
}

// A record the engine tests against a callback filter goes to the client,
// whose filter decides; no answer keeps it out.
bool ServerFilterCallback(void* ClientData, TDataCursor& Cursor, int32_t RecordSize,
                          const uint8_t* RecordBuffer, int32_t RecordNum) {
    TBaseThread* thread = ServingThread(ClientData);
    // A negative size would turn the copy below into a reversed pointer range, so such a record is
    // kept out, as it is when the session has no thread to ask.
    if (thread == nullptr || RecordSize < 0) return false;
    TServerCallback callback = ServerCallbackOf(cbFilterRecord);
    callback.Record.assign(RecordBuffer, RecordBuffer + RecordSize);
    callback.RecordNumber = RecordNum;
    // This is the handle HandleCreateCursor gave the client, so the client can tell which of its
    // cursors the question is about.
    callback.CursorHandle = Cursor.RemoteID();
    return thread->AskCallback(callback).Flag;
}

// A cached change that failed while a stream is applied: the client's
// handler answers what to do (0 fail, 1 abort, 2 retry, 3 skip).
bool ServerCacheErrorCallback(void* ClientData, int32_t RecordNumber, uint16_t RecordSize,
                              uint8_t* RecordBuffer, uint8_t* OldRecordBuffer, const std::exception& E,
                              uint8_t OperationType, bool Retrying, uint8_t& Response) {
    // The answer is set before anything can return, so a session without a connection leaves 0,
    // fail, beside the false result.
    Response = 0;
    TBaseThread* thread = ServingThread(ClientData);
    if (thread == nullptr) return false;
    TServerCallback callback = ServerCallbackOf(cbCachedUpdateFailed);
    // Both images are copied with the one RecordSize, so the old and the new buffer must each hold
    // at least that many bytes.
    callback.Record.assign(RecordBuffer, RecordBuffer + RecordSize);
    callback.OldRecord.assign(OldRecordBuffer, OldRecordBuffer + RecordSize);
    callback.RecordNumber = RecordNumber;
    callback.Operation = OperationType;
    callback.Retrying = Retrying;
    // An engine error travels with its whole context, while any other exception has only its text
    // to give.
    if (const auto* error = dynamic_cast<const EVELQOREngineError*>(&E))
        callback.Failure = error->Context();
    else
        callback.Failure.Message = E.what();
    Response = thread->AskCallback(callback).Response;
    return true;
}

// Sets a cursor's callback for the length of one request.
class TCursorCallbacksScope {
  public:
    // Sets no callback itself: the request sets the ones it wants afterwards. The cursor is held
    // by reference and must outlive the scope.
    explicit TCursorCallbacksScope(TDataCursor& Cursor) : FCursor(Cursor) {}
    // Runs on a normal end and also when the load or save throws. Without it the cursor would keep
    // a pointer to this thread or session past the request, and a later operation could call
    // through it. Both callbacks are cleared whether or not they were set, so the request keeps no
    // record of which it used.
    ~TCursorCallbacksScope() {
        FCursor.SetProgressCallback(nullptr, nullptr);
        FCursor.SetCacheErrorCallback(nullptr, nullptr);
    }
    // A copy would clear the cursor's callbacks when it died, while the request of the original
    // was still running.
    TCursorCallbacksScope(const TCursorCallbacksScope&) = delete;
    TCursorCallbacksScope& operator=(const TCursorCallbacksScope&) = delete;

  private:
    TDataCursor& FCursor;
};

} // namespace

// The cast holds only for callbacks set with the thread itself as ClientData, as the stream
// requests below do. The filter and error callbacks get the session instead, so the two kinds of
// pointer must not be mixed.
bool TServerThread::SendProgress(void* ClientData, uint16_t PercentDone) {
    TServerCallback callback = ServerCallbackOf(cbProgress);
    callback.Percent = PercentDone;
    return static_cast<TServerThread*>(ClientData)->SendCallback(callback);
}

// Opens the value and sends all of it in the same reply, so the client needs no further request to
// read it. The request is not const because its record is handed to the cursor and then moved into
// the reply.
void TServerThread::HandleOpenBlob(TServerSession& Session) {
    auto q = TBlobRequest::Unpack(Request(), CursorPeer(Session), true);
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    int32_t size = 0;
    cursor.OpenBlob(q.FieldNum, q.Record.data(), q.Mode, q.UsePhysicalFields, false, size, true);
    // The buffer is made from the size as it stands after this call, not after OpenBlob.
    cursor.GetBlobSize(q.FieldNum, q.Record.data(), size, q.UsePhysicalFields);
    std::vector<uint8_t> bytes(size_t(std::max(size, 0)));
    int32_t read = 0;
    // An empty value is not read: there is nothing to copy, and the data pointer of an empty
    // vector may be null.
    if (!bytes.empty())
        cursor.GetBlob(q.FieldNum, q.Record.data(), 0, bytes.data(), size, read, q.UsePhysicalFields);
    // The reply carries the bytes really read: with a size of 100 and 60 bytes read, 60 are sent
    // and the zero filling behind them is cut off.
    bytes.resize(size_t(std::clamp(read, 0, size)));
    TWireItemWriter reply = BeginPack();
    TOpenBlobReply{std::move(q.Record), std::move(bytes)}.Pack(reply, FClientVersion);
}

// Uses the same request type as HandleOpenBlob, but unpacked with false as its last argument. The
// client gets a reply without items; a failure reaches it as an error instead.
void TServerThread::HandleFreeBlob(TServerSession& Session) {
    auto q = TBlobRequest::Unpack(Request(), CursorPeer(Session), false);
    SessionCursor(Session, q.Cursor).FreeBlob(q.FieldNum, q.Record.data(), q.UsePhysicalFields, false);
    BeginPack();
}

void TServerThread::HandleFreeAllBlobs(TServerSession& Session) {
    const auto q = TFreeAllBlobsRequest::Unpack(Request(), CursorPeer(Session));
    SessionCursor(Session, q.Cursor).FreeAllBlobs(q.ForceFree, true);
    BeginPack();
}

void TServerThread::HandleTextIndexParams(TServerSession& Session) {
    const auto q = TCursorRequest::Unpack(Request(), CursorPeer(Session));
    const TCursorCreateParams definition = SessionCursor(Session, q.Cursor).TableDefinitionCopy();
    TTextIndexParamsReply r;
    // No list and an empty list are different answers: without a list the flag is true, while a
    // list with no words sends false and an empty StopWords.
    r.Params.UseDefaultStopWords = !definition.TextIndexStopWords.has_value();
    if (definition.TextIndexStopWords) r.Params.StopWords = *definition.TextIndexStopWords;
    r.Params.SpaceChars = CharSetToText(definition.TextIndexSpaceChars);
    r.Params.IncludeChars = CharSetToText(definition.TextIndexIncludeChars);
    TWireItemWriter reply = BeginPack();
    r.Pack(reply, FClientVersion);
}

// Rebuilds the client's expression as a tree of this process and adds it as a filter. The reply
// gives the filter's handle, which later drop and activate requests name, and the optimize level
// found for the tree.
void TServerThread::HandleAddExpressionFilter(TServerSession& Session) {
    const auto q = TExpressionFilterRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    TExpToken* root = nullptr;
    // Clients up to 4.05 number the token types the older way.
    const bool older = !PeerKnows(FClientVersion, TWireGate::WireTokenTypesAsSent);
    if (UnpackExpression(q.Tree.data(), q.Tree.size(), root, older) < 0 || root == nullptr)
        RaiseEngineError(VELQOR_UNCOMPRESS);
    // From here the pointer owns the tokens, so the limit error below, or a failure while the
    // level is worked out, frees them.
    TExpTokenPtr tree(root);
    if (cursor.FilterCount() >= TDataCursor::MaxFilters) RaiseEngineError(VELQOR_INTERNALLIMIT);
    // The level has to be asked before the tree is handed over, since release leaves this pointer
    // null.
    const TOptimizeLevel level = cursor.GetExpressionOptimizeLevel(tree.get(), false);
    // The tree was made here for the filter alone: the filter frees it,
    // whatever the client asked (its own tree is not this one).
    int32_t handle = 0;
    cursor.AddFilter(nullptr, nullptr, tree.release(), true, nullptr, q.UseExisting, q.CalculateCosts, false,
                     false, handle);
    TWireItemWriter reply = BeginPack();
    TExpressionFilterReply{handle, uint8_t(level)}.Pack(reply, FClientVersion);
}

// The client data is the session and not this thread, because ServerFilterCallback looks up the
// serving thread anew for each record. The session must therefore outlive the filter.
void TServerThread::HandleAddCallbackFilter(TServerSession& Session) {
    const auto q = TCallbackFilterRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    int32_t handle = 0;
    cursor.AddFilter(&Session, nullptr, nullptr, false, &ServerFilterCallback, q.UseExisting,
                     q.CalculateCosts, false, false, handle);
    TWireItemWriter reply = BeginPack();
    THandleReply{handle}.Pack(reply, FClientVersion);
}

void TServerThread::HandleFilterHandle(TServerSession& Session, uint16_t RequestCode) {
    const auto q = TFilterHandleRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    // The change is made from where the client stands, and the state read after it tells the
    // client where the change left the cursor.
    ApplyPosition(cursor, q.Position);
    if (RequestCode == REQUEST_DROPFILTER)
        cursor.DropFilter(q.Filter, true);
    else if (RequestCode == REQUEST_ACTIVATEFILTER)
        cursor.ActivateFilter(q.Filter);
    else
        cursor.DeactivateFilter(q.Filter);
    TFilterChangeReply r;
    // The two other requests leave the time at the reply's own default.
    if (RequestCode == REQUEST_ACTIVATEFILTER) r.ExecutionTime = cursor.FilterExecutionTime();
    r.State = CursorState(cursor);
    TWireItemWriter reply = BeginPack();
    r.Pack(reply, FClientVersion);
}

void TServerThread::HandleLoadFromStream(TServerSession& Session) {
    const auto q = TLoadFromStreamRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    TDataDirectory& database = cursor.DataDirectory();
    // All rights are checked before the cursor is moved or a record is loaded, so a refused
    // request changes nothing. Mode 2 needs insert, update and delete together; the other modes
    // need insert alone.
    Session.CheckRight(database, drInsert);
    // Applying cached changes modifies and deletes records too.
    if (q.Mode == 2) {
        Session.CheckRight(database, drUpdate);
        Session.CheckRight(database, drDelete);
    }
    ApplyPosition(cursor, q.Position);
    {
        // The inner block ends the scope before the state is read and the reply is begun, so
        // neither runs with callbacks set.
        TCursorCallbacksScope callbacks(cursor);
        if (q.SendProgress) cursor.SetProgressCallback(this, &SendProgress);
        if (q.Mode == 2 && q.SendErrors) cursor.SetCacheErrorCallback(&Session, &ServerCacheErrorCallback);
        // The last argument repeats the condition under which the error callback was set, so the
        // cursor is not told to report errors when there is nobody to ask.
        cursor.LoadFromStream(q.Stream.data(), int32_t(q.Stream.size()), q.Mode, q.SendProgress,
                              q.Mode == 2 && q.SendErrors);
    }
    TWireItemWriter reply = BeginPack();
    TCursorStateReply{CursorState(cursor)}.Pack(reply, FClientVersion);
}

void TServerThread::HandleSaveToStream(TServerSession& Session) {
    const auto q = TSaveToStreamRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    ApplyPosition(cursor, q.Position);
    TSaveToStreamReply r;
    {
        TCursorCallbacksScope callbacks(cursor);
        if (q.SendProgress) cursor.SetProgressCallback(this, &SendProgress);
        // The stream is written straight into the reply. The state is read afterwards, so it shows
        // the position the save leaves behind.
        cursor.SaveToStream(r.Stream, q.Mode, q.SendProgress);
    }
    r.State = CursorState(cursor);
    TWireItemWriter reply = BeginPack();
    r.Pack(reply, FClientVersion);
}

} // namespace velqor
