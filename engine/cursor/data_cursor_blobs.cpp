// The cursor's open BLOB values: opening a field's value whole into memory
// under a handle, reading and changing it there, and freeing it again. The
// chains behind the values are read and written in blob_chains.cpp.

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/blob_chains.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/cursor_read_section.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/open_blobs.h"
#include "engine/cursor/record_buffer.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_table.h"
#include "engine/storage/record_header.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"

namespace velqor {

namespace {

// A BLOB field's slot: the presence byte, the block number (or the negated
// handle of an open value), the signature.
int32_t SlotValue(const uint8_t* Record, const TFieldDefinition& Field) {
    // The slot takes nine bytes: presence at Offset, this value at Offset + 1 to + 4, the
    // signature at Offset + 5 to + 8. The value is signed, and its sign tells an open value from a
    // stored one.
    return GetLE<int32_t>(Record + Field.Offset + 1);
}

// Leaves the presence byte alone; PutPresence keeps that one in step with the value's size.
void PutSlot(uint8_t* Record, const TFieldDefinition& Field, int32_t BlockNumber, int32_t Signature) {
    PutLE<int32_t>(Record + Field.Offset + 1, BlockNumber);
    PutLE<int32_t>(Record + Field.Offset + 5, Signature);
}

void PutPresence(uint8_t* Record, const TFieldDefinition& Field, int32_t Size) {
    Record[Field.Offset] = Size > 0 ? 1 : 0;
}

// The handle a negative slot value names; 0 for a block number. Computed
// in 64 bits: the most negative value has no positive counterpart.
int32_t HandleOf(int32_t SlotValue) {
    // A slot of -7 gives handle 7. The most negative value gives 2147483648, which is above
    // INT32_MAX, so it yields 0 like any block number.
    const int64_t handle = -int64_t{SlotValue};
    return SlotValue < 0 && handle <= INT32_MAX ? static_cast<int32_t>(handle) : 0;
}

} // namespace

// UsePhysicalFields decides which numbering FieldNum belongs to, so a caller must pass the same
// flag with the same number throughout. A field of another type raises VELQOR_NOTABLOB here,
// before its bytes can be taken for a slot.
const TFieldDefinition& TOpenBlobs::BlobField(const TDataCursor& Cursor, uint16_t FieldNum,
                                              bool UsePhysicalFields) {
    const TRecordLayout& layout = Cursor.Layout();
    const TFieldDefinition& field =
        UsePhysicalFields ? layout.GetPhysicalFieldDefinition(FieldNum) : layout.GetFieldDefinition(FieldNum);
    if (field.DataType != dtBlob) Cursor.Context().RaiseError(VELQOR_NOTABLOB, field.FieldName);
    return field;
}

// The cast holds because Add takes nothing but TBlobBuffer objects. An unknown handle gives
// nullptr and raises nothing; FindBlobBuffer is the variant that raises.
TBlobBuffer* TOpenBlobs::Find(int32_t Handle) const {
    return FValues.ObjectExists(Handle) ? static_cast<TBlobBuffer*>(FValues.FindObject(Handle)) : nullptr;
}

// Gives nullptr both for a plain block number and for a handle whose value has been freed, so
// callers that must tell the two apart look at the sign of the slot themselves.
TBlobBuffer* TOpenBlobs::FromSlot(int32_t SlotValue) const {
    const int32_t handle = HandleOf(SlotValue);
    return handle != 0 ? Find(handle) : nullptr;
}

// Turns a refused registration into false, which callers report as VELQOR_OPENBLOBLIMIT. On false
// the caller still owns the value.
bool TOpenBlobs::Add(TBlobBuffer& Value) {
    try {
        FValues.AddObject(&Value, false);
    } catch (const std::runtime_error&) {
        return false;
    }
    return true;
}

// Unregisters without deleting, for a value that a unique_ptr still owns. Discard is for values
// already handed over to the collection.
void TOpenBlobs::Remove(TBlobBuffer& Value) {
    FValues.RemoveObject(&Value, false);
}

void TOpenBlobs::Discard(TBlobBuffer* Value) {
    FValues.RemoveObject(Value, false);
    delete Value;
}

// Returns a snapshot of the pointers, so a caller may discard values while going through it.
// NextObject carries the walk on from the handle it gave last, starting from 0.
std::vector<TBlobBuffer*> TOpenBlobs::Values() const {
    std::vector<TBlobBuffer*> values;
    int32_t handle = 0;
    THandleObject* object = nullptr;
    while (FValues.NextObject(handle, object))
        values.push_back(static_cast<TBlobBuffer*>(object));
    return values;
}

// Counts by walking the whole collection, so the cost grows with the number of open values.
int32_t TOpenBlobs::Count() const {
    int32_t count = 0;
    int32_t handle = 0;
    THandleObject* object = nullptr;
    while (FValues.NextObject(handle, object))
        ++count;
    return count;
}

TBlobBuffer* TOpenBlobs::FindBlobBuffer(const TDataCursor& Cursor, int32_t Handle) {
    TBlobBuffer* value = Cursor.FParts->Blobs.Find(Handle);
    if (value == nullptr) Cursor.RaiseError(VELQOR_INVALIDBLOBHANDLE);
    return value;
}

// A slot of zero or above means the field was not opened in this record buffer, which is reported
// as an invalid handle and not as an empty value.
int32_t TOpenBlobs::BlobHandleFromField(const TDataCursor& Cursor, int32_t FieldValue) {
    const int32_t handle = HandleOf(FieldValue);
    if (handle == 0) Cursor.RaiseError(VELQOR_INVALIDBLOBHANDLE);
    return handle;
}

// The way from a field to its open value for reading, writing, truncating, sizing and freeing:
// field definition, slot, handle, buffer. Each step raises on failure, so the result can be used
// without a null check.
TBlobBuffer& TOpenBlobs::FieldBlobBuffer(const TDataCursor& Cursor, uint16_t FieldNum,
                                         const uint8_t* RecordBuffer, bool UsePhysicalFields) {
    const TFieldDefinition& field = TOpenBlobs::BlobField(Cursor, FieldNum, UsePhysicalFields);
    return *TOpenBlobs::FindBlobBuffer(
        Cursor, TOpenBlobs::BlobHandleFromField(Cursor, SlotValue(RecordBuffer, field)));
}

int32_t TDataCursor::OpenBlobCount() const {
    return FParts->Blobs.Count();
}

// Answers false for an unopened field or a freed handle, but still raises when the field is not a
// BLOB.
bool TDataCursor::ValidBlobHandle(uint16_t FieldNum, const uint8_t* RecordBuffer,
                                  bool UsePhysicalFields) const {
    return FParts->Blobs.FromSlot(
               SlotValue(RecordBuffer, TOpenBlobs::BlobField(*this, FieldNum, UsePhysicalFields))) != nullptr;
}

void TDataCursor::OpenBlob(uint16_t FieldNum, uint8_t* RecordBuffer, uint8_t Mode, bool UsePhysicalFields,
                           bool SystemBlob, int32_t& NewSize, bool NoRemoteCall) {
    const TFieldDefinition& field = TOpenBlobs::BlobField(*this, FieldNum, UsePhysicalFields);
    if (Mode < TBlobBuffer::omRead || Mode > TBlobBuffer::omCopy) RaiseError(VELQOR_INVALIDBLOBHANDLE);
    const bool remote = IsRemote();
    std::optional<TCursorReadSection> read;
    // A local cursor keeps the read section until the method returns, so the chain read and the
    // look at the stored record below fall under one section. A remote cursor takes none.
    if (!remote) read.emplace(*this);

    const int32_t slot = SlotValue(RecordBuffer, field);
    if (slot < 0) {
        // The record already names an open value, so the same buffer is shared and nothing is read
        // again.
        if (TBlobBuffer* shared = FParts->Blobs.FromSlot(slot); shared != nullptr) {
            TBlobBuffer& open = *shared;
            // A caller opening an engine value for writing takes over the engine's use: with a
            // count of 1 the count stays 1, and one FreeBlob ends it. Any other open raises the
            // count to 2 and needs its own FreeBlob.
            if (Mode == TBlobBuffer::omReadWrite && open.EngineAllocated() && !SystemBlob)
                open.SetEngineAllocated(false);
            else
                open.IncUseCount();
            NewSize = open.Size();
            return;
        }
        // A negative slot without an open value here is an error, except on a remote cursor told
        // to make no request; there the open goes on and the number is kept as the remote ID.
        if (!(remote && NoRemoteCall)) RaiseError(VELQOR_INVALIDBLOBOFFSET);
    }

    std::vector<uint8_t> remoteValue;
    if (remote && !NoRemoteCall)
        Remote().OpenBlob(FRemoteID, FieldNum, std::span<uint8_t>(RecordBuffer, RecordSize()), Mode,
                          UsePhysicalFields, SystemBlob, remoteValue);

    auto value = std::make_unique<TBlobBuffer>(*this);
    // Registered before anything is filled in, because the slot is to hold the value's handle.
    // From here on a failure must also take the value out of the collection, which the catch block
    // does.
    if (!FParts->Blobs.Add(*value)) RaiseError(VELQOR_OPENBLOBLIMIT);
    try {
        value->SetFieldDefinition(field);
        // This is the slot as it was before any remote request, and FreeBlob puts it back into the
        // record.
        value->SetBlockNumber(slot);
        value->SetRecordNumber(GetRecordNo(RecordBuffer));
        value->SetOpenMode(Mode);
        value->SetEngineAllocated(SystemBlob);
        value->SetSignature(GetLE<int32_t>(RecordBuffer + field.Offset + 5));
        if (remote) {
            // The slot is read afresh instead of using the earlier copy, since the remote open was
            // given the record buffer to write to. A slot that holds a block number gives remote
            // ID 0.
            value->SetRemoteID(HandleOf(SlotValue(RecordBuffer, field)));
            // Without a request the vector is still empty, so the value starts out with no bytes.
            value->Assign(std::move(remoteValue));
        } else if (!TBlobChains::ReadBlobBlocks(*this, *value)) {
            // The chain now holds another value: the record was changed
            // since the buffer was read. Its stored slot says where the
            // value is now, unless the record itself is gone.
            TRecord* stored = nullptr;
            // Record numbers start at 1. The check keeps a buffer that holds no stored record, or
            // one past the end of the table, from reaching GetDataRecord.
            const int32_t number = value->RecordNumber();
            if (number < 1 || number > PhysicalRecordsUsed()) RaiseError(VELQOR_KEYORRECDELETED);
            if (!GetDataRecord(number, false, false, stored) && !GetDataRecord(number, false, false, stored))
                RaiseError(VELQOR_MEMOCORRUPT);
            // The ID is compared because the same record number may by now hold a different
            // record. All that is needed is copied out before PutDataRecord gives the record back;
            // stored must not be used after that.
            const bool same = stored->Status() != rsDeleted && stored->ID() == GetRecordID(RecordBuffer);
            const int32_t block = SlotValue(stored->Buffer(), field);
            const int32_t signature = GetLE<int32_t>(stored->Buffer() + field.Offset + 5);
            PutDataRecord(stored);
            if (!same) RaiseError(VELQOR_KEYORRECDELETED);
            // The caller's buffer takes the new signature too, as only the block number is
            // replaced by the handle further down.
            PutSlot(RecordBuffer, field, block, signature);
            value->SetBlockNumber(block);
            value->SetSignature(signature);
            // There is one retry only: if the slot just read from the table does not match its
            // chain either, the value is reported as corrupt.
            if (!TBlobChains::ReadBlobBlocks(*this, *value)) RaiseError(VELQOR_MEMOCORRUPT);
        }
        value->IncUseCount();
        NewSize = value->Size();
        const TIndexDefinition& text = GetIndexDefinition(TextIndexPos);
        // The count is capped at MaxKeyFields so that a larger stored count cannot make the span
        // run past the key fields.
        const auto keyFields =
            std::span(text.KeyFields).first(std::min<size_t>(text.KeyFieldCount, MaxKeyFields));
        // SaveBuffer is called only for a local value whose field belongs to the text index. A
        // KeySize of 0 skips the search.
        if (!remote && text.KeySize != 0 &&
            std::find(keyFields.begin(), keyFields.end(), field.FieldNum) != keyFields.end())
            value->SaveBuffer();
        // Written last, after the steps that can raise, so a failed open does not leave the handle
        // of a removed value in the record. Handle 7 is stored as -7.
        PutLE<int32_t>(RecordBuffer + field.Offset + 1, -value->Handle());
        PutPresence(RecordBuffer, field, value->Size());
    } catch (...) {
        // Remove and not Discard: the unique_ptr still owns the value and deletes it as the
        // exception leaves, so Discard would delete it twice.
        FParts->Blobs.Remove(*value);
        throw;
    }
    // From here the collection's entry is what keeps the value reachable, and Discard is what
    // deletes it.
    value.release();
}

void TOpenBlobs::DiscardBlob(TDataCursor& Cursor, TBlobBuffer* Value) {
    Cursor.FParts->Blobs.Discard(Value);
}

void TDataCursor::FreeBlob(uint16_t FieldNum, uint8_t* RecordBuffer, bool UsePhysicalFields,
                           bool /*SystemBlob*/) {
    TBlobBuffer& value = TOpenBlobs::FieldBlobBuffer(*this, FieldNum, RecordBuffer, UsePhysicalFields);
    // Each open needs one free. Until the last one the slot keeps the handle, so other users of
    // the same record can go on.
    value.DecUseCount();
    if (value.UseCount() > 0) return;
    const TFieldDefinition& field = TOpenBlobs::BlobField(*this, FieldNum, UsePhysicalFields);
    // The server's value goes too; its field there holds the server's own
    // handle. A copy opened without a request has none.
    if (IsRemote() && value.RemoteID() != 0) {
        // The request works on a copy, so the server's handle does not get into the caller's
        // record. With local handle 3 and remote ID 12, the caller's slot holds -3 and the sent
        // one -12.
        std::vector<uint8_t> sent(RecordBuffer, RecordBuffer + RecordSize());
        PutLE<int32_t>(sent.data() + field.Offset + 1, -value.RemoteID());
        Remote().FreeBlob(FRemoteID, FieldNum, sent, UsePhysicalFields, value.EngineAllocated());
    }
    // The signature goes back too: the value may have been written since.
    PutSlot(RecordBuffer, field, value.BlockNumber(), value.Signature());
    // Must come last, since the request and the restored slot both read from the value. Changes
    // that are still only in memory are not written to the chain by this method.
    TOpenBlobs::DiscardBlob(*this, &value);
}

void TDataCursor::GetBlob(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t Offset, uint8_t* Buffer,
                          int32_t ReadBytes, int32_t& ActualBytes, bool UsePhysicalFields) {
    const TBlobBuffer& value = TOpenBlobs::FieldBlobBuffer(*this, FieldNum, RecordBuffer, UsePhysicalFields);
    if (Offset < 0 || ReadBytes < 0) RaiseError(VELQOR_INVALIDBLOBOFFSET);
    const int64_t size = value.Size();
    // Reads past the end are cut short, not refused. With a size of 10, offset 8 and 5 bytes
    // asked, 2 are given; from offset 10 on, 0. The sum is taken in 64 bits because two large
    // int32_t values would overflow.
    if (int64_t{Offset} + ReadBytes <= size)
        ActualBytes = ReadBytes;
    else
        ActualBytes = Offset < size ? static_cast<int32_t>(size - Offset) : 0;
    if (ActualBytes > 0) std::memcpy(Buffer, value.Buffer() + Offset, static_cast<size_t>(ActualBytes));
}

void TDataCursor::PutBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t Offset, const uint8_t* Buffer,
                          int32_t WriteBytes, bool UsePhysicalFields) {
    TBlobBuffer& value = TOpenBlobs::FieldBlobBuffer(*this, FieldNum, RecordBuffer, UsePhysicalFields);
    if (Offset < 0 || WriteBytes < 0) RaiseError(VELQOR_INVALIDBLOBOFFSET);
    if (int64_t{Offset} + WriteBytes > MaxBlobSize) RaiseError(VELQOR_INVALIDBLOBLEN);
    // A write to a value not opened for reading and writing is ignored without an error, but bad
    // offsets and lengths have already raised by then.
    if (value.OpenMode() != TBlobBuffer::omReadWrite) return;
    value.SetIsDirty(true);
    const int32_t end = Offset + WriteBytes;
    // The value grows but does not shrink: with a size of 10, 3 bytes at offset 4 leave it at 10,
    // and 3 bytes at offset 9 make it 12. Buffer() is asked for only after this, as resizing may
    // move the bytes.
    if (end > value.Size()) value.SetSize(end);
    if (WriteBytes > 0) std::memcpy(value.Buffer() + Offset, Buffer, static_cast<size_t>(WriteBytes));
    PutPresence(RecordBuffer, TOpenBlobs::BlobField(*this, FieldNum, UsePhysicalFields), value.Size());
}

