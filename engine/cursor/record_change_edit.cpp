// Reading the current record for an edit, and the pieces every record change
// shares: the fresh read of the current slot, the record lock, the test for
// changes by others and the return to the cursor's index.

#include <cstring>

#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/change_detection.h"
#include "engine/cursor/current_record.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/open_blobs.h"
#include "engine/cursor/record_change.h"
#include "engine/cursor/remote_branch.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/record_header.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

// Reads the current record, with or without starting an edit, and supplies the shared steps that a
// record change is built from. GetCurrentRecord with LockIt starts an edit: it locks the record
// under lock protocol 0, keeps the stored image in FLastRecord and checks it against the caller's
// buffer. ModifyRecord later works from that FLastRecord, and CancelRecord drops it together with
// the lock. Changes by others are noticed by comparing the 16-byte hash in the record header, or
// the key where the record was made from its key.
constexpr int32_t HashOffset = 9;
// The hash fills bytes 9 to 24, after the status (0), the record number (1 to 4) and the record ID
// (5 to 8); field data starts at 9 + 16 = 25.
constexpr int32_t HashSize = 16;

bool SameHash(const uint8_t* A, const uint8_t* B) {
    return std::memcmp(A + HashOffset, B + HashOffset, HashSize) == 0;
}

// Holds the table open for reading until the scope ends. If PrepareTableRead throws, the
// destructor does not run and nothing is unlocked. Errors of the unlock stay inside, because an
// exception leaving a destructor would end the program.
struct TReadScope {
    explicit TReadScope(TDataCursor& Cursor) : FCursor(Cursor) { Cursor.PrepareTableRead(); }
    ~TReadScope() {
        try {
            FCursor.ReadUnlockTable();
        } catch (...) {
        }
    }
    TDataCursor& FCursor;
};

} // namespace

void TChangeSteps::ReadCurrentRecord(TDataCursor& Cursor) {
    const int32_t number = Cursor.PhysicalRecordNumber();
    Cursor.FParts->RecordBehindPosition = false;
    // Without a record the buffer is emptied, so that values of an earlier record do not linger as
    // the current ones.
    if (number == 0) {
        Cursor.FCurrentRecord->Initialize(0);
        return;
    }
    TRecord* record = nullptr;
    // A failed fetch is tried once more; only a second failure counts as a corrupt file.
    if (!Cursor.GetDataRecord(number, false, true, record) &&
        !Cursor.GetDataRecord(number, false, true, record))
        Cursor.RaiseError(VELQOR_FILECORRUPT);
    Cursor.FCurrentRecord->CopyBuffer(record->Buffer());
    Cursor.PutDataRecord(record);
    Cursor.FCurRecordNumber = number;
}

// The refresh comes after the lock is obtained and before the caller reads, so the record read
// next is the one the lock protects.
void TChangeSteps::LockChangedRecord(TDataCursor& Cursor, int32_t RecordNumber, bool Appending) {
    TChangeDetection::RefreshAfterLock(Cursor, Cursor.Table().LockRecord(RecordNumber, Appending));
}

void TChangeSteps::CheckRecordUnchanged(TDataCursor& Cursor, const uint8_t* RecordBuffer,
                                        const TRecord& Stored, int32_t LockedRecord) {
    if (Cursor.FExclusive) return;
    // The status is tested first, so a deleted slot is refused even if its old hash still matches.
    // Otherwise an equal hash is enough, and the key comparison is reached only when the hashes
    // differ.
    if (Stored.Status() != rsDeleted &&
        (SameHash(RecordBuffer, Stored.Buffer()) || Cursor.SameKeyAsRead(RecordBuffer, Stored.Buffer())))
        return;
    if (LockedRecord != 0) Cursor.Table().UnlockRecord(LockedRecord);
    Cursor.RaiseError(VELQOR_KEYORRECDELETED);
}

// Without Reposition the counts and position are left behind and only a flag is set, which lets a
// later Refresh catch up although nobody else changed the table. Otherwise ranges and filters are
// renewed before the cursor looks for its record.
void TChangeSteps::ReturnToIndex(TDataCursor& Cursor, uint8_t SavedIndexPos, bool Reposition) {
    Cursor.SelectIndex(SavedIndexPos);
    if (!Reposition) {
        Cursor.FParts->OwnChangesUnrefreshed = true;
        return;
    }
    Cursor.RefreshRangeAndFilters();
    TCurrentRecord::RepositionCurrentRecord(Cursor);
}

