/*
 * Joins a target table to its source table by turning the join condition into a filter on the
 * target's cursor, with values of the current rows in place of the other tables' columns.
 * ReduceJoinExpression moves out the parts that go to WHERE or to the row scan. InitializeJoin
 * positions the target for one source row and recomputes the filter's values each time. An integer
 * equality that an index serves gives up the filter for a key range, read through the cursor, in
 * blocks or from rows kept in memory. EndKeyRange undoes that state, and both DropJoinFilter and
 * ResetJoin go through it.
 */
#include "engine/sql/table_join.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter.h"
#include "engine/expr/condition_rewriting.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_text.h"
#include "engine/expr/expression_tree_tools.h"
#include "engine/sql/condition_shapes.h"
#include "engine/sql/data_query.h"
#include "engine/sql/source_table.h"
#include "engine/support/number_text.h"
#include "engine/support/sql_names.h"

namespace velqor {

namespace {

// A childless copy of the node with its source position.
TExpToken* NodeCopy(const TExpToken* Node) {
    auto* copy = new TExpToken;
    copy->Copy(*Node);
    copy->Line = Node->Line;
    copy->Column = Node->Column;
    // The links are cleared whatever Copy did with them, so that the copy cannot share children
    // with the join's own tree, which lives on beside the filter tree.
    copy->LeftExpToken = copy->RightExpToken = copy->UpperExpToken = nullptr;
    copy->ArgumentExpTokens.clear();
    return copy;
}

// Sets both directions of the link; ReduceCondition finds the top of a tree by its missing
// UpperExpToken, so a child must not be left without one. A null child is allowed and leaves that
// side empty.
void LinkLeft(TExpToken* Parent, TExpToken* Child) {
    Parent->LeftExpToken = Child;
    if (Child != nullptr) Child->UpperExpToken = Parent;
}

void LinkRight(TExpToken* Parent, TExpToken* Child) {
    Parent->RightExpToken = Child;
    if (Child != nullptr) Child->UpperExpToken = Parent;
}

// Descends through AND, OR and NOT only and mirrors the comparisons found there, in place.
// Anything else, such as a function used as a condition, is left as written.
void FlipComparisons(TExpToken* Node) {
    if (Node == nullptr) return;
    if (IsComparison(Node)) {
        MirrorWrittenComparison(Node);
    } else if (IsAndOr(Node) || (Node->TokenType == etUNARY && Node->TokenOperator == eoNOT)) {
        FlipComparisons(Node->LeftExpToken);
        FlipComparisons(Node->RightExpToken);
    }
}

// Looks at the direct sides of each comparison under AND, OR and NOT. A condition that is no
// comparison counts as having no side on the table, even if it reads one of its columns.
bool HasSideOn(const TExpToken* Node, const TSourceTable& Table) {
    if (Node == nullptr) return false;
    if (IsComparison(Node))
        return SourceTableOf(Node->LeftExpToken) == &Table || SourceTableOf(Node->RightExpToken) == &Table;
    if (IsAndOr(Node) || (Node->TokenType == etUNARY && Node->TokenOperator == eoNOT))
        return HasSideOn(Node->LeftExpToken, Table) || HasSideOn(Node->RightExpToken, Table);
    return false;
}

} // namespace

// The join takes ownership of the tokens; the two tables are only pointed to and must outlive it.
TJoin::TJoin(TSourceTable& Owner, TJoinType JoinType, TExpToken* NextJoinToken, TSourceTable* TargetTable)
    : FSourceTable(&Owner), FJoinTokens(NextJoinToken), FJoinType(JoinType), FTargetTable(TargetTable) {}

TJoin::~TJoin() = default;

// The new condition is joined to the present one by AND and the join type is overwritten by the
// latest call. A null condition changes neither.
void TJoin::AddJoinTokens(TJoinType JoinType, TExpToken* NextJoinToken) {
    if (NextJoinToken == nullptr) return;
    SetJoinType(JoinType);
    // The tree is released first because its top node may change while the condition is added; the
    // smart pointer takes back whatever is the top afterwards.
    TExpToken* tree = FJoinTokens.release();
    AddAndCondition(tree, NextJoinToken);
    FJoinTokens.reset(tree);
}

void TJoin::FlipJoinTokens() {
    FlipComparisons(FJoinTokens.get());
}

// Follows the chain of joins below the target as well: if this join reads b and b's own join
// compares with a column of the given table, the answer is true for this join too.
bool TJoin::DependsUpon(const TSourceTable& ParentTable) const {
    if (HasSideOn(FJoinTokens.get(), ParentTable)) return true;
    for (const auto& join : TargetTable()->Joins())
        if (join->DependsUpon(ParentTable)) return true;
    return false;
}

// ---- Reduction ----

void TJoin::ReduceJoinExpression() {
    // ReduceCondition returns true when the whole tree has gone to a new owner, so the pointer is
    // cleared before the reset; otherwise the same nodes would be owned twice. The join may end up
    // with no tokens, and BuildJoinFilter then does nothing.
    TExpToken* tree = FJoinTokens.release();
    if (tree != nullptr && ReduceCondition(tree, false)) tree = nullptr;
    FJoinTokens.reset(tree);
}

// Returns true if Node was handed to WHERE or to the target's scan tokens, so that the caller must
// no longer use it, and false if it stays in the join. InsideOr tells that an OR stands above: one
// operand of an OR cannot become a condition of its own without changing the result.
bool TJoin::ReduceCondition(TExpToken*& Node, bool InsideOr) {
    TDataQuery& query = FSourceTable->DataQuery();
    TSourceTable& target = *TargetTable();
    const bool atTop = Node->UpperExpToken == nullptr;
    std::string alias;
    const bool mixed = query.TableAliasOf(Node, alias);
    const auto toScan = [&] {
        target.AddJoinScanTokens(DetachNode(Node));
        return true;
    };
    // A part on one table: an INNER join may leave it to WHERE; a LEFT
    // OUTER join reads its target through it unless the target's indexes
    // cannot serve it there.
    const auto oneTablePart = [&] {
        // For an INNER join a condition on one table gives the same rows in WHERE as in the join.
        // For an outer join it would remove the rows that have no match, so the other types do not
        // take this way.
        if (JoinType() == jtInner && !InsideOr) {
            query.AddWhereCondition(DetachNode(Node));
            return true;
        }
        // Only a condition that is the whole join expression is tried here; a one-table part below
        // an AND stays in the filter beside the rest.
        if (JoinType() == jtLeftOuter && atTop && !InsideOr && JoinConditionOptimizeLevel(Node) == olNone)
            return toScan();
        return false;
    };
    switch (Node->TokenType) {
    case etUNARY:
        if (Node->TokenOperator != eoNOT) return false;
        return mixed ? toScan() : oneTablePart();
    case etBINARY:
    case etCOMPARE:
        if (IsComparison(Node)) {
            const bool leftColumns = ReferencesFields(Node->LeftExpToken);
            const bool rightColumns = ReferencesFields(Node->RightExpToken);
            if (leftColumns && rightColumns) return mixed ? toScan() : false;
            if (!leftColumns && !rightColumns) return false;
            // The column is brought to the left, so that 5 < b.x is kept as b.x > 5 for the steps
            // that expect the column there.
            if (rightColumns) MirrorWrittenComparison(Node);
            return mixed ? toScan() : oneTablePart();
        }
        if (IsAndOr(Node)) {
            // An OR flagged as mixed goes to the scan whole, before its operands are visited; the
            // recursion below could otherwise take one of them out.
            if (Node->TokenOperator == eoOR && mixed) return toScan();
            if (!query.HasCrossTableComparison(Node)) {
                if (JoinType() == jtInner || JoinType() == jtLeftOuter) return oneTablePart();
            }
            // The flag is passed down and never cleared: in (p AND q) OR r, p and q still count as
            // inside the OR, although their direct parent is an AND.
            const bool insideOr = InsideOr || Node->TokenOperator == eoOR;
            const bool leftMoved =
                Node->LeftExpToken != nullptr && ReduceCondition(Node->LeftExpToken, insideOr);
            const bool rightMoved =
                Node->RightExpToken != nullptr && ReduceCondition(Node->RightExpToken, insideOr);
            // Both operands have been reduced by now. If one has moved, the other has to take the
            // place of this node, and the result tells the caller whether the node itself is still
            // there.
            return KeepRemainingOperand(Node, leftMoved, rightMoved);
        }
        return false;
    case etEXTBINARY:
    case etFUNC:
        return mixed ? toScan() : oneTablePart();
    default:
        return false;
    }
}

TOptimizeLevel TJoin::JoinConditionOptimizeLevel(TExpToken* Node) {
    TDataQuery& query = FSourceTable->DataQuery();
    // A trial filter tree is built only to be rated. It is not added to the cursor and is freed on
    // return; the condition itself stays with the caller.
    TExpTokenPtr tree(BuildNextJoinFilter(Node, &query, &TDataQuery::EvaluateField, query.LocaleID()));
    if (!tree) return olNone;
    return TargetTable()->DataCursor()->GetExpressionOptimizeLevel(tree.get(), false);
}

// ---- The join filter ----

TExpToken* TJoin::BuildNextJoinFilter(TExpToken* NextToken, IExpressionObject* ClientData,
                                      pEvaluateFieldCallback FieldCallback, int32_t LocaleID) {
    // Builds a new tree and leaves the join tokens with the join. With b as the target and a.id =
    // 7 in the current row, a.id = b.id becomes b.id = 7. The constants keep pointers into the
    // join tokens, which therefore have to outlive the filter.
    if (NextToken == nullptr) return nullptr;
    const TSourceTable* target = TargetTable();
    const auto optimizable = [&](TExpToken* Node) {
        return BuildOptimizableExpression(Node, LocaleID, FieldCallback, ClientData, false, false,
                                          FSourceTable->DataQuery().ExpressionEngine());
    };
    // The value from the current rows; recomputed for every source row.
    const auto constant = [&](TExpToken* TypeSource, TExpToken* Expression) {
        TExpToken* value = EvaluateToConstant(TypeSource, Expression, nullptr, ClientData, FieldCallback,
                                              LocaleID, FSourceTable->DataQuery().ExpressionEngine());
        // This link leads back to the expression behind the value. KeyRangeServes demands it and
        // StartKeyRange evaluates it again for each source row.
        value->ParamExpToken = Expression;
        return value;
    };
    const auto convert = [&](TExpToken* Node) {
        return BuildNextJoinFilter(Node, ClientData, FieldCallback, LocaleID);
    };
    // Serves comparisons without a usable column of the target: both sides become values, typed
    // after the left one, and the result is the same for every row of the target.
    const auto bothConstants = [&](TExpToken* Node) {
        TExpToken* copy = NodeCopy(Node);
        LinkLeft(copy, constant(Node->LeftExpToken, Node->LeftExpToken));
        LinkRight(copy, constant(Node->LeftExpToken, Node->RightExpToken));
        return copy;
    };
    TExpToken* node = NextToken;
    switch (node->TokenType) {
    case etUNARY:
        if (node->TokenOperator == eoNOT && ReferencesFields(node->LeftExpToken)) {
            TExpToken* copy = NodeCopy(node);
            LinkLeft(copy, convert(node->LeftExpToken));
            return copy;
        }
        break;
    case etBINARY:
    case etCOMPARE: {
        if (!IsComparison(node)) {
            TExpToken* copy = NodeCopy(node);
            LinkLeft(copy, convert(node->LeftExpToken));
            LinkRight(copy, convert(node->RightExpToken));
            return copy;
        }
        const bool leftColumns = ReferencesFields(node->LeftExpToken);
        const bool rightColumns = ReferencesFields(node->RightExpToken);
        if (leftColumns && rightColumns) {
            const TSourceTable* left = SourceTableOf(node->LeftExpToken);
            const TSourceTable* right = SourceTableOf(node->RightExpToken);
            if (left == right) return left == target ? optimizable(node) : bothConstants(node);
            // Of two tables' columns, the target's is expected on the right here. FlipJoinTokens
            // can turn a tree that is written the other way round.
            if (right != target) return bothConstants(node);
            // The target's side goes left, the other table's value right.
            TExpToken* copy = NodeCopy(node);
            LinkLeft(copy, convert(node->RightExpToken));
            LinkRight(copy, constant(node->RightExpToken, node->LeftExpToken));
            // The sides have changed places, so the operator must follow: a.x < b.y is now b.y >
            // the value of a.x. An equality stays as it is.
            MirrorCompareOperator(copy);
            // The same case function on both sides, as in UPPER(a.name) = UPPER(b.name), is
            // expressed as a comparison that ignores case. The changed token type also keeps such
            // a node out of KeyRangeServes, which accepts etBINARY only.
            if (IsCaseFunctionOfField(node->LeftExpToken) && IsCaseFunctionOfField(node->RightExpToken) &&
                node->LeftExpToken->TokenOperator == node->RightExpToken->TokenOperator) {
                copy->TokenType = etCOMPARE;
                copy->CaseInsensitive = true;
                copy->PartialLength = 0;
            }
            return copy;
        }
        if (leftColumns || rightColumns) {
            // This mirrors the join's own tokens, not a copy; the next call finds the column on
            // the left already.
            if (rightColumns) MirrorWrittenComparison(node);
            return SourceTableOf(node->LeftExpToken) == target ? optimizable(node) : bothConstants(node);
        }
        break;
    }
    case etEXTBINARY: {
        TExpToken* first = node->GetArgumentExpToken(0);
        // The first argument is the tested one. If it belongs to another table, all arguments
        // become values typed after it, and a missing argument keeps its empty place so that the
        // positions of the others do not shift.
        if (first != nullptr && ReferencesFields(first) && SourceTableOf(first) != target) {
            TExpToken* copy = NodeCopy(node);
            for (TExpToken* argument : node->ArgumentExpTokens) {
                TExpToken* value = argument != nullptr ? constant(first, argument) : nullptr;
                if (value != nullptr) value->UpperExpToken = copy;
                copy->ArgumentExpTokens.push_back(value);
            }
            return copy;
        }
        break;
    }
    default:
        break;
    }
    // A part on another table alone is a value for the target's rows.
    if (ReferencesFields(node) && SourceTableOf(node) != target) return constant(node, node);
    return optimizable(node);
}

void TJoin::BuildJoinFilter() {
    // A key range is set by the read of its first row.
    if (!FJoinTokens || FKeyRange) return;
    TDataQuery& query = FSourceTable->DataQuery();
    TDataCursor& cursor = *TargetTable()->DataCursor();
    // The filter already exists from an earlier source row, so only its values are computed again.
    if (FJoinFilterHandle != 0) {
        cursor.ResetFilter(FJoinFilterHandle, nullptr, &query, &TDataQuery::EvaluateField, query.LocaleID());
        return;
    }
    TExpToken* tree =
        BuildNextJoinFilter(FJoinTokens.get(), &query, &TDataQuery::EvaluateField, query.LocaleID());
    uint8_t indexPos = 0;
    // The choice is made before AddFilter, because a remote cursor that has any filter is refused
    // a key range, and this join's own filter would then count as one.
    const bool keyRange = KeyRangeServes(tree, indexPos);
    int32_t handle = 0;
    cursor.AddFilter(nullptr, nullptr, tree, true, nullptr, true, query.JoinOptimizeCosts(), false, false,
                     handle);
    FJoinFilterHandle = handle;
    // The plan tells of the filter either way.
    PlanJoinFilter(handle);
    if (!keyRange) {
        cursor.ActivateFilter(handle);
        return;
    }
    // The filter must still exist here, since the range copies its field number and value from the
    // filter's tokens. Clearing the handle afterwards keeps DropJoinFilter from dropping the same
    // filter again.
    StartKeyRange(cursor.FindFilter(handle).FilterTokens(), indexPos);
    FJoinFilterHandle = 0;
    cursor.DropFilter(handle);
}

// Accepts a single column = value on an integer column that leads an available index. IndexPos may
// be used only if the result is true. A condition joined by AND fails the first test, even if one
// of its operands would qualify.
bool TJoin::KeyRangeServes(const TExpToken* Filter, uint8_t& IndexPos) const {
    if (Filter == nullptr || Filter->TokenType != etBINARY || Filter->TokenOperator != eoEQ) return false;
    const TExpToken* column = Filter->LeftExpToken;
    const TExpToken* value = Filter->RightExpToken;
    if (column == nullptr || value == nullptr || column->TokenType != etFIELD ||
        value->TokenType != etCONST || value->ParamExpToken == nullptr || value->InvalidValue)
        return false;
    TDataCursor& cursor = *TargetTable()->DataCursor();
    // The cursor holds one range, so a range that is already in effect must not be replaced.
    if (cursor.RangeInEffect() || column->FieldNumber == 0) return false;
    // The filters of a remote cursor keep their records on the server.
    if (cursor.IsRemote() && cursor.FilterCount() > 0) return false;
    const TFieldDefinition& field = cursor.Layout().GetPhysicalFieldDefinition(column->FieldNumber);
    const bool integer = field.DataType == dtInteger || field.DataType == dtSmallInt ||
                         field.DataType == dtWord || field.DataType == dtLargeInt;
    // The types must be equal, not just both integers: a dtLargeInt value could fall outside a
    // dtInteger column, and the range would then look for a different number.
    if (!integer || value->DataType != field.DataType) return false;
    TDataCursor::TKeyFields fields{};
    fields[0] = column->FieldNumber;
    return cursor.IndexAvailableForFields(1, fields, false, false, IndexPos);
}

// Prepares the state shared by all later reads and then picks the way of reading: rows kept in
// memory if KeepTargetRows agrees, else a range on the index. FRangeSource points into the join
// tokens, not into the filter, which is dropped right after this call.
void TJoin::StartKeyRange(const TExpToken* Filter, uint8_t IndexPos) {
    TDataCursor& cursor = *TargetTable()->DataCursor();
    FRangeField = Filter->LeftExpToken->FieldNumber;
    FRangeSource = Filter->RightExpToken->ParamExpToken;
    FRangeEvaluator =
        std::make_unique<TExpressionEvaluator>(FRangeSource, FSourceTable->DataQuery().ExpressionEngine());
    FRangeValue.reset(new TExpToken);
    FRangeValue->CopyValue(*Filter->RightExpToken);
    FRangeColumnTable = nullptr;
    FRangeColumn = nullptr;
    if (FRangeSource->TokenType == etFIELD) {
        auto* table = dynamic_cast<TSourceTable*>(FRangeSource->DataSource);
        const TFieldDefinition& target = cursor.Layout().GetPhysicalFieldDefinition(FRangeField);
        const uint16_t number = FRangeSource->FieldNumber;
        // The stored column the evaluator would read, numbered by position.
        const TRecordLayout* layout =
            table != nullptr && table->DataCursor() != nullptr ? &table->DataCursor()->Layout() : nullptr;
        const TFieldDefinition* column =
            layout != nullptr && number >= 1 && number <= layout->PhysicalFieldCount()
                ? &layout->GetPhysicalFieldDefinition(number)
                : nullptr;
        // With equal type and size the stored bytes can be used as the key without evaluation or
        // conversion. The size limit matches the eight-byte buffer of ReadRangeColumn.
        if (column != nullptr && column->FieldNum == number && column->DataType == target.DataType &&
            column->DataSize == target.DataSize && column->DataSize <= sizeof(uint64_t)) {
            FRangeColumnTable = table;
            FRangeColumn = column;
        }
    }
    FRangeRecord.assign(cursor.RecordSize(), 0);
    // Saved before the index is switched below; EndKeyRange puts this position back.
    FSavedIndexPos = cursor.IndexPos();
    // Set before the early return, since EndKeyRange does nothing without it and the kept rows
    // would stay attached to the target.
    FKeyRange = true;
    if (KeepTargetRows(IndexPos)) return;
    SetAsideTargetFilters();
    cursor.SetIndexPos(IndexPos);
    // A data change writes through the cursor, which must stand on the row read.
    FReadRangeRecords = FSourceTable->DataQuery().QueryType() == estSelect;
}

// Returns false if the rows are to be read through the cursor, for any statement but a SELECT or
// when loading them would not pay for the number of source rows. If true, the cursor's index and
// filters have not been changed for the range.
bool TJoin::KeepTargetRows(uint8_t IndexPos) {
    TDataCursor& cursor = *TargetTable()->DataCursor();
    if (FSourceTable->DataQuery().QueryType() != estSelect ||
        !TKeptJoinRows::Worthwhile(cursor, FSourceTable->DataCursor()->RecordCount()))
        return false;
    FKeptRows.Load(cursor, IndexPos, FRangeField);
    FKeptRowsRead = true;
    TargetTable()->SetKeptRows(&FKeptRows);
    return true;
}

// Replaces the target's active filters by a bitmap of the records that pass them, so that they are
// not evaluated again for each range. It is all or none: one active filter of another class leaves
// every filter in place.
void TJoin::SetAsideTargetFilters() {
    TDataCursor& cursor = *TargetTable()->DataCursor();
    FSetAsideFilterHandles.clear();
    for (ICursorFilter* filter : cursor.FilterList()) {
        if (!filter->IsActive()) continue;
        const auto* own = dynamic_cast<const TFilter*>(filter);
        // A filter without a handle stays and is evaluated with the range.
        if (own == nullptr) {
            FSetAsideFilterHandles.clear();
            return;
        }
        FSetAsideFilterHandles.push_back(own->Handle());
    }
    if (FSetAsideFilterHandles.empty()) return;
    // Both calls read through the filters, so they must come before the deactivation; afterwards
    // the cursor would also show records that do not pass.
    CopyFilteredRecords(cursor, FPassingRecords);
    CollectPassingValues();
    for (const int32_t handle : FSetAsideFilterHandles)
        cursor.DeactivateFilter(handle);
    TargetTable()->SetPassingRecords(&FPassingRecords);
}

// The target lets go of the bitmap before it is emptied. Filters are looked up by handle in the
// cursor's present list, so one that has been dropped in the meantime is simply passed over.
void TJoin::RestoreTargetFilters() {
    TargetTable()->SetPassingRecords(nullptr);
    TDataCursor* cursor = TargetTable()->DataCursor();
    if (cursor != nullptr)
        // A new execution drops the filters before it resets the joins.
        for (ICursorFilter* filter : cursor->FilterList())
            if (const auto* own = dynamic_cast<const TFilter*>(filter);
                own != nullptr && std::find(FSetAsideFilterHandles.begin(), FSetAsideFilterHandles.end(),
                                            own->Handle()) != FSetAsideFilterHandles.end())
                cursor->ActivateFilter(own->Handle());
    FSetAsideFilterHandles.clear();
    FPassingRecords = TDataBitmap();
    FCheckPassingValues = false;
    FPassingValues.clear();
    FRangeEmpty = false;
}

namespace {

// Reading the passing records costs about as many seeks; the source's rows
// are about the fewest seeks the join makes.
constexpr int32_t kFewPassingRecords = 64;
// At eight bytes a value, the list stays within 512 KB.
constexpr int32_t kMostPassingValues = 65536;

} // namespace

// Gathers the key values of the passing records, so that a source value without a match is
// answered with no index seek. The check is switched on at the very end; an early return leaves it
// off.
void TJoin::CollectPassingValues() {
    FCheckPassingValues = false;
    FPassingValues.clear();
    TDataCursor& cursor = *TargetTable()->DataCursor();
    if (cursor.Layout().GetPhysicalFieldDefinition(FRangeField).DataSize > sizeof(uint64_t)) return;
    const int32_t passing = cursor.RecordCount();
    const int32_t sourceRows = FSourceTable->DataCursor()->RecordCount();
    // The limit follows the source but stays between the two constants: 10 source rows allow 64
    // passing records, 5000 allow 5000, and a million allow 65536.
    if (passing > std::min(std::max(sourceRows, kFewPassingRecords), kMostPassingValues)) return;
    std::vector<uint8_t> row(cursor.RecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(row.data()) == TDataCursor::NavOk) {
        uint64_t value = 0;
        if (row[0] == 0 && IntegerFieldBytes(cursor.Layout(), FRangeField, row.data(), value))
            FPassingValues.push_back(value);
    }
    // The lookup is a binary search and needs sorted values. Duplicates do no harm there.
    std::sort(FPassingValues.begin(), FPassingValues.end());
    FCheckPassingValues = true;
}

// True is certain, while false only means that the range has to be read. If the check is on and
// the list is empty, every value that is not NULL is reported as absent.
bool TJoin::NoPassingRecordHolds(const uint8_t* KeyRecord) const {
    if (!FCheckPassingValues) return false;
    uint64_t value = 0;
    // A NULL value is left to the read.
    if (!IntegerFieldBytes(TargetTable()->DataCursor()->Layout(), FRangeField, KeyRecord, value))
        return false;
    return !std::binary_search(FPassingValues.begin(), FPassingValues.end(), value);
}

// False means that no stored column can be used and the caller has to evaluate the expression;
// Null is not set then.
bool TJoin::ReadRangeColumn(uint8_t (&Bytes)[sizeof(uint64_t)], bool& Null) const {
    if (FRangeColumn == nullptr) return false;
    // A shorter column fills only the first bytes. The rest must be zero, because KeptRangeValue
    // takes all eight as the value to look up.
    std::memset(Bytes, 0, sizeof Bytes);
    const uint8_t* row = FRangeColumnTable->CurRecordBuffer();
    // As the evaluator reads a table without a row: NULL.
    Null = FRangeColumnTable->DataCursor() == nullptr || row == nullptr;
    if (!Null)
        FRangeColumnTable->DataCursor()->Layout().GetPhysicalField(FRangeColumn->FieldNum, row, Bytes, Null);
    return true;
}

// Builds a target record that holds just the key field. The result points to one buffer of the
// join and is overwritten by the next call.
const uint8_t* TJoin::KeyRangeRecord() {
    TDataQuery& query = FSourceTable->DataQuery();
    TDataCursor& cursor = *TargetTable()->DataCursor();
    uint8_t bytes[sizeof(uint64_t)];
    bool null = false;
    if (ReadRangeColumn(bytes, null)) {
        cursor.Layout().ClearRecord(FRangeRecord.data());
        cursor.Layout().PutPhysicalField(FRangeField, FRangeRecord.data(), null ? nullptr : bytes);
        return FRangeRecord.data();
    }
    FRangeEvaluator->Evaluate(nullptr, &query, &TDataQuery::EvaluateField, query.LocaleID());
    // The value is converted to the type of FRangeValue, which was copied from the filter's
    // constant and so has the type of the key column.
    AssignConvertedValue(*FRangeValue, *FRangeSource);
    cursor.Layout().ClearRecord(FRangeRecord.data());
    cursor.Layout().PutPhysicalField(FRangeField, FRangeRecord.data(),
                                     FRangeValue->IsNull ? nullptr : FRangeValue->Value());
    return FRangeRecord.data();
}

// Gives the key as raw bytes filled up with zeros, for comparison by equality only: a four-byte -1
// does not become an eight-byte -1. False stands for NULL, and Value is 0 then.
bool TJoin::KeptRangeValue(uint64_t& Value) {
    uint8_t bytes[sizeof(uint64_t)];
    bool null = false;
    if (ReadRangeColumn(bytes, null)) {
        Value = 0;
        if (null) return false;
        std::memcpy(&Value, bytes, sizeof Value);
        return true;
    }
    TDataQuery& query = FSourceTable->DataQuery();
    FRangeEvaluator->Evaluate(nullptr, &query, &TDataQuery::EvaluateField, query.LocaleID());
    const TExpToken& source = *FRangeSource;
    const TFieldDefinition& field =
        TargetTable()->DataCursor()->Layout().GetPhysicalFieldDefinition(FRangeField);
    const size_t size = std::min<size_t>(field.DataSize, sizeof Value);
    Value = 0;
    // A value of the column's own type needs no conversion.
    if (source.DataType == field.DataType && source.DataSize() == field.DataSize &&
        source.ValueBufferSize() >= source.DataSize()) {
        if (source.IsNull) return false;
        std::memcpy(&Value, source.Value(), size);
        return true;
    }
    AssignConvertedValue(*FRangeValue, *FRangeSource);
    if (FRangeValue->IsNull) return false;
    std::memcpy(&Value, FRangeValue->Value(), std::min<size_t>(size, FRangeValue->ValueBufferSize()));
    return true;
}

namespace {

// Records read at once per range, at most: a longer range is read by steps,
// so that a range of most of a large table is not copied whole.
constexpr size_t kMostRangeRecords = 4096;
constexpr size_t kMostRangeBytes = size_t{1} << 20;

} // namespace

bool TJoin::ReadKeyRange(bool Forward, const uint8_t* KeyRecord) {
    TSourceTable& target = *TargetTable();
    TDataCursor& cursor = *target.DataCursor();
    // A record of 100 bytes would allow 10485 and is held to 4096; one of 1000 bytes gives 1048.
    // At 100000 bytes the quotient is 10 and is raised to 16, so very long records may exceed the
    // byte limit.
    const size_t most =
        std::clamp<size_t>(kMostRangeBytes / std::max<size_t>(1, cursor.RecordSize()), 16, kMostRangeRecords);
    // If the records were read as a block, the target steps through the join's two buffers, which
    // must stay untouched until the next range. Otherwise the range is set on the cursor itself.
    if (FReadRangeRecords && cursor.ReadKeyRangeRecords(KeyRecord, 1, most, FRangeRecords, FRangeSlots))
        return target.ReadRowsEdgeRecordRead(Forward, FRangeRecords.data(), FRangeSlots.data(),
                                             FRangeSlots.size());
    return target.KeyRangeEdgeRecordRead(Forward, KeyRecord, 1);
}

// May be called at any time; without a key range it returns at once. The block read and the kept
// rows exclude each other, as StartKeyRange returns before it enables the former.
void TJoin::EndKeyRange() {
    if (!FKeyRange) return;
    FKeyRange = false;
    FRangeEvaluator.reset();
    if (FReadRangeRecords) {
        FReadRangeRecords = false;
        // The target must drop its pointers before the buffers behind them are freed.
        TargetTable()->SetKeptRows(nullptr);
        FRangeRecords = {};
        FRangeSlots = {};
    }
    if (FKeptRowsRead) {
        // No range was set and the index is back already.
        FKeptRowsRead = false;
        TargetTable()->SetKeptRows(nullptr);
        FKeptRows.Clear();
        FRangeEmpty = false;
        return;
    }
    // The cursor may already be closed, in which case there is no range or index to put back, but
    // the join's own state is still cleared below.
    if (TDataCursor* cursor = TargetTable()->DataCursor(); cursor != nullptr) {
        cursor->ResetRange();
        cursor->SetIndexPos(FSavedIndexPos);
    }
    RestoreTargetFilters();
}

void TJoin::PlanJoinFilter(int32_t Handle) {
    TDataQuery& query = FSourceTable->DataQuery();
    if (!query.GeneratePlan()) return;
    if (ContainsTextSearch(FJoinTokens.get())) {
        query.AddPlanLine(
            "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for "
            "any I/O costs");
        query.AddPlanLine();
    }
    if (ContainsNotOperator(FJoinTokens.get())) {
        query.AddPlanLine(
            "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized "
            "due to the need for an additional record scan to remove deleted records");
        query.AddPlanLine();
    }
    // The filter is looked up by its handle, so the plan has to be written after AddFilter and
    // before the filter is dropped in favour of a key range.
    const TFilter& filter = TargetTable()->DataCursor()->FindFilter(Handle);
    query.AddPlanLine("The expression:");
    query.AddPlanLine();
    query.AddPlanLine(ExpressionToText(FJoinTokens.get()));
    query.AddPlanLine();
    std::string rating = std::string(filter.Rewritten() ? "has been rewritten and is " : "is ") +
                         std::string(OptimizeLevelName(filter.OptimizeLevel()));
    if (query.JoinOptimizeCosts())
        rating += " and is estimated to cost " + Int64ToText(filter.FilterTokens()->OptimizeCost) +
                  " bytes per candidate row";
    query.AddPlanLine(rating);
    query.AddPlanLine();
}

void TJoin::PlanScanCondition() {
    TDataQuery& query = FSourceTable->DataQuery();
    query.AddPlanLine("The expression:");
    query.AddPlanLine();
    query.AddPlanLine(ExpressionToText(TargetTable()->JoinScanTokens()));
    query.AddPlanLine();
    // The rating is fixed text, since the scan tokens are not given to the cursor as a filter that
    // could be asked for its level.
    query.AddPlanLine("is UN-OPTIMIZED");
    query.AddPlanLine();
}

// Positions the target for the current source row and returns whether that row goes on. The filter
// comes first, because its first build decides which of the three ways of reading below applies.
bool TJoin::InitializeJoin(bool Forward) {
    BuildJoinFilter();
    TSourceTable& target = *TargetTable();
    if (!ScanTokensGenerated() && target.JoinScanTokens() != nullptr) {
        PlanScanCondition();
        SetScanTokensGenerated(true);
    }
    bool read = false;
    if (FKeptRowsRead) {
        // NULL equals NULL here, as in the key range.
        uint64_t value = 0;
        // The flag takes part in the lookup, so a NULL key, whose value is 0, is kept apart from a
        // real 0.
        const bool present = KeptRangeValue(value);
        const auto [first, last] = FKeptRows.Find(present, value);
        FRangeEmpty = first == last;
        read = FRangeEmpty ? target.NoRecordRead() : target.KeptRowsEdgeRecordRead(Forward, first, last);
    } else if (FKeyRange) {
        const uint8_t* keyRecord = KeyRangeRecord();
        FRangeEmpty = NoPassingRecordHolds(keyRecord);
        read = FRangeEmpty ? target.NoRecordRead() : ReadKeyRange(Forward, keyRecord);
    } else {
        read = Forward ? target.FirstRecordRead(JoinType()) : target.LastRecordRead(JoinType());
    }
    FInitialized = true;
    // A LEFT OUTER join goes on without a matching target row; for the other types the source row
    // ends here.
    return read || JoinType() == jtLeftOuter;
}

// Goes back to the first or last target row for the same source row, without computing the values
// again. Suppose key 7 was read and key 9 was then found to have no records: the cursor's range is
// still that of 7, and reading it would return rows of the wrong key.
bool TJoin::RestartTarget(bool Forward) {
    TSourceTable& target = *TargetTable();
    // The cursor's range still stands where the last seek put it.
    if (FKeyRange && FRangeEmpty) return target.NoRecordRead();
    return Forward ? target.FirstRecordRead(JoinType()) : target.LastRecordRead(JoinType());
}

// Takes the filter off the cursor, so that the next InitializeJoin builds it anew. The handle is
// cleared even if the cursor is gone.
void TJoin::DropJoinFilter() {
    EndKeyRange();
    FInitialized = false;
    if (FJoinFilterHandle == 0) return;
    const int32_t handle = FJoinFilterHandle;
    FJoinFilterHandle = 0;
    if (TDataCursor* cursor = TargetTable()->DataCursor(); cursor != nullptr) cursor->DropFilter(handle);
}

// Unlike DropJoinFilter, this only forgets the handle and leaves the cursor's filters alone; they
// are expected to be dropped already. The scan condition will also be written to the plan again.
void TJoin::ResetJoin() {
    EndKeyRange();
    FInitialized = false;
    FJoinFilterHandle = 0;
    SetScanTokensGenerated(false);
}

} // namespace velqor