void TDataCursor::TruncateBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t NewBytes,
                               bool UsePhysicalFields) {
    TBlobBuffer& value = TOpenBlobs::FieldBlobBuffer(*this, FieldNum, RecordBuffer, UsePhysicalFields);
    if (NewBytes < 0) RaiseError(VELQOR_INVALIDBLOBOFFSET);
    // As in PutBlob, a value in another open mode is left as it is without an error.
    if (value.OpenMode() != TBlobBuffer::omReadWrite) return;
    value.SetIsDirty(true);
    value.SetSize(NewBytes);
    PutPresence(RecordBuffer, TOpenBlobs::BlobField(*this, FieldNum, UsePhysicalFields), value.Size());
}

void TDataCursor::GetBlobSize(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t& Size,
                              bool UsePhysicalFields) {
    // The size in memory, including writes that have not reached the chain.
    Size = TOpenBlobs::FieldBlobBuffer(*this, FieldNum, RecordBuffer, UsePhysicalFields).Size();
}

// The values are emptied without being read: a damaged chain must not keep
// its record from being deleted.
void TOpenBlobs::DeleteAllBlobs(TDataCursor& Cursor, uint8_t* RecordBuffer) {
    // Goes by physical fields, so BLOB fields that the cursor's own field list may leave out are
    // covered too.
    TOpenBlobs::ForEachBlobField(Cursor, true, [&](uint16_t, const TFieldDefinition& Field) {
        const int32_t slot = SlotValue(RecordBuffer, Field);
        auto value = std::make_unique<TBlobBuffer>(Cursor);
        if (!Cursor.FParts->Blobs.Add(*value)) Cursor.RaiseError(VELQOR_OPENBLOBLIMIT);
        value->SetFieldDefinition(Field);
        // A start block outside the file becomes 0: with 40 blocks used, both 41 and a negative
        // slot do. This way a damaged slot is not carried on as a chain to follow.
        value->SetBlockNumber(slot > 0 && slot <= Cursor.Table().BlobFile().IOBlocksUsed() ? slot : 0);
        value->SetRecordNumber(GetRecordNo(RecordBuffer));
        value->SetOpenMode(TBlobBuffer::omReadWrite);
        // Marked as the engine's, so CancelAllBlobs and an unforced FreeAllBlobs release it. The
        // dirty flag below marks the empty value as a change.
        value->SetEngineAllocated(true);
        value->SetSignature(GetLE<int32_t>(RecordBuffer + Field.Offset + 5));
        value->SetIsDirty(true);
        value->IncUseCount();
        PutLE<int32_t>(RecordBuffer + Field.Offset + 1, -value->Handle());
        PutPresence(RecordBuffer, Field, 0);
        value.release();
    });
}

