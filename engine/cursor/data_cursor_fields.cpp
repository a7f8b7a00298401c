// The cursor's side of its record layout and definition checks: what needs
// the open table (its counters, stored definitions and index slots) or the
// database (field origins).

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/definition_checks.h"
#include "engine/cursor/storage_access.h"
#include "engine/cursor/table_definitions.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"

namespace velqor {

// Moves values between a cursor and its open table. For a record buffer, the last counter is read
// from the data file, handed to the record layout, and stored back only when the caller asked for
// an increment, so the file's counter and the stamped record stay in step. For definitions,
// changes go to the data or index file first, and the cursor's own key is reloaded if its current
// index was the one changed. The checks run under the cursor's context. Apart from the field
// mapping, the definition check and the database origin, everything here needs an open table.
void TStorageAccess::SetAutoIncFields(TDataCursor& Cursor, uint8_t* Buffer, bool Increment) {
    TDataFile& data = Cursor.Table().DataFile();
    int32_t last = data.GetLastAutoIncID();
    Cursor.FLayout.SetAutoIncFields(Buffer, Increment, last);
    if (!Increment || !Cursor.FLayout.HasAutoIncFields()) return;
    data.SetLastAutoIncID(last);
    Cursor.DataSession().SetSessionLastAutoInc(last);
}

void TStorageAccess::SetRecordID(TDataCursor& Cursor, uint8_t* Buffer, bool Increment) {
    TDataFile& data = Cursor.Table().DataFile();
    int32_t last = data.GetLastRecordID();
    // The suppress flag goes to the layout, not to the store below: with Increment set, whatever
    // value last holds afterwards is written back.
    TRecordLayout::SetRecordID(Buffer, Increment, Cursor.FSuppressRecordIDs, last);
    if (Increment) data.SetLastRecordID(last);
}

const TIndexDefinition& TDataCursor::GetIndexDefinition(uint8_t IndexPos) const {
    return Table().IndexFile().GetIndexDefinition(IndexPos);
}

void TTableDefinitions::UpdatePhysicalFieldDefinitionByPos(TDataCursor& Cursor, uint16_t Position,
                                                           const TFieldDefinition& Definition) {
    Cursor.Table().DataFile().UpdateFieldDefinitionByPos(Position, Definition);
}

void TTableDefinitions::CheckTableDefinition(const TDataCursor& Cursor, const TTableDefinitionParams& Params,
                                             std::vector<TFieldDefinition>& Fields, uint8_t NumberOfIndexes,
                                             std::span<TIndexDefinition> Indexes,
                                             bool AllowExpressionFields) {
    TDefinitionChecks(Cursor.FContext)
        .CheckTableDefinition(Params, Fields, NumberOfIndexes, Indexes, AllowExpressionFields);
}

// Old is matched against the fields the table has now and New against NewFields, so call this
// before the table takes on the new fields.
bool TTableDefinitions::IndexDefinitionChanged(const TDataCursor& Cursor, const TIndexDefinition& Old,
                                               const TIndexDefinition& New,
                                               std::span<const TFieldDefinition> NewFields) {
    return TDefinitionChecks(Cursor.FContext)
        .IndexDefinitionChanged(Old, New, Cursor.Table().FieldDefinitions(), NewFields);
}

void TTableDefinitions::SetIndexDefinition(TDataCursor& Cursor, uint8_t CurIndexPos,
                                           const TIndexDefinition& Definition) {
    Cursor.Table().IndexFile().SetIndexDefinition(CurIndexPos, Definition);
    // Reloaded after the store, so that the cursor picks up the new key. With FIndexPos 2, a
    // change to slot 3 leaves the cursor's key alone and a change to slot 2 reloads it.
    if (CurIndexPos == Cursor.FIndexPos) TStorageAccess::LoadKeyDefinition(Cursor);
}

void TTableDefinitions::UpdateIndexDefinition(TDataCursor& Cursor, uint8_t CurIndexPos,
                                              const TIndexDefinition& Definition) {
    Cursor.Table().IndexFile().UpdateIndexDefinition(CurIndexPos, Definition);
    if (CurIndexPos == Cursor.FIndexPos) TStorageAccess::LoadKeyDefinition(Cursor);
}

void TDataCursor::SetFieldMapping(std::vector<TFieldDefinition> NewFields,
                                  std::vector<TExpToken*> ExpressionTrees) {
    FLayout.SetFieldMapping(std::move(NewFields), std::move(ExpressionTrees));
}

std::string TStorageAccess::DatabaseOrigin(const TDataCursor& Cursor) {
    // On a server the origin is the database's name; elsewhere it is the directory itself.
    return Cursor.DataSession().IsServer() ? Cursor.FDataDirectory.Name() : Cursor.FDataDirectory.Directory();
}

} // namespace velqor
