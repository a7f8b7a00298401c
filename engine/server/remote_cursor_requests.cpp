// The cursor requests' items.

#include "engine/cursor/remote_cursor_requests.h"

#include <cstring>

#include "engine/storage/field_definition_format.h"
#include "engine/storage/index_header.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"

namespace velqor {

namespace {

// Ends an unpack whose values contradict each other or the bytes that are left. It does not
// return, so the code after a check can rely on the checked value. CheckedCount and the limits on
// field and index definitions raise VELQOR_REMOTEINVREQUEST instead.
[[noreturn]] void Malformed() {
    RaiseEngineError(VELQOR_UNCOMPRESS);
}

// The buffer is allocated at its full size before the item is read. A size that comes from the
// message itself therefore has to be bounded first, as the stream and blob readers do against
// RemainingSize.
std::vector<uint8_t> UnpackSized(TWireItemReader& R, size_t Size) {
    std::vector<uint8_t> bytes(Size);
    R.UnpackExact(bytes.data(), bytes.size());
    return bytes;
}

// The sizes of a cursor's record, bookmark and key are not in the message. The reader looks them
// up by the cursor's handle, which is why Cursor is unpacked ahead of everything whose length
// depends on them.
TCursorShape ShapeOf(const TRequestPeer& Peer, int32_t Cursor) {
    return Peer.ShapeOf(Cursor);
}

// A count of records of the cursor that one message can carry.
int32_t CheckedCount(int32_t Count, const TCursorShape& Shape, const TRequestPeer& Peer) {
    // Zero is refused along with negative counts. The upper bound depends on the cursor's record
    // and bookmark sizes and on the peer's message limit, so a count that passes for one cursor
    // can fail for another.
    if (Count < 1 || Count > MaxWireRecords(Shape.RecordSize, Shape.BookmarkSize, Peer.MessageLimit))
        RaiseEngineError(VELQOR_REMOTEINVREQUEST);
    return Count;
}

} // namespace

// Pack and Unpack of a request must name the same items in the same order, because the reader
// takes them by position alone. An item added to one side needs its counterpart at the same place
// in the other.
void TCreateCursorRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Database);
}
TCreateCursorRequest TCreateCursorRequest::Unpack(TWireItemReader& R, const TRequestPeer&) {
    return {R.UnpackInt32()};
}

void TOpenCursorRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    W.PackString(TableName);
    W.PackBool(Exclusive);
    W.PackBool(ReadOnly);
}
TOpenCursorRequest TOpenCursorRequest::Unpack(TWireItemReader& R, const TRequestPeer&) {
    TOpenCursorRequest q;
    q.Cursor = R.UnpackInt32();
    // The length limit is stated on the reading side only. The same limit serves the other strings
    // of these requests, such as index, file and database names, passwords and date formats.
    q.TableName = R.UnpackString(kMaxWireRequestName);
    q.Exclusive = R.UnpackBool();
    q.ReadOnly = R.UnpackBool();
    return q;
}

void TCursorRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
}
TCursorRequest TCursorRequest::Unpack(TWireItemReader& R, const TRequestPeer&) {
    return {R.UnpackInt32()};
}

void TPositionRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    PackPositionPrefix(W, Position);
}
TPositionRequest TPositionRequest::Unpack(TWireItemReader& R, const TRequestPeer& Peer) {
    TPositionRequest q;
    q.Cursor = R.UnpackInt32();
    // The prefix is read with the bookmark size of the cursor just unpacked, so the handle cannot
    // be moved behind the position.
    q.Position = UnpackPositionPrefix(R, ShapeOf(Peer, q.Cursor).BookmarkSize);
    return q;
}

void TSetIndexNameRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    PackPositionPrefix(W, Position);
    W.PackString(IndexName);
}
TSetIndexNameRequest TSetIndexNameRequest::Unpack(TWireItemReader& R, const TRequestPeer& Peer) {
    TSetIndexNameRequest q;
    q.Cursor = R.UnpackInt32();
    q.Position = UnpackPositionPrefix(R, ShapeOf(Peer, q.Cursor).BookmarkSize);
    q.IndexName = R.UnpackString(kMaxWireRequestName);
    return q;
}

void TCursorNumberRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    W.PackInt32(Number);
}
TCursorNumberRequest TCursorNumberRequest::Unpack(TWireItemReader& R, const TRequestPeer&) {
    TCursorNumberRequest q;
    q.Cursor = R.UnpackInt32();
    q.Number = R.UnpackInt32();
    return q;
}

void TSetToCursorRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    PackPositionPrefix(W, Position);
    W.PackInt32(Source);
    PackPositionPrefix(W, SourcePosition);
}
TSetToCursorRequest TSetToCursorRequest::Unpack(TWireItemReader& R, const TRequestPeer& Peer) {
    TSetToCursorRequest q;
    q.Cursor = R.UnpackInt32();
    q.Position = UnpackPositionPrefix(R, ShapeOf(Peer, q.Cursor).BookmarkSize);
    q.Source = R.UnpackInt32();
    // The second prefix is read with the source cursor's bookmark size, not the target's, since
    // the two cursors can have different shapes. Source must therefore be unpacked before
    // SourcePosition.
    q.SourcePosition = UnpackPositionPrefix(R, ShapeOf(Peer, q.Source).BookmarkSize);
    return q;
}

void TGetCurrentRecordRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    PackPositionPrefix(W, Position);
    W.Pack(Record);
    W.PackBool(LockIt);
}
TGetCurrentRecordRequest TGetCurrentRecordRequest::Unpack(TWireItemReader& R, const TRequestPeer& Peer) {
    TGetCurrentRecordRequest q;
    q.Cursor = R.UnpackInt32();
    // ShapeOf returns the shape by value with its field list, so it is fetched once and kept for
    // both the bookmark and the record size.
    const TCursorShape shape = ShapeOf(Peer, q.Cursor);
    q.Position = UnpackPositionPrefix(R, shape.BookmarkSize);
    q.Record = UnpackSized(R, shape.RecordSize);
    q.LockIt = R.UnpackBool();
    return q;
}

void TReadAheadRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    PackPositionPrefix(W, Position);
    W.PackInt32(Count);
}
// The count is checked against a larger bookmark size than the cursor has. With 16-byte bookmarks
// the check is given 16 * 2 + 64 = 96 bytes beside the record, where a block read of the same
// cursor is checked with 16.
TReadAheadRequest TReadAheadRequest::Unpack(TWireItemReader& R, const TRequestPeer& Peer) {
    TReadAheadRequest q;
    q.Cursor = R.UnpackInt32();
    const TCursorShape shape = ShapeOf(Peer, q.Cursor);
    q.Position = UnpackPositionPrefix(R, shape.BookmarkSize);
    // Each record goes with a state that holds its bookmark.
    q.Count = CheckedCount(R.UnpackInt32(), {shape.RecordSize, shape.BookmarkSize * 2 + 64, 0, {}}, Peer);
    return q;
}

void TReadAheadRecord::Pack(TWireItemWriter& W) const {
    W.PackWord(Result);
    PackCursorState(W, State);
    W.Pack(Record);
}
// The shape comes from the caller, since a reply carries no cursor handle to look it up by. Result
// is only stored: the state and a full-sized record are read after it whatever its value, so a
// failed read still has to send both.
TReadAheadRecord TReadAheadRecord::Unpack(TWireItemReader& R, const TCursorShape& Shape) {
    TReadAheadRecord r;
    r.Result = R.UnpackWord();
    r.State = UnpackCursorState(R, Shape.BookmarkSize);
    r.Record = UnpackSized(R, Shape.RecordSize);
    return r;
}

// Kind is not written to the message, yet it decides which items follow the record. Modify sends
// UnlockIt, RefreshFilter and the blobs; Delete sends RefreshFilter alone; any other kind sends
// RefreshFilter and the blobs.
void TRecordChangeRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    PackPositionPrefix(W, Position);
    W.Pack(Record);
    if (Kind == Modify) W.PackBool(UnlockIt);
    W.PackBool(RefreshFilter);
    if (Kind != Delete) PackBlobAttachments(W, Blobs);
}
// The caller has to pass the same Kind the sender packed with. With a different one the flags and
// blob attachments would be read from the wrong items.
TRecordChangeRequest TRecordChangeRequest::Unpack(TWireItemReader& R, const TRequestPeer& Peer, TKind Kind) {
    TRecordChangeRequest q;
    q.Kind = Kind;
    q.Cursor = R.UnpackInt32();
    const TCursorShape shape = ShapeOf(Peer, q.Cursor);
    q.Position = UnpackPositionPrefix(R, shape.BookmarkSize);
    q.Record = UnpackSized(R, shape.RecordSize);
    if (Kind == Modify) q.UnlockIt = R.UnpackBool();
    q.RefreshFilter = R.UnpackBool();
    if (Kind != Delete) {
        // Each comparison adds 1 for a blob field and 0 otherwise, so a table with a number, a
        // blob, a string and a blob gives 2. That count and the bytes left in the body are handed
        // to the attachment reader.
        int32_t blobFields = 0;
        for (const TWireField& field : shape.Fields)
            blobFields += field.DataType == dtBlob;
        q.Blobs = UnpackBlobAttachments(R, blobFields, R.RemainingSize());
    }
    return q;
}

void TFlushBuffersRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    W.PackBool(ForceFlush);
    W.PackBool(AdjustBuffers);
    W.PackBool(ForceDataHeader);
    W.PackBool(ForceIndexHeader);
    W.PackBool(ForceBlobHeader);
}
// The five flags are told apart by their order alone. Two of them exchanged on one side would
// still unpack without an error and ask for a different flush.
TFlushBuffersRequest TFlushBuffersRequest::Unpack(TWireItemReader& R, const TRequestPeer&) {
    TFlushBuffersRequest q;
    q.Cursor = R.UnpackInt32();
    q.ForceFlush = R.UnpackBool();
    q.AdjustBuffers = R.UnpackBool();
    q.ForceDataHeader = R.UnpackBool();
    q.ForceIndexHeader = R.UnpackBool();
    q.ForceBlobHeader = R.UnpackBool();
    return q;
}

void TSetToBookmarkRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    W.Pack(Bookmark);
    W.PackBool(NearSet);
    W.PackBool(SuppressChangeDetection);
}
TSetToBookmarkRequest TSetToBookmarkRequest::Unpack(TWireItemReader& R, const TRequestPeer& Peer) {
    TSetToBookmarkRequest q;
    q.Cursor = R.UnpackInt32();
    // The target is a bare item of the cursor's bookmark size, not the position prefix that most
    // navigation requests carry after the handle.
    q.Bookmark = UnpackSized(R, ShapeOf(Peer, q.Cursor).BookmarkSize);
    q.NearSet = R.UnpackBool();
    q.SuppressChangeDetection = R.UnpackBool();
    return q;
}

void TFindRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    PackPositionPrefix(W, Position);
    W.Pack(Key);
    W.PackInt32(SearchFieldCount);
    W.PackBool(IsSoftSeek);
    W.PackWord(PartialLength);
    W.PackBool(WantRecord);
}
TFindRequest TFindRequest::Unpack(TWireItemReader& R, const TRequestPeer& Peer) {
    TFindRequest q;
    q.Cursor = R.UnpackInt32();
    const TCursorShape shape = ShapeOf(Peer, q.Cursor);
    q.Position = UnpackPositionPrefix(R, shape.BookmarkSize);
    // The key is read at the index key's full size, so the sender has to supply the whole buffer
    // even for a search on its first fields. TSetRangeRequest differs here: it accepts shorter
    // keys and fills them up.
    q.Key = UnpackSized(R, shape.KeySize);
    q.SearchFieldCount = R.UnpackInt32();
    q.IsSoftSeek = R.UnpackBool();
    q.PartialLength = R.UnpackWord();
    q.WantRecord = R.UnpackBool();
    return q;
}

void TLocateRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    PackPositionPrefix(W, Position);
    W.PackWord(FieldCount);
    // All kWireLocateFields slots are sent whatever FieldCount is, which gives the item one fixed
    // length. Each number takes two bytes, low byte first, so field 258 travels as 02 01.
    std::array<uint8_t, kWireLocateFields * 2> fields{};
    for (size_t i = 0; i < kWireLocateFields; ++i)
        PutLE(fields.data() + i * 2, Fields[i]);
    W.Pack(fields);
    W.Pack(Record);
    W.PackBool(IsCaseInsensitive);
    W.PackWord(LastPartialLength);
    W.PackBool(WantRecord);
}
TLocateRequest TLocateRequest::Unpack(TWireItemReader& R, const TRequestPeer& Peer) {
    TLocateRequest q;
    q.Cursor = R.UnpackInt32();
    const TCursorShape shape = ShapeOf(Peer, q.Cursor);
    q.Position = UnpackPositionPrefix(R, shape.BookmarkSize);
    q.FieldCount = R.UnpackWord();
    // FieldCount is held within the slot array as well as the table's own field count. The loop
    // that checks the field numbers relies on this, because it indexes Fields up to FieldCount.
    if (q.FieldCount < 1 || q.FieldCount > kWireLocateFields || q.FieldCount > shape.Fields.size())
        Malformed();
    std::array<uint8_t, kWireLocateFields * 2> fields{};
    R.UnpackExact(fields.data(), fields.size());
    for (size_t i = 0; i < kWireLocateFields; ++i)
        q.Fields[i] = GetLE<uint16_t>(fields.data() + i * 2);
    // Field numbers start at 1: for a table of five fields, 1 to 5 pass while 0 and 6 are refused.
    // Slots from FieldCount on are not checked, so they must not be used as field numbers.
    for (size_t i = 0; i < q.FieldCount; ++i)
        if (q.Fields[i] < 1 || q.Fields[i] > shape.Fields.size()) Malformed();
    q.Record = UnpackSized(R, shape.RecordSize);
    q.IsCaseInsensitive = R.UnpackBool();
    q.LastPartialLength = R.UnpackWord();
    q.WantRecord = R.UnpackBool();
    return q;
}

void TSetRangeRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    PackPositionPrefix(W, Position);
    W.Pack(BeginKey);
    W.PackInt32(BeginFieldCount);
    W.Pack(EndKey);
    W.PackInt32(EndFieldCount);
}
// Both keys leave here exactly KeySize bytes long even if the sender gave fewer. With a key size
// of 20, an item of 8 bytes becomes those 8 followed by 12 zeros, so later code can treat each key
// as a whole key buffer.
TSetRangeRequest TSetRangeRequest::Unpack(TWireItemReader& R, const TRequestPeer& Peer) {
    TSetRangeRequest q;
    q.Cursor = R.UnpackInt32();
    const TCursorShape shape = ShapeOf(Peer, q.Cursor);
    q.Position = UnpackPositionPrefix(R, shape.BookmarkSize);
    q.BeginKey = R.UnpackBytes(shape.KeySize);
    q.BeginKey.resize(shape.KeySize, 0);
    q.BeginFieldCount = R.UnpackInt32();
    q.EndKey = R.UnpackBytes(shape.KeySize);
    q.EndKey.resize(shape.KeySize, 0);
    q.EndFieldCount = R.UnpackInt32();
    return q;
}

void TUnlockRecordRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    PackPositionPrefix(W, Position);
    W.PackInt32(RecordNumber);
}
TUnlockRecordRequest TUnlockRecordRequest::Unpack(TWireItemReader& R, const TRequestPeer& Peer) {
    TUnlockRecordRequest q;
    q.Cursor = R.UnpackInt32();
    q.Position = UnpackPositionPrefix(R, ShapeOf(Peer, q.Cursor).BookmarkSize);
    q.RecordNumber = R.UnpackInt32();
    return q;
}

void TTableNameRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    W.PackString(TableName);
}
TTableNameRequest TTableNameRequest::Unpack(TWireItemReader& R, const TRequestPeer&) {
    TTableNameRequest q;
    q.Cursor = R.UnpackInt32();
    q.TableName = R.UnpackString(kMaxWireRequestName);
    return q;
}

