// The cursor's public calls on a remote session (remote_branch.h).

#include "engine/cursor/remote_branch.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/open_state.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/support/engine_error.h"

namespace velqor {

// With NoRemoteCall the server is not asked and the cursor gets neither description nor state
// here; they then have to come in through TakeOpenReply.
void TRemoteBranch::Open(TDataCursor& Cursor, bool NoRemoteCall) {
    if (NoRemoteCall) return;
    TakeOpenReply(Cursor, Cursor.Remote().OpenCursor(Cursor.FRemoteID, Cursor.FContext.TableName,
                                                     Cursor.FExclusive, Cursor.FReadOnly));
}

// The order matters: the table description comes first, then the definitions copied from it, then
// the index, and the state last, because TakeState checks the bookmark against the size the
// selected index calls for. A reply may leave out the description if the table object already has
// its fields.
void TRemoteBranch::TakeOpenReply(TDataCursor& Cursor, const TRemoteOpenReply& reply) {
    TDataTable& table = *Cursor.FDataTable;
    if (reply.Table) {
        const TRemoteTableInfo& d = *reply.Table;
        table.UnpackStaticTableInfo(d.ReadOnly, d.MarkedReadOnly, d.DataHeader, d.Fields, d.IndexHeader,
                                    d.Indexes, d.TextIndex, d.BlobHeader);
    }
    // A table object the server never described cannot be read.
    if (table.FieldCount() == 0) RaiseEngineError(VELQOR_UNCOMPRESS);
    Cursor.FMarkedReadOnly = table.MarkedReadOnly();
    // The flag can only be switched on here: a cursor asked to be read-only stays so even when the
    // table could be written.
    Cursor.FReadOnly = Cursor.FReadOnly || table.ReadOnly() || Cursor.FMarkedReadOnly;
    Cursor.FContext.LocaleID = table.LocaleID();
    TOpenState::CopyTableDefinitions(Cursor);
    // The physical order has its own position value, so it is tested apart from the slot range.
    // Any other position outside the range is refused before it reaches SelectIndex.
    if (reply.IndexPos != TDataCursor::PhysicalIndexPos && reply.IndexPos >= IndexSlotCount)
        RaiseEngineError(VELQOR_UNCOMPRESS);
    Cursor.SelectIndex(reply.IndexPos);
    TakeState(Cursor, reply.State);
}

void TDataCursor::OpenRemoteResult(const TRemoteOpenReply& Reply) {
    OpenCursor(true);
    try {
        TRemoteBranch::TakeOpenReply(*this, Reply);
    } catch (...) {
        // The cursor is already open when the reply is examined, so a refused reply must close it
        // again before the error goes on to the caller.
        CloseCursor(false);
        throw;
    }
}

void TDataCursor::RefreshRemoteResult(const TCursorStateBlock& State) {
    // Blobs, filter and range belong to the earlier result and are dropped before the new state is
    // taken over.
    FreeAllBlobs(true, true);
    DropFilter(0, true);
    FRangeInEffect = false;
    // Records read ahead belong to the execution before.
    FRemote.reset();
    TRemoteBranch::TakeState(*this, State);
}

void TDataCursor::RefreshRemoteResult(const TCursorStateBlock& State, std::vector<TReadAheadRecord> Records) {
    // This must come first: it resets FRemote, and records handed over earlier would be lost with
    // it.
    RefreshRemoteResult(State);
    if (!Records.empty()) Remote().TakeReadAhead(State, std::move(Records));
}

// The position travels with the request, so the server can act from where this side stands. Only
// the first BookmarkSize bytes are sent; the buffer must hold at least that many, and what lies
// beyond may be left from a longer bookmark.
TPositionPrefix TRemoteBranch::Position(const TDataCursor& Cursor) {
    TPositionPrefix position;
    position.Bookmark.assign(Cursor.FParts->RemoteBookmark.begin(),
                             Cursor.FParts->RemoteBookmark.begin() + Cursor.BookmarkSize());
    position.Bof = Cursor.FBOF;
    position.Eof = Cursor.FEOF;
    return position;
}

TCursorShape TRemoteBranch::Shape(const TDataCursor& Cursor) {
    TCursorShape shape;
    shape.RecordSize = Cursor.RecordSize();
    shape.BookmarkSize = Cursor.BookmarkSize();
    shape.KeySize = Cursor.KeySize();
    return shape;
}

// Replies that carry a state pass through here, which keeps position, counts and table information
// in step. The size check precedes every assignment, so a reply with a wrong bookmark leaves the
// cursor as it was.
void TRemoteBranch::TakeState(TDataCursor& Cursor, const TCursorStateBlock& State) {
    // The reply's bookmark must be one of the cursor's current index.
    if (State.Bookmark.size() != Cursor.BookmarkSize()) RaiseEngineError(VELQOR_UNCOMPRESS);
    std::copy(State.Bookmark.begin(), State.Bookmark.end(), Cursor.FParts->RemoteBookmark.begin());
    // This is the physical number, which the lock notes use; the record number the server reports
    // for the cursor is kept apart in RemoteRecordNumber.
    Cursor.FCurRecordNumber = State.PhysicalRecordNumber;
    Cursor.FBOF = State.Bof;
    Cursor.FEOF = State.Eof;
    Cursor.FParts->RemoteRecordCount = State.RecordCount;
    Cursor.FParts->RemoteRecordNumber = State.RecordNumber;
    Cursor.Table().UnpackVariableTableInfo(State.PhysicalRecordsUsed, State.LastAutoIncID, State.LastUpdated,
                                           State.TotalRecordCount);
}

void TRemoteBranch::Move(TDataCursor& Cursor, TRemoteMove What) {
    TakeState(Cursor, Cursor.Remote().Move(Cursor.FRemoteID, What, Position(Cursor), Cursor.BookmarkSize()));
    // Cleared only after the server has answered and its state was accepted; if either step
    // throws, the range still counts as in effect.
    if (What == TRemoteMove::ResetRange) Cursor.FRangeInEffect = false;
}

bool TRemoteBranch::SetToRecordNumber(TDataCursor& Cursor, int32_t Value) {
    TakeState(Cursor, Cursor.Remote().SetToRecordNumber(Cursor.FRemoteID, Value, Cursor.BookmarkSize()));
    // In physical order, standing on neither end counts as success. With an index the number
    // reached must match: asking for 50 and arriving at 42 returns false, though the cursor has
    // moved.
    if (Cursor.FIndexPos == TDataCursor::PhysicalIndexPos) return !Cursor.FEOF && !Cursor.FBOF;
    return Cursor.RecordNumber() == Value;
}

int32_t TRemoteBranch::ReadStep(TDataCursor& Cursor, bool Forward, uint8_t* RecordBuffer) {
    TCursorStateBlock state;
    const uint16_t result =
        Cursor.Remote().ReadRecord(Cursor.FRemoteID, Forward, Position(Cursor), Cursor.FRecordsToRead,
                                   Shape(Cursor), RecordBuffer, state);
    // The state is taken whatever the result code, since a read that returns no record can still
    // change the position or the end flags.
    TakeState(Cursor, state);
    return result;
}

uint16_t TRemoteBranch::GetCurrentRecord(TDataCursor& Cursor, uint8_t* RecordBuffer, bool LockIt) {
    // The call works on a full-sized copy, so RecordBuffer may be null, and a call that throws
    // leaves the caller's buffer untouched. The caller's bytes go in first because a locking read
    // uses them for comparison.
    std::vector<uint8_t> record(Cursor.RecordSize());
    if (RecordBuffer != nullptr) std::memcpy(record.data(), RecordBuffer, record.size());
    TCursorStateBlock state;
    const uint16_t result = Cursor.Remote().GetCurrentRecord(Cursor.FRemoteID, Position(Cursor),
                                                             record.data(), LockIt, Shape(Cursor), state);
    TakeState(Cursor, state);
    if (RecordBuffer != nullptr) std::memcpy(RecordBuffer, record.data(), record.size());
    // Only the pessimistic protocol locks when it reads for a change.
    if (result == 0 && LockIt && Cursor.DataSession().LockProtocol() == 0)
        NoteRecordLock(Cursor, Cursor.FCurRecordNumber, true);
    return result;
}

bool TRemoteBranch::SetToBookmark(TDataCursor& Cursor, const uint8_t* BookmarkBuffer, bool NearSet,
                                  bool SuppressChangeDetection) {
    // A null bookmark is answered without a request and leaves the position alone.
    if (BookmarkBuffer == nullptr) return false;
    TCursorStateBlock state;
    const bool reached =
        Cursor.Remote().SetToBookmark(Cursor.FRemoteID, std::span(BookmarkBuffer, Cursor.BookmarkSize()),
                                      NearSet, SuppressChangeDetection, state);
    TakeState(Cursor, state);
    return reached;
}

void TRemoteBranch::ChangeRecord(TDataCursor& Cursor, TRecordChangeRequest::TKind Kind,
                                 const uint8_t* RecordBuffer, bool UnlockIt, bool RefreshFilter) {
    // The record a change releases is the one the cursor stood on.
    const int32_t changed = Cursor.FCurRecordNumber;
    std::vector<TBlobAttachment> blobs;
    std::vector<TBlobBuffer*> written;
    // ServerRecord prepares the bytes to send and collects the BLOB attachments along with the
    // open values they come from. A delete passes no list, so it sends no attachments.
    const std::vector<uint8_t> record =
        ServerRecord(Cursor, RecordBuffer, Kind != TRecordChangeRequest::Delete ? &blobs : nullptr, written);
    TakeState(Cursor, Cursor.Remote().ChangeRecord(Cursor.FRemoteID, Kind, Position(Cursor), record, UnlockIt,
                                                   RefreshFilter, Cursor.BookmarkSize(), blobs));
    // Runs only once the server has accepted the change; if the request throws, the open values
    // are not treated as written.
    if (Kind != TRecordChangeRequest::Delete) AfterBlobsWritten(Cursor, written);
    // A delete drops the lock note in any case, a modify only when it was asked to unlock; other
    // kinds leave the notes alone.
    if (Kind == TRecordChangeRequest::Delete || (Kind == TRecordChangeRequest::Modify && UnlockIt))
        NoteRecordLock(Cursor, changed, false);
}

void TRemoteBranch::CancelRecord(TDataCursor& Cursor) {
    Cursor.Remote().CancelRecord(Cursor.FRemoteID);
    // The note is dropped under protocol 0 only, matching GetCurrentRecord, which adds one only
    // there.
    if (Cursor.DataSession().LockProtocol() == 0) NoteRecordLock(Cursor, Cursor.FCurRecordNumber, false);
}

// --- Lock notes ---

void TRemoteBranch::NoteRecordLock(TDataCursor& Cursor, int32_t RecordNumber, bool Locked) {
    // Zero and negative numbers stand for no record and are ignored, so callers need not check the
    // number first. Testing the note before changing it makes repeated calls harmless.
    if (RecordNumber <= 0 || Cursor.FDataTable == nullptr) return;
    TDataTable& table = *Cursor.FDataTable;
    // The table object of a remote session holds no file: its calls only
    // keep the note. One it cannot keep (a number past what it knows) is
    // left out: the server's answer stands either way.
    try {
        if (Locked && !table.RecordIsLocked(RecordNumber)) table.LockRecord(RecordNumber);
        if (!Locked && table.RecordIsLocked(RecordNumber)) table.UnlockRecord(RecordNumber);
    } catch (const EVELQOREngineError&) {
    }
}

void TRemoteBranch::NoteTableLock(TDataCursor& Cursor, bool Locked) {
    if (Cursor.FDataTable == nullptr) return;
    TDataTable& table = *Cursor.FDataTable;
    // As with records, only engine errors are swallowed; other exceptions pass through.
    try {
        if (Locked && !table.TableIsLocked()) table.LockTable();
        if (!Locked && table.TableIsLocked()) table.UnlockTable();
    } catch (const EVELQOREngineError&) {
    }
}

void TRemoteBranch::LockRecord(TDataCursor& Cursor, int32_t RecordToLock) {
    // No request locks a record by number: the server locks the record its
    // cursor stands on, read for a change. Another record cannot be locked
    // through this cursor.
    const int32_t current = Cursor.FCurRecordNumber;
    // Zero means the current record. With the cursor on 7, both 0 and 7 go on, while 8 raises the
    // lock error without a request.
    if (RecordToLock != 0 && RecordToLock != current) Cursor.RaiseError(VELQOR_RECLOCKFAILED);
    // Both end flags set together mean there is no record to stand on, so there is nothing to
    // lock.
    if (current == 0 || (Cursor.FBOF && Cursor.FEOF)) Cursor.RaiseError(VELQOR_RECLOCKFAILED);
    if (Cursor.Table().RecordIsLocked(current)) Cursor.RaiseError(VELQOR_RECLOCKFAILED);
    // The stored record is what the lock compares with: it is read first.
    std::vector<uint8_t> record(Cursor.RecordSize());
    GetCurrentRecord(Cursor, record.data(), false);
    // Sends back the bytes just read, this time asking for the lock. GetCurrentRecord also makes
    // the lock note when the protocol calls for one, so none is made here.
    const uint16_t result = GetCurrentRecord(Cursor, record.data(), true);
    if (result != 0) Cursor.RaiseError(VELQOR_RECLOCKFAILED);
}

// Zero again means the current record. With NoRemoteCall only the local note goes; otherwise the
// server is asked first, so a request that throws leaves the note in place.
void TRemoteBranch::UnlockRecord(TDataCursor& Cursor, int32_t RecordToUnlock, bool NoRemoteCall) {
    const int32_t number = RecordToUnlock == 0 ? Cursor.FCurRecordNumber : RecordToUnlock;
    if (!NoRemoteCall) Cursor.Remote().UnlockRecord(Cursor.FRemoteID, Position(Cursor), number);
    NoteRecordLock(Cursor, number, false);
}

} // namespace velqor
