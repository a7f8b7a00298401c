/*
 * Turns the administration requests and replies into runs of length-prefixed items and back, one
 * Pack and Unpack pair for each shape. Nothing on the wire names a field, so both halves of a pair
 * must list the same items in the same order and widths. Items that came later sit last in their
 * body, and a reader learns of them from the peer's version, from bytes still left, or from a flag
 * sent earlier. The ChangeObject overloads take a request already read and give the words that
 * name its object in the log.
 */
#include "engine/server/wire_admin_requests.h"

#include "engine/server/wire_names.h"

namespace velqor {

namespace {

// The flags travel as one item of N bytes, not as N items: 7 day flags take 4 + 7 = 11 bytes,
// where seven separate bools would take 35. N comes from the array, so resizing the array changes
// the wire format.
template <size_t N> void PackFlags(TWireItemWriter& W, const std::array<bool, N>& Flags) {
    uint8_t bytes[N] = {};
    for (size_t i = 0; i < N; ++i)
        bytes[i] = Flags[i] ? 1 : 0;
    W.Pack(bytes, N);
}

// The item must be exactly N bytes wide. A byte other than 0 counts as set, so 1 and 255 both read
// as true.
template <size_t N> void UnpackFlags(TWireItemReader& R, std::array<bool, N>& Flags) {
    uint8_t bytes[N] = {};
    R.UnpackExact(bytes, N);
    for (size_t i = 0; i < N; ++i)
        Flags[i] = bytes[i] != 0;
}

// Shared by the event request and reply, so a change in order or width here alters both bodies and
// must be matched in UnpackEventFields.
void PackEventFields(TWireItemWriter& W, const TServerEventFields& Fields) {
    W.PackString(Fields.Description);
    W.PackByte(Fields.RunType);
    W.PackDouble(Fields.StartDate);
    W.PackDouble(Fields.EndDate);
    W.PackDouble(Fields.StartTime);
    W.PackDouble(Fields.EndTime);
    W.PackWord(Fields.Interval);
    PackFlags(W, Fields.Days);
    W.PackByte(Fields.DayOfMonth);
    W.PackByte(Fields.DayOfWeek);
    PackFlags(W, Fields.Months);
}

// MaxDescription is the caller's because the two bodies differ: 4096 for a request, 65536 for a
// reply. Run type and days come back as the bytes sent.
TServerEventFields UnpackEventFields(TWireItemReader& R, size_t MaxDescription) {
    TServerEventFields fields;
    fields.Description = R.UnpackString(MaxDescription);
    fields.RunType = R.UnpackByte();
    fields.StartDate = R.UnpackDouble();
    fields.EndDate = R.UnpackDouble();
    fields.StartTime = R.UnpackDouble();
    fields.EndTime = R.UnpackDouble();
    fields.Interval = R.UnpackWord();
    UnpackFlags(R, fields.Days);
    fields.DayOfMonth = R.UnpackByte();
    fields.DayOfWeek = R.UnpackByte();
    UnpackFlags(R, fields.Months);
    return fields;
}

// The leading space lets the result follow a phrase directly: Frota gives " 'Frota'".
std::string Quoted(const std::string& Name) {
    return " '" + Name + "'";
}

} // namespace

void TNoItems::Pack(TWireItemWriter&, int64_t) const {}

// Reads nothing, so whatever the body holds stays unread in R.
TNoItems TNoItems::Unpack(TWireItemReader&, int64_t) {
    return {};
}

void TAdminNameRequest::Pack(TWireItemWriter& W, int64_t) const {
    W.PackString(Name);
}

TAdminNameRequest TAdminNameRequest::Unpack(TWireItemReader& R, int64_t) {
    // A name of 255 bytes passes; one of 256 raises 15002.
    return {R.UnpackString(kMaxAdminName)};
}

void TUserRequest::Pack(TWireItemWriter& W, int64_t PeerVersion) const {
    W.PackString(UserName);
    W.PackString(Password);
    W.PackString(Description);
    W.PackBool(IsAdministrator);
    // Last in the body, so that leaving it out moves no other item. With one-letter texts the body
    // is 5 + 5 + 5 + 5 = 20 bytes for an older peer and 26 with this word.
    if (PeerKnows(PeerVersion, TWireGate::MaxConnections)) W.PackWord(MaxConnections);
}

TUserRequest TUserRequest::Unpack(TWireItemReader& R, int64_t PeerVersion) {
    TUserRequest request;
    request.UserName = R.UnpackString(kMaxAdminName);
    request.Password = R.UnpackString(kMaxAdminName);
    request.Description = R.UnpackString(kMaxAdminRequestText);
    request.IsAdministrator = R.UnpackBool();
    // The version alone decides here, not the bytes left: a peer that knows the item must send it,
    // or the body is refused as cut short. For an older peer the field keeps its default of 100.
    if (PeerKnows(PeerVersion, TWireGate::MaxConnections)) request.MaxConnections = R.UnpackWord();
    return request;
}

// The user's name is not sent back, as the asker already has it from its request.
void TUserReply::Pack(TWireItemWriter& W, int64_t PeerVersion) const {
    W.PackString(Password);
    W.PackString(Description);
    W.PackBool(IsAdministrator);
    if (PeerKnows(PeerVersion, TWireGate::MaxConnections)) W.PackWord(MaxConnections);
}

TUserReply TUserReply::Unpack(TWireItemReader& R, int64_t PeerVersion) {
    TUserReply reply;
    reply.Password = R.UnpackString(kMaxAdminName);
    // Takes up to 65536 bytes, more than the 4096 of a request, so a long description already
    // stored can still be read.
    reply.Description = R.UnpackString(kMaxAdminReplyText);
    reply.IsAdministrator = R.UnpackBool();
    if (PeerKnows(PeerVersion, TWireGate::MaxConnections)) reply.MaxConnections = R.UnpackWord();
    return reply;
}

void TUserPasswordRequest::Pack(TWireItemWriter& W, int64_t) const {
    W.PackString(UserName);
    W.PackString(Password);
}

TUserPasswordRequest TUserPasswordRequest::Unpack(TWireItemReader& R, int64_t) {
    TUserPasswordRequest request;
    request.UserName = R.UnpackString(kMaxAdminName);
    request.Password = R.UnpackString(kMaxAdminName);
    return request;
}

void TDatabaseRequest::Pack(TWireItemWriter& W, int64_t) const {
    W.PackString(Name);
    W.PackString(Description);
    W.PackString(Path);
    // False is sent as no item at all, which keeps the body as older peers know it: name "d" with
    // empty texts is 5 + 4 + 4 = 13 bytes, and 18 with the flag.
    if (MustExist) W.PackBool(true);
}

TDatabaseRequest TDatabaseRequest::Unpack(TWireItemReader& R, int64_t) {
    TDatabaseRequest request;
    request.Name = R.UnpackString(kMaxAdminName);
    request.Description = R.UnpackString(kMaxAdminRequestText);
    request.Path = R.UnpackString(kMaxAdminRequestText);
    // AtEnd must be asked first, since reading a bool from a used-up body would raise. A missing
    // item and one sent as false both give false.
    request.MustExist = !R.AtEnd() && R.UnpackBool();
    return request;
}

void TDatabaseReply::Pack(TWireItemWriter& W, int64_t) const {
    W.PackString(Description);
    W.PackString(Path);
}

TDatabaseReply TDatabaseReply::Unpack(TWireItemReader& R, int64_t) {
    TDatabaseReply reply;
    // Both texts have the reply's wider bound; a path as long as this could not be sent back in a
    // request, which stops at 4096.
    reply.Description = R.UnpackString(kMaxAdminReplyText);
    reply.Path = R.UnpackString(kMaxAdminReplyText);
    return reply;
}

void TProcedureRequest::Pack(TWireItemWriter& W, int64_t) const {
    W.PackString(Name);
    W.PackString(Description);
}

TProcedureRequest TProcedureRequest::Unpack(TWireItemReader& R, int64_t) {
    TProcedureRequest request;
    request.Name = R.UnpackString(kMaxAdminName);
    request.Description = R.UnpackString(kMaxAdminRequestText);
    return request;
}

void TObjectUserRequest::Pack(TWireItemWriter& W, int64_t) const {
    W.PackString(Object);
    W.PackString(User);
}

TObjectUserRequest TObjectUserRequest::Unpack(TWireItemReader& R, int64_t) {
    TObjectUserRequest request;
    request.Object = R.UnpackString(kMaxAdminName);
    request.User = R.UnpackString(kMaxAdminName);
    return request;
}

void TObjectUserRightsRequest::Pack(TWireItemWriter& W, int64_t) const {
    W.PackString(Object);
    W.PackString(User);
    // The rights go as one whole 32-bit number; no bit is checked or masked on either side.
    W.PackInt32(Rights);
}

TObjectUserRightsRequest TObjectUserRightsRequest::Unpack(TWireItemReader& R, int64_t) {
    TObjectUserRightsRequest request;
    request.Object = R.UnpackString(kMaxAdminName);
    request.User = R.UnpackString(kMaxAdminName);
    request.Rights = R.UnpackInt32();
    return request;
}

void TEventRequest::Pack(TWireItemWriter& W, int64_t) const {
    W.PackString(Name);
    PackEventFields(W, Fields);
}

TEventRequest TEventRequest::Unpack(TWireItemReader& R, int64_t) {
    TEventRequest request;
    request.Name = R.UnpackString(kMaxAdminName);
    request.Fields = UnpackEventFields(R, kMaxAdminRequestText);
    return request;
}

void TEventReply::Pack(TWireItemWriter& W, int64_t) const {
    PackEventFields(W, Fields);
    // Follows the shared fields, so these start the reply just as they follow the name in a
    // request.
    W.PackDouble(LastRun);
}

TEventReply TEventReply::Unpack(TWireItemReader& R, int64_t) {
    TEventReply reply;
    reply.Fields = UnpackEventFields(R, kMaxAdminReplyText);
    reply.LastRun = R.UnpackDouble();
    return reply;
}

// Writes all items whatever the peer's version, and does not look at WithLockSettings or
// WithSessionBounds: those only report what a reader got. An older reader stops after the address
// lists and leaves the rest. New settings can therefore only be added at the end.
void TConfigItems::Pack(TWireItemWriter& W, int64_t) const {
    W.PackBool(Fields.DenyNewLogins);
    W.PackWord(Fields.MaxConnect);
    W.PackWord(Fields.ConnectTimeout);
    W.PackWord(Fields.DeadInterval);
    W.PackWord(Fields.DeadExpires);
    W.PackWord(Fields.MaxDead);
    W.PackString(Fields.TempDirectory);
    PackNames(W, Fields.AuthAddresses);
    PackNames(W, Fields.BlockAddresses);
    W.PackWord(Fields.DeadRelease);
    W.PackWord(Fields.MaxLockWait);
    W.PackWord(Fields.Bounds.MaxCursors);
    W.PackWord(Fields.Bounds.MaxStatements);
    W.PackWord(Fields.Bounds.SessionMemoryMB);
    W.PackWord(Fields.Bounds.ServerMemoryMB);
}

TConfigItems TConfigItems::Unpack(TWireItemReader& R, int64_t) {
    TConfigItems items;
    TServerConfigFields& fields = items.Fields;
    fields.DenyNewLogins = R.UnpackBool();
    fields.MaxConnect = R.UnpackWord();
    fields.ConnectTimeout = R.UnpackWord();
    fields.DeadInterval = R.UnpackWord();
    fields.DeadExpires = R.UnpackWord();
    fields.MaxDead = R.UnpackWord();
    fields.TempDirectory = R.UnpackString(kMaxAdminRequestText);
    fields.AuthAddresses = UnpackNames(R);
    fields.BlockAddresses = UnpackNames(R);
    // The end of the body right after the lists marks a peer without the later settings. Both
    // flags default to true, so both must be set before the first early return.
    items.WithLockSettings = !R.AtEnd();
    items.WithSessionBounds = false;
    if (!items.WithLockSettings) return items;
    fields.DeadRelease = R.UnpackWord();
    fields.MaxLockWait = R.UnpackWord();
    // A body that ends after these two words gives WithLockSettings true and WithSessionBounds
    // false. Within a group there is no such stop: once its first word is there, the others must
    // follow or the read raises.
    items.WithSessionBounds = !R.AtEnd();
    if (!items.WithSessionBounds) return items;
    fields.Bounds.MaxCursors = R.UnpackWord();
    fields.Bounds.MaxStatements = R.UnpackWord();
    fields.Bounds.SessionMemoryMB = R.UnpackWord();
    fields.Bounds.ServerMemoryMB = R.UnpackWord();
    return items;
}

// Keeps a peer's silence from resetting values: unsent fields hold only defaults in Fields. If the
// lock settings were not sent and Current has DeadRelease 99, the result has 99, while MaxConnect
// still comes from the peer.
TServerConfigFields TConfigItems::MergedOver(const TServerConfigFields& Current) const {
    TServerConfigFields merged = Fields;
    if (!WithLockSettings) {
        merged.DeadRelease = Current.DeadRelease;
        merged.MaxLockWait = Current.MaxLockWait;
    }
    // The four bounds arrive together or not at all, so they are replaced as one.
    if (!WithSessionBounds) merged.Bounds = Current.Bounds;
    return merged;
}

void TNumberRequest::Pack(TWireItemWriter& W, int64_t) const {
    W.PackInt32(Number);
}

TNumberRequest TNumberRequest::Unpack(TWireItemReader& R, int64_t) {
    return {R.UnpackInt32()};
}

void TLogRecordReply::Pack(TWireItemWriter& W, int64_t) const {
    // The record goes out byte for byte as a single item, 4 + 416 = 420 bytes in the body.
    W.Pack(Record.data(), Record.size());
}

TLogRecordReply TLogRecordReply::Unpack(TWireItemReader& R, int64_t) {
    TLogRecordReply reply;
    // The width must match the record exactly; a shorter or longer item raises instead of filling
    // part of it.
    R.UnpackExact(reply.Record.data(), reply.Record.size());
    return reply;
}

void TSessionInfoReply::Pack(TWireItemWriter& W, int64_t) const {
    W.PackBool(Found);
    // A session not found is the flag alone, 5 bytes.
    if (!Found) return;
    W.PackInt32(Info.SessionID);
    W.PackDouble(Info.CreatedOn);
    W.PackDouble(Info.LastConnectedOn);
    W.PackString(Info.SessionUserName);
    W.PackString(Info.SessionUserAddress);
    W.PackBool(Info.IsEncryptedSession);
    W.PackString(Info.LastUserAddress);
    // Sent even when empty, as an item of length 0, and last so that readers without it can stop
    // before it.
    W.PackString(Info.HeldLocks);
}

TSessionInfoReply TSessionInfoReply::Unpack(TWireItemReader& R, int64_t) {
    TSessionInfoReply reply;
    reply.Found = R.UnpackBool();
    // Info keeps its defaults here, so callers must look at Found before using it.
    if (!reply.Found) return reply;
    TDataServerSessionInfo& info = reply.Info;
    info.SessionID = R.UnpackInt32();
    info.CreatedOn = R.UnpackDouble();
    info.LastConnectedOn = R.UnpackDouble();
    info.SessionUserName = R.UnpackString(kMaxAdminName);
    info.SessionUserAddress = R.UnpackString(kMaxAdminName);
    info.IsEncryptedSession = R.UnpackBool();
    info.LastUserAddress = R.UnpackString(kMaxAdminName);
    // A peer that sends no locks leaves HeldLocks empty, the same as a session that holds none.
    // The list has the bound of a reply's text, not of a name.
    if (!R.AtEnd()) info.HeldLocks = R.UnpackString(kMaxAdminReplyText);
    return reply;
}

void TTextReply::Pack(TWireItemWriter& W, int64_t) const {
    W.PackString(Text);
}

TTextReply TTextReply::Unpack(TWireItemReader& R, int64_t) {
    return {R.UnpackString(kMaxAdminReplyText)};
}

void TInt32Reply::Pack(TWireItemWriter& W, int64_t) const {
    W.PackInt32(Value);
}

TInt32Reply TInt32Reply::Unpack(TWireItemReader& R, int64_t) {
    return {R.UnpackInt32()};
}

void TInt64Reply::Pack(TWireItemWriter& W, int64_t) const {
    W.PackInt64(Value);
}

TInt64Reply TInt64Reply::Unpack(TWireItemReader& R, int64_t) {
    // The item must be 8 bytes wide, so a sender that packs TInt32Reply cannot be read with this.
    return {R.UnpackInt64()};
}

void TDoubleReply::Pack(TWireItemWriter& W, int64_t) const {
    W.PackDouble(Value);
}

TDoubleReply TDoubleReply::Unpack(TWireItemReader& R, int64_t) {
    return {R.UnpackDouble()};
}

void TBoolReply::Pack(TWireItemWriter& W, int64_t) const {
    W.PackBool(Value);
}

TBoolReply TBoolReply::Unpack(TWireItemReader& R, int64_t) {
    return {R.UnpackBool()};
}

// Empty, without even a space, so the log phrase it is added to stays as it is.
std::string ChangeObject(const TNoItems&) {
    return {};
}

std::string ChangeObject(const TAdminNameRequest& Request) {
    return Quoted(Request.Name);
}

std::string ChangeObject(const TUserRequest& Request) {
    return Quoted(Request.UserName);
}

// The new password is in the same request and must stay out of this text.
std::string ChangeObject(const TUserPasswordRequest& Request) {
    return Quoted(Request.UserName);
}

std::string ChangeObject(const TDatabaseRequest& Request) {
    return Quoted(Request.Name);
}

std::string ChangeObject(const TProcedureRequest& Request) {
    return Quoted(Request.Name);
}

std::string ChangeObject(const TObjectUserRequest& Request) {
    // Quoted brings the space before each name, so "user" has none after it: Frota and ana give "
    // 'Frota' of user 'ana'".
    return Quoted(Request.Object) + " of user" + Quoted(Request.User);
}

// Same text as for a request without rights; the rights value itself is not named.
std::string ChangeObject(const TObjectUserRightsRequest& Request) {
    return Quoted(Request.Object) + " of user" + Quoted(Request.User);
}

std::string ChangeObject(const TEventRequest& Request) {
    return Quoted(Request.Name);
}

// The settings are the server's own, so there is no object to name.
std::string ChangeObject(const TConfigItems&) {
    return {};
}

std::string ChangeObject(const TNumberRequest& Request) {
    // Begins with a space like the quoted names but has no quotes: 42 gives " 42".
    return " " + std::to_string(Request.Number);
}

} // namespace velqor
