#pragma once
// A join from one source table to another: the condition that links them
// and, while a statement runs, a filter on the target's cursor that holds
// the target rows matching the source's current row. The filter is built
// once per execution; for every further source row only its constants are
// computed again from the rows they came from.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_tree.h"
#include "engine/sql/kept_join_rows.h"
#include "engine/sql/model_property.h"
#include "engine/storage/field_definition.h"
#include "engine/support/data_bitmap.h"
#include "engine/support/shared_enums.h"

namespace velqor {

class TSourceTable;

class TJoin {
  public:
    // Takes ownership of NextJoinToken (nil for a join without condition).
    TJoin(TSourceTable& Owner, TJoinType JoinType, TExpToken* NextJoinToken, TSourceTable* TargetTable);
    // The filter goes with the target's cursor, which may already be gone.
    ~TJoin();
    TJoin(const TJoin&) = delete;
    TJoin& operator=(const TJoin&) = delete;

    TSourceTable& SourceTable() const { return *FSourceTable; }
    // Reversing a join makes its old target its source.
    void SetSourceTable(TSourceTable& Value) { FSourceTable = &Value; }
    TExpToken* JoinTokens() const { return FJoinTokens.get(); }
    int32_t JoinFilterHandle() const { return FJoinFilterHandle; }

    // With a condition the join takes JoinType and the condition is ANDed
    // to its own.
    void AddJoinTokens(TJoinType JoinType, TExpToken* NextJoinToken);
    // Mirrors every comparison (sides swapped, < and > exchanged) through
    // NOT, AND and OR, for a join whose direction was reversed.
    void FlipJoinTokens();
    // Moves what does not link the two tables out of the condition: into
    // the target's scan condition or the query's WHERE.
    void ReduceJoinExpression();
    // How far the target's indexes serve the node as a join filter.
    TOptimizeLevel JoinConditionOptimizeLevel(TExpToken* Node);
    // A comparison of the condition has a side on ParentTable, or a join of
    // the target depends upon it.
    bool DependsUpon(const TSourceTable& ParentTable) const;

    // A condition on the target alone: every value of another table becomes
    // a constant that remembers the expression it came from.
    TExpToken* BuildNextJoinFilter(TExpToken* NextToken, IExpressionObject* ClientData,
                                   pEvaluateFieldCallback FieldCallback, int32_t LocaleID);
    // Builds the filter, or recomputes its constants from the current rows.
    void BuildJoinFilter();
    // The filter (or key range), then the target's first (Forward) or last matching row;
    // a LEFT OUTER join succeeds without one.
    bool InitializeJoin(bool Forward = true);
    // The target's first (last) matching row again, for the same source row.
    bool RestartTarget(bool Forward);
    // InitializeJoin ran in this execution: the filter and its plan lines exist.
    bool Initialized() const { return FInitialized; }
    // A filter of one integer column equal to one value, on a target with
    // an index led by that column, is read as a key range of that index
    // instead: a seek per source row where a filter would go over every
    // record of the target.
    bool KeyRangeServes(const TExpToken* Filter, uint8_t& IndexPos) const;
    void DropJoinFilter();
    // The state of a new execution; the cursors' filters are dropped already.
    void ResetJoin();

  private:
    // True when Node left the condition.
    bool ReduceCondition(TExpToken*& Node, bool InsideOr);
    void PlanJoinFilter(int32_t Handle);
    void PlanScanCondition();
    void StartKeyRange(const TExpToken* Filter, uint8_t IndexPos);
    // The target's own filters stand still while the range moves: their
    // records are taken once as a bit set that the reads test, and the
    // filters are put aside so that re-aiming the range evaluates nothing.
    void SetAsideTargetFilters();
    void RestoreTargetFilters();
    // The record holding the current source row's value in the range's
    // field, for the read that sets the range.
    const uint8_t* KeyRangeRecord();
    // The current source row's value for the kept rows: the bytes the
    // range's field would hold; false for NULL.
    bool KeptRangeValue(uint64_t& Value);
    // A range's value that is a source column of the field's own type is
    // read straight from the source row, without the evaluator: true when
    // it is, with Bytes holding the value and Null telling a NULL.
    bool ReadRangeColumn(uint8_t (&Bytes)[sizeof(uint64_t)], bool& Null) const;
    // The values of the range's field in the set-aside records, when they
    // are few: a source value none of them holds finds no row, without a seek.
    void CollectPassingValues();
    // A target whose filtered records are few is read once instead: each
    // source value finds its rows among the kept ones. Not for a table that
    // a data change writes, whose cursor must stand on the row read.
    bool KeepTargetRows(uint8_t IndexPos);
    bool NoPassingRecordHolds(const uint8_t* KeyRecord) const;
    // The range's edge row, from the range's records read at once where
    // the cursor can read them so, else by a seek and steps.
    bool ReadKeyRange(bool Forward, const uint8_t* KeyRecord);
    void EndKeyRange();

    TSourceTable* FSourceTable;
    TExpTokenPtr FJoinTokens;
    int32_t FJoinFilterHandle = 0;
    bool FKeyRange = false;
    uint8_t FSavedIndexPos = 0;
    uint16_t FRangeField = 0;
    TExpToken* FRangeSource = nullptr;                     // the value's expression, in FJoinTokens
    std::unique_ptr<TExpressionEvaluator> FRangeEvaluator; // prepared once per execution
    TExpTokenPtr FRangeValue;                              // the value in the column's type
    TSourceTable* FRangeColumnTable = nullptr;             // the value's column, when read directly
    const TFieldDefinition* FRangeColumn = nullptr;
    std::vector<uint8_t> FRangeRecord;
    TDataBitmap FPassingRecords;                 // the target's filtered records
    std::vector<int32_t> FSetAsideFilterHandles; // filters to activate again
    bool FCheckPassingValues = false;
    std::vector<uint64_t> FPassingValues; // sorted field bytes
    bool FRangeEmpty = false;             // the current source value finds no row
    // A SELECT reads each range's records at once, the cursor left aside.
    bool FReadRangeRecords = false;
    std::vector<uint8_t> FRangeRecords;
    std::vector<int32_t> FRangeSlots;
    bool FKeptRowsRead = false; // the range is read from FKeptRows
    TKeptJoinRows FKeptRows;
    bool FInitialized = false;

  public:
    VELQOR_PROPERTY(TJoinType, JoinType, jtNone)
    VELQOR_PROPERTY(TSourceTable*, TargetTable, nullptr)
    VELQOR_PROPERTY(TOptimizeLevel, JoinOptimizeLevel, olNone)
    VELQOR_PROPERTY(bool, ScanTokensGenerated)
};

} // namespace velqor
