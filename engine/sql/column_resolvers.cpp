// How the columns of a query find their tables: a qualified column by its
// correlation name, an unqualified one in the earliest table of the text
// that has it. A column keeps the table it was bound to first, so that
// later look-ups (after the tables are reordered for joins) never move it.

#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/sql/data_query.h"
#include "engine/support/os_locale.h"

namespace velqor {

namespace {

void TypeFromField(TExpToken& Token, const TFieldDefinition& Field) {
    Token.DataType = Field.DataType;
    Token.SubType = Field.SubType;
    Token.SetDataSize(Field.DataSize);
    Token.DataDecimals = Field.DataDecimals;
}

} // namespace

TSourceTable* TDataQuery::FindSourceTable(const std::string& Alias, const std::string& FieldName,
                                          uint16_t& FieldNum) const {
    std::vector<TSourceTable*> tables;
    for (const auto& table : FSourceTables)
        tables.push_back(table.get());
    std::stable_sort(tables.begin(), tables.end(), [](const TSourceTable* a, const TSourceTable* b) {
        return a->OutputOrder() < b->OutputOrder();
    });
    FieldNum = 0;
    for (TSourceTable* table : tables) {
        if (!Alias.empty() && CompareTextCI(table->AliasName(), Alias) != 0) continue;
        if (FieldName == "*") return table;
        if (table->DataCursor() == nullptr) continue;
        FieldNum = table->FindField(FieldName);
        if (FieldNum != 0) return table;
    }
    return nullptr;
}

bool TDataQuery::BindColumn(TExpToken* FieldToken) const {
    auto* table = dynamic_cast<TSourceTable*>(FieldToken->DataSource);
    if (table == nullptr || table->DataCursor() == nullptr || FieldToken->FieldNumber == 0) {
        uint16_t number = 0;
        table = FindSourceTable(FieldToken->SourceAlias, FieldToken->FieldName, number);
        if (table == nullptr || number == 0) return false;
        FieldToken->DataSource = table;
        FieldToken->SourceAlias = table->AliasName();
        FieldToken->FieldNumber = number;
    }
    TypeFromField(*FieldToken,
                  table->DataCursor()->Layout().GetPhysicalFieldDefinition(FieldToken->FieldNumber));
    table->NoteFieldRead(FieldToken->FieldNumber);
    return true;
}

bool TDataQuery::ResolveColumn(IExpressionObject* ClientData, TExpToken* FieldToken) {
    const auto* owner = dynamic_cast<const TDataQuery*>(FieldToken->SourceObject);
    if (owner == nullptr) owner = static_cast<const TDataQuery*>(ClientData);
    if (owner != ClientData && owner->BindSubSelectColumn(FieldToken)) return true;
    return owner->BindColumn(FieldToken);
}

void TDataQuery::EvaluateField(IExpressionObject* /*ClientData*/, const uint8_t* /*RecordBuffer*/,
                               TExpToken* FieldToken) {
    auto* table = dynamic_cast<TSourceTable*>(FieldToken->DataSource);
    if (table == nullptr || table->DataCursor() == nullptr || table->CurRecordBuffer() == nullptr) {
        FieldToken->IsNull = true;
        return;
    }
    TRecordLayout::FieldCallback(&table->DataCursor()->Layout(), table->CurRecordBuffer(), FieldToken);
}

} // namespace velqor
