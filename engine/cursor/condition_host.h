#pragma once
// IConditionHost: what a filter asks of the cursor it filters to evaluate
// its condition into a bit set of record slots: the optimiser's levels and
// rewriting, the index that serves a comparison with its key ranges and
// their scans in that index's own tree, the reads of records by slot, and
// the text index. The cursor's side is in filter_host.cpp.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/cursor/key_range_set.h"
#include "engine/expr/expression_types.h"
#include "engine/support/data_bitmap.h"
#include "engine/support/shared_enums.h"

namespace velqor {

class TBTreeCursor;
class TCompiledFilter;
class TDataCursor;
class TExpToken;
class IExpressionObject;
class TIndexKey;
class TRecordLayout;

// A callback filter's question: true keeps the record.
using TFilterFunction = bool (*)(void* ClientData, TDataCursor& Cursor, int32_t RecordSize,
                                 const uint8_t* RecordBuffer, int32_t RecordNum);

class IConditionHost {
  public:
    virtual ~IConditionHost() = default;
    virtual bool IsRemote() const = 0;
    virtual TRecordLayout& Layout() = 0;

    // --- The optimiser: a node's level and costs, and the rewriting of
    // AND chains (true when the tree changed) ---
    virtual TOptimizeLevel GetExpressionOptimizeLevel(TExpToken* NextToken, bool CalculateCosts) = 0;
    virtual bool RewriteExpression(TExpToken* NextToken, bool UseCosts) = 0;

    // --- Records read by slot ---
    // Under AND only the slots whose bit is set, else every slot; clears the
    // bits of those that fail.
    virtual void ScanRecords(TDataBitmap& Bitmap, TCompiledFilter* Condition, TFilterFunction Callback,
                             void* ClientData, bool UnderAnd) = 0;
    // One record by the callback or the condition; clears its bit when it
    // fails.
    virtual bool EvaluateRecordFilter(const uint8_t* RecordBuffer, int32_t RecordNumber,
                                      TFilterFunction Callback, void* ClientData, TCompiledFilter* Condition,
                                      TDataBitmap* Bitmap) = 0;
    // The bits of every live record, from the keys of an index.
    virtual void LiveRecordBits(TDataBitmap& Bitmap) = 0;

    // --- Comparisons an index serves ---
    // The column a comparison operand lets an index serve, with that index
    // in IndexPos; nil when none serves. UpperConstant: the constants take
    // the index's upper case.
    virtual TExpToken* IndexForOperand(TExpToken* Operand, bool CaseInsensitive, bool& UpperConstant,
                                       uint8_t& IndexPos) = 0;
    // The tree of the index at IndexPos, with its key description: the
    // cursor stays on its own index and position.
    virtual TBTreeCursor& IndexTree(uint8_t IndexPos) = 0;
    virtual void ComparisonRanges(const TIndexKey& Key, TExpOperator Operator, int32_t PartialLength,
                                  const TExpToken* Constant, bool UpperConstant, TKeyRangeSet& Set) = 0;
    virtual void BetweenRanges(const TIndexKey& Key, TExpOperator Operator, const TExpToken* Lower,
                               const TExpToken* Upper, bool UpperConstant, TKeyRangeSet& Set) = 0;
    virtual void ScanRanges(TBTreeCursor& Tree, const TKeyRangeSet& Set, TDataBitmap& Bitmap) = 0;

    // --- The text index ---
    // TEXTSEARCH(words IN column) = TRUE with constant words over a column
    // of the text index: its stored field and the words.
    virtual bool TextSearchOperands(const TExpToken* Token, uint16_t& FieldNum, std::string& Words) const = 0;
    virtual void TextSearchBitmap(uint16_t FieldNum, std::string_view SearchWords, TDataBitmap& Bitmap) = 0;
    // The cursor's data source for the column nodes of TEXTSEARCH and
    // TEXTOCCURS: the evaluator asks it for one record's value (an
    // IEvaluationDataSource).
    virtual IExpressionObject& TextSource() = 0;
};

} // namespace velqor
