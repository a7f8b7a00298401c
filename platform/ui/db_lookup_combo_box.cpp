/*
 * Mirrors a lookup combo in a drop-down list. Every change the combo reports runs Show, which
 * brings the rows, selection and enabled state up to date; a user's pick goes the other way
 * through Picked, which writes the key and then shows the result.
 */
#include "platform/ui/db_lookup_combo_box.h"

#include "platform/ui/ansi_text.h"
#include "platform/ui/guarded_slot.h"

#include <QApplication>
#include <QKeyEvent>

namespace velqor {

TDBLookupComboBox::TDBLookupComboBox(TDBLookupCombo& Combo, QWidget* Parent)
    : QComboBox(Parent), FCombo(Combo) {
    FCombo.OnChange = [this] { Show(); };
    // activated fires only on the user's choice, not when Show sets the index.
    connect(this, &QComboBox::activated, this, Guarded([this](int Index) { Picked(Index); }));
    Show();
}

TDBLookupComboBox::~TDBLookupComboBox() {
    FCombo.OnChange = nullptr;
}

void TDBLookupComboBox::Show() {
    FShowing = true;
    try {
        const std::vector<TDBLookupCombo::TItem>& Items = FCombo.Items();
        // Rebuilds only when the texts differ. Keys need no comparison, as Picked looks them up in
        // the combo by position.
        bool Same = count() == static_cast<int>(Items.size());
        for (int i = 0; Same && i < count(); ++i)
            Same = itemText(i) == TextFromAnsi(Items[static_cast<size_t>(i)].Text);
        if (!Same) {
            clear();
            for (const TDBLookupCombo::TItem& Item : Items)
                addItem(TextFromAnsi(Item.Text));
        }
        setMaxVisibleItems(std::max(1, FCombo.DropDownRows()));
        setCurrentIndex(FCombo.ItemIndex());
        setEnabled(FCombo.Field() != nullptr);
    } catch (...) {
        FShowing = false;
        throw;
    }
    FShowing = false;
}

void TDBLookupComboBox::Picked(int Index) {
    if (FShowing) return;
    const std::vector<TDBLookupCombo::TItem>& Items = FCombo.Items();
    try {
        if (Index >= 0 && Index < static_cast<int>(Items.size()))
            FCombo.SetKeyValue(Items[static_cast<size_t>(Index)].Key);
    } catch (...) {
        // The widget already displays the refused pick, so it is set back to the key actually
        // held.
        Show();
        throw;
    }
    Show();
}

void TDBLookupComboBox::keyPressEvent(QKeyEvent* Event) {
    int Key = Event->key();
    if (Key == Qt::Key_Delete) {
        Guarded([this] {
            if (FCombo.CanModify()) FCombo.ClearKey();
        })();
        Show();
        return;
    }
    // The keypad's Enter carries KeypadModifier, which is masked out so that it works like Return.
    if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) &&
        (Event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        QKeyEvent Tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(this, &Tab);
        return;
    }
    QComboBox::keyPressEvent(Event);
}

} // namespace velqor
