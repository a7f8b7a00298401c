// The cursor's side of its record layout and definition checks: what needs
// the open table (its counters, stored definitions and index slots) or the
// database (field origins).

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/definition_checks.h"
#include "engine/cursor/storage_access.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"

namespace velqor {

void TDataCursor::SetAutoIncFields(uint8_t* Buffer, bool Increment) {
    TDataFile& data = Table().DataFile();
    int32_t last = data.GetLastAutoIncID();
    FLayout.SetAutoIncFields(Buffer, Increment, last);
    if (!Increment || !FLayout.HasAutoIncFields()) return;
    data.SetLastAutoIncID(last);
    DataSession().SetSessionLastAutoInc(last);
}

void TDataCursor::SetRecordID(uint8_t* Buffer, bool Increment) {
    TDataFile& data = Table().DataFile();
    int32_t last = data.GetLastRecordID();
    TRecordLayout::SetRecordID(Buffer, Increment, FSuppressRecordIDs, last);
    if (Increment) data.SetLastRecordID(last);
}

const TIndexDefinition& TDataCursor::GetIndexDefinition(uint8_t IndexPos) const {
    return Table().IndexFile().GetIndexDefinition(IndexPos);
}

void TDataCursor::UpdatePhysicalFieldDefinitionByPos(uint16_t Position, const TFieldDefinition& Definition) {
    Table().DataFile().UpdateFieldDefinitionByPos(Position, Definition);
}

void TDataCursor::CheckTableDefinition(const TTableDefinitionParams& Params,
                                       std::vector<TFieldDefinition>& Fields, uint8_t NumberOfIndexes,
                                       std::span<TIndexDefinition> Indexes,
                                       bool AllowExpressionFields) const {
    TDefinitionChecks(FContext).CheckTableDefinition(Params, Fields, NumberOfIndexes, Indexes,
                                                     AllowExpressionFields);
}

bool TDataCursor::IndexDefinitionChanged(const TIndexDefinition& Old, const TIndexDefinition& New,
                                         std::span<const TFieldDefinition> NewFields) const {
    return TDefinitionChecks(FContext).IndexDefinitionChanged(Old, New, Table().FieldDefinitions(),
                                                              NewFields);
}

void TDataCursor::RenumberDefinitions() {
    TDataTable& table = Table();
    std::vector<TFieldDefinition> fields = table.FieldDefinitions();
    std::vector<TIndexDefinition> indexes(IndexSlotCount);
    for (uint8_t pos = 0; pos < IndexSlotCount; ++pos)
        indexes[pos] = table.IndexFile().GetIndexDefinition(pos);
    const uint8_t count = table.IndexCount();
    TDefinitionChecks::RenumberDefinitions(fields, count, indexes);
    for (uint8_t pos = 0; pos <= count; ++pos)
        UpdateIndexDefinition(pos, indexes[pos]);
    UpdateIndexDefinition(TextIndexPos, indexes[TextIndexPos]);
    for (size_t pos = 0; pos < fields.size(); ++pos)
        UpdatePhysicalFieldDefinitionByPos(static_cast<uint16_t>(pos + 1), fields[pos]);
}

void TDataCursor::SetIndexDefinition(uint8_t CurIndexPos, const TIndexDefinition& Definition) {
    Table().IndexFile().SetIndexDefinition(CurIndexPos, Definition);
    if (CurIndexPos == FIndexPos) TStorageAccess::LoadKeyDefinition(*this);
}

void TDataCursor::UpdateIndexDefinition(uint8_t CurIndexPos, const TIndexDefinition& Definition) {
    Table().IndexFile().UpdateIndexDefinition(CurIndexPos, Definition);
    if (CurIndexPos == FIndexPos) TStorageAccess::LoadKeyDefinition(*this);
}

void TDataCursor::SetFieldMapping(std::vector<TFieldDefinition> NewFields,
                                  std::vector<TExpToken*> ExpressionTrees) {
    FLayout.SetFieldMapping(std::move(NewFields), std::move(ExpressionTrees));
}

std::string TDataCursor::TStorageAccess::DatabaseOrigin(const TDataCursor& Cursor) {
    return Cursor.DataSession().IsServer() ? Cursor.FDataDirectory.Name() : Cursor.FDataDirectory.Directory();
}

void TDataCursor::SetDefaultFieldMapping() {
    FLayout.SetDefaultFieldMapping(TStorageAccess::DatabaseOrigin(*this));
}

} // namespace velqor