// With LockIt the buffer is input as well as output: it must hold the record from an earlier read,
// and is overwritten only after the check has passed. A missing record is reported by the return
// value, while a failed lock or a changed record raises.
uint16_t TDataCursor::GetCurrentRecord(uint8_t* RecordBuffer, bool LockIt) {
    if (IsRemote()) return TRemoteBranch::GetCurrentRecord(*this, RecordBuffer, LockIt);
    TReadScope read(*this);
    const int32_t number = PhysicalRecordNumber();
    if (LockIt && number != 0) {
        const bool pessimistic = DataSession().LockProtocol() == 0;
        if (pessimistic) {
            TChangeSteps::LockChangedRecord(*this, number);
            FParts->EditLockedRecord = number;
        }
        try {
            TChangeSteps::ReadCurrentRecord(*this);
            FLastRecord->CopyBuffer(FCurrentRecord->Buffer());
            TChangeSteps::CheckRecordUnchanged(*this, RecordBuffer, *FCurrentRecord, 0);
        } catch (...) {
            // A failed start leaves no edit pending: FLastRecord is emptied and the lock just
            // taken is released before the error goes on.
            FLastRecord->Initialize(0);
            if (FParts->EditLockedRecord != 0) {
                Table().UnlockRecord(FParts->EditLockedRecord);
                FParts->EditLockedRecord = 0;
            }
            throw;
        }
    }
    uint16_t result = 0;
    if (FBOF && FEOF)
        result = VELQOR_NOCURRREC;
    else if (FBOF)
        result = VELQOR_BOF;
    else if (FEOF)
        result = VELQOR_EOF;
    if (result != 0 || number == 0) {
        FLayout.ClearRecord(RecordBuffer);
        return result != 0 ? result : uint16_t(VELQOR_NOCURRREC);
    }
    // With LockIt the record was already read under the lock and checked; this read serves the
    // plain case.
    if (!LockIt) TChangeSteps::ReadCurrentRecord(*this);
    std::memcpy(RecordBuffer, FCurrentRecord->Buffer(), RecordSize());
    return 0;
}

bool TDataCursor::SameKeyAsRead(const uint8_t* RecordBuffer, const uint8_t* Stored) {
    // A record made from its key holds no digest of the whole record: it is
    // the one read while the stored record still has that key.
    if (!ReadsFromKey()) return false;
    // Both records are turned into keys of the index whose tree is loaded, so a difference in a
    // field outside that key does not count.
    const auto size = static_cast<size_t>(FTree.Key().KeySize());
    std::vector<uint8_t> read(size), stored(size);
    GetKeyValues(RecordBuffer, read.data());
    GetKeyValues(Stored, stored.data());
    return read == stored;
}

void TChangeSteps::ReadWholeCurrentRecord(TDataCursor& Cursor) {
    if (!Cursor.ReadsFromKey()) return;
    TReadScope read(Cursor);
    ReadCurrentRecord(Cursor);
}

uint16_t TDataCursor::CloneCurrentRecord(uint8_t* RecordBuffer) {
    if (IsRemote()) return TRemoteBranch::CloneCurrentRecord(*this, RecordBuffer);
    TReadScope read(*this);
    if ((FBOF && FEOF) || PhysicalRecordNumber() == 0) return VELQOR_NOCURRREC;
    // A null buffer only asks whether there is a current record to clone.
    if (RecordBuffer == nullptr) return 0;
    TChangeSteps::ReadCurrentRecord(*this);
    FLayout.ClearRecord(RecordBuffer);
    std::vector<uint8_t> value;
    for (uint16_t pos = 1; pos <= FieldCount(); ++pos) {
        const TFieldDefinition& field = FLayout.GetFieldDefinitionByPos(pos);
        // Left blank in the clone, so the number of the source record is not carried over.
        if (field.SubType == fsAutoInc) continue;
        if (field.DataType == dtBlob) {
            TOpenBlobs::CloneBlob(*this, pos, RecordBuffer);
            continue;
        }
        value.assign(field.DataSize + 1u, 0);
        bool blank = true;
        FLayout.GetField(field.FieldNum, FCurrentRecord->Buffer(), value.data(), blank);
        if (!blank) FLayout.PutField(field.FieldNum, RecordBuffer, value.data());
    }
    return 0;
}

// A new value of the clone with the current record's bytes: the clone never
// shares the chain it came from.
void TOpenBlobs::CloneBlob(TDataCursor& Cursor, uint16_t FieldPos, uint8_t* RecordBuffer) {
    bool blank = true;
    Cursor.FLayout.GetField(FieldPos, Cursor.FCurrentRecord->Buffer(), nullptr, blank);
    if (blank) return;
    // OpenBlob takes a writable buffer, so the source is opened on a copy and FCurrentRecord stays
    // as read. The copy's BLOB is freed on both ways out, while the clone's stays open in
    // RecordBuffer.
    std::vector<uint8_t> source(Cursor.FCurrentRecord->Buffer(),
                                Cursor.FCurrentRecord->Buffer() + Cursor.RecordSize());
    int32_t size = 0;
    Cursor.OpenBlob(FieldPos, source.data(), TBlobBuffer::omRead, false, true, size);
    try {
        int32_t cloneSize = 0;
        Cursor.OpenBlob(FieldPos, RecordBuffer, TBlobBuffer::omReadWrite, false, true, cloneSize);
        Cursor.PutBlob(FieldPos, RecordBuffer, 0,
                       TOpenBlobs::FieldBlobBuffer(Cursor, FieldPos, source.data(), false).Buffer(), size,
                       false);
    } catch (...) {
        Cursor.FreeBlob(FieldPos, source.data(), false, true);
        throw;
    }
    Cursor.FreeBlob(FieldPos, source.data(), false, true);
}

// Ends an edit without writing. Calling it with no edit pending, or twice, is harmless:
// EditLockedRecord is 0 then and nothing is unlocked.
void TDataCursor::CancelRecord() {
    if (IsRemote()) return TRemoteBranch::CancelRecord(*this);
    if (FParts->EditLockedRecord != 0 && DataSession().LockProtocol() == 0) {
        Table().UnlockRecord(FParts->EditLockedRecord);
    }
    FParts->EditLockedRecord = 0;
    FLastRecord->Initialize(0);
}

} // namespace velqor
