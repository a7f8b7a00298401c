// The remote branch of a cursor's searches, ranges, index switch,
// positioning on another cursor, clones and table size (remote_branch.h).
// The client checks and builds what a local cursor would before it sends:
// calls that a local cursor answers without reading answer without a
// request, and the keys go out built from the client's record.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/key_scratch.h"
#include "engine/cursor/remote_branch.h"
#include "engine/storage/data_session.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"

namespace velqor {

namespace {

// The key of the cursor's current index as it travels: KeySize bytes.
std::vector<uint8_t> KeyOf(TDataCursor& Cursor, bool KeyProvided, const uint8_t* Buffer) {
    std::vector<uint8_t> key(Cursor.KeySize(), 0);
    if (Buffer == nullptr) return key;
    if (KeyProvided) {
        std::memcpy(key.data(), Buffer, key.size());
    } else {
        TKeyScratch built;
        Cursor.GetKeyValues(Buffer, built.data());
        std::memcpy(key.data(), built.data(), key.size());
    }
    return key;
}

} // namespace

TCursorShape TRemoteBranch::ShapeWithFields(const TDataCursor& Cursor) {
    TCursorShape shape = Shape(Cursor);
    for (uint16_t pos = 1; pos <= Cursor.FieldCount(); ++pos) {
        const TFieldDefinition& field = Cursor.FLayout.GetFieldDefinitionByPos(pos);
        shape.Fields.push_back({field.DataType, field.DataSize});
    }
    return shape;
}

bool TRemoteBranch::Find(TDataCursor& Cursor, bool KeyProvided, const uint8_t* Buffer,
                         int32_t SearchFieldCount, bool IsSoftSeek, uint16_t PartialLength,
                         uint8_t* NewRecordBuffer) {
    if (Buffer == nullptr || Cursor.FIndexPos >= IndexSlotCount) return false;
    TFindRequest q;
    q.Cursor = Cursor.FRemoteID;
    q.Position = Position(Cursor);
    q.Key = KeyOf(Cursor, KeyProvided, Buffer);
    q.SearchFieldCount = SearchFieldCount;
    q.IsSoftSeek = IsSoftSeek;
    q.PartialLength = PartialLength;
    q.WantRecord = NewRecordBuffer != nullptr;
    TCursorStateBlock state;
    const bool found = Cursor.Remote().Find(q, Shape(Cursor), NewRecordBuffer, state);
    TakeState(Cursor, state);
    return found;
}

bool TRemoteBranch::Locate(TDataCursor& Cursor, uint16_t Count, const TDataCursor::TKeyFields& Fields,
                           const uint8_t* RecordBuffer, bool IsCaseInsensitive, uint16_t LastPartialLength,
                           uint8_t* NewRecordBuffer) {
    TLocateRequest q;
    q.Cursor = Cursor.FRemoteID;
    q.Position = Position(Cursor);
    q.FieldCount = Count;
    std::copy(Fields.begin(), Fields.begin() + Count, q.Fields.begin());
    q.Record.assign(RecordBuffer, RecordBuffer + Cursor.RecordSize());
    q.IsCaseInsensitive = IsCaseInsensitive;
    q.LastPartialLength = LastPartialLength;
    q.WantRecord = NewRecordBuffer != nullptr;
    // The server sends its buffer found or not; only a found record is the
    // caller's, as locally.
    std::vector<uint8_t> record(q.WantRecord ? Cursor.RecordSize() : 0);
    TCursorStateBlock state;
    const bool found = Cursor.Remote().Locate(q, Shape(Cursor), record.data(), state);
    TakeState(Cursor, state);
    if (found && NewRecordBuffer != nullptr) std::memcpy(NewRecordBuffer, record.data(), record.size());
    return found;
}

void TRemoteBranch::SetRange(TDataCursor& Cursor, bool KeysProvided, const uint8_t* BeginBuffer,
                             int32_t BeginFieldCount, const uint8_t* EndBuffer, int32_t EndFieldCount) {
    // The keys go unpadded: the server pads them for the counts.
    TSetRangeRequest q;
    q.Cursor = Cursor.FRemoteID;
    q.Position = Position(Cursor);
    q.BeginKey = KeyOf(Cursor, KeysProvided, BeginBuffer);
    q.BeginFieldCount = BeginFieldCount;
    q.EndKey = KeyOf(Cursor, KeysProvided, EndBuffer);
    q.EndFieldCount = EndFieldCount;
    TakeState(Cursor, Cursor.Remote().SetRange(q, Cursor.BookmarkSize()));
    Cursor.FRangeInEffect = true;
}

void TRemoteBranch::SetIndexPos(TDataCursor& Cursor, uint8_t Value) {
    // The server selects an index by its name, the primary one by a blank
    // name; an order without a name (physical order) cannot be asked for.
    std::string name;
    if (Value != 0) {
        if (Value < IndexSlotCount) name = Cursor.GetIndexDefinition(Value).IndexName;
        if (name.empty()) Cursor.RaiseError(VELQOR_INVALIDINDEXNAME);
    }
    const TPositionPrefix position = Position(Cursor);
    const uint8_t before = Cursor.FIndexPos;
    // The reply's bookmark is one of the new index.
    Cursor.SelectIndex(Value);
    TCursorStateBlock state;
    try {
        state = Cursor.Remote().SetIndexName({Cursor.FRemoteID, position, name}, Cursor.BookmarkSize());
    } catch (...) {
        Cursor.SelectIndex(before);
        throw;
    }
    Cursor.FRangeInEffect = false;
    Cursor.FFilters.UpdateFiltersInEffect();
    TakeState(Cursor, state);
}

void TRemoteBranch::SetToDataCursor(TDataCursor& Cursor, TDataCursor& Source) {
    // Only a cursor of the same server session names a cursor there.
    if (!Source.IsRemote() || &Source.DataSession() != &Cursor.DataSession() || !Source.IsOpen())
        Cursor.RaiseError(VELQOR_RECNOTFOUND);
    TSetToCursorRequest q;
    q.Cursor = Cursor.FRemoteID;
    q.Position = Position(Cursor);
    q.Source = Source.FRemoteID;
    q.SourcePosition = Position(Source);
    TakeState(Cursor, Cursor.Remote().SetToCursor(q, Cursor.BookmarkSize()));
}

uint16_t TRemoteBranch::CloneCurrentRecord(TDataCursor& Cursor, uint8_t* RecordBuffer) {
    if ((Cursor.FBOF && Cursor.FEOF) || Cursor.PhysicalRecordNumber() == 0) return VELQOR_NOCURRREC;
    if (RecordBuffer == nullptr) return 0;
    std::vector<uint8_t> record;
    std::vector<std::vector<uint8_t>> blobs;
    TCursorStateBlock state;
    const uint16_t result = Cursor.Remote().CloneRecord({Cursor.FRemoteID, Position(Cursor)}, Shape(Cursor),
                                                        record, blobs, state);
    TakeState(Cursor, state);
    if (result != 0) {
        std::memset(RecordBuffer, 0, Cursor.RecordSize());
        return result;
    }
    std::memcpy(RecordBuffer, record.data(), Cursor.RecordSize());
    // Each BLOB field the server opened for the clone (its handle negated
    // in the field) becomes a value of this cursor holding the bytes, as an
    // engine-allocated BLOB opened without a request.
    size_t next = 0;
    for (uint16_t pos = 1; pos <= Cursor.FieldCount(); ++pos) {
        const TFieldDefinition& field = Cursor.FLayout.GetFieldDefinitionByPos(pos);
        if (field.DataType != dtBlob || GetLE<int32_t>(RecordBuffer + field.Offset + 1) >= 0) continue;
        if (next == blobs.size()) RaiseEngineError(VELQOR_UNCOMPRESS);
        const std::vector<uint8_t>& bytes = blobs[next++];
        int32_t size = 0;
        Cursor.OpenBlob(field.FieldNum, RecordBuffer, TBlobBuffer::omReadWrite, false, true, size, true);
        if (!bytes.empty())
            Cursor.PutBlob(field.FieldNum, RecordBuffer, 0, bytes.data(), int32_t(bytes.size()), false);
    }
    if (next != blobs.size()) RaiseEngineError(VELQOR_UNCOMPRESS);
    return 0;
}

int64_t TRemoteBranch::TableSize(const TDataCursor& Cursor) {
    if (!Cursor.IsOpen()) return 0;
    // The branch was made with the cursor; asking it changes no state of
    // the cursor's own.
    return const_cast<TDataCursor&>(Cursor).Remote().TableSize(Cursor.FRemoteID);
}

} // namespace velqor
