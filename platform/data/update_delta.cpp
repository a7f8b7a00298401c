/*
 * Keeps the changes in two parallel lists, the rows of the memory dataset with the values written
 * and FChanges with each row's kind, marks and old values, which Current joins through the row
 * number.
 */
#include "platform/data/update_delta.h"

#include "platform/data/database_errors.h"
#include "platform/data/dataset_messages.h"
#include "platform/data/field_defs.h"

namespace velqor {

void TUpdateDelta::Prepare(const TDataSet& Source) {
    Close();
    FChanges.clear();
    FieldDefs().Clear();
    for (const TField* field : Source.Fields())
        if (field->FieldKind() == TFieldKind::fkData)
            FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), false);
    Open();
    // Open must come first because the flags sit on the fields, not in the definitions. The index
    // counts data fields only, as Source may hold other kinds.
    int32_t i = 0;
    for (const TField* field : Source.Fields())
        if (field->FieldKind() == TFieldKind::fkData) Fields()[i++]->SetProviderFlags(field->ProviderFlags());
}

void TUpdateDelta::AddChange(TUpdateKind Kind, const std::vector<Variant>& Values,
                             std::vector<Variant> OldValues) {
    Append();
    // Values must hold at least FieldCount() elements.
    for (int32_t i = 0; i < FieldCount(); ++i)
        Fields()[i]->SetValue(Values[static_cast<size_t>(i)]);
    Post();
    // Added after Post, so that entry n - 1 belongs to row n.
    FChanges.push_back(TChange{Kind, false, false, std::move(OldValues)});
}

void TUpdateDelta::ResetApplied() {
    for (TChange& change : FChanges)
        change.Applied = change.Refreshed = false;
}

TUpdateDelta::TChange& TUpdateDelta::Current() {
    const int32_t number = RecNo();
    if (number < 1 || static_cast<size_t>(number) > FChanges.size()) DatabaseError(SRecordNotFound, this);
    return FChanges[static_cast<size_t>(number - 1)];
}

Variant TUpdateDelta::GetStateFieldValue(TDataSetState State, const TField* Field) {
    if (State != TDataSetState::dsOldValue) return TMemoryDataSet::GetStateFieldValue(State, Field);
    const TChange& change = Current();
    const size_t index = static_cast<size_t>(Field->Index());
    // An insert has no old values, so its fields read null.
    return index < change.OldValues.size() ? change.OldValues[index] : Variant::Null();
}

} // namespace velqor
