// An IN (SELECT ...) condition is answered by a filter on the sub-query's
// result: the result column compared with the outer value. The filter is
// built at the first outer row and only re-evaluated at the next ones, so
// the sub-query runs once per execution of the query that owns it.

#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter.h"
#include "engine/expr/condition_rewriting.h"
#include "engine/expr/expression_text.h"
#include "engine/expr/expression_tree.h"
#include "engine/sql/data_query.h"
#include "engine/support/number_text.h"
#include "engine/support/sql_names.h"

namespace velqor {

bool TDataQuery::BindSubSelectColumn(TExpToken* FieldToken) const {
    // The node the parser made for the sub-select names no column; every
    // column of the sub-query's own text does.
    if (SubSelectType() != stSubSelect || !FieldToken->FieldName.empty() || FResultFields.empty())
        return false;
    const TResultField& column = *FResultFields.front();
    if (LiveResult()) {
        // The live result is the source table's own cursor: its filters
        // see the stored field.
        auto* table = column.SourceTable();
        if (table == nullptr || table->DataCursor() == nullptr) return false;
        const TFieldDefinition& field =
            table->DataCursor()->Layout().GetPhysicalFieldDefinition(column.FieldNum());
        FieldToken->DataSource = table;
        FieldToken->SourceAlias = table->AliasName();
        FieldToken->FieldNumber = column.FieldNum();
        FieldToken->DataType = field.DataType;
        FieldToken->SubType = field.SubType;
        FieldToken->SetDataSize(field.DataSize);
        FieldToken->DataDecimals = field.DataDecimals;
        return true;
    }
    FieldToken->DataSource = nullptr;
    FieldToken->SourceAlias = column.AliasName();
    FieldToken->FieldNumber = column.ResultNum();
    FieldToken->DataType = column.ResultDataType();
    FieldToken->SubType = column.ResultSubType();
    FieldToken->SetDataSize(column.ResultDataSize());
    FieldToken->DataDecimals = column.ResultDataDecimals();
    return true;
}

void TDataQuery::BuildSubSelectFilter(TExpToken* NextToken) {
    TDataCursor& cursor = *ResultTable();
    if (SubSelectFilterHandle() != 0) {
        cursor.ResetFilter(SubSelectFilterHandle(), nullptr, this, &TDataQuery::EvaluateField, LocaleID());
        return;
    }
    TExpTokenPtr tokens(BuildSubSelectFilterTokens(NextToken));
    int32_t handle = 0;
    cursor.AddFilter(nullptr, nullptr, tokens.get(), true, nullptr, true, true, false, false, handle);
    tokens.release(); // the filter owns it now
    SetSubSelectFilterHandle(handle);
    PlanSubQueryExecution(NextToken, handle);
    cursor.ActivateFilter(handle);
}

int32_t TDataQuery::SubSelectRecordCount() {
    return ResultTable()->RecordCount();
}

TExpToken* TDataQuery::BuildSubSelectFilterTokens(TExpToken* NextToken) {
    TExpToken* outer = NextToken->GetArgumentExpToken(0);
    TExpToken* column = NextToken->GetArgumentExpToken(1);
    TExpTokenPtr comparison(new TExpToken);
    comparison->TokenType = etBINARY;
    comparison->TokenOperator = eoEQ;
    comparison->TokenLiteral = "=";
    comparison->DataType = dtBoolean;
    comparison->SetDataSize(2);
    comparison->LeftExpToken = CloneExpression(column);
    comparison->LeftExpToken->UpperExpToken = comparison.get();
    // The constant keeps the outer expression, so that a reset computes it
    // again for the next outer row.
    comparison->RightExpToken =
        EvaluateToConstant(comparison->LeftExpToken, outer, nullptr, this, &TDataQuery::EvaluateField,
                           LocaleID(), ExpressionEngine());
    TExpToken& constant = *comparison->RightExpToken;
    constant.UpperExpToken = comparison.get();
    constant.ParamExpToken = outer;
    // A text keeps the size of the first outer value; the values of later
    // rows must fit whole.
    if (constant.DataType == dtString)
        constant.SetDataSize(std::max({constant.DataSize(), outer->DataSize(), column->DataSize()}));
    const TExpToken* own = FResultFields.empty() ? nullptr : FResultFields.front()->ExpressionTokens();
    if (IsCaseFunctionOfField(outer) && IsCaseFunctionToken(own) &&
        own->TokenOperator == outer->TokenOperator)
        comparison->CaseInsensitive = true;
    return comparison.release();
}

void TDataQuery::PlanSubQueryExecution(const TExpToken* Condition, int32_t FilterHandle) {
    if (!GeneratePlan()) return;
    const TFilter& filter = ResultTable()->FindFilter(FilterHandle);
    AddPlanLine("Sub-Query Execution");
    AddPlanLine("-------------------");
    AddPlanLine();
    AddPlanLine("The expression:");
    AddPlanLine();
    AddPlanLine(ExpressionToText(Condition));
    AddPlanLine();
    AddPlanLine(std::string(filter.Rewritten() ? "has been rewritten and is " : "is ") +
                std::string(OptimizeLevelName(filter.OptimizeLevel())) + " and is estimated to cost " +
                Int64ToText(filter.FilterTokens()->OptimizeCost) + " bytes per candidate row");
    AddPlanLine();
}

} // namespace velqor