namespace {

// The header values a new or altered table takes, and its text-index
// parameters (470, 480).
void PackTableValues(TWireItemWriter& W, const TCreateTableParams& Table, const TTextIndexParamsBlock& Text) {
    W.PackInt32(Table.LocaleID);
    W.PackWord(Table.UserMajorVersion);
    W.PackWord(Table.UserMinorVersion);
    W.PackBool(Table.Encrypted);
    W.PackString(Table.Password);
    W.PackString(Table.Description);
    W.PackInt32(Table.IndexPageSize);
    W.PackInt32(Table.BlobBlockSize);
    W.PackInt32(Table.LastAutoIncID);
    PackTextIndexParams(W, Text);
}
// Create and alter requests share this block and fill their Table in place. It leaves the field
// and index definitions alone; UnpackTableDefinitions reads those later, after the flags each
// request puts between the two blocks.
void UnpackTableValues(TWireItemReader& R, TCreateTableParams& Table, TTextIndexParamsBlock& Text) {
    Table.LocaleID = R.UnpackInt32();
    Table.UserMajorVersion = R.UnpackWord();
    Table.UserMinorVersion = R.UnpackWord();
    Table.Encrypted = R.UnpackBool();
    Table.Password = R.UnpackString(kMaxWireRequestName);
    Table.Description = R.UnpackString(kMaxWireRequestName);
    Table.IndexPageSize = R.UnpackInt32();
    Table.BlobBlockSize = R.UnpackInt32();
    Table.LastAutoIncID = R.UnpackInt32();
    Text = UnpackTextIndexParams(R);
}

// A field count and that many definitions; a count above the table's
// fields is refused before anything is read or reserved.
void PackFieldList(TWireItemWriter& W, const std::vector<TFieldDefinition>& Fields) {
    // The count travels as a 16-bit word, and the reader refuses one above MaxFieldCount.
    W.PackWord(uint16_t(Fields.size()));
    for (const TFieldDefinition& field : Fields)
        PackFieldDefinition(W, field);
}
// A count of zero gives an empty list. The two checks answer different cases: a count above the
// table limit is an invalid request, while one that the remaining bytes cannot hold at
// FieldDefinitionSize each is malformed.
std::vector<TFieldDefinition> UnpackFieldList(TWireItemReader& R) {
    const uint16_t count = R.UnpackWord();
    if (count > MaxFieldCount) RaiseEngineError(VELQOR_REMOTEINVREQUEST);
    // Each definition is an item of its full image.
    if (size_t(count) > R.RemainingSize() / FieldDefinitionSize) Malformed();
    std::vector<TFieldDefinition> fields;
    fields.reserve(count);
    for (uint16_t i = 0; i < count; ++i)
        fields.push_back(UnpackFieldDefinition(R));
    return fields;
}

// The definitions of 470 and 480: the fields, the index count and the
// slots 0 to it, then the text index's slot.
void PackTableDefinitions(TWireItemWriter& W, const TCreateTableParams& Table) {
    PackFieldList(W, Table.FieldDefinitions);
    W.PackByte(Table.NumberOfIndexes);
    // The bound is inclusive, so the loop writes one definition more than NumberOfIndexes. With a
    // value of 2 it sends slots 0, 1 and 2, and the text index makes four in all. The at() calls
    // throw if the vector is too short for a slot.
    for (size_t slot = 0; slot <= Table.NumberOfIndexes; ++slot)
        PackIndexDefinition(W, Table.IndexDefinitions.at(slot));
    PackIndexDefinition(W, Table.IndexDefinitions.at(TextIndexPos));
}
void UnpackTableDefinitions(TWireItemReader& R, TCreateTableParams& Table) {
    Table.FieldDefinitions = UnpackFieldList(R);
    Table.NumberOfIndexes = R.UnpackByte();
    // This has to come before the loop, which writes its slots by plain subscript up to and
    // including NumberOfIndexes.
    if (Table.NumberOfIndexes > MaxSecondaryIndexes) RaiseEngineError(VELQOR_REMOTEINVREQUEST);
    // Every slot is first reset to a default definition. Slots between the last one sent and the
    // text index's therefore exist and hold defaults, and a subscript can reach them without a
    // size check.
    Table.IndexDefinitions.assign(IndexSlotCount, TIndexDefinition{});
    for (size_t slot = 0; slot <= Table.NumberOfIndexes; ++slot)
        Table.IndexDefinitions[slot] = UnpackIndexDefinition(R);
    // The text index's slot is read even when NumberOfIndexes is 0, matching the sender, which
    // always packs it last.
    Table.IndexDefinitions[TextIndexPos] = UnpackIndexDefinition(R);
}

// One character as a byte item.
void PackChar(TWireItemWriter& W, char Value) {
    // A char may be signed, so it goes through uint8_t to send its plain byte value. On such a
    // platform -23 travels as 233, and UnpackChar gives back the same eight bits.
    W.PackByte(static_cast<uint8_t>(Value));
}
char UnpackChar(TWireItemReader& R) {
    return static_cast<char>(R.UnpackByte());
}

} // namespace

void TCreateTableRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    W.PackString(TableName);
    W.PackBool(Temporary);
    PackTableValues(W, Table, TextIndex);
    W.PackBool(OverwriteExisting);
    PackTableDefinitions(W, Table);
}
// No shape is looked up for the cursor, because the message itself brings the complete field and
// index definitions. The overwrite flag sits between the table values and those definitions and
// has to stay there on both sides.
TCreateTableRequest TCreateTableRequest::Unpack(TWireItemReader& R, const TRequestPeer&) {
    TCreateTableRequest q;
    q.Cursor = R.UnpackInt32();
    q.TableName = R.UnpackString(kMaxWireRequestName);
    q.Temporary = R.UnpackBool();
    UnpackTableValues(R, q.Table, q.TextIndex);
    q.OverwriteExisting = R.UnpackBool();
    UnpackTableDefinitions(R, q.Table);
    return q;
}

void TAlterTableRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    W.PackString(TableName);
    PackTableValues(W, Table, TextIndex);
    W.PackBool(SuppressBackups);
    W.PackBool(SendProgress);
    W.PackBool(SendDataLost);
    PackTableDefinitions(W, Table);
}
// The layout follows the create request except that there is no Temporary flag, and three flags
// instead of one separate the table values from the definitions.
TAlterTableRequest TAlterTableRequest::Unpack(TWireItemReader& R, const TRequestPeer&) {
    TAlterTableRequest q;
    q.Cursor = R.UnpackInt32();
    q.TableName = R.UnpackString(kMaxWireRequestName);
    UnpackTableValues(R, q.Table, q.TextIndex);
    q.SuppressBackups = R.UnpackBool();
    q.SendProgress = R.UnpackBool();
    q.SendDataLost = R.UnpackBool();
    UnpackTableDefinitions(R, q.Table);
    return q;
}

void TRepairTableRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    W.PackString(TableName);
    W.PackBool(VerifyOnly);
    W.PackBool(FixBlobSignatures);
    W.PackBool(SendProgress);
    W.PackBool(SendLog);
    W.PackBool(ForceIndexRebuild);
}
// The table is identified by name and nothing here depends on the cursor's shape, so the request
// carries no position. The upgrade and optimize requests work the same way.
TRepairTableRequest TRepairTableRequest::Unpack(TWireItemReader& R, const TRequestPeer&) {
    TRepairTableRequest q;
    q.Cursor = R.UnpackInt32();
    q.TableName = R.UnpackString(kMaxWireRequestName);
    q.VerifyOnly = R.UnpackBool();
    q.FixBlobSignatures = R.UnpackBool();
    q.SendProgress = R.UnpackBool();
    q.SendLog = R.UnpackBool();
    q.ForceIndexRebuild = R.UnpackBool();
    return q;
}

void TUpgradeTableRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    W.PackString(TableName);
    W.PackBool(SendProgress);
    W.PackBool(SendLog);
}
TUpgradeTableRequest TUpgradeTableRequest::Unpack(TWireItemReader& R, const TRequestPeer&) {
    TUpgradeTableRequest q;
    q.Cursor = R.UnpackInt32();
    q.TableName = R.UnpackString(kMaxWireRequestName);
    q.SendProgress = R.UnpackBool();
    q.SendLog = R.UnpackBool();
    return q;
}

void TOptimizeTableRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    W.PackString(TableName);
    W.PackString(IndexName);
    W.PackBool(SuppressBackups);
    W.PackBool(SendProgress);
}
TOptimizeTableRequest TOptimizeTableRequest::Unpack(TWireItemReader& R, const TRequestPeer&) {
    TOptimizeTableRequest q;
    q.Cursor = R.UnpackInt32();
    q.TableName = R.UnpackString(kMaxWireRequestName);
    q.IndexName = R.UnpackString(kMaxWireRequestName);
    q.SuppressBackups = R.UnpackBool();
    q.SendProgress = R.UnpackBool();
    return q;
}

void TCopyTableRequest::Pack(TWireItemWriter& W, const TRequestPeer& Peer) const {
    W.PackInt32(Cursor);
    W.PackString(DatabaseName);
    W.PackString(TableName);
    W.PackBool(CopyIndexes);
    W.PackBool(SendProgress);
    // The item goes only to a peer whose version knows it. An older one does not expect it at the
    // end of the request.
    if (PeerKnows(Peer.Version, TWireGate::CopyData)) W.PackBool(CopyData);
}
TCopyTableRequest TCopyTableRequest::Unpack(TWireItemReader& R, const TRequestPeer& Peer) {
    TCopyTableRequest q;
    q.Cursor = R.UnpackInt32();
    q.DatabaseName = R.UnpackString(kMaxWireRequestName);
    q.TableName = R.UnpackString(kMaxWireRequestName);
    q.CopyIndexes = R.UnpackBool();
    q.SendProgress = R.UnpackBool();
    // For an older peer nothing is read and the data counts as wanted. A default of false would
    // turn its request into a copy without data.
    q.CopyData = PeerKnows(Peer.Version, TWireGate::CopyData) ? R.UnpackBool() : true;
    return q;
}

void TTextTableRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    PackPositionPrefix(W, Position);
    W.PackString(FileName);
    PackChar(W, Delimiter);
    PackFieldList(W, Fields);
    W.PackString(DateFormat);
    W.PackString(TimeFormat);
    PackChar(W, DecSeparator);
    W.PackBool(Headers);
    W.PackBool(SendProgress);
}
// The field list here goes through the same reader as a new table's, so it has the same limits on
// count and remaining bytes. The delimiter and the decimal separator are single bytes, not
// strings.
TTextTableRequest TTextTableRequest::Unpack(TWireItemReader& R, const TRequestPeer& Peer) {
    TTextTableRequest q;
    q.Cursor = R.UnpackInt32();
    q.Position = UnpackPositionPrefix(R, ShapeOf(Peer, q.Cursor).BookmarkSize);
    q.FileName = R.UnpackString(kMaxWireRequestName);
    q.Delimiter = UnpackChar(R);
    q.Fields = UnpackFieldList(R);
    q.DateFormat = R.UnpackString(kMaxWireRequestName);
    q.TimeFormat = R.UnpackString(kMaxWireRequestName);
    q.DecSeparator = UnpackChar(R);
    q.Headers = R.UnpackBool();
    q.SendProgress = R.UnpackBool();
    return q;
}

