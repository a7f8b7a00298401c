/*
 * Passes dataset events on to a control's callbacks and keeps the pointer to the linked field
 * current. UpdateField looks the field up again when the name, the active state or the layout
 * changes, and runs before the callbacks so that they see the new field.
 */
#include "platform/ui/field_data_link.h"

namespace velqor {

void TFieldDataLink::SetFieldName(std::string_view Value) {
    if (FFieldName == Value) return;
    FFieldName = Value;
    UpdateField();
    Call(OnEditingChange);
    Call(OnDataChange);
}

bool TFieldDataLink::CanModify() const {
    if (!FField || ReadOnly() || FField->ReadOnly()) return false;
    TDataSet* Set = DataSet();
    if (!Set->CanModify()) return false;
    // While the dataset browses, AutoEdit decides, since typing must first put it in edit mode.
    return Editing() || DataSource()->AutoEdit();
}

bool TFieldDataLink::EditForTyping() {
    bool Result = false;
    WriteQuietly([&] { Result = Edit(); });
    return Result;
}

void TFieldDataLink::WriteQuietly(const std::function<void()>& Write) {
    FWriting = true;
    try {
        Write();
    } catch (...) {
        FWriting = false;
        throw;
    }
    FWriting = false;
}

void TFieldDataLink::UpdateField() {
    TField* Found = Active() && !FFieldName.empty() ? DataSet()->FindField(FFieldName) : nullptr;
    // A typed change belongs to the old field and is not carried over to another.
    if (Found != FField) FModified = false;
    FField = Found;
}

void TFieldDataLink::ActiveChanged() {
    UpdateField();
    Call(OnEditingChange);
    Call(OnDataChange);
}

void TFieldDataLink::LayoutChanged() {
    UpdateField();
    Call(OnDataChange);
}

void TFieldDataLink::EditingChanged() {
    Call(OnEditingChange);
}

void TFieldDataLink::RecordChanged(TField* Changed) {
    // A null Changed stands for the whole record; a change of another field is ignored.
    if (Changed && Changed != FField) return;
    FModified = false;
    Call(OnDataChange);
}

void TFieldDataLink::UpdateData() {
    if (!FModified || !FField) return;
    Call(OnUpdateData);
    // Cleared only after the write: if the callback throws, the change stays pending.
    FModified = false;
}

} // namespace velqor
