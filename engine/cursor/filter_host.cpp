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

int32_t TFilterHost::PhysicalRecordsUsed() const {
    return FCursor.PhysicalRecordsUsed();
}

int32_t TFilterHost::TotalRecordCount() const {
    return FCursor.TotalRecordCount();
}

// Hands the caller its own copy of the record, so the bytes outlive the cursor's record object.
// Returns false, with Record untouched, when both reads fail.
bool TFilterHost::ReadRecord(int32_t RecordNumber, bool ReadAhead, std::vector<uint8_t>& Record) {
    // A first read may ask for a restart; the second holds the read lock.
    TRecord* record = nullptr;
    if (!FCursor.GetDataRecord(RecordNumber, ReadAhead, false, record) &&
        !FCursor.GetDataRecord(RecordNumber, ReadAhead, false, record))
        return false;
    // The copy has to be made before PutDataRecord gives the record back; its buffer must not be
    // used after that.
    Record.assign(record->Buffer(), record->Buffer() + record->Size());
    FCursor.PutDataRecord(record);
    return true;
}

// Ends the read lock that reading records may leave held; BuildFilterKeys calls it once after its
// whole loop, not after each record.
void TFilterHost::ReadUnlockTable() {
    FCursor.ReadUnlockTable();
}

uint8_t TFilterHost::IndexPos() const {
    return FCursor.FIndexPos;
}

// The key description of the index the cursor is on now. Work on another index goes through
// IndexTree or the scans below, which take an index position.
TIndexKey& TFilterHost::IndexKey() const {
    return FCursor.FTree.Key();
}

bool TFilterHost::RangeInEffect() const {
    return FCursor.FRangeInEffect;
}

// Points straight into the cursor's own buffer, as RangeEndKey does, so the pointer follows later
// changes of the range and must not be kept across them. The bytes mean a bound only while
// RangeInEffect is true.
const uint8_t* TFilterHost::RangeBeginKey() const {
    return FCursor.FBeginBuffer.data();
}

const uint8_t* TFilterHost::RangeEndKey() const {
    return FCursor.FEndBuffer.data();
}

void TFilterHost::ScanKeyRange(uint8_t IndexPos, const uint8_t* BeginKey, const uint8_t* EndKey,
                               TDataBitmap& Bitmap) {
    // ScanTree supplies the tree for the position asked for, so a filter can scan an index other
    // than the one the cursor navigates. The bounds must be keys built for that same index.
    TIndexNavigation::ScanKeyRange(FCursor, TIndexTrees::ScanTree(FCursor, IndexPos), BeginKey, EndKey,
                                   Bitmap);
}

void TFilterHost::ScanKeyRange(uint8_t IndexPos, const uint8_t* BeginKey, const uint8_t* EndKey,
                               std::vector<int32_t>& Numbers) {
    // The same scan, with the result as a list of record numbers instead of bits.
    TIndexNavigation::ScanKeyRange(FCursor, TIndexTrees::ScanTree(FCursor, IndexPos), BeginKey, EndKey,
                                   Numbers);
}

int32_t TFilterHost::CountKeysInRange(uint8_t IndexPos, const uint8_t* BeginKey, const uint8_t* EndKey) {
    // Yields just the number of keys, for callers that need the size of a range and not its
    // records.
    return TIndexNavigation::CountKeysInRange(FCursor, TIndexTrees::ScanTree(FCursor, IndexPos), BeginKey,
                                              EndKey);
}

// Tells whether the cursor's state allows the filter view at all; whether one is used is settled
// elsewhere. It needs a local cursor with an open table, standing on an index that is not a text
// index, whose key has statistics and a size.
bool TFilterHost::FilterViewPossible() const {
    const TDataCursor& c = FCursor;
    // The order matters: the table pointer and index position are tested before the tree's key is
    // asked, so a cursor without a table or outside the index slots never reaches FTree.
    return !c.IsRemote() && c.FDataTable != nullptr && c.FIndexPos < IndexSlotCount &&
           !TViewBounds::IsTextIndex(c) && !c.FTree.Key().NoKeyStatistics() && c.KeySize() != 0;
}