void TAddIndexRequest::Pack(TWireItemWriter& W, const TRequestPeer& Peer) const {
    W.PackInt32(Cursor);
    PackPositionPrefix(W, Position);
    PackIndexDefinition(W, Definition);
    W.PackBool(SendProgress);
    if (PeerKnows(Peer.Version, TWireGate::IndexSendDataLost)) W.PackBool(SendDataLost);
}
TAddIndexRequest TAddIndexRequest::Unpack(TWireItemReader& R, const TRequestPeer& Peer) {
    TAddIndexRequest q;
    q.Cursor = R.UnpackInt32();
    q.Position = UnpackPositionPrefix(R, ShapeOf(Peer, q.Cursor).BookmarkSize);
    q.Definition = UnpackIndexDefinition(R);
    q.SendProgress = R.UnpackBool();
    // The version test must stay on the left. Short-circuiting keeps UnpackBool from running for a
    // peer that did not send the item, and SendDataLost is then false.
    q.SendDataLost = PeerKnows(Peer.Version, TWireGate::IndexSendDataLost) && R.UnpackBool();
    return q;
}

void TDeleteIndexRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    PackPositionPrefix(W, Position);
    W.PackString(IndexName);
}
TDeleteIndexRequest TDeleteIndexRequest::Unpack(TWireItemReader& R, const TRequestPeer& Peer) {
    TDeleteIndexRequest q;
    q.Cursor = R.UnpackInt32();
    q.Position = UnpackPositionPrefix(R, ShapeOf(Peer, q.Cursor).BookmarkSize);
    q.IndexName = R.UnpackString(kMaxWireRequestName);
    return q;
}

void TRenameTableRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    W.PackString(TableName);
    W.PackString(NewTableName);
}
TRenameTableRequest TRenameTableRequest::Unpack(TWireItemReader& R, const TRequestPeer&) {
    TRenameTableRequest q;
    q.Cursor = R.UnpackInt32();
    q.TableName = R.UnpackString(kMaxWireRequestName);
    q.NewTableName = R.UnpackString(kMaxWireRequestName);
    return q;
}

void TLoadFromStreamRequest::Pack(TWireItemWriter& W, const TRequestPeer& Peer) const {
    W.PackInt32(Cursor);
    PackPositionPrefix(W, Position);
    // The length goes ahead of the stream so that the reader can size its buffer. It is a signed
    // 32-bit value, which limits a stream to 2147483647 bytes.
    W.PackInt32(int32_t(Stream.size()));
    W.Pack(Stream);
    // One gate governs two items that lie on either side of SendProgress. A newer peer gets Mode,
    // SendProgress and SendErrors after the stream; an older one gets SendProgress alone.
    const bool modes = PeerKnows(Peer.Version, TWireGate::KeepSharedTablesOpen);
    if (modes) W.PackByte(Mode);
    W.PackBool(SendProgress);
    if (modes) W.PackBool(SendErrors);
}
TLoadFromStreamRequest TLoadFromStreamRequest::Unpack(TWireItemReader& R, const TRequestPeer& Peer) {
    TLoadFromStreamRequest q;
    q.Cursor = R.UnpackInt32();
    q.Position = UnpackPositionPrefix(R, ShapeOf(Peer, q.Cursor).BookmarkSize);
    const int32_t size = R.UnpackInt32();
    // The claimed size is tested before UnpackSized allocates it. A size of 1000000 with 200 bytes
    // left in the body is refused here without reserving anything.
    if (size < 0 || size_t(size) > R.RemainingSize()) Malformed();
    q.Stream = UnpackSized(R, size_t(size));
    const bool modes = PeerKnows(Peer.Version, TWireGate::KeepSharedTablesOpen);
    if (modes) q.Mode = R.UnpackByte();
    // Modes run from 0 to 2. The test stands outside the gate, so for an older peer it sees the
    // value Mode was constructed with.
    if (q.Mode > 2) Malformed();
    q.SendProgress = R.UnpackBool();
    if (modes) q.SendErrors = R.UnpackBool();
    return q;
}

void TSaveToStreamRequest::Pack(TWireItemWriter& W, const TRequestPeer& Peer) const {
    W.PackInt32(Cursor);
    PackPositionPrefix(W, Position);
    if (PeerKnows(Peer.Version, TWireGate::KeepSharedTablesOpen)) W.PackByte(Mode);
    W.PackBool(SendProgress);
}
// Mode is gated like the load request's, but SendProgress is the last item for old and new peers
// alike.
TSaveToStreamRequest TSaveToStreamRequest::Unpack(TWireItemReader& R, const TRequestPeer& Peer) {
    TSaveToStreamRequest q;
    q.Cursor = R.UnpackInt32();
    q.Position = UnpackPositionPrefix(R, ShapeOf(Peer, q.Cursor).BookmarkSize);
    if (PeerKnows(Peer.Version, TWireGate::KeepSharedTablesOpen)) q.Mode = R.UnpackByte();
    if (q.Mode > 2) Malformed();
    q.SendProgress = R.UnpackBool();
    return q;
}

// Code selects the layout and is not itself among the items. The absolute read adds ReadOffset
// before Count; the bookmark read adds ReadOffset, Bookmark and ResetPosition; any other code
// sends only the cursor and Count.
void TBlockReadRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    if (Code == REQUEST_READABSOLUTERECORDBLOCK || Code == REQUEST_READBOOKMARKRECORDBLOCK)
        W.PackInt32(ReadOffset);
    if (Code == REQUEST_READBOOKMARKRECORDBLOCK) {
        W.Pack(Bookmark);
        W.PackBool(ResetPosition);
    }
    W.PackInt32(Count);
}
// Code has to be the one the sender packed with, since the optional items are found by it alone.
// Count comes last in every layout, so it can be checked only after they have been read.
TBlockReadRequest TBlockReadRequest::Unpack(TWireItemReader& R, const TRequestPeer& Peer, uint16_t Code) {
    TBlockReadRequest q;
    q.Code = Code;
    q.Cursor = R.UnpackInt32();
    const TCursorShape shape = ShapeOf(Peer, q.Cursor);
    if (Code == REQUEST_READABSOLUTERECORDBLOCK || Code == REQUEST_READBOOKMARKRECORDBLOCK)
        q.ReadOffset = R.UnpackInt32();
    if (Code == REQUEST_READBOOKMARKRECORDBLOCK) {
        q.Bookmark = UnpackSized(R, shape.BookmarkSize);
        q.ResetPosition = R.UnpackBool();
    }
    q.Count = CheckedCount(R.UnpackInt32(), shape, Peer);
    return q;
}

