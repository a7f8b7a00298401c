// Groups of a canned result: a candidate row summed into its group row,
// averages and deviations finished, expressions over aggregates evaluated
// on the group row, running sums carried down the result order, and HAVING.

#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/sql/aggregate_values.h"
#include "engine/sql/data_query.h"
#include "engine/support/bytes.h"

namespace velqor {

namespace {

// A field starts with a presence byte, 0 for NULL, and its value follows in the next byte.
bool IsNullField(const TFieldDefinition& Field, const uint8_t* Row) {
    return Row[Field.Offset] == 0;
}

uint8_t* FieldValue(const TFieldDefinition& Field, uint8_t* Row) {
    return Row + Field.Offset + 1;
}

} // namespace

// Folds the candidate in Run.Row into a group that already holds at least one row; the first
// candidate of a group is copied whole by the caller. The hidden count and sum columns move in
// step with the column they serve, so a NULL candidate adds to none of them. An average over 4,
// NULL and 8 therefore ends with sum 12 and count 2, which gives 6.
void TDataQuery::AccumulateGroupRow(TCannedRun& Run, uint8_t* GroupRow, std::vector<TBlobValue>& GroupBlobs) {
    const TRecordLayout& layout = Run.Result.Layout();
    uint8_t* row = Run.Row.data();
    for (size_t i = 0; i < FResultFields.size(); ++i) {
        const TResultField& column = *FResultFields[i];
        const TResultCalculation calculation = column.CalculationType();
        // Columns without a calculation keep what the first row of the group put there.
        if (calculation == rcNone) continue;
        // List text is gathered in GroupBlobs, outside the row bytes. A missing value is skipped
        // together with its separator, so no empty entry appears between two others.
        if (calculation == rcList) {
            const TBlobValue& value = Run.Blobs[i];
            if (!value) continue;
            if (GroupBlobs[i])
                *GroupBlobs[i] += column.ListSeparator() + *value;
            else
                GroupBlobs[i] = value;
            continue;
        }
        const TFieldDefinition& field = *Run.Fields[i];
        if (IsNullField(field, row)) continue;
        CombineAggregate(calculation, field, FieldValue(field, GroupRow), IsNullField(field, GroupRow),
                         FieldValue(field, row), LocaleID());
        // Set only after the call above, which reads the old mark to choose between copying the
        // value and combining it.
        GroupRow[field.Offset] = 1;
        if (calculation == rcAvg || calculation == rcStdDev) {
            const TFieldDefinition& count = layout.GetPhysicalFieldDefinition(column.CountNum());
            // The candidate's count is used without a NULL test, so the row must carry one
            // whenever the column itself has a value.
            CombineAggregate(rcCount, count, FieldValue(count, GroupRow), IsNullField(count, GroupRow),
                             FieldValue(count, row), LocaleID());
            GroupRow[count.Offset] = 1;
        }
        if (calculation == rcStdDev) {
            // For a deviation the visible column gathers the squares, and this hidden one gathers
            // the plain values.
            const TFieldDefinition& sum = layout.GetPhysicalFieldDefinition(column.SumNum());
            CombineAggregate(rcStdDevSum, sum, FieldValue(sum, GroupRow), IsNullField(sum, GroupRow),
                             FieldValue(sum, row), LocaleID());
            GroupRow[sum.Offset] = 1;
        }
    }
}

// Overwrites sums with their averages or deviations, so it must run once per group row and after
// the last candidate is in. A sum of 12 over 2 becomes 6, and a second run would make it 3.
void TDataQuery::FinishAggregates(TCannedRun& Run, uint8_t* GroupRow) {
    if (!HasAvgs() && !HasStdDevs()) return;
    const TRecordLayout& layout = Run.Result.Layout();
    for (size_t i = 0; i < FResultFields.size(); ++i) {
        const TResultField& column = *FResultFields[i];
        const TResultCalculation calculation = column.CalculationType();
        if (calculation != rcAvg && calculation != rcStdDev) continue;
        const TFieldDefinition& field = *Run.Fields[i];
        // A group that met no value but NULL stays NULL instead of turning into 0.
        if (IsNullField(field, GroupRow)) continue;
        const TFieldDefinition& countField = layout.GetPhysicalFieldDefinition(column.CountNum());
        const int32_t count =
            IsNullField(countField, GroupRow) ? 0 : GetLE<int32_t>(FieldValue(countField, GroupRow));
        if (calculation == rcAvg) {
            DivideAverage(field, FieldValue(field, GroupRow), count);
            continue;
        }
        const TFieldDefinition& sumField = layout.GetPhysicalFieldDefinition(column.SumNum());
        double sum = 0, squares = 0;
        if (!IsNullField(sumField, GroupRow)) std::memcpy(&sum, FieldValue(sumField, GroupRow), 8);
        // The field holds the sum of squares up to this point; the deviation then takes its place
        // in the same eight bytes.
        std::memcpy(&squares, FieldValue(field, GroupRow), 8);
        const double deviation = SampleDeviation(sum, squares, count);
        std::memcpy(FieldValue(field, GroupRow), &deviation, 8);
    }
}

// Runs after FinishAggregates, since an expression over an average has to read the finished
// average and not the sum.
void TDataQuery::EvaluateAggregateExpressions(TCannedRun& Run, uint8_t* GroupRow) {
    TRecordLayout& layout = Run.Result.Layout();
    for (size_t i = 0; i < FResultFields.size(); ++i) {
        const TResultField& column = *FResultFields[i];
        if (!column.IsAggregateExpression()) continue;
        // Its aggregates read their hidden columns of the group row.
        TExpToken* tree = column.ExpressionTokens();
        auto& evaluator = Run.Evaluators[i];
        // Made for the first group row and kept in Run, so later rows reuse it.
        if (!evaluator) evaluator = std::make_unique<TExpressionEvaluator>(tree, ExpressionEngine());
        evaluator->Evaluate(GroupRow, &layout, &TRecordLayout::FieldCallback, LocaleID());
        // The evaluator leaves its result in the tree's root. A null pointer stores NULL.
        layout.PutPhysicalField(column.ResultNum(), GroupRow, tree->IsNull ? nullptr : tree->Value());
    }
}

// Turns the sum of each group into the total of all rows up to it, in the order of index 0: sums
// of 5, 7 and 1 become 5, 12 and 13. It runs before FinishGroupedRows, so HAVING tests the running
// totals, and a row that HAVING removes has still been counted in those after it.
void TDataQuery::ApplyRunningSums(TCannedRun& Run) {
    TDataCursor& result = Run.Result;
    const uint8_t saved = result.IndexPos();
    result.SetIndexPos(0);
    // Started tells a total of 0 from no total yet: rows ahead of the first value stay NULL.
    struct TTotal {
        size_t Column;
        std::vector<uint8_t> Value;
        bool Started = false;
    };
    std::vector<TTotal> totals;
    for (size_t i = 0; i < FResultFields.size(); ++i)
        if (FResultFields[i]->CalculationType() == rcRunSum)
            totals.push_back({i, std::vector<uint8_t>(Run.Fields[i]->DataSize, 0)});
    uint8_t* row = Run.GroupRow.data();
    result.SetToBegin();
    while (result.GetNextRecord(row) == 0) {
        result.GetCurrentRecord(row, true);
        for (TTotal& total : totals) {
            const TFieldDefinition& field = *Run.Fields[total.Column];
            uint8_t* value = FieldValue(field, row);
            if (IsNullField(field, row)) {
                // A NULL row shows the total so far.
                if (!total.Started) continue;
                std::memcpy(value, total.Value.data(), field.DataSize);
                row[field.Offset] = 1;
                continue;
            }
            if (total.Started)
                CombineAggregate(rcRunSum, field, value, false, total.Value.data(), LocaleID());
            // The row now holds the new total, and this copy carries it to the next row.
            std::memcpy(total.Value.data(), value, field.DataSize);
            total.Started = true;
        }
        result.ModifyRecord(row, true, true, true);
    }
    result.SetIndexPos(saved);
}

void TDataQuery::FinishGroupedRows(TCannedRun& Run) {
    bool expressions = false;
    for (const auto& column : FResultFields)
        expressions = expressions || column->IsAggregateExpression();
    const bool finish = expressions || HasAvgs() || HasStdDevs();
    // With nothing to compute and no HAVING, the rows are already final and the walk is spared.
    if (!finish && HavingExpressionTokens() == nullptr) return;
    TDataCursor& result = Run.Result;
    // The cursor is left on this index. TrimToTopRows, which follows, switches to the index it
    // needs by itself.
    result.SetIndexName("GroupBy");
    // Built even without a HAVING clause; the loop tests for the clause before it asks for an
    // answer.
    TExpressionEvaluator having(HavingExpressionTokens(), ExpressionEngine());
    uint8_t* row = Run.GroupRow.data();
    // Rows failing HAVING go after the walk, which a deletion would move.
    std::vector<std::vector<uint8_t>> failing;
    result.SetToBegin();
    while (result.GetNextRecord(row) == 0) {
        // Finished and written back before the HAVING test, which thus sees averages, deviations
        // and expressions in their final form.
        if (finish) {
            result.GetCurrentRecord(row, true);
            FinishAggregates(Run, row);
            EvaluateAggregateExpressions(Run, row);
            result.ModifyRecord(row, true, true, true);
        }
        if (HavingExpressionTokens() != nullptr &&
            !having.IsTrue(row, &result.Layout(), &TRecordLayout::FieldCallback, LocaleID())) {
            // Each bookmark is copied into a buffer of its own, because the cursor moves on before
            // the row is deleted.
            failing.emplace_back(result.BookmarkSize());
            result.GetBookmark(failing.back().data());
        }
    }
    for (const std::vector<uint8_t>& bookmark : failing)
        if (result.SetToBookmark(bookmark.data(), false, true) && result.GetCurrentRecord(row, false) == 0)
            result.DeleteRecord(row, true);
}

} // namespace velqor
