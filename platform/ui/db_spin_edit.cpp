/*
 * Keeps a spin box and an integer field in step. DataChanged copies the field into the box and
 * UserChanged copies the box into the field; FShowing, set by both, stops either from answering
 * the other's echo.
 */
#include "platform/ui/db_spin_edit.h"

#include "platform/ui/field_caption.h"
#include "platform/ui/guarded_slot.h"

#include <QLineEdit>

namespace velqor {

TDBSpinEdit::TDBSpinEdit(QWidget* Parent) : QSpinBox(Parent) {
    setRange(0, 9999999);
    FDataLink.OnDataChange = [this] { DataChanged(); };
    FDataLink.OnEditingChange = [this] { DataChanged(); };
    connect(this, &QSpinBox::valueChanged, this, Guarded([this](int Value) { UserChanged(Value); }));
    DataChanged();
}

TDBSpinEdit::~TDBSpinEdit() {
    FDataLink.OnDataChange = nullptr;
    FDataLink.OnEditingChange = nullptr;
}

void TDBSpinEdit::keyPressEvent(QKeyEvent* Event) {
    FRefused.KeyPress(
        *lineEdit(), Event, [&] { QSpinBox::keyPressEvent(Event); },
        [this] {
            return QStringLiteral("O campo '%1' aceita somente números inteiros de %2 a %3.")
                .arg(FieldCaption(this, Field()))
                .arg(minimum())
                .arg(maximum());
        });
}

void TDBSpinEdit::DataChanged() {
    // Updated even during the widget's own write, since entering edit mode may change it.
    setReadOnly(!FDataLink.CanModify());
    if (FShowing) return;
    TField* Field = FDataLink.Field();
    FShowing = true;
    setValue(Field ? Field->AsInteger() : 0);
    FShowing = false;
}

void TDBSpinEdit::UserChanged(int Value) {
    if (FShowing) return;
    TField* Field = FDataLink.Field();
    FShowing = true;
    bool Editing = false;
    try {
        Editing = Field && FDataLink.Edit();
        // An equal value is not written again, but a null field is, because reading null as 0
        // would make an entered 0 look unchanged.
        if (Editing && (Field->IsNull() || Field->AsInteger() != Value)) Field->SetAsInteger(Value);
    } catch (...) {
        FShowing = false;
        DataChanged();
        throw;
    }
    FShowing = false;
    // Without an edit the box returns to the field's value: 9 entered over 3 shows 3 again.
    if (!Editing) DataChanged();
}

} // namespace velqor
