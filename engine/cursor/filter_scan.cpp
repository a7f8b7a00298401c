// Filters answered by reading records: the scan in physical order, the
// check of one record, the clearing of deleted slots, and the column values
// the evaluator reads from a record.
//
// A long scan lets go of the table's read lock every so many records, so
// that other processes can write meanwhile; the next read takes it again.

#include <algorithm>

#include "engine/cursor/compiled_filter.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/cursor_read_section.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter_planning.h"
#include "engine/cursor/read_ahead.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table.h"
#include "engine/storage/record_header.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

// Records read between two releases of the read lock: the share of n that
// the engine's setting allows, and every record for a setting of 0.
int32_t ReleaseInterval(int32_t Count, uint16_t MaxReadLockCount) {
    if (MaxReadLockCount == 0) return 1;
    return std::max(1, Count / MaxReadLockCount);
}

// Reads the records a scan visits in runs where they lie close together:
// before the first record of such a stretch the cursor is told how many
// records it spans, and a miss there reads them all at once. Scattered
// records are read one at a time, as before.
class TStretchReadAhead {
  public:
    TStretchReadAhead(TDataCursor& Cursor, const TDataBitmap& Bitmap, bool AllRecords)
        : FCursor(Cursor), FBitmap(Bitmap), FAllRecords(AllRecords),
          FMost(std::max(1, Cursor.DataTable()->DataFile().BufferCapacity() / 4)) {}
    ~TStretchReadAhead() { TReadAhead::SetScanReadAhead(FCursor, 0); }
    TStretchReadAhead(const TStretchReadAhead&) = delete;
    TStretchReadAhead& operator=(const TStretchReadAhead&) = delete;

    // Called before the record is read.
    void Before(int32_t Number) {
        if (Number <= FEnd) return;
        int32_t last = Number;
        if (FAllRecords) {
            last = std::min(FBitmap.BitCount(), Number + FMost - 1);
        } else {
            for (int32_t at = Number;
                 at - Number + 1 < FMost && FBitmap.NextBitSet(at) && at - last - 1 <= kGap;)
                last = at;
        }
        FEnd = last;
        TReadAhead::SetScanReadAhead(FCursor, last - Number + 1);
    }

  private:
    // Records between two visited ones that are worth reading for nothing
    // rather than starting another read.
    static constexpr int32_t kGap = 8;
    TDataCursor& FCursor;
    const TDataBitmap& FBitmap;
    bool FAllRecords;
    int32_t FMost;
    int32_t FEnd = 0;
};

} // namespace

void TFilterPlanning::FilterFieldValue(IExpressionObject* ClientData, const uint8_t* RecordBuffer,
                                       TExpToken* FieldToken) {
    TRecordLayout::FieldCallback(ClientData, RecordBuffer, FieldToken);
}

bool TDataCursor::EvaluateRecordFilter(const uint8_t* RecordBuffer, int32_t RecordNumber,
                                       pFilterFunction Callback, void* ClientData, TCompiledFilter* Condition,
                                       TDataBitmap* Bitmap) {
    bool passes = false;
    if (Condition != nullptr)
        passes =
            Condition->Passes(RecordBuffer, &FLayout, &TFilterPlanning::FilterFieldValue, FContext.LocaleID);
    else if (Callback != nullptr)
        passes = Callback(ClientData, *this, RecordSize(), RecordBuffer, RecordNumber);
    if (!passes && Bitmap != nullptr) Bitmap->ClearBit(RecordNumber);
    return passes;
}

void TFilterPlanning::ScanRecords(TDataCursor& Cursor, TDataBitmap& Bitmap, TCompiledFilter* Condition,
                                  TDataCursor::pFilterFunction Callback, void* ClientData, bool UnderAnd) {
    // The reads go by slot and say their own read-ahead: the cursor stays
    // on its index.
    const TCursorReadSection read(Cursor, false);
    if (!UnderAnd) Bitmap.SetBits();
    const int32_t count = UnderAnd ? Bitmap.TotalBitsSet() : Bitmap.BitCount();
    const int32_t interval = ReleaseInterval(count, Cursor.FContext.Engine->MaxReadLockCount());
    int32_t sinceRelease = 0;
    int32_t number = 0;
    TStretchReadAhead readAhead(Cursor, Bitmap, !UnderAnd);
    while (UnderAnd ? Bitmap.NextBitSet(number) : ++number <= Bitmap.BitCount()) {
        readAhead.Before(number);
        TRecord* record = nullptr;
        if (!Cursor.GetDataRecord(number, true, false, record, TDataCursor::DirectionForward) &&
            !Cursor.GetDataRecord(number, true, false, record, TDataCursor::DirectionForward))
            Cursor.RaiseError(VELQOR_HEADERCORRUPT);
        try {
            if (record->Status() == rsDeleted)
                Bitmap.ClearBit(number);
            else
                Cursor.EvaluateRecordFilter(record->Buffer(), number, Callback, ClientData, Condition,
                                            &Bitmap);
        } catch (const std::exception& e) {
            Cursor.PutDataRecord(record);
            // A record changed or deleted meanwhile does not pass.
            if (TDataEngine::ConvertExceptionToCode(e) != VELQOR_KEYORRECDELETED) throw;
            Bitmap.ClearBit(number);
            continue;
        }
        Cursor.PutDataRecord(record);
        if (++sinceRelease >= interval) {
            sinceRelease = 0;
            Cursor.ReadUnlockTable();
        }
    }
}

void TFilterPlanning::ClearDeletedRecordBits(TDataCursor& Cursor, TDataBitmap& Bitmap) {
    const TCursorReadSection read(Cursor, false);
    const int32_t interval =
        ReleaseInterval(Bitmap.TotalBitsSet(), Cursor.FContext.Engine->MaxReadLockCount());
    int32_t sinceRelease = 0;
    int32_t number = 0;
    TStretchReadAhead readAhead(Cursor, Bitmap, false);
    while (Bitmap.NextBitSet(number)) {
        readAhead.Before(number);
        TRecord* record = nullptr;
        if (!Cursor.GetDataRecord(number, true, false, record, TDataCursor::DirectionForward) &&
            !Cursor.GetDataRecord(number, true, false, record, TDataCursor::DirectionForward))
            Cursor.RaiseError(VELQOR_HEADERCORRUPT);
        if (record->Status() == rsDeleted) Bitmap.ClearBit(number);
        Cursor.PutDataRecord(record);
        if (++sinceRelease >= interval) {
            sinceRelease = 0;
            Cursor.ReadUnlockTable();
        }
    }
}

} // namespace velqor
