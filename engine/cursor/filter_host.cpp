// The cursor's side of its filters: what TCursorFilters reads of the
// records, the current index and its range, and what a filter's condition
// asks of the cursor.

#include <vector>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter_planning.h"
#include "engine/cursor/index_navigation.h"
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
    TDataCursor::TIndexNavigation::ScanKeyRange(FCursor, TIndexTrees::ScanTree(FCursor, IndexPos), BeginKey,
                                                EndKey, Bitmap);
}

void TDataCursor::TFilterHost::ScanKeyRange(uint8_t IndexPos, const uint8_t* BeginKey, const uint8_t* EndKey,
                                            std::vector<int32_t>& Numbers) {
    TDataCursor::TIndexNavigation::ScanKeyRange(FCursor, TIndexTrees::ScanTree(FCursor, IndexPos), BeginKey,
                                                EndKey, Numbers);
}

int32_t TDataCursor::TFilterHost::CountKeysInRange(uint8_t IndexPos, const uint8_t* BeginKey,
                                                   const uint8_t* EndKey) {
    return TDataCursor::TIndexNavigation::CountKeysInRange(FCursor, TIndexTrees::ScanTree(FCursor, IndexPos),
                                                           BeginKey, EndKey);
}

bool TDataCursor::TFilterHost::FilterViewPossible() const {
    const TDataCursor& c = FCursor;
    return !c.IsRemote() && c.FDataTable != nullptr && c.FIndexPos < IndexSlotCount &&
           !TViewBounds::IsTextIndex(c) && !c.FTree.Key().NoKeyStatistics() && c.KeySize() != 0;
}

bool TDataCursor::TFilterHost::IsRemote() const {
    return FCursor.IsRemote();
}

TRecordLayout& TDataCursor::TFilterHost::Layout() {
    return FCursor.FLayout;
}

TOptimizeLevel TDataCursor::TFilterHost::GetExpressionOptimizeLevel(TExpToken* NextToken,
                                                                    bool CalculateCosts) {
    return FCursor.GetExpressionOptimizeLevel(NextToken, CalculateCosts);
}

bool TDataCursor::TFilterHost::RewriteExpression(TExpToken* NextToken, bool UseCosts) {
    return TDataCursor::TFilterPlanning::RewriteExpression(FCursor, NextToken, UseCosts);
}

void TDataCursor::TFilterHost::ScanRecords(TDataBitmap& Bitmap, TCompiledFilter* Condition,
                                           TFilterFunction Callback, void* ClientData, bool UnderAnd) {
    TDataCursor::TFilterPlanning::ScanRecords(FCursor, Bitmap, Condition, Callback, ClientData, UnderAnd);
}

bool TDataCursor::TFilterHost::EvaluateRecordFilter(const uint8_t* RecordBuffer, int32_t RecordNumber,
                                                    TFilterFunction Callback, void* ClientData,
                                                    TCompiledFilter* Condition, TDataBitmap* Bitmap) {
    return FCursor.EvaluateRecordFilter(RecordBuffer, RecordNumber, Callback, ClientData, Condition, Bitmap);
}

void TDataCursor::TFilterHost::LiveRecordBits(TDataBitmap& Bitmap) {
    TDataCursor::TFilterPlanning::LiveRecordBits(FCursor, Bitmap);
}

TExpToken* TDataCursor::TFilterHost::IndexForOperand(TExpToken* Operand, bool CaseInsensitive,
                                                     bool& UpperConstant, uint8_t& IndexPos) {
    return TDataCursor::TFilterPlanning::IndexForOperand(FCursor, Operand, CaseInsensitive, UpperConstant,
                                                         IndexPos);
}

TBTreeCursor& TDataCursor::TFilterHost::IndexTree(uint8_t IndexPos) {
    return TIndexTrees::ScanTree(FCursor, IndexPos);
}

void TDataCursor::TFilterHost::ComparisonRanges(const TIndexKey& Key, TExpOperator Operator,
                                                int32_t PartialLength, const TExpToken* Constant,
                                                bool UpperConstant, TKeyRangeSet& Set) {
    TDataCursor::TFilterPlanning::ComparisonRanges(FCursor, Key, Operator, PartialLength, Constant,
                                                   UpperConstant, Set);
}

void TDataCursor::TFilterHost::BetweenRanges(const TIndexKey& Key, TExpOperator Operator,
                                             const TExpToken* Lower, const TExpToken* Upper,
                                             bool UpperConstant, TKeyRangeSet& Set) {
    TDataCursor::TFilterPlanning::BetweenRanges(FCursor, Key, Operator, Lower, Upper, UpperConstant, Set);
}

void TDataCursor::TFilterHost::ScanRanges(TBTreeCursor& Tree, const TKeyRangeSet& Set, TDataBitmap& Bitmap) {
    TDataCursor::TFilterPlanning::ScanRanges(FCursor, Tree, Set, Bitmap);
}

bool TDataCursor::TFilterHost::TextSearchOperands(const TExpToken* Token, uint16_t& FieldNum,
                                                  std::string& Words) const {
    return TDataCursor::TFilterPlanning::TextSearchOperands(FCursor, Token, FieldNum, Words);
}

void TDataCursor::TFilterHost::TextSearchBitmap(uint16_t FieldNum, std::string_view SearchWords,
                                                TDataBitmap& Bitmap) {
    FCursor.TextSearchBitmap(FieldNum, SearchWords, Bitmap);
}

bool TDataCursor::TFilterHost::NarrowToCondition(TExpToken* Token, uint8_t* Begin, uint8_t* End) {
    return TDataCursor::TFilterPlanning::NarrowToCondition(FCursor, Token, Begin, End);
}

} // namespace velqor
