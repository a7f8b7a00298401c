// The plan lines of a canned SELECT: how its result table is generated,
// grouped, de-duplicated and ordered, and the scan condition applied to
// each candidate row.

#include "engine/expr/expression_text.h"
#include "engine/sql/data_query.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/index_header.h"

namespace velqor {

// Builds the plan text of a canned SELECT as a sequence of AddPlanLine calls. The generation part
// picks one kind of result, tested in the order single grouped row, grouped, distinct, plain, then
// at most one source of row order, then a note on merging. It reads the query's flags and
// FIndexDefinitions, where entry 1 supplies the grouping columns and entry 0 the sort columns, so
// these must be set up beforehand. The scan condition is a section of its own.
void TDataQuery::PlanCannedResultSetGeneration() {
    AddPlanLine("Result Set Generation");
    AddPlanLine("---------------------");
    AddPlanLine();
    AddPlanLine("Result set will be canned");
    AddPlanLine();
    // Field numbers start at 1, so number 1 reads FFieldDefinitions[0]. A number outside the list
    // yields an empty name instead of an out-of-range access.
    const auto fieldName = [&](uint16_t FieldNum) -> std::string {
        return FieldNum >= 1 && FieldNum <= FFieldDefinitions.size()
                   ? FFieldDefinitions[FieldNum - 1]->FieldName
                   : std::string();
    };
    // A single grouped row is excluded here, so the last ordering branch below never claims a
    // grouping order for it.
    const bool grouped = GroupedResult() && !SingleRowResult();
    if (SingleRowResult()) {
        AddPlanLine("Result set will consist of one grouped row");
        AddPlanLine();
    } else if (grouped) {
        AddPlanLine("Result set will consist of one or more grouped rows");
        AddPlanLine();
        AddPlanLine("Result set will be grouped by the following column(s) using a temporary index:");
        AddPlanLine();
        if (const TIndexDefinition* groupBy = FIndexDefinitions[1].get())
            for (uint8_t k = 0; k < groupBy->KeyFieldCount; ++k)
                AddPlanLine(fieldName(groupBy->KeyFields[k]));
        AddPlanLine();
        if (HavingExpressionTokens() != nullptr) {
            AddPlanLine("The expression:");
            AddPlanLine();
            AddPlanLine(FHavingText);
            AddPlanLine();
            AddPlanLine(
                "will be applied to each grouped row in the result set after the result set is generated");
            AddPlanLine();
        }
    } else if (DistinctResult()) {
        AddPlanLine("Result set will consist of one or more distinct rows");
        AddPlanLine();
        AddPlanLine(
            "Duplicate result set rows will be removed using a temporary index on all of the result set "
            "columns");
        AddPlanLine();
    } else {
        AddPlanLine("Result set will consist of one or more rows");
        AddPlanLine();
    }
    // An existing index takes precedence over a temporary one, and the grouping index is named
    // only when neither supplies the order.
    if (OrderByExistingIndex()) {
        PlanDriverIndexOrder();
    } else if (OrderedResult() && !FOrderByFields.empty()) {
        AddPlanLine(std::string("Result set will be ordered by the following column(s) using a ") +
                    (OrderByCaseInsensitive() ? "case-insensitive" : "case-sensitive") + " temporary index:");
        AddPlanLine();
        if (const TIndexDefinition* primary = FIndexDefinitions[0].get())
            for (uint8_t k = 0; k < primary->KeyFieldCount; ++k) {
                const uint16_t key = primary->KeyFields[k];
                // Record ID and record hash keys are skipped so that the list shows only column
                // keys; the rest keep their index order.
                if (key == RecordIDFieldNum || key == RecordHashFieldNum) continue;
                // For "order by s desc, g" this gives "s DESC" and then "g ASC".
                AddPlanLine(fieldName(key) + (primary->KeyDescendingFields[k] ? " DESC" : " ASC"));
            }
        AddPlanLine();
    } else if (grouped) {
        AddPlanLine("Result set will be ordered by the temporary index created for the grouping");
        AddPlanLine();
    }
    if (!FMergeQueries.empty()) {
        AddPlanLine("Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT "
                    "operations, and any distinct merging will use a temporary index");
        AddPlanLine();
    }
}

void TDataQuery::PlanScanExpression() {
    if (ScanExpressionTokens() == nullptr) return;
    AddPlanLine("Scan Expression Execution");
    AddPlanLine("-------------------------");
    AddPlanLine();
    AddPlanLine("The expression:");
    AddPlanLine();
    // The condition is rendered back from its tokens, while the HAVING text above is printed from
    // a stored string.
    AddPlanLine(ExpressionToText(ScanExpressionTokens()));
    AddPlanLine();
    AddPlanLine(
        "is UN-OPTIMIZED and will be applied to each candidate row in the result set as the result set "
        "is generated");
    AddPlanLine();
}

} // namespace velqor