void TOpenBlobs::CopyBlobBlocks(const TDataCursor& Cursor, const uint8_t* SourceRecordBuffer,
                                uint8_t* DestRecordBuffer, bool UsePhysicalFields) {
    TOpenBlobs::ForEachBlobField(Cursor, UsePhysicalFields, [&](uint16_t, const TFieldDefinition& Field) {
        // The eight bytes are the block number and the signature; the presence byte is not copied.
        // The handle of an open value is copied like any number, and no use count goes up for it.
        std::memcpy(DestRecordBuffer + Field.Offset + 1, SourceRecordBuffer + Field.Offset + 1, 8);
    });
}

void TDataCursor::CancelAllBlobs(uint8_t* RecordBuffer) {
    TOpenBlobs::ForEachBlobField(*this, false, [&](uint16_t Pos, const TFieldDefinition& Field) {
        const TBlobBuffer* value = FParts->Blobs.FromSlot(SlotValue(RecordBuffer, Field));
        if (value == nullptr) return;
        // Values a caller has opened and changed stay open. Others lose one use, so a shared value
        // may outlive this call.
        if (!value->IsDirty() || value->EngineAllocated()) FreeBlob(Pos, RecordBuffer, false, true);
    });
}

void TDataCursor::FreeAllBlobs(bool ForceFree, bool NoRemoteCall) {
    // The request is skipped when this cursor has not opened any value, which saves a round trip.
    if (IsRemote() && !NoRemoteCall && FParts->Blobs.EverOpened())
        Remote().FreeAllBlobs(FRemoteID, ForceFree);
    // Use counts are ignored and no record buffer is touched, so slots that held these handles no
    // longer resolve afterwards. Without ForceFree, values opened by callers are kept.
    for (TBlobBuffer* value : FParts->Blobs.Values())
        if (ForceFree || value->EngineAllocated()) FParts->Blobs.Discard(value);
}

