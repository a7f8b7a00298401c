// The table stream: a cursor's records saved into one buffer and loaded
// back, appended (modes 0 and 1) or applied as changes (mode 2).

#include <algorithm>
#include <cstring>

#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/cached_updates.h"
#include "engine/cursor/current_record.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor_parts.h"
#include "engine/cursor/open_blobs.h"
#include "engine/cursor/progress_steps.h"
#include "engine/cursor/record_buffer.h"
#include "engine/cursor/record_change.h"
#include "engine/cursor/remote_branch.h"
#include "engine/cursor/table_stream_format.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/record_header.h"
#include "engine/storage/remote_session.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_conversion.h"

namespace velqor {

namespace {

// Fixed places at the start of each record buffer: the status byte at 0, then the record number in
// bytes 1 to 4, the record ID in bytes 5 to 8, and the hash from byte 9 on.
constexpr int32_t RecordNoOffset = 1;
constexpr int32_t RecordIDOffset = 5;
constexpr int32_t RecordHashOffset = 9;

// The operation types a cache-error callback is told.
constexpr uint8_t CacheInsert = 0;
constexpr uint8_t CacheModify = 1;
constexpr uint8_t CacheDelete = 2;

// The cache-error responses.
constexpr uint8_t ResponseFail = 0;
constexpr uint8_t ResponseAbort = 1;
// Honoured only while the change has not been stored; after that it ends like ResponseFail. A
// response other than these three skips the failed record and goes on with the next.
constexpr uint8_t ResponseRetry = 2;

} // namespace

// Stateless helpers behind SaveToStream and LoadFromStream. They take the cursor as an argument
// and work on its members directly, so whatever they switch on it must be put back by the caller.
struct TDataCursorParts::TTableStream {
    // The stream's field entries and the table field each one fills.
    struct TStreamValues {
        std::vector<TStreamField> Fields;
        // Runs parallel to Fields: entry i is the table position that stream field i is stored in.
        // Fields are matched by name, so the two tables may order them differently.
        std::vector<uint16_t> Positions;
        // Streams below StreamRecordHashVersion get their record hashes calculated while loading.
        int64_t Version = 0;
    };
    static void WriteStreamRecord(TDataCursor& Cursor, TStreamWriter& Out, uint8_t* RecordBuffer,
                                  bool Deleted);
    static void ReadStreamRecord(TDataCursor& Cursor, TStreamReader& In, const TStreamValues& Values,
                                 uint8_t* RecordBuffer);
    // NewValues must be a separate buffer from RecordBuffer, because RecordBuffer is reused to
    // read the table's record and is then refilled from it.
    static void ApplyStreamChange(TDataCursor& Cursor, const TStreamRecordHeader& Header,
                                  uint8_t* RecordBuffer, const uint8_t* NewValues, uint8_t* OldRecordBuffer);
    // Asks the cache-error callback what to do with a record that failed.
    static void CacheError(TDataCursor& Cursor, int32_t RecordNumber, uint8_t* RecordBuffer,
                           uint8_t* OldRecordBuffer, const std::exception& E, uint8_t OperationType,
                           bool Retrying, uint8_t& Response);
    // Physical order without range for a mode-2 stream, and back.
    static void UsePhysicalView(TDataCursor& Cursor);
    // IndexPos and Range must be the values taken before UsePhysicalView ran, since that call
    // overwrites both on the cursor.
    static void RestoreView(TDataCursor& Cursor, uint8_t IndexPos, bool Range);
};

// --- Saving ---

void TTableStream::UsePhysicalView(TDataCursor& Cursor) {
    // Only the flag that applies the range is turned off, which is what lets RestoreView turn it
    // on again. The flags are settled before the final refresh, so the refresh sees the new state.
    Cursor.SelectIndex(TDataCursor::PhysicalIndexPos);
    Cursor.FRangeInEffect = false;
    Cursor.FFilters.UpdateFiltersInEffect();
    Cursor.RefreshRangeAndFilters();
}

void TTableStream::RestoreView(TDataCursor& Cursor, uint8_t IndexPos, bool Range) {
    Cursor.SelectIndex(IndexPos);
    Cursor.FRangeInEffect = Range;
    Cursor.FFilters.UpdateFiltersInEffect();
    Cursor.RefreshRangeAndFilters();
}

void TTableStream::WriteStreamRecord(TDataCursor& Cursor, TStreamWriter& Out, uint8_t* RecordBuffer,
                                     bool Deleted) {
    std::vector<uint8_t> value;
    // Each field starts with a presence byte: 0 for blank with nothing after it, 1 for a value. A
    // 4-byte field thus takes 5 bytes or 1, and a 10-byte BLOB takes 1 + 4 + 10 = 15.
    // ReadStreamRecord depends on exactly this layout and order.
    for (uint16_t pos = 1; pos <= Cursor.FieldCount(); ++pos) {
        const TFieldDefinition& field = Cursor.Layout().GetFieldDefinitionByPos(pos);
        bool blank = true;
        if (field.DataType == dtBlob) {
            // No value buffer is passed: only the blank flag is wanted here, as the BLOB's bytes
            // come from its own buffer below.
            Cursor.Layout().GetField(pos, RecordBuffer, nullptr, blank);
            // A deleted slot's chains belong to the free list by now.
            if (blank || Deleted) {
                Out.U8(0);
                continue;
            }
            int32_t size = 0;
            // Opened for this one field and freed on both ways out. The writer can throw while the
            // BLOB is open, and the handle would otherwise stay open in the cursor.
            Cursor.OpenBlob(pos, RecordBuffer, TBlobBuffer::omRead, false, true, size);
            try {
                const TBlobBuffer& blob = TOpenBlobs::FieldBlobBuffer(Cursor, pos, RecordBuffer, false);
                Out.U8(1);
                Out.I32(blob.Size());
                Out.Bytes(blob.Buffer(), static_cast<size_t>(blob.Size()));
            } catch (...) {
                Cursor.FreeBlob(pos, RecordBuffer, false, true);
                throw;
            }
            Cursor.FreeBlob(pos, RecordBuffer, false, true);
            continue;
        }
        // Refilled with zeros for each field, so bytes left from the previous field can't end up
        // in the stream behind a shorter value.
        value.assign(field.DataSize + 1u, 0);
        Cursor.Layout().GetField(pos, RecordBuffer, value.data(), blank);
        Out.U8(blank ? 0 : 1);
        if (!blank) Out.Bytes(value.data(), field.DataSize);
    }
}

void TDataCursor::SaveToStream(std::vector<uint8_t>& DestBuffer, uint8_t Mode, bool SendProgress) {
    if (IsRemote()) return TRemoteBranch::SaveToStream(*this, DestBuffer, Mode, SendProgress);
    DestBuffer.clear();
    Table();
    if (Mode > StreamModeChanges) RaiseCursorDetail(FContext, VELQOR_SAVESTREAMERROR, "Invalid stream mode");
    // The caller's vector is moved in so that its memory can be used again. A moved-from vector
    // has unspecified contents, hence the second clear. DestBuffer stays empty until the end, so a
    // failed save never leaves half a stream in it.
    TStreamWriter out(FContext, std::move(DestBuffer));
    DestBuffer.clear();
    std::vector<TStreamField> fields;
    for (uint16_t pos = 1; pos <= FieldCount(); ++pos) {
        const TFieldDefinition& field = FLayout.GetFieldDefinitionByPos(pos);
        fields.push_back({field.DataType, field.DataSize, field.DataDecimals, field.FieldName});
    }
    const auto signature = (FContext.Engine != nullptr ? FContext.Engine->SignatureDigest()
                                                       : TDataEngine::DefaultSignatureDigest())
                               .Bytes();
    out.Header(signature.data(), fields);
    // The records' size is known but for BLOB bytes: one allocation.
    size_t recordBytes = Mode == StreamModeRecords ? 0 : 25;
    // A record with one 4-byte field and one BLOB counts as 5 + 5 bytes, plus 25 when record
    // headers are written: 35 in all, or 35,000 for 1000 records. Blank fields take less, and BLOB
    // contents come on top.
    for (const TStreamField& field : fields)
        recordBytes += 1 + (field.DataType == dtBlob ? 4 : field.DataSize);
    // Changes mode walks slots, deleted ones included, so the slot count is its limit; the other
    // modes write the records in view.
    const int64_t records = Mode == StreamModeChanges ? PhysicalRecordsUsed() : RecordCount();
    // A negative count would turn into a huge size when cast to size_t, so it is raised to 0
    // first.
    out.Expect(static_cast<size_t>(std::max<int64_t>(records, 0)) * recordBytes);

    TProgressSteps progress(*this);
    std::vector<uint8_t> record(RecordSize());
    // Takes ID, hash and status from the shared record buffer, so that buffer must hold the
    // current record before this is called. Only the number is passed in, because each mode finds
    // it in another way.
    auto writeHeader = [&](int32_t RecordNo) {
        TStreamRecordHeader header;
        header.RecordNo = RecordNo;
        header.RecordID = GetLE<int32_t>(record.data() + RecordIDOffset);
        std::memcpy(header.Hash, record.data() + RecordHashOffset, sizeof(header.Hash));
        header.Status = record[0];
        out.RecordHeader(header);
    };
    if (Mode == StreamModeChanges) {
        // Every slot in physical order, the range off; the view comes back
        // whatever happens.
        struct TViewKeeper {
            TDataCursor& Cursor;
            uint8_t IndexPos;
            bool Range;
            // Destructors are noexcept by default, so an exception escaping from here would end
            // the program; it is swallowed. If the save itself failed, that first error is the one
            // the caller sees.
            ~TViewKeeper() {
                try {
                    TTableStream::RestoreView(Cursor, IndexPos, Range);
                } catch (...) {
                }
            }
        } keeper{*this, FIndexPos, FRangeInEffect};
        // Must follow the keeper's construction, which has just copied the index and range that
        // this call changes.
        TTableStream::UsePhysicalView(*this);
        PrepareTableRead();
        const int32_t used = PhysicalRecordsUsed();
        for (int32_t slot = 1; slot <= used; ++slot) {
            TRecord* stored = nullptr;
            // One failed read is tolerated, as in FetchFreeRecord; the second raises the error.
            if (!GetDataRecord(slot, true, false, stored, DirectionForward) &&
                !GetDataRecord(slot, true, false, stored, DirectionForward))
                RaiseError(VELQOR_HEADERCORRUPT);
            // Copied out and put back at once, so no slot buffer is held while BLOBs are read and
            // the stream grows.
            std::memcpy(record.data(), stored->Buffer(), RecordSize());
            PutDataRecord(stored);
            progress.Report(slot, used);
            // A slot with the live status has no change to send. Progress was reported before this
            // test, so it still reaches the total when most slots are skipped.
            if (record[0] == rsLive) continue;
            // A copy names the number its record had in the table it was
            // filled from (0 for one added to the copy).
            writeHeader(!FParts->Cached.IsCopy() ? GetLE<int32_t>(record.data() + RecordNoOffset)
                                                 : FParts->Cached.SourceNumber(slot));
            // Deleted records are sent too, since the header alone tells the loader what to
            // delete; their BLOB fields are written as blank.
            TTableStream::WriteStreamRecord(*this, out, record.data(), record[0] == rsDeleted);
        }
        ReadUnlockTable();
    } else {
        // These modes keep the cursor's current index, range and filters, so the stream holds the
        // records in view, in that order.
        SetToBegin();
        const int32_t total = RecordCount();
        int32_t visited = 0;
        while (GetNextRecord(record.data()) == NavOk) {
            // The header carries the record's number in this table. A copy loaded from the stream
            // remembers it and names it again when its changes are sent back.
            if (Mode == StreamModeCopy) writeHeader(PhysicalRecordNumber());
            TTableStream::WriteStreamRecord(*this, out, record.data(), false);
            progress.Report(++visited, total);
        }
    }
    progress.Finish();
    DestBuffer = out.Take();
}

// --- Loading ---

void TTableStream::ReadStreamRecord(TDataCursor& Cursor, TStreamReader& In,
                                    const TTableStream::TStreamValues& Values, uint8_t* RecordBuffer) {
    // Table fields that the stream does not contain keep what InitRecord gives them.
    Cursor.Layout().InitRecord(RecordBuffer);
    std::vector<uint8_t> value;
    for (size_t i = 0; i < Values.Fields.size(); ++i) {
        const TStreamField& source = Values.Fields[i];
        const uint16_t pos = Values.Positions[i];
        const TFieldDefinition& field = Cursor.Layout().GetFieldDefinitionByPos(pos);
        const uint8_t presence = In.U8(StreamBadNullByte, field.FieldName);
        // Anything but 0 or 1 shows that the reader is out of step with the data, so loading stops
        // here instead of taking the following bytes for a value.
        if (presence > 1) In.Fail(StreamBadNullByte, field.FieldName);
        if (presence == 0) {
            Cursor.Layout().PutField(pos, RecordBuffer, nullptr);
            continue;
        }
        if (field.DataType == dtBlob || source.DataType == dtBlob) {
            // There is no conversion between a BLOB and another type: both sides must be BLOBs.
            if (field.DataType != source.DataType) In.Fail(StreamBadDataValue, field.FieldName);
            const int32_t size = In.I32(StreamBadBlobSize, field.FieldName);
            // Checked before the cast below, where -1 would become an enormous length.
            if (size < 0) In.Fail(StreamBadBlobSize, field.FieldName);
            const uint8_t* bytes = In.Take(static_cast<size_t>(size), StreamBadBlobData, field.FieldName);
            // The caller's: the value must outlive a failed attempt, so that
            // a retry finds it without reading the stream again.
            int32_t opened = 0;
            Cursor.OpenBlob(pos, RecordBuffer, TBlobBuffer::omReadWrite, false, false, opened);
            Cursor.PutBlob(pos, RecordBuffer, 0, bytes, size, false);
            continue;
        }
        const uint8_t* bytes = In.Take(source.DataSize, StreamBadDataValue, field.FieldName);
        // Room for either size, and for what the conversion needs.
        value.assign(std::max<size_t>({source.DataSize, field.DataSize, 64}) + 1, 0);
        std::memcpy(value.data(), bytes, source.DataSize);
        // Fields of the same type and size are stored as they came; a difference in either one
        // goes through ConvertFieldValue, and a value it cannot convert ends the load.
        if ((source.DataType != field.DataType || source.DataSize != field.DataSize) &&
            !ConvertFieldValue(source.DataType, source.DataSize, source.DataDecimals, field.DataType,
                               field.DataSize, field.DataDecimals, value.data()))
            In.Fail(StreamBadDataValue, field.FieldName);
        // A text always ends inside its field.
        if (field.DataType == dtString) value[field.DataSize - 1] = 0;
        Cursor.Layout().PutField(pos, RecordBuffer, value.data());
    }
}

void TDataCursor::SetCacheErrorCallback(void* ClientData, pCacheErrorCallback CacheErrorCallback) {
    FParts->Cached.SetErrorCallback(ClientData, CacheErrorCallback);
}

void TTableStream::CacheError(TDataCursor& Cursor, int32_t RecordNumber, uint8_t* RecordBuffer,
                              uint8_t* OldRecordBuffer, const std::exception& E, uint8_t OperationType,
                              bool Retrying, uint8_t& Response) {
    // The callback is asked before the handles are released, because it is given the old image.
    // Releasing afterwards also balances the extra opens that ApplyStreamChange makes for an
    // insert, so each attempt starts even.
    Response = Cursor.FParts->Cached.AskOnError(RecordNumber, Cursor.RecordSize(), RecordBuffer,
                                                OldRecordBuffer, E, OperationType, Retrying);
    if (Cursor.Layout().BlobFieldCount() > 0) TOpenBlobs::ReleaseBlobHandles(Cursor, OldRecordBuffer, false);
}

// One record of a mode-2 stream, as its header says. RecordBuffer enters
// with the new values (NewValues keeps them for a retry); OldRecordBuffer
// gets what the table holds.
void TTableStream::ApplyStreamChange(TDataCursor& Cursor, const TStreamRecordHeader& Header,
                                     uint8_t* RecordBuffer, const uint8_t* NewValues,
                                     uint8_t* OldRecordBuffer) {
    const int32_t number = Header.RecordNo;
    if (number == 0) {
        // Added to the copy and deleted there again: nothing to do.
        if (Header.Status == rsDeleted) return;
        // The old image shares the new values' BLOBs: one more use each, which
        // CacheError gives back.
        std::memcpy(OldRecordBuffer, RecordBuffer, Cursor.RecordSize());
        TOpenBlobs::ForEachBlobField(Cursor, false, [&](uint16_t Pos, const TFieldDefinition&) {
            if (!Cursor.ValidBlobHandle(Pos, OldRecordBuffer, false)) return;
            int32_t size = 0;
            Cursor.OpenBlob(Pos, OldRecordBuffer, TBlobBuffer::omRead, false, false, size);
        });
        Cursor.AppendRecord(RecordBuffer, true, false, false, false, false);
        return;
    }
    Cursor.PrepareTableRead();
    // Delete, read and modify below all act on the current record, so the cursor is placed on the
    // slot that the stream names first.
    TCurrentRecord::SetCurrentRecord(Cursor, number);
    if (Header.Status == rsDeleted) {
        try {
            Cursor.DeleteRecord(RecordBuffer, true);
        } catch (...) {
            // Done only on failure: the old image is needed by the error callback alone, and a
            // successful delete never gets there.
            std::memcpy(OldRecordBuffer, Cursor.FCurrentRecord->Buffer(), Cursor.RecordSize());
            throw;
        }
        return;
    }
    // A failed attempt can leave the record locked for editing, since CancelRecord is not called
    // before a retry. Such a record is not read and locked a second time.
    const bool locked = Cursor.DataSession().LockProtocol() == 0 && Cursor.FParts->EditLockedRecord == number;
    std::exception_ptr failure;
    if (!locked) {
        try {
            // 8708 when the table's record is no longer the one the copy
            // was filled with.
            Cursor.GetCurrentRecord(RecordBuffer, true);
        } catch (...) {
            // Held back rather than thrown at once, so the old image is filled in before the error
            // reaches the callback.
            failure = std::current_exception();
        }
    }
    std::memcpy(OldRecordBuffer, Cursor.FCurrentRecord->Buffer(), Cursor.RecordSize());
    // GetCurrentRecord was given this buffer to read into, so the stream's values are copied back
    // before ModifyRecord stores them, or before the callback sees them.
    std::memcpy(RecordBuffer, NewValues, Cursor.RecordSize());
    if (failure) std::rethrow_exception(failure);
    Cursor.ModifyRecord(RecordBuffer, true, true, false);
}

void TDataCursor::LoadFromStream(const uint8_t* SourceBuffer, int32_t SourceBufferSize, uint8_t Mode,
                                 bool SendProgress, bool SendErrors) {
    if (IsRemote())
        return TRemoteBranch::LoadFromStream(*this, SourceBuffer, SourceBufferSize, Mode, SendProgress,
                                             SendErrors);
    TProgressSteps progress(*this);
    // Empty input is no error: there is nothing to load. This comes before the mode check, so an
    // invalid mode is not reported for an empty buffer.
    if (SourceBufferSize < 1 || SourceBuffer == nullptr) {
        progress.Finish();
        return;
    }
    Table();
    if (Mode > StreamModeChanges) RaiseCursorDetail(FContext, VELQOR_LOADSTREAMERROR, "Invalid stream mode");
    TStreamReader in(FContext, std::span<const uint8_t>(SourceBuffer, static_cast<size_t>(SourceBufferSize)));
    TTableStream::TStreamValues values;
    in.Header(FContext.Engine, values.Version, values.Fields);
    // All names are looked up once, before the first record, so ReadStreamRecord can go by
    // position alone.
    for (const TStreamField& field : values.Fields)
        values.Positions.push_back(LogicalFieldPosition(field.Name));
    progress.Report(static_cast<int64_t>(in.Position()), SourceBufferSize);
    // A stream holding only its header ends here, before the index, the range or the record-ID
    // flag has been touched.
    if (in.Left() == 0) {
        progress.Finish();
        return;
    }

    // Index, range and the record-ID flag come back on every exit, and no
    // record stays locked or BLOB open.
    struct TLoadKeeper {
        TDataCursor& Cursor;
        uint8_t Mode;
        uint8_t IndexPos;
        bool Range;
        bool SuppressIDs;
        ~TLoadKeeper() {
            try {
                Cursor.CancelRecord();
                Cursor.FreeAllBlobs(true);
                Cursor.SetSuppressRecordIDs(SuppressIDs);
                // Only changes mode switches the view, so only that mode has one to restore.
                // Exceptions are swallowed here for the same reason as in SaveToStream.
                if (Mode == StreamModeChanges) TTableStream::RestoreView(Cursor, IndexPos, Range);
                Cursor.ForceRefresh();
            } catch (...) {
            }
        }
    } keeper{*this, Mode, FIndexPos, FRangeInEffect, FSuppressRecordIDs};
    if (Mode == StreamModeChanges) TTableStream::UsePhysicalView(*this);
    // In copy mode the records bring their own IDs, which are written into the buffer below, so
    // the cursor must not assign new ones.
    FSuppressRecordIDs = Mode == StreamModeCopy;

    std::vector<uint8_t> record(RecordSize()), newValues(RecordSize()), old(RecordSize());
    while (in.Left() > 0) {
        TStreamRecordHeader header;
        if (Mode != StreamModeRecords) {
            in.RecordHeader(values.Version, header);
            // Copy numbers come from another table and have no upper limit here. Change numbers
            // must name a slot of this table, or be 0 for an insert. In a table of 50 slots, 51 is
            // accepted in copy mode but refused in changes mode.
            const bool valid = Mode == StreamModeCopy
                                   ? header.RecordNo >= 1
                                   : header.RecordNo >= 0 && header.RecordNo <= PhysicalRecordsUsed();
            if (!valid) in.Fail(StreamBadRecordNumber);
        }
        // Read once: a retry works on these values again.
        TTableStream::ReadStreamRecord(*this, in, values, record.data());
        if (Mode != StreamModeRecords) {
            PutLE<int32_t>(record.data() + RecordNoOffset, header.RecordNo);
            PutLE<int32_t>(record.data() + RecordIDOffset, header.RecordID);
            // A row sent without its hash (a result that needed none) gets
            // one here, as a row of an older stream does.
            std::memcpy(record.data() + RecordHashOffset, header.Hash, sizeof(header.Hash));
            // The calculation runs over the finished buffer, so the field values must already be
            // in it.
            if (values.Version < StreamRecordHashVersion || !HasRecordHash(record.data())) {
                const auto hash = FLayout.CalcRecordHash(record.data()).Bytes();
                std::memcpy(record.data() + RecordHashOffset, hash.data(), hash.size());
            }
        }
        if (Mode == StreamModeRecords) {
            AppendRecord(record.data(), false, true, false, false, false);
        } else if (Mode == StreamModeCopy) {
            AppendRecord(record.data(), false, false, false, false, true);
            // AppendRecord has put the new slot's number into the buffer. If source record 17
            // became slot 1 of this copy, slot 1 is noted as coming from 17, and SaveToStream
            // later names 17 in its changes.
            if (FParts->Cached.IsCopy())
                FParts->Cached.SetSourceNumber(GetLE<int32_t>(record.data() + RecordNoOffset),
                                               header.RecordNo);
        } else {
            // The untouched values for every attempt, as applying a change overwrites the working
            // buffer.
            std::memcpy(newValues.data(), record.data(), RecordSize());
            // Number 0 is tested first, so a record both added and deleted in the copy counts as
            // an insert, matching the order in ApplyStreamChange.
            const uint8_t operation = header.RecordNo == 0         ? CacheInsert
                                      : header.Status == rsDeleted ? CacheDelete
                                                                   : CacheModify;
            bool retrying = false;
            for (;;) {
                std::memcpy(record.data(), newValues.data(), RecordSize());
                FLayout.ClearRecord(old.data());
                // Reset for each attempt, so that the flag read after a failure speaks of this
                // attempt and not of an earlier record.
                TChangeSteps::SetLastChangeStored(*this, false);
                try {
                    TTableStream::ApplyStreamChange(*this, header, record.data(), newValues.data(),
                                                    old.data());
                    break;
                } catch (const EAbort&) {
                    throw;
                } catch (const std::exception& e) {
                    // A change already stored (an after-trigger failed) is
                    // reported and never made twice.
                    const bool stored = TChangeSteps::LastChangeStored(*this);
                    uint8_t response = ResponseFail;
                    TTableStream::CacheError(*this, header.RecordNo, record.data(), old.data(), e, operation,
                                             retrying, response);
                    if (response == ResponseRetry && !stored) {
                        retrying = true;
                        continue;
                    }
                    // From here on the record won't be tried again, so a lock kept for a retry is
                    // given up.
                    CancelRecord();
                    if (response == ResponseFail || response == ResponseRetry) throw;
                    // Stops without an error. Records applied before this one are not undone here,
                    // and the rest of the stream is not read.
                    if (response == ResponseAbort) return;
                    break;
                }
            }
        }
        // ReadStreamRecord leaves its BLOBs open so that retries can use them; once the record is
        // settled they are closed, or they would pile up from record to record.
        FreeAllBlobs(true);
        // Progress is measured in bytes read against the buffer's size, because the number of
        // records isn't known in advance.
        progress.Report(static_cast<int64_t>(in.Position()), SourceBufferSize);
    }
    progress.Finish();
}

} // namespace velqor
