#pragma once
// What the filters ask of the cursor's indexes: the optimiser's levels and
// costs and its rewriting of AND chains, the key ranges a condition's
// comparisons make and their scans and counts, the narrowing of the filter
// view, and the scans of records a condition reads; and the freeing of the
// filter list when the cursor closes.

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

class TIndexKey;
struct TKeyRangeSet;

struct TDataCursorParts::TFilterPlanning {
    // Every filter detached and freed (a close).
    static void FreeAllFilters(TDataCursor& Cursor);
    // Reads records in physical order: under AND only those whose bit is
    // set, else every slot; clears the bits of those that fail.
    static void ScanRecords(TDataCursor& Cursor, TDataBitmap& Bitmap, TCompiledFilter* Condition,
                            TDataCursor::pFilterFunction Callback, void* ClientData, bool UnderAnd);
    static void ClearDeletedRecordBits(TDataCursor& Cursor, TDataBitmap& Bitmap);
    // The evaluator's column callback; ClientData is the cursor.
    static void FilterFieldValue(IExpressionObject* ClientData, const uint8_t* RecordBuffer,
                                 TExpToken* FieldToken);
    // Sets the bits of every live record from the keys of an index (the
    // cursor's own when it is a B-tree index), without reading records.
    static void LiveRecordBits(TDataCursor& Cursor, TDataBitmap& Bitmap);
    static TOptimizeLevel EvaluateOrOptimizeLevels(TOptimizeLevel LeftLevel, TOptimizeLevel RightLevel);
    // Moves the cheapest condition of every AND chain to the front; true
    // when the tree changed.
    static bool RewriteExpression(TDataCursor& Cursor, TExpToken* NextToken, bool UseCosts);
    static TExpToken* GetSmallestCost(TDataCursor& Cursor, TExpToken* UpperToken, TExpToken* NextToken,
                                      bool UseCosts);
    static TExpToken* CompareCosts(TExpToken* LeftToken, TExpToken* RightToken, bool UseCosts);
    // The index with FieldNum as its first key field (the smallest key of
    // those that fit) in IndexPos; false when none fits. The cursor stays
    // on its own index.
    static bool IndexForField(TDataCursor& Cursor, uint16_t FieldNum, bool IsCaseInsensitive, bool AnyIndex,
                              uint8_t& IndexPos);
    static int32_t GetOptimizationCount(TDataCursor& Cursor, TBTreeCursor& Tree, TExpOperator Operator,
                                        TExpToken* FieldToken, TExpToken* ConstantToken,
                                        int32_t PartialLength);
    // Narrows Begin..End by a condition that a key range of the current
    // index answers exactly; false when none does. The cursor stays on its
    // index.
    static bool NarrowToCondition(TDataCursor& Cursor, TExpToken* Token, uint8_t* Begin, uint8_t* End);
    // The column a comparison operand lets an index serve (a column, or
    // UPPER/LOWER of one), with that index in IndexPos; nil when none
    // serves. UpperConstant: the constants take the index's upper case.
    static TExpToken* IndexForOperand(TDataCursor& Cursor, TExpToken* Operand, bool CaseInsensitive,
                                      bool& UpperConstant, uint8_t& IndexPos);
    // Whether the index of Key answers a comparison with Constant exactly.
    static bool ConstantServable(const TDataCursor& Cursor, const TIndexKey& Key, const TExpToken* Constant,
                                 TExpOperator Operator, int32_t PartialLength);
    static void MakeValueKey(TDataCursor& Cursor, const TIndexKey& IndexKey, const TExpToken* Constant,
                             bool UpperConstant, uint8_t* Key);
    static void ComparisonRanges(TDataCursor& Cursor, const TIndexKey& Key, TExpOperator Operator,
                                 int32_t PartialLength, const TExpToken* Constant, bool UpperConstant,
                                 TKeyRangeSet& Set);
    static void BetweenRanges(TDataCursor& Cursor, const TIndexKey& Key, TExpOperator Operator,
                              const TExpToken* Lower, const TExpToken* Upper, bool UpperConstant,
                              TKeyRangeSet& Set);
    // Counted or scanned in Tree, the tree of the index the set was made for.
    static int32_t CountRanges(TDataCursor& Cursor, TBTreeCursor& Tree, const TKeyRangeSet& Set);
    static void ScanRanges(TDataCursor& Cursor, TBTreeCursor& Tree, const TKeyRangeSet& Set,
                           TDataBitmap& Bitmap);
    static int64_t IndexCost(const TIndexKey& Key, int32_t Count);
    static TOptimizeLevel ComparisonLevel(TDataCursor& Cursor, TExpToken* Token, bool CalculateCosts);
    // TEXTSEARCH(words IN column) = TRUE with constant words over a column
    // of the text index: its stored field and the words. Compared with
    // anything else the index cannot answer it: it only tells where the
    // words occur.
    static bool TextSearchOperands(const TDataCursor& Cursor, const TExpToken* Token, uint16_t& FieldNum,
                                   std::string& Words);
    static TOptimizeLevel PredicateLevel(TDataCursor& Cursor, TExpToken* Token, bool CalculateCosts);
    static void AndLevel(TDataCursor& Cursor, TExpToken* Token, bool CalculateCosts);
};

} // namespace velqor
