// The cursor's side of its filters: what TCursorFilters reads of the
// records, the current index and its range.

#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/index_header.h"

namespace velqor {

int32_t TDataCursor::TFilterHost::PhysicalRecordsUsed() const {
    return FCursor.PhysicalRecordsUsed();
}

int32_t TDataCursor::TFilterHost::TotalRecordCount() const {
    return FCursor.TotalRecordCount();
}

bool TDataCursor::TFilterHost::ReadRecord(int32_t RecordNumber, bool ReadAhead,
                                          std::vector<uint8_t>& Record) {
    // A first read may ask for a restart; the second holds the read lock.
    TRecord* record = nullptr;
    if (!FCursor.GetDataRecord(RecordNumber, ReadAhead, false, record) &&
        !FCursor.GetDataRecord(RecordNumber, ReadAhead, false, record))
        return false;
    Record.assign(record->Buffer(), record->Buffer() + record->Size());
    FCursor.PutDataRecord(record);
    return true;
}

void TDataCursor::TFilterHost::ReadUnlockTable() {
    FCursor.ReadUnlockTable();
}

uint8_t TDataCursor::TFilterHost::IndexPos() const {
    return FCursor.FIndexPos;
}

TIndexKey& TDataCursor::TFilterHost::IndexKey() const {
    return FCursor.FTree.Key();
}

bool TDataCursor::TFilterHost::RangeInEffect() const {
    return FCursor.FRangeInEffect;
}

const uint8_t* TDataCursor::TFilterHost::RangeBeginKey() const {
    return FCursor.FBeginBuffer.data();
}

const uint8_t* TDataCursor::TFilterHost::RangeEndKey() const {
    return FCursor.FEndBuffer.data();
}

void TDataCursor::TFilterHost::ScanKeyRange(uint8_t IndexPos, const uint8_t* BeginKey, const uint8_t* EndKey,
                                            TDataBitmap& Bitmap) {
    FCursor.ScanKeyRange(FCursor.IndexTree(IndexPos), BeginKey, EndKey, Bitmap);
}

void TDataCursor::TFilterHost::ScanKeyRange(uint8_t IndexPos, const uint8_t* BeginKey, const uint8_t* EndKey,
                                            std::vector<int32_t>& Numbers) {
    FCursor.ScanKeyRange(FCursor.IndexTree(IndexPos), BeginKey, EndKey, Numbers);
}

int32_t TDataCursor::TFilterHost::CountKeysInRange(uint8_t IndexPos, const uint8_t* BeginKey,
                                                   const uint8_t* EndKey) {
    return FCursor.CountKeysInRange(FCursor.IndexTree(IndexPos), BeginKey, EndKey);
}

bool TDataCursor::TFilterHost::FilterViewPossible() const {
    const TDataCursor& c = FCursor;
    return !c.IsRemote() && c.FDataTable != nullptr && c.FIndexPos < IndexSlotCount && !c.IsTextIndex() &&
           !c.NoKeyStatistics() && c.KeySize() != 0;
}

bool TDataCursor::TFilterHost::NarrowToCondition(TExpToken* Token, uint8_t* Begin, uint8_t* End) {
    return FCursor.NarrowToCondition(Token, Begin, End);
}

} // namespace velqor
