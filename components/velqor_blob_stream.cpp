/*
 * Presents a BLOB field of the current record as a stream by passing reads, writes and size
 * changes to the engine cursor. The constructor picks the record buffer for the dataset's state
 * and opens the BLOB; the other methods work on that buffer, and the destructor releases the BLOB
 * or reports the change. FOpened guards the engine calls, FModified marks changes made through
 * this stream, and FWasModified marks a BLOB already held by the edited record. The stream keeps
 * pointers to the dataset and buffer, so it must not outlive them.
 */
#include "components/velqor_blob_stream.h"

#include <algorithm>
#include <array>
#include <limits>

#include "components/velqor_base_dataset.h"
#include "components/velqor_dataset.h"
#include "engine/cursor/data_cursor.h"
#include "platform/data/database_errors.h"
#include "platform/data/dataset_messages.h"
#include "platform/data/exception_handler.h"

namespace velqor {

namespace {

constexpr uint8_t BlobRead = 1;
constexpr uint8_t BlobReadWrite = 2;

bool EditingState(TDataSetState State) {
    return State == TDataSetState::dsEdit || State == TDataSetState::dsInsert ||
           State == TDataSetState::dsSetKey;
}

} // namespace

TVELQORBlobStream::TVELQORBlobStream(TField* Field, TBlobStreamMode Mode) : FField(Field) {
    // The cast gives null for a field without a dataset or with one of another kind, so one test
    // covers these and a closed cursor.
    FDataSet = dynamic_cast<TVELQORBaseDataSet*>(Field->DataSet());
    if (!FDataSet || !FDataSet->Handle())
        DatabaseErrorFmt("Field '%s' is not a field of an open engine dataset", {Field->DisplayName()});
    FFieldNo = static_cast<uint16_t>(Field->FieldNo());
    // Without a record the stream is still built but stays unopened: Read, Write and Size answer
    // 0, and SetSize does nothing.
    if (!FDataSet->GetActiveRecordBuffer(FBuffer)) return;
    FWasModified = FieldModified();
    // While editing, a valid BLOB handle already in the buffer is used as it stands instead of
    // being opened again.
    if (ReadsOnly() || !FWasModified) {
        uint8_t engineMode = BlobRead;
        if (Mode != bmRead) {
            if (Field->ReadOnly()) DatabaseErrorFmt(SFieldReadOnly, {Field->DisplayName()}, FDataSet);
            engineMode = BlobReadWrite;
            if (!EditingState(FDataSet->State())) {
                // A TVELQORDataSet refuses a write stream outside the editing states. Other engine
                // datasets fall back to reading, and changing Mode also keeps the Truncate below
                // from running.
                if (dynamic_cast<TVELQORDataSet*>(FDataSet)) DatabaseError(SNotEditing, FDataSet);
                engineMode = BlobRead;
                Mode = bmRead;
            }
        }
        int32_t size = 0;
        FDataSet->Handle()->OpenBlob(FFieldNo, FBuffer, engineMode, false, false, size);
    }
    FOpened = true;
    // Write mode replaces the old value, so it is dropped before the first Write. FOpened must be
    // set by now, because Truncate returns early without it.
    if (Mode == bmWrite) Truncate();
}

TVELQORBlobStream::~TVELQORBlobStream() {
    if (!FOpened) return;
    try {
        // A changed BLOB is not freed, so that its new value stays with the record buffer after
        // the stream is gone.
        if (ReadsOnly() || !(FModified || FWasModified))
            FDataSet->Handle()->FreeBlob(FFieldNo, FBuffer, false, false);
        if (FModified) FDataSet->DataEvent(TDataEvent::deFieldChange, FField);
    } catch (...) {
        // An exception leaving a destructor would end the program, so it is handed to the handler
        // instead.
        HandleException(FDataSet);
    }
}

bool TVELQORBlobStream::ReadsOnly() const {
    const TDataSetState state = FDataSet->State();
    return state == TDataSetState::dsFilter || state == TDataSetState::dsOldValue;
}

bool TVELQORBlobStream::FieldModified() const {
    return EditingState(FDataSet->State()) && FDataSet->Handle()->ValidBlobHandle(FFieldNo, FBuffer, false);
}

int32_t TVELQORBlobStream::Read(void* Buffer, int32_t Count) {
    if (!FOpened || Count <= 0) return 0;
    int32_t actual = 0;
    FDataSet->Handle()->GetBlob(FFieldNo, FBuffer, FPosition, static_cast<uint8_t*>(Buffer), Count, actual,
                                false);
    // The position moves by what the engine delivered: if it reports 30 of 100 bytes, the position
    // advances 30 and 30 is returned.
    FPosition += actual;
    return actual;
}

int32_t TVELQORBlobStream::Write(const void* Buffer, int32_t Count) {
    if (!FOpened || Count <= 0) return 0;
    // Subtracting avoids overflow in FPosition + Count: at position 2147483600 only 47 bytes
    // remain, so a Count of 100 is refused.
    if (Count > std::numeric_limits<int32_t>::max() - FPosition)
        throw EStreamError("A BLOB value cannot grow past 2 GB");
    FDataSet->Handle()->PutBlob(FFieldNo, FBuffer, FPosition, static_cast<const uint8_t*>(Buffer), Count,
                                false);
    FPosition += Count;
    FModified = true;
    return Count;
}

int64_t TVELQORBlobStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    int64_t base = 0;
    if (Origin == TSeekOrigin::soCurrent) base = FPosition;
    if (Origin == TSeekOrigin::soEnd) base = Size();
    // The sum is made in 64 bits and checked before it is stored, so a refused seek leaves the
    // position unchanged. From the end of 500 bytes, an offset of -20 gives 480.
    const int64_t position = base + Offset;
    if (position < 0) throw EStreamError("Cannot seek before the start of a BLOB value");
    if (position > std::numeric_limits<int32_t>::max())
        throw EStreamError("Cannot seek past 2 GB in a BLOB value");
    FPosition = static_cast<int32_t>(position);
    return FPosition;
}

