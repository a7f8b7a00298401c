/*
 * Ties a check box to a field so that the tick mirrors the field and holds no state of its own.
 * DataChanged works out the tick from the field; a click goes through nextCheckState, which writes
 * the field and then reads the tick back.
 */
#include "platform/ui/db_check_box.h"

#include "platform/ui/guarded_slot.h"

#include <algorithm>

namespace velqor {

namespace {

// Folds ASCII letters only. The sizes are compared first because std::equal reads as many
// characters from B as A has.
bool SameText(std::string_view A, std::string_view B) {
    auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; };
    return A.size() == B.size() &&
           std::equal(A.begin(), A.end(), B.begin(), [&](char X, char Y) { return Lower(X) == Lower(Y); });
}

} // namespace

TDBCheckBox::TDBCheckBox(QWidget* Parent) : QCheckBox(Parent) {
    FDataLink.OnDataChange = [this] { DataChanged(); };
    FDataLink.OnEditingChange = [this] { setEnabled(FDataLink.Field() != nullptr); };
    setEnabled(false);
}

TDBCheckBox::~TDBCheckBox() {
    FDataLink.OnDataChange = nullptr;
    FDataLink.OnEditingChange = nullptr;
}

void TDBCheckBox::SetValueChecked(std::string_view Value) {
    FValueChecked = Value;
    DataChanged();
}

void TDBCheckBox::SetValueUnchecked(std::string_view Value) {
    FValueUnchecked = Value;
    DataChanged();
}

void TDBCheckBox::DataChanged() {
    TField* Field = FDataLink.Field();
    bool Checked = false;
    if (Field && !Field->IsNull())
        Checked =
            Field->DataType() == ftBoolean ? Field->AsBoolean() : SameText(Field->AsString(), FValueChecked);
    setChecked(Checked);
}

// Qt calls this on a click. The base version is not called, so a return before the write leaves
// the tick as it was.
void TDBCheckBox::nextCheckState() {
    try {
        TField* Field = FDataLink.Field();
        if (!Field || !FDataLink.CanModify() || !FDataLink.Edit()) return;
        bool Checked = !isChecked();
        if (Field->DataType() == ftBoolean)
            Field->SetAsBoolean(Checked);
        else
            Field->SetAsString(Checked ? FValueChecked : FValueUnchecked);
        DataChanged();
    } catch (...) {
        ShowCurrentException();
        // After a failed write the tick goes back to what the field holds.
        DataChanged();
    }
}

} // namespace velqor