void TDataCursor::CreateBlobCopies(uint8_t* RecordBuffer, bool UsePhysicalFields) {
    TOpenBlobs::ForEachBlobField(*this, UsePhysicalFields, [&](uint16_t Pos, const TFieldDefinition&) {
        int32_t size = 0;
        // The last argument suppresses the request, so on a remote cursor a newly made copy is
        // empty, while a local one is loaded from its chain. A field already open here just gains
        // a use.
        OpenBlob(Pos, RecordBuffer, TBlobBuffer::omCopy, UsePhysicalFields, false, size, true);
    });
}

void TOpenBlobs::ReleaseBlobHandles(TDataCursor& Cursor, uint8_t* RecordBuffer, bool UsePhysicalFields) {
    TOpenBlobs::ForEachBlobField(Cursor, UsePhysicalFields, [&](uint16_t Pos, const TFieldDefinition& Field) {
        // FreeBlob raises on a field that is not open, so those are passed over first.
        if (Cursor.FParts->Blobs.FromSlot(SlotValue(RecordBuffer, Field)) == nullptr) return;
        Cursor.FreeBlob(Pos, RecordBuffer, UsePhysicalFields, true);
    });
}

void TBlobValueReader::ReadBlobValue(const TFieldDefinition& Field, const uint8_t* RecordBuffer,
                                     std::string& Value) {
    // Opened on a copy: the caller's record stays as it is.
    std::vector<uint8_t> record(RecordBuffer, RecordBuffer + FCursor.Layout().PhysicalRecordSize());
    // Padded with zeros to the cursor's record size, because OpenBlob and FreeBlob on a remote
    // cursor take RecordSize() bytes from this buffer.
    record.resize(std::max<size_t>(record.size(), FCursor.RecordSize()), 0);
    int32_t size = 0;
    FCursor.OpenBlob(Field.FieldNum, record.data(), TBlobBuffer::omRead, true, true, size);
    const TBlobBuffer& value = TOpenBlobs::FieldBlobBuffer(FCursor, Field.FieldNum, record.data(), true);
    // The bytes are copied out before FreeBlob, which may delete the buffer they lie in. If the
    // record already named an open value, the open only added a use and the free gives it back.
    Value.assign(reinterpret_cast<const char*>(value.Buffer()), static_cast<size_t>(value.Size()));
    FCursor.FreeBlob(Field.FieldNum, record.data(), true, true);
}

} // namespace velqor
