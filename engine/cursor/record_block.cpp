// The record blocks a server applies for a remote client: a parameter
// record read into a record buffer, then the ordinary change. The
// parameter record comes from the wire and is checked field by field.

#include <algorithm>
#include <cstring>

#include "engine/cursor/blob_chains.h"
#include "engine/cursor/open_blobs.h"
#include "engine/cursor/record_change.h"
#include "engine/cursor/remote_branch.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/record_header.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"

namespace velqor {

// The steps of the block changes around each record's ordinary change.
struct TDataCursorParts::TBlockChanges {
    // Reads one entry for each field, in position order: a presence byte, then DataSize bytes of
    // value, or for a BLOB a 4-byte size and a 4-byte index into Blobs. Raises on the first entry
    // that does not fit, when the fields before it are already in RecordBuffer, so the caller has
    // to drop the buffer's changes.
    static void ApplyParamRecord(TDataCursor& Cursor, std::span<const uint8_t> ParamRecordBuffer,
                                 std::span<const std::string> Blobs, uint8_t* RecordBuffer);
    static void CancelBlockBlobs(TDataCursor& Cursor, uint8_t* RecordBuffer);
    // The stored record's header and BLOB blocks into the caller's buffer:
    // the client changes or deletes the record again from this copy, which
    // a lock compares with the stored record.
    static void TakeStoredRecord(TDataCursor& Cursor, uint8_t* RecordBuffer);
    // Status 2 with the exception's code in the buffer's header.
    static void PutBlockFailure(uint8_t* RecordBuffer, const std::exception& E);
};

void TBlockChanges::ApplyParamRecord(TDataCursor& Cursor, std::span<const uint8_t> ParamRecordBuffer,
                                     std::span<const std::string> Blobs, uint8_t* RecordBuffer) {
    size_t at = 0;
    std::vector<uint8_t> value;
    for (uint16_t pos = 1; pos <= Cursor.FieldCount(); ++pos) {
        const TFieldDefinition& field = Cursor.FLayout.GetFieldDefinitionByPos(pos);
        const bool isBlob = field.DataType == dtBlob;
        // A field with a DataSize of 21 takes 22 bytes and a BLOB takes 9. An absent value takes
        // its full width too, so the offsets never depend on the presence bytes.
        const size_t bytes = 1 + (isBlob ? 8u : size_t(field.DataSize));
        // at never passes the end of the buffer, as each entry is checked before at moves over it,
        // so this unsigned subtraction cannot wrap.
        if (ParamRecordBuffer.size() - at < bytes)
            Cursor.FContext.RaiseError(VELQOR_OUTOFRANGE, field.FieldName);
        const uint8_t* p = ParamRecordBuffer.data() + at;
        at += bytes;
        const bool present = p[0] != 0;
        if (isBlob) {
            const int32_t size = GetLE<int32_t>(p + 1);
            const uint32_t reference = GetLE<uint32_t>(p + 5);
            // The checks come before the presence byte is used: an absent BLOB too must name an
            // entry of Blobs and give its exact size.
            if (size < 0) Cursor.RaiseError(VELQOR_INVALIDBLOBLEN);
            if (reference >= Blobs.size()) Cursor.RaiseError(VELQOR_INVALIDBLOBHANDLE);
            if (size_t(size) != Blobs[reference].size()) Cursor.RaiseError(VELQOR_INVALIDBLOBLEN);
            TBlobChains::PutBlobParam(Cursor, field.FieldNum, RecordBuffer,
                                      present ? Blobs[reference] : std::string());
            continue;
        }
        if (!present) {
            Cursor.FLayout.PutField(field.FieldNum, RecordBuffer, nullptr);
            continue;
        }
        // One byte more than the value, so that a string without its
        // terminator still ends.
        value.assign(size_t(field.DataSize) + 1, 0);
        // Fills all but the last byte of value, which stays zero: with a DataSize of 21, value
        // holds 22 bytes and 21 are copied.
        std::memcpy(value.data(), p + 1, field.DataSize);
        Cursor.FLayout.PutField(field.FieldNum, RecordBuffer, value.data());
    }
}

void TBlockChanges::TakeStoredRecord(TDataCursor& Cursor, uint8_t* RecordBuffer) {
    const uint8_t* stored = Cursor.CurrentRecordBuffer();
    TOpenBlobs::CopyBlobBlocks(Cursor, stored, RecordBuffer, false);
    // Record number, ID and hash come from the stored record; the status byte is left out and set
    // on its own below.
    std::memcpy(RecordBuffer + 1, stored + 1, RecordHeaderSize - 1);
    RecordBuffer[0] = rsLive;
}

// The values a parameter record opened are the engine's: none outlives
// its block operation.
void TBlockChanges::CancelBlockBlobs(TDataCursor& Cursor, uint8_t* RecordBuffer) {
    if (Cursor.FLayout.BlobFieldCount() == 0) return;
    // Runs once the outcome is already in the buffer and before the callers' ReadUnlockTable: an
    // exception let out here would skip that unlock.
    try {
        Cursor.CancelAllBlobs(RecordBuffer);
    } catch (...) {
    }
}

void TBlockChanges::PutBlockFailure(uint8_t* RecordBuffer, const std::exception& E) {
    // The code takes the four bytes where the header otherwise has the record number, so a reader
    // must look at the status first. The rest of the buffer stays as it was.
    RecordBuffer[0] = rsFailed;
    PutLE<int32_t>(RecordBuffer + 1, TDataEngine::ConvertExceptionToCode(E));
}

// Status 1 with 8708 and the buffer cleared: the bookmark's record is gone.
static void PutRecordGone(uint8_t* RecordBuffer, uint16_t RecordSize) {
    std::memset(RecordBuffer, 0, RecordSize);
    RecordBuffer[0] = rsDeleted;
    PutLE<int32_t>(RecordBuffer + 1, VELQOR_KEYORRECDELETED);
}

// Adds one record. A failure inside the try does not reach the caller as an exception: it returns
// with RecordsAdded at 0 and the code in RecordBuffer. PrepareTableRead stands outside the try, so
// its own failure is thrown to the caller.
void TDataCursor::AddRecordBlock(int32_t& RecordsAdded, std::span<const uint8_t> ParamRecordBuffer,
                                 std::span<const std::string> Blobs, uint8_t* RecordBuffer,
                                 std::span<uint8_t> Bookmark) {
    if (IsRemote())
        return TRemoteBranch::ParamRecordBlock(*this, true, RecordsAdded, ParamRecordBuffer, Blobs,
                                               RecordBuffer, Bookmark);
    RecordsAdded = 0;
    PrepareTableRead();
    try {
        // Checked before the append, because GetBookmark gets a bare pointer without a length, and
        // by then the record would already be stored.
        if (Bookmark.size() < BookmarkSize()) FContext.RaiseError(VELQOR_OUTOFRANGE, "Bookmark");
        TBlockChanges::ApplyParamRecord(*this, ParamRecordBuffer, Blobs, RecordBuffer);
        AppendRecord(RecordBuffer, true, true, false, false, false);
        TBlockChanges::TakeStoredRecord(*this, RecordBuffer);
        GetBookmark(Bookmark.data());
        RecordsAdded = 1;
    } catch (const std::exception& e) {
        // A failure of the cancel is swallowed, so that the code reported is that of the exception
        // that stopped the add.
        try {
            CancelRecord();
        } catch (...) {
        }
        TBlockChanges::PutBlockFailure(RecordBuffer, e);
    }
    TBlockChanges::CancelBlockBlobs(*this, RecordBuffer);
    ReadUnlockTable();
}

// Changes the record that Bookmark leads to, and on success puts the changed record's bookmark
// back into the same bytes. A record that is gone and a failure both leave RecordsUpdated at 0;
// the status in RecordBuffer tells them apart.
void TDataCursor::UpdateRecordBlock(int32_t& RecordsUpdated, std::span<const uint8_t> ParamRecordBuffer,
                                    std::span<const std::string> Blobs, uint8_t* RecordBuffer,
                                    std::span<uint8_t> Bookmark) {
    if (IsRemote())
        return TRemoteBranch::ParamRecordBlock(*this, false, RecordsUpdated, ParamRecordBuffer, Blobs,
                                               RecordBuffer, Bookmark);
    RecordsUpdated = 0;
    PrepareTableRead();
    try {
        if (Bookmark.size() < BookmarkSize()) FContext.RaiseError(VELQOR_OUTOFRANGE, "Bookmark");
        if (!SetToBookmark(Bookmark.data(), false, true)) {
            PutRecordGone(RecordBuffer, RecordSize());
        } else {
            GetCurrentRecord(RecordBuffer, true);
            // The inner try starts after GetCurrentRecord, so CancelRecord runs only for a record
            // that was fetched. The rethrow hands the first exception to the outer handler, which
            // writes its code.
            try {
                TBlockChanges::ApplyParamRecord(*this, ParamRecordBuffer, Blobs, RecordBuffer);
                ModifyRecord(RecordBuffer, true, true, false);
                TBlockChanges::TakeStoredRecord(*this, RecordBuffer);
            } catch (...) {
                try {
                    CancelRecord();
                } catch (...) {
                }
                throw;
            }
            GetBookmark(Bookmark.data());
            RecordsUpdated = 1;
        }
    } catch (const std::exception& e) {
        TBlockChanges::PutBlockFailure(RecordBuffer, e);
    }
    TBlockChanges::CancelBlockBlobs(*this, RecordBuffer);
    ReadUnlockTable();
}

// Deletes each record on its own: a failure or a missing record is noted in that record's part of
// RecordsBuffer and the loop goes on. With three records of which the second is gone,
// RecordsDeleted ends at 2.
void TDataCursor::DeleteRecordBlock(int32_t NumRecords, int32_t& RecordsDeleted,
                                    std::span<uint8_t> RecordsBuffer,
                                    std::span<const uint8_t> BookmarksBuffer) {
    if (IsRemote())
        return TRemoteBranch::DeleteRecordBlock(*this, NumRecords, RecordsDeleted, RecordsBuffer,
                                                BookmarksBuffer);
    RecordsDeleted = 0;
    const size_t count = size_t(std::max(NumRecords, 0));
    // Dividing the buffer size avoids a product that could overflow: 1000 bytes with records of
    // 300 hold 3, so a count of 4 raises. Both size checks throw to the caller before
    // PrepareTableRead, with no record touched.
    if (RecordsBuffer.size() / RecordSize() < count) FContext.RaiseError(VELQOR_OUTOFRANGE, "RecordsBuffer");
    if (BookmarksBuffer.size() / BookmarkSize() < count)
        FContext.RaiseError(VELQOR_OUTOFRANGE, "BookmarksBuffer");
    PrepareTableRead();
    for (size_t i = 0; i < count; ++i) {
        uint8_t* record = RecordsBuffer.data() + i * RecordSize();
        try {
            if (!SetToBookmark(BookmarksBuffer.data() + i * BookmarkSize(), false, true)) {
                PutRecordGone(record, RecordSize());
                continue;
            }
            DeleteRecord(record, true);
            MoveBy(-1);
            // A deleted record and one found gone share this status, but only the deletion made
            // here is counted.
            record[0] = rsDeleted;
            ++RecordsDeleted;
        } catch (const std::exception& e) {
            TBlockChanges::PutBlockFailure(record, e);
        }
    }
    ReadUnlockTable();
}

} // namespace velqor
