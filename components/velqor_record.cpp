/*
 * Presents one borrowed engine record through a dataset that is created with the wrapper and lives
 * as long as it does. Bind supplies the cursor and buffers and has to come before any field
 * access. BeginEdit and EndEdit then bracket the changes, which reach the engine's buffer as each
 * field is set.
 */
#include "components/velqor_record.h"

namespace velqor {

TVELQORRecord::TVELQORRecord() : FRecordDataSet(std::make_unique<TVELQORRecordDataSet>()) {}

TVELQORRecord::~TVELQORRecord() = default;

void TVELQORRecord::Bind(TDataCursor* Cursor, int32_t RecordNumber, bool PhysicalFields,
                         uint8_t* RecordBuffer, uint8_t* OldRecordBuffer) {
    TVELQORRecordDataSet& records = *FRecordDataSet;
    // An open dataset has its fields built for one cursor and one kind of field numbering, so a
    // change of either closes it and forces a fresh Open below. The comparison has to run before
    // SetRecord overwrites both values.
    const bool sameFields = records.Handle() == Cursor && records.PhysicalFields() == PhysicalFields;
    if (records.Active() && !sameFields) records.Close();
    records.SetRecord(Cursor, RecordNumber, PhysicalFields, RecordBuffer, OldRecordBuffer);
    if (!records.Active())
        records.Open();
    else if (records.State() == TDataSetState::dsBrowse)
        records.Refresh();
    else
        records.Resync({});
}

void TVELQORRecord::BeginEdit() {
    FRecordDataSet->Edit();
}

void TVELQORRecord::EndEdit() {
    if (!IsEditing()) return;
    if (FRecordDataSet->Modified())
        FRecordDataSet->Post();
    else
        FRecordDataSet->Cancel();
}

bool TVELQORRecord::IsEditing() const {
    return FRecordDataSet->State() == TDataSetState::dsEdit;
}

void TVELQORRecord::GetFieldNames(std::vector<std::string>& List) const {
    List.clear();
    for (const TField* field : FRecordDataSet->Fields())
        List.push_back(field->FieldName());
}

Variant TVELQORRecord::GetFieldValue(std::string_view FieldName) const {
    return FRecordDataSet->FieldByName(FieldName)->Value();
}

void TVELQORRecord::SetFieldValue(std::string_view FieldName, const Variant& Value) {
    FRecordDataSet->FieldByName(FieldName)->SetValue(Value);
}

} // namespace velqor