int64_t TVELQORBlobStream::Size() {
    if (!FOpened) return 0;
    int32_t size = 0;
    FDataSet->Handle()->GetBlobSize(FFieldNo, FBuffer, size, false);
    return size;
}

void TVELQORBlobStream::SetSize(int64_t NewSize) {
    if (!FOpened) return;
    if (NewSize < 0 || NewSize > std::numeric_limits<int32_t>::max()) throw EStreamError("Invalid BLOB size");
    const int64_t size = Size();
    if (NewSize > size) {
        static constexpr std::array<uint8_t, 65536> zeros{};
        for (int64_t offset = size; offset < NewSize;) {
            // Growth is written as zeros in blocks of up to 65536 bytes: from 10 to 100010 bytes
            // takes one of 65536 and one of 34464. FPosition does not move.
            const auto count = static_cast<int32_t>(std::min<int64_t>(NewSize - offset, zeros.size()));
            FDataSet->Handle()->PutBlob(FFieldNo, FBuffer, static_cast<int32_t>(offset), zeros.data(), count,
                                        false);
            offset += count;
        }
    } else if (NewSize < size) {
        FDataSet->Handle()->TruncateBlob(FFieldNo, FBuffer, static_cast<int32_t>(NewSize), false);
    } else {
        // An equal size leaves FModified alone, so no field change is reported for it.
        return;
    }
    FModified = true;
}

// Cuts the value at the current position, keeping the bytes before it.
void TVELQORBlobStream::Truncate() {
    if (!FOpened) return;
    FDataSet->Handle()->TruncateBlob(FFieldNo, FBuffer, FPosition, false);
    FModified = true;
}

// The caller owns the stream and must destroy it to finish a change, since the field change event
// is sent from the destructor.
std::unique_ptr<TStream> TVELQORBaseDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
    return std::make_unique<TVELQORBlobStream>(Field, Mode);
}

} // namespace velqor