void TBlockReadReply::Pack(TWireItemWriter& W) const {
    W.PackWord(Result);
    PackCursorState(W, State);
    W.PackInt32(Count);
    W.Pack(Records);
    W.Pack(Bookmarks);
}
TBlockReadReply TBlockReadReply::Unpack(TWireItemReader& R, const TCursorShape& Shape, int32_t MaxCount) {
    TBlockReadReply r;
    r.Result = R.UnpackWord();
    r.State = UnpackCursorState(R, Shape.BookmarkSize);
    r.Count = R.UnpackInt32();
    // More than asked for would overflow the caller's buffers.
    if (r.Count < 0 || r.Count > MaxCount) Malformed();
    // Count is widened to size_t before the multiplication. Three records of 100 bytes with
    // 16-byte bookmarks make items of 300 and 48 bytes. With a count of 0 both items are still
    // read, each with a size of zero.
    r.Records = UnpackSized(R, size_t(r.Count) * Shape.RecordSize);
    r.Bookmarks = UnpackSized(R, size_t(r.Count) * Shape.BookmarkSize);
    return r;
}

void TRecordBlockRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    W.PackInt32(Count);
    W.Pack(Records);
    W.Pack(Bookmarks);
}
TRecordBlockRequest TRecordBlockRequest::Unpack(TWireItemReader& R, const TRequestPeer& Peer) {
    TRecordBlockRequest q;
    q.Cursor = R.UnpackInt32();
    const TCursorShape shape = ShapeOf(Peer, q.Cursor);
    q.Count = CheckedCount(R.UnpackInt32(), shape, Peer);
    // The items must hold exactly Count entries; the body must hold them
    // before anything is reserved.
    const size_t records = size_t(q.Count) * shape.RecordSize;
    const size_t bookmarks = size_t(q.Count) * shape.BookmarkSize;
    // For 10 records of 100 bytes and bookmarks of 16, the body must still hold 1000 + 160 + 8 =
    // 1168 bytes.
    if (records + bookmarks + 8 > R.RemainingSize()) Malformed();
    q.Records = UnpackSized(R, records);
    q.Bookmarks = UnpackSized(R, bookmarks);
    return q;
}

// ParamRecord is walked field by field in the order of the shape, so Pack needs the peer's shape
// here as well as Unpack. A blob field takes a 9-byte entry: a lead byte, a 4-byte size and a
// 4-byte index into Blobs. Any other field takes a lead byte and its DataSize bytes.
void TParamRecordRequest::Pack(TWireItemWriter& W, const TRequestPeer& Peer) const {
    W.PackInt32(Cursor);
    W.Pack(Record);
    W.Pack(Bookmark);
    const TCursorShape shape = ShapeOf(Peer, Cursor);
    size_t at = 0;
    for (const TWireField& field : shape.Fields) {
        if (field.DataType == dtBlob) {
            // A record too short for the shape, or an index outside Blobs, raises VELQOR_COMPRESS.
            // The items of earlier fields are already in the writer by then, so its contents
            // cannot be sent after a failure.
            if (ParamRecord.size() - at < 9 || at > ParamRecord.size()) RaiseEngineError(VELQOR_COMPRESS);
            std::array<uint8_t, 9> head{};
            // Only the lead byte and the size are copied. The last four bytes stay zero because
            // the index has a meaning only for the sender's own Blobs; the blob's contents follow
            // as the next item instead.
            std::memcpy(head.data(), ParamRecord.data() + at, 5);
            W.Pack(head);
            const uint32_t index = GetLE<uint32_t>(ParamRecord.data() + at + 5);
            if (index >= Blobs.size()) RaiseEngineError(VELQOR_COMPRESS);
            // The reader takes this item by the size in the entry just sent, so that size and the
            // length of the string in Blobs must agree.
            W.PackString(Blobs[index]);
            at += 9;
        } else {
            // The extra byte is the field's lead byte: a field with a DataSize of 20 occupies 21
            // bytes here and on the wire.
            const size_t bytes = size_t(field.DataSize) + 1;
            if (at > ParamRecord.size() || ParamRecord.size() - at < bytes) RaiseEngineError(VELQOR_COMPRESS);
            W.Pack(ParamRecord.data() + at, bytes);
            at += bytes;
        }
    }
}
// Rebuilds the layout that Pack walks, numbering the blobs afresh in order of arrival. For a
// 20-byte field followed by two blobs, the field fills offsets 0 to 20, the blob entries start at
// 21 and 30 with indexes 0 and 1, and the record ends up 39 bytes long.
TParamRecordRequest TParamRecordRequest::Unpack(TWireItemReader& R, const TRequestPeer& Peer) {
    TParamRecordRequest q;
    q.Cursor = R.UnpackInt32();
    const TCursorShape shape = ShapeOf(Peer, q.Cursor);
    q.Record = UnpackSized(R, shape.RecordSize);
    q.Bookmark = UnpackSized(R, shape.BookmarkSize);
    for (const TWireField& field : shape.Fields) {
        if (field.DataType == dtBlob) {
            std::array<uint8_t, 9> head{};
            R.UnpackExact(head.data(), head.size());
            const int32_t size = GetLE<int32_t>(head.data() + 1);
            // The size comes from the message, so it is held against the remaining body before a
            // buffer is made for it.
            if (size < 0 || size_t(size) > R.RemainingSize()) Malformed();
            std::vector<uint8_t> bytes = UnpackSized(R, size_t(size));
            const size_t at = q.ParamRecord.size();
            q.ParamRecord.resize(at + 9, 0);
            q.ParamRecord[at] = head[0];
            PutLE(q.ParamRecord.data() + at + 1, size);
            // The index is taken before the blob is appended, so it is the position the blob is
            // about to get. Appending first would make every index one too high.
            PutLE(q.ParamRecord.data() + at + 5, uint32_t(q.Blobs.size()));
            q.Blobs.emplace_back(bytes.begin(), bytes.end());
        } else {
            std::vector<uint8_t> value = UnpackSized(R, size_t(field.DataSize) + 1);
            q.ParamRecord.insert(q.ParamRecord.end(), value.begin(), value.end());
        }
    }
    return q;
}

void TBlobRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    W.PackWord(FieldNum);
    W.Pack(Record);
    if (WithMode) W.PackByte(Mode);
    W.PackBool(UsePhysicalFields);
}
// WithMode comes from the caller, because the message does not show whether a Mode byte follows
// the record. It is kept in the request so that Pack would write the same layout again.
TBlobRequest TBlobRequest::Unpack(TWireItemReader& R, const TRequestPeer& Peer, bool WithMode) {
    TBlobRequest q;
    q.WithMode = WithMode;
    q.Cursor = R.UnpackInt32();
    q.FieldNum = R.UnpackWord();
    q.Record = UnpackSized(R, ShapeOf(Peer, q.Cursor).RecordSize);
    if (WithMode) q.Mode = R.UnpackByte();
    q.UsePhysicalFields = R.UnpackBool();
    return q;
}

void TFreeAllBlobsRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    W.PackBool(ForceFree);
}
TFreeAllBlobsRequest TFreeAllBlobsRequest::Unpack(TWireItemReader& R, const TRequestPeer&) {
    TFreeAllBlobsRequest q;
    q.Cursor = R.UnpackInt32();
    q.ForceFree = R.UnpackBool();
    return q;
}

void TExpressionFilterRequest::Pack(TWireItemWriter& W, const TRequestPeer& Peer) const {
    W.PackInt32(Cursor);
    W.PackInt32(int32_t(Tree.size()));
    W.Pack(Tree);
    W.PackBool(FreeTokens);
    W.PackBool(UseExisting);
    // An older peer still reads an item at this place, so a false is sent to fill it. Without it
    // that peer would take CalculateCosts for the old item and find nothing after it.
    if (!PeerKnows(Peer.Version, TWireGate::FilterWithoutOldItem)) W.PackBool(false);
    W.PackBool(CalculateCosts);
}
TExpressionFilterRequest TExpressionFilterRequest::Unpack(TWireItemReader& R, const TRequestPeer& Peer) {
    TExpressionFilterRequest q;
    q.Cursor = R.UnpackInt32();
    const int32_t size = R.UnpackInt32();
    // This holds the claimed size against the whole remaining body. The check after the read holds
    // it against the tree's own item, which can be shorter than the body.
    if (size < 0 || size_t(size) > R.RemainingSize()) Malformed();
    q.Tree = R.UnpackBytes(size_t(size));
    // A size larger than the item would have the tree read past its bytes.
    if (q.Tree.size() < size_t(size)) Malformed();
    // At least size bytes are present after the check above, so this can only trim the tree and
    // never pads it.
    q.Tree.resize(size_t(size));
    q.FreeTokens = R.UnpackBool();
    q.UseExisting = R.UnpackBool();
    // The old item is passed over without looking at its value, which keeps CalculateCosts in step
    // for older peers.
    if (!PeerKnows(Peer.Version, TWireGate::FilterWithoutOldItem)) R.SkipUnpack();
    q.CalculateCosts = R.UnpackBool();
    return q;
}

void TCallbackFilterRequest::Pack(TWireItemWriter& W, const TRequestPeer& Peer) const {
    W.PackInt32(Cursor);
    W.PackBool(UseExisting);
    // The filler sits between UseExisting and CalculateCosts, just as in the expression filter
    // request, and Unpack skips it under the same gate.
    if (!PeerKnows(Peer.Version, TWireGate::FilterWithoutOldItem)) W.PackBool(false);
    W.PackBool(CalculateCosts);
}
TCallbackFilterRequest TCallbackFilterRequest::Unpack(TWireItemReader& R, const TRequestPeer& Peer) {
    TCallbackFilterRequest q;
    q.Cursor = R.UnpackInt32();
    q.UseExisting = R.UnpackBool();
    if (!PeerKnows(Peer.Version, TWireGate::FilterWithoutOldItem)) R.SkipUnpack();
    q.CalculateCosts = R.UnpackBool();
    return q;
}

void TFilterHandleRequest::Pack(TWireItemWriter& W, const TRequestPeer&) const {
    W.PackInt32(Cursor);
    PackPositionPrefix(W, Position);
    W.PackInt32(Filter);
}
// Filter is carried as a plain number. Whether it names a filter of this cursor is not decided
// while unpacking.
TFilterHandleRequest TFilterHandleRequest::Unpack(TWireItemReader& R, const TRequestPeer& Peer) {
    TFilterHandleRequest q;
    q.Cursor = R.UnpackInt32();
    q.Position = UnpackPositionPrefix(R, ShapeOf(Peer, q.Cursor).BookmarkSize);
    q.Filter = R.UnpackInt32();
    return q;
}

} // namespace velqor