bool TFilterHost::IsRemote() const {
    return FCursor.IsRemote();
}

TRecordLayout& TFilterHost::Layout() {
    return FCursor.FLayout;
}

TOptimizeLevel TFilterHost::GetExpressionOptimizeLevel(TExpToken* NextToken, bool CalculateCosts) {
    return FCursor.GetExpressionOptimizeLevel(NextToken, CalculateCosts);
}

// Takes the token by pointer and returns only a bool, so a caller keeps using the same root token
// after the rewrite.
bool TFilterHost::RewriteExpression(TExpToken* NextToken, bool UseCosts) {
    return TFilterPlanning::RewriteExpression(FCursor, NextToken, UseCosts);
}

void TFilterHost::ScanRecords(TDataBitmap& Bitmap, TCompiledFilter* Condition, TFilterFunction Callback,
                              void* ClientData, bool UnderAnd) {
    TFilterPlanning::ScanRecords(FCursor, Bitmap, Condition, Callback, ClientData, UnderAnd);
}

// Judges a single record, where ScanRecords covers the table; the condition may come as a compiled
// filter, a callback with its ClientData, or both.
bool TFilterHost::EvaluateRecordFilter(const uint8_t* RecordBuffer, int32_t RecordNumber,
                                       TFilterFunction Callback, void* ClientData, TCompiledFilter* Condition,
                                       TDataBitmap* Bitmap) {
    return FCursor.EvaluateRecordFilter(RecordBuffer, RecordNumber, Callback, ClientData, Condition, Bitmap);
}

void TFilterHost::LiveRecordBits(TDataBitmap& Bitmap) {
    TFilterPlanning::LiveRecordBits(FCursor, Bitmap);
}

TExpToken* TFilterHost::IndexForOperand(TExpToken* Operand, bool CaseInsensitive, bool& UpperConstant,
                                        uint8_t& IndexPos) {
    return TFilterPlanning::IndexForOperand(FCursor, Operand, CaseInsensitive, UpperConstant, IndexPos);
}

TBTreeCursor& TFilterHost::IndexTree(uint8_t IndexPos) {
    // Returns a reference to a tree the cursor side owns; ScanRanges takes such a tree together
    // with ranges made for its key.
    return TIndexTrees::ScanTree(FCursor, IndexPos);
}

void TFilterHost::ComparisonRanges(const TIndexKey& Key, TExpOperator Operator, int32_t PartialLength,
                                   const TExpToken* Constant, bool UpperConstant, TKeyRangeSet& Set) {
    TFilterPlanning::ComparisonRanges(FCursor, Key, Operator, PartialLength, Constant, UpperConstant, Set);
}

void TFilterHost::BetweenRanges(const TIndexKey& Key, TExpOperator Operator, const TExpToken* Lower,
                                const TExpToken* Upper, bool UpperConstant, TKeyRangeSet& Set) {
    TFilterPlanning::BetweenRanges(FCursor, Key, Operator, Lower, Upper, UpperConstant, Set);
}

void TFilterHost::ScanRanges(TBTreeCursor& Tree, const TKeyRangeSet& Set, TDataBitmap& Bitmap) {
    // The ranges in Set must come from the key of this same Tree, as ComparisonRanges and
    // BetweenRanges build them for the key they are given.
    TFilterPlanning::ScanRanges(FCursor, Tree, Set, Bitmap);
}

bool TFilterHost::TextSearchOperands(const TExpToken* Token, uint16_t& FieldNum, std::string& Words) const {
    return TFilterPlanning::TextSearchOperands(FCursor, Token, FieldNum, Words);
}

void TFilterHost::TextSearchBitmap(uint16_t FieldNum, std::string_view SearchWords, TDataBitmap& Bitmap) {
    FCursor.TextSearchBitmap(FieldNum, SearchWords, Bitmap);
}

bool TFilterHost::NarrowToCondition(TExpToken* Token, uint8_t* Begin, uint8_t* End) {
    // Begin and End are raw buffers with no length passed, so the caller must provide room for a
    // full key of the current index in each.
    return TFilterPlanning::NarrowToCondition(FCursor, Token, Begin, End);
}

} // namespace velqor
