// Preparation of INSERT, UPDATE and DELETE: the target table opened for
// writing, the target columns found in it and paired with their values, the
// values typed against their columns, and the conditions of UPDATE and
// DELETE placed as for a SELECT.

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_session.h"
#include "engine/support/os_locale.h"

namespace velqor {

namespace {

// INSERT ... VALUES has no row to read a column from: a column name there is
// refused rather than read as NULL.
bool RefuseColumn(IExpressionObject*, TExpToken*) {
    return false;
}

bool IsDataChange(TEngineStatementType Type) {
    return Type == estInsert || Type == estUpdate || Type == estDelete;
}

} // namespace

TSourceTable* TDataQuery::ChangedTable() const {
    for (const auto& table : FSourceTables)
        if (table->OutputOrder() == 1) return table.get();
    return MasterSourceTable();
}

bool TDataQuery::ReadsChangedTable() const {
    const TDataQuery* change = ParentQuery();
    while (change != nullptr && !IsDataChange(change->QueryType()))
        change = change->ParentQuery();
    if (change == nullptr || change->ChangedTable() == nullptr) return false;
    const TSourceTable& target = *change->ChangedTable();
    for (const auto& table : FSourceTables)
        if (CompareTextCI(table->DirectoryName(), target.DirectoryName()) == 0 &&
            CompareTextCI(table->TableName(), target.TableName()) == 0)
            return true;
    return false;
}

void TDataQuery::CheckTargetRights() const {
    if (DataSession().IsServer()) CheckRights(*ChangedTable()->DataDirectory());
}

void TDataQuery::PrepareInsert() {
    OpenSourceTables();
    CheckTargetRights();
    if (!FSubQueries.empty()) TakeInsertSelectValues();
    CheckUpdateFields();
    VerifyUpdateValues(false);
    OpenExtraTables();
}

// One value per visible column of the SELECT: a live SELECT's rows are its
// table's own records, so its column expressions are evaluated on them; a
// canned SELECT's rows hold the columns' values.
void TDataQuery::TakeInsertSelectValues() {
    TDataQuery& select = *FSubQueries.front();
    for (const auto& column : select.ResultFields()) {
        if (column->IsHidden()) continue;
        auto value = std::make_unique<TUpdateValue>(*this);
        value->SetExpressionLiteral(column->ExpressionLiteral());
        if (select.LiveResult()) {
            value->SetExpressionTokens(CloneExpression(column->ExpressionTokens()));
        } else {
            auto* node = new TExpToken;
            node->TokenType = etFIELD;
            node->TokenLiteral = column->ResultName();
            node->FieldName = column->ResultName();
            node->SourceAlias = column->AliasName();
            node->SourceObject = &select;
            node->DataSource = column.get();
            node->FieldNumber = column->ResultNum();
            node->DataType = column->ResultDataType();
            node->SubType = column->ResultSubType();
            node->SetDataSize(column->ResultDataSize());
            node->DataDecimals = column->ResultDataDecimals();
            if (const TExpToken* at = column->ExpressionTokens()) {
                node->Line = at->Line;
                node->Column = at->Column;
            }
            value->SetExpressionTokens(node);
        }
        FUpdateValues.push_back(std::move(value));
    }
}

void TDataQuery::CheckUpdateFields() {
    TSourceTable& target = *ChangedTable();
    const TRecordLayout& layout = target.DataCursor()->Layout();
    TExpressionVerifier& verifier = Verifier();
    // An INSERT without a column list fills every visible column in order.
    if (QueryType() == estInsert && FUpdateFields.size() == 1 && FUpdateFields.front()->FieldName() == "*") {
        const int32_t line = FUpdateFields.front()->ExpressionTokens()->Line;
        const int32_t column = FUpdateFields.front()->ExpressionTokens()->Column;
        std::vector<std::unique_ptr<TUpdateField>> columns;
        for (uint16_t pos = 1; pos <= layout.PhysicalFieldCount(); ++pos) {
            const TFieldDefinition& field = layout.GetPhysicalFieldDefinition(pos);
            if (field.Hidden) continue;
            auto* node = new TExpToken;
            node->TokenType = etFIELD;
            node->TokenLiteral = field.FieldName;
            node->FieldName = field.FieldName;
            node->SourceObject = this;
            node->Line = line;
            node->Column = column;
            auto item = std::make_unique<TUpdateField>(*this);
            item->SetFieldName(field.FieldName);
            item->SetExpressionLiteral(field.FieldName);
            item->SetExpressionTokens(node);
            columns.push_back(std::move(item));
        }
        FUpdateFields = std::move(columns);
    }
    for (const auto& column : FUpdateFields) {
        TExpToken* node = column->ExpressionTokens();
        if (column->FieldName() == "*") verifier.ExpectedTokenTypesError(node, {etFIELD});
        uint16_t number = 0;
        TSourceTable* table = FindSourceTable(column->AliasName(), column->FieldName(), number);
        if (table == nullptr || number == 0) verifier.ExpectedTokenTypesError(node, {etFIELD});
        if (table != &target)
            verifier.GeneralError(node, "Only columns from the table being updated can be assigned a value");
        const TFieldDefinition& field = layout.GetPhysicalFieldDefinition(number);
        column->SetSourceTable(table);
        column->SetFieldNum(number);
        column->SetDataType(field.DataType);
        column->SetSubType(field.SubType);
        column->SetDataSize(field.DataSize);
        column->SetDataDecimals(field.DataDecimals);
        node->DataSource = table;
        node->FieldNumber = number;
        BindColumn(node);
        if (field.DataType == dtBlob) SetHasBlobFields(true);
    }
    const size_t columns = FUpdateFields.size();
    const size_t values = FUpdateValues.size();
    if (columns == values) return;
    const TUpdateField& at = values > columns ? *FUpdateFields.back() : *FUpdateFields[values];
    verifier.GeneralError(at.ExpressionTokens(),
                          "The number of columns must match match the number of values");
}

void TDataQuery::VerifyUpdateValues(bool ParametersKnown) {
    TExpressionVerifier& verifier = Verifier();
    const bool insertSelect = QueryType() == estInsert && !FSubQueries.empty();
    for (size_t i = 0; i < FUpdateValues.size(); ++i) {
        TExpToken* column = FUpdateFields[i]->ExpressionTokens();
        TExpToken* value = FUpdateValues[i]->ExpressionTokens();
        if (!insertSelect) {
            if (QueryType() == estInsert)
                verifier.SetFieldCallback(this, &RefuseColumn);
            else
                verifier.SetFieldCallback(this, &TDataQuery::ResolveColumn);
            verifier.VerifyExpression(value, false, true);
        }
        // Once the parameters carry their values, a value that does not
        // convert is reported when the row is written.
        if (ParametersKnown) continue;
        verifier.VerifyDateTimeLiteral(column, value);
        verifier.CheckArgumentTypes(column, value, true);
    }
}

void TDataQuery::PrepareUpdate() {
    PrepareChangedTables();
    CheckUpdateFields();
    VerifyUpdateValues(false);
    VerifyChangeConditions();
}

void TDataQuery::PrepareDelete() {
    PrepareChangedTables();
    VerifyChangeConditions();
}

void TDataQuery::PrepareChangedTables() {
    OpenSourceTables();
    if (JoinedResult()) {
        AddFromListJoins();
        AddJoinClauses();
        FlipRightOuterJoins();
    }
    if (WhereExpressionTokens() != nullptr) {
        VerifyCondition(WhereExpressionTokens(), true);
        SplitWhereExpression();
    }
    if (JoinedResult()) {
        SortSourceTablesByJoinOrder();
        RemoveRedundantJoins();
    }
    CheckTargetRights();
    // The target's records are walked in their physical order: a change
    // never moves a record there, so no record is met again after its own
    // change, whatever key the change alters.
    ChangedTable()->DataCursor()->SetIndexPos(TDataCursor::PhysicalIndexPos);
}

void TDataQuery::VerifyChangeConditions() {
    VerifyCondition(ScanExpressionTokens(), true);
    if (JoinedResult()) VerifyAndReduceJoins();
    OpenExtraTables();
}

} // namespace velqor
