// A session's requests and replies.

#include "engine/server/wire_session_requests.h"

#include "engine/server/wire_names.h"

namespace velqor {

// The items carry no field names, so their order is the whole contract: a change here needs the
// same change in Unpack, and peers already in use still expect this sequence.
void TSessionParamsRequest::Pack(TWireItemWriter& W, int64_t) const {
    W.PackBool(ForceBufferFlush);
    W.PackBool(StrictChangeDetection);
    W.PackByte(LockRetries);
    W.PackWord(LockWait);
    W.PackByte(LockProtocol);
    W.PackWord(Progress);
}
// Each read moves the reader on by one item, so these statements must stay in the order Pack
// writes them.
TSessionParamsRequest TSessionParamsRequest::Unpack(TWireItemReader& R, int64_t) {
    TSessionParamsRequest q;
    q.ForceBufferFlush = R.UnpackBool();
    q.StrictChangeDetection = R.UnpackBool();
    q.LockRetries = R.UnpackByte();
    q.LockWait = R.UnpackWord();
    q.LockProtocol = R.UnpackByte();
    q.Progress = R.UnpackWord();
    return q;
}

void TSessionNameRequest::Pack(TWireItemWriter& W, int64_t) const {
    W.PackString(Name);
}
TSessionNameRequest TSessionNameRequest::Unpack(TWireItemReader& R, int64_t) {
    // The bound applies to the received length; a sender is not checked against it in Pack.
    return {R.UnpackString(kMaxWireSessionName)};
}

void TDatabaseHandleRequest::Pack(TWireItemWriter& W, int64_t) const {
    W.PackInt32(Database);
}
TDatabaseHandleRequest TDatabaseHandleRequest::Unpack(TWireItemReader& R, int64_t) {
    return {R.UnpackInt32()};
}

void TOpenDatabaseRequest::Pack(TWireItemWriter& W, int64_t PeerVersion) const {
    W.PackString(Name);
    // An older peer would find an item it does not expect, so it is left out below 41700. It
    // stands last, so the name before it reads the same for both kinds of peer.
    if (PeerKnows(PeerVersion, TWireGate::KeepSharedTablesOpen)) W.PackBool(KeepSharedTablesOpen);
}
TOpenDatabaseRequest TOpenDatabaseRequest::Unpack(TWireItemReader& R, int64_t PeerVersion) {
    TOpenDatabaseRequest q;
    q.Name = R.UnpackString(kMaxWireSessionName);
    // This must test the same gate as Pack. For a peer below 41700 nothing is read and the field
    // stays as the struct initialises it.
    if (PeerKnows(PeerVersion, TWireGate::KeepSharedTablesOpen)) q.KeepSharedTablesOpen = R.UnpackBool();
    return q;
}

// The handle the server hands out here is what later requests on the database carry as their first
// item.
void TOpenDatabaseReply::Pack(TWireItemWriter& W, int64_t) const {
    W.PackInt32(Database);
    W.PackBool(ReadOnly);
}
TOpenDatabaseReply TOpenDatabaseReply::Unpack(TWireItemReader& R, int64_t) {
    TOpenDatabaseReply q;
    q.Database = R.UnpackInt32();
    q.ReadOnly = R.UnpackBool();
    return q;
}

void TFlagReply::Pack(TWireItemWriter& W, int64_t) const {
    W.PackBool(Flag);
}
TFlagReply TFlagReply::Unpack(TWireItemReader& R, int64_t) {
    return {R.UnpackBool()};
}

// For the name T07_ABAS the body is 20 bytes: 8 for the handle with its length, and 4 + 8 for the
// name.
void TTableExistsRequest::Pack(TWireItemWriter& W, int64_t) const {
    W.PackInt32(Database);
    W.PackString(TableName);
}
TTableExistsRequest TTableExistsRequest::Unpack(TWireItemReader& R, int64_t) {
    TTableExistsRequest q;
    q.Database = R.UnpackInt32();
    q.TableName = R.UnpackString(kMaxWireSessionName);
    return q;
}

void TStartTransactionRequest::Pack(TWireItemWriter& W, int64_t PeerVersion) const {
    W.PackInt32(Database);
    // With the one table T07_ABAS the body is 8 for the handle, 8 for the count and 12 for the
    // name, 28 bytes; a peer below 40600 gets the first 8 only, and the list is dropped without an
    // error.
    if (PeerKnows(PeerVersion, TWireGate::TransactionTables)) PackNames(W, Tables);
}
TStartTransactionRequest TStartTransactionRequest::Unpack(TWireItemReader& R, int64_t PeerVersion) {
    TStartTransactionRequest q;
    q.Database = R.UnpackInt32();
    // From an older peer Tables stays empty, which the receiver cannot tell from a newer peer's
    // empty list.
    if (PeerKnows(PeerVersion, TWireGate::TransactionTables)) q.Tables = UnpackNames(R);
    return q;
}

void TCommitTransactionRequest::Pack(TWireItemWriter& W, int64_t) const {
    W.PackInt32(Database);
    W.PackBool(ReleaseLocks);
    W.PackBool(ForceFlush);
}
// Two flags of the same type follow each other, so swapping them would still read without an error
// and only exchange their meaning.
TCommitTransactionRequest TCommitTransactionRequest::Unpack(TWireItemReader& R, int64_t) {
    TCommitTransactionRequest q;
    q.Database = R.UnpackInt32();
    q.ReleaseLocks = R.UnpackBool();
    q.ForceFlush = R.UnpackBool();
    return q;
}

// The table list sits in the middle and has no fixed size; the two flags after it are found only
// because the list carries its own count.
void TBackupRequest::Pack(TWireItemWriter& W, int64_t) const {
    W.PackInt32(Database);
    W.PackString(BackupName);
    W.PackString(Description);
    W.PackByte(Compression);
    PackNames(W, Tables);
    W.PackBool(SendProgress);
    W.PackBool(SendLog);
}
TBackupRequest TBackupRequest::Unpack(TWireItemReader& R, int64_t) {
    TBackupRequest q;
    q.Database = R.UnpackInt32();
    q.BackupName = R.UnpackString(kMaxWireSessionName);
    q.Description = R.UnpackString(kMaxWireSessionName);
    q.Compression = R.UnpackByte();
    q.Tables = UnpackNames(R);
    q.SendProgress = R.UnpackBool();
    q.SendLog = R.UnpackBool();
    return q;
}

void TBackupInfoRequest::Pack(TWireItemWriter& W, int64_t) const {
    W.PackInt32(Database);
    W.PackString(BackupName);
}
TBackupInfoRequest TBackupInfoRequest::Unpack(TWireItemReader& R, int64_t) {
    TBackupInfoRequest q;
    q.Database = R.UnpackInt32();
    q.BackupName = R.UnpackString(kMaxWireSessionName);
    return q;
}

// All four items are written even when Done is false, so the reader needs no special case for that
// answer.
void TBackupInfoReply::Pack(TWireItemWriter& W, int64_t) const {
    W.PackBool(Done);
    W.PackString(Description);
    W.PackDouble(Made);
    PackNames(W, Tables);
}
TBackupInfoReply TBackupInfoReply::Unpack(TWireItemReader& R, int64_t) {
    TBackupInfoReply q;
    q.Done = R.UnpackBool();
    // The description has its own bound here, while TBackupRequest reads its Description under
    // kMaxWireSessionName; changing one does not change the other.
    q.Description = R.UnpackString(kMaxWireBackupDescription);
    q.Made = R.UnpackDouble();
    q.Tables = UnpackNames(R);
    return q;
}

// Unlike TBackupRequest it has no description or compression item: the tables follow the name
// directly, so the two bodies cannot be read as each other.
void TRestoreRequest::Pack(TWireItemWriter& W, int64_t) const {
    W.PackInt32(Database);
    W.PackString(BackupName);
    PackNames(W, Tables);
    W.PackBool(SendProgress);
    W.PackBool(SendLog);
}
TRestoreRequest TRestoreRequest::Unpack(TWireItemReader& R, int64_t) {
    TRestoreRequest q;
    q.Database = R.UnpackInt32();
    q.BackupName = R.UnpackString(kMaxWireSessionName);
    q.Tables = UnpackNames(R);
    q.SendProgress = R.UnpackBool();
    q.SendLog = R.UnpackBool();
    return q;
}

// Pack sends Params, but Unpack fills Received. A request that was read and is packed again
// therefore does not send on the parameters it received unless they are put into Params first.
void TRunProcedureRequest::Pack(TWireItemWriter& W, int64_t) const {
    W.PackString(Name);
    PackParameters(W, Params);
}
TRunProcedureRequest TRunProcedureRequest::Unpack(TWireItemReader& R, int64_t) {
    TRunProcedureRequest q;
    q.Name = R.UnpackString(kMaxWireProcedureName);
    q.Received = UnpackParameters(R);
    return q;
}

void TProcedureReply::Pack(TWireItemWriter& W, int64_t) const {
    PackParameters(W, Params);
}
// As with the request, the values read arrive in Received and Params is left untouched, so a
// caller looks for the results there.
TProcedureReply TProcedureReply::Unpack(TWireItemReader& R, int64_t) {
    TProcedureReply q;
    q.Received = UnpackParameters(R);
    return q;
}

} // namespace velqor
