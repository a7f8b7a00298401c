/*
 * Keeps named widgets and actions in step with a set of control states, in both directions.
 * Changed states arrive through listeners, and their objects are looked up by name each time, so a
 * widget added later gets changes without registering; its own input is watched only once ApplyAll
 * has run. Two flags break the loops: one marks values being shown, the other a focus being
 * reported.
 */
#include "platform/ui/control_binder.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <QWidget>

namespace velqor {

namespace {

// Qt names some inner widgets of its own ("qt_spinbox_lineedit").
bool IsControlName(const QString& Name) {
    return !Name.isEmpty() && !Name.startsWith(QLatin1String("qt_"));
}

// Both marks are dynamic properties on the object itself, so they go with it and the binder needs
// no list of its own.
const char* const WatchedProperty = "velqorInputWatched";
const char* const KeptVisibilityProperty = "velqorVisibilityKept";

} // namespace

TControlBinder::TControlBinder(QWidget* Root, TControlStates& States)
    : QObject(Root), FRoot(Root), FStates(States) {
    // Nothing here takes the listeners off the states again, so they can outlast the binder. The
    // guarded pointer turns null when the root deletes the binder, and later calls do nothing.
    QPointer<TControlBinder> Self(this);
    FStates.AddChangeListener([Self](const TControlState& Control, TControlProperty Property) {
        if (Self) Self->Apply(Control, Property);
    });
    FStates.AddFocusListener([Self](const QString& Name) {
        if (Self) Self->ApplyFocus(Name);
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* Now) { FocusChanged(Now); });
    ApplyAll();
}

void TControlBinder::ApplyAll() {
    QList<QObject*> Objects = FRoot->findChildren<QObject*>();
    // findChildren leaves out the root, which may have a state of its own, such as the window
    // title.
    Objects.prepend(FRoot);
    for (QObject* Object : Objects) {
        const QString Name = Object->objectName();
        if (IsControlName(Name)) WatchInput(Object, Name);
    }
    for (const TControlState* Control : FStates.Controls())
        for (QObject* Object : Named(Control->Name()))
            for (auto Property :
                 {TControlProperty::Caption, TControlProperty::Hint, TControlProperty::Visible,
                  TControlProperty::Enabled, TControlProperty::Text})
                ApplyTo(Object, *Control, Property);
    // The focus comes last, after the enabled states, because Qt gives a disabled widget no focus.
    if (!FStates.FocusedName().isEmpty()) ApplyFocus(FStates.FocusedName());
}

void TControlBinder::KeepVisibility(QWidget* Widget) {
    Widget->setProperty(KeptVisibilityProperty, true);
}

// Several objects may share a name, for example a button and an action; a property change goes to
// all of them.
QList<QObject*> TControlBinder::Named(const QString& Name) const {
    QList<QObject*> Objects = FRoot->findChildren<QObject*>(Name);
    if (FRoot->objectName() == Name) Objects.prepend(FRoot);
    return Objects;
}

void TControlBinder::Apply(const TControlState& Control, TControlProperty Property) {
    for (QObject* Object : Named(Control.Name()))
        ApplyTo(Object, Control, Property);
}

void TControlBinder::ApplyTo(QObject* Object, const TControlState& Control, TControlProperty Property) {
    // A property that was not set leaves the object as its view designed it.
    if (!Control.Assigned(Property)) return;
    // The old value is put back instead of false: a signal raised below may change another state
    // and enter this method again, and the outer call must still count as applying when the inner
    // one returns.
    const bool Was = FApplying;
    FApplying = true;
    auto* Widget = qobject_cast<QWidget*>(Object);
    auto* Action = qobject_cast<QAction*>(Object);
    switch (Property) {
    case TControlProperty::Caption:
        if (Action)
            Action->setText(Control.Caption());
        else if (auto* Button = qobject_cast<QAbstractButton*>(Object))
            Button->setText(Control.Caption());
        else if (auto* Label = qobject_cast<QLabel*>(Object))
            Label->setText(Control.Caption());
        else if (auto* Group = qobject_cast<QGroupBox*>(Object))
            Group->setTitle(Control.Caption());
        else if (Widget)
            Widget->setWindowTitle(Control.Caption());
        break;
    case TControlProperty::Hint:
        if (Action)
            Action->setToolTip(Control.Hint());
        else if (Widget)
            Widget->setToolTip(Control.Hint());
        break;
    case TControlProperty::Visible:
        // The binder leaves the root's own visibility alone, as it does for widgets marked by
        // KeepVisibility.
        if (Action)
            Action->setVisible(Control.Visible());
        else if (Widget && Widget != FRoot && !Widget->property(KeptVisibilityProperty).toBool())
            Widget->setVisible(Control.Visible());
        break;
    case TControlProperty::Enabled:
        if (Action)
            Action->setEnabled(Control.Enabled());
        else if (Widget)
            Widget->setEnabled(Control.Enabled());
        break;
    case TControlProperty::Text:
        if (auto* Line = qobject_cast<QLineEdit*>(Object)) {
            // Typed text comes straight back here as a state change. Setting it again would move
            // the cursor to the end, so a letter typed between "a" and "c" would throw the user
            // out of place.
            if (Line->text() != Control.Text()) Line->setText(Control.Text());
        } else if (auto* Plain = qobject_cast<QPlainTextEdit*>(Object)) {
            if (Plain->toPlainText() != Control.Text()) Plain->setPlainText(Control.Text());
        } else if (auto* Rich = qobject_cast<QTextEdit*>(Object)) {
            if (Rich->toPlainText() != Control.Text()) Rich->setPlainText(Control.Text());
        } else if (auto* Spin = qobject_cast<QSpinBox*>(Object)) {
            // A spin box holds a number in its range: other texts leave it.
            bool Number = false;
            // " 12 " gives 12, while an empty text or "1.5" does not parse and changes nothing.
            const int Value = Control.Text().trimmed().toInt(&Number);
            if (Number && Value != Spin->value()) Spin->setValue(Value);
        } else if (auto* Combo = qobject_cast<QComboBox*>(Object)) {
            // In a fixed list, a text that is not among the items gives index -1, which clears the
            // selection.
            if (Combo->isEditable())
                Combo->setEditText(Control.Text());
            else
                Combo->setCurrentIndex(Combo->findText(Control.Text()));
        }
        break;
    }
    FApplying = Was;
}

void TControlBinder::WatchInput(QObject* Object, const QString& Name) {
    // ApplyAll may run again and again; a second connection would report each input twice.
    if (Object->property(WatchedProperty).toBool()) return;
    auto Take = [this, Name](const QString& Text) {
        if (!FApplying) FStates[Name].SetText(Text);
    };
    if (auto* Line = qobject_cast<QLineEdit*>(Object)) {
        // textEdited is raised for the user's edits but not for setText. The signals used for the
        // other kinds also follow changes made by code, so there FApplying alone keeps the echo
        // out.
        connect(Line, &QLineEdit::textEdited, this, Take);
    } else if (auto* Plain = qobject_cast<QPlainTextEdit*>(Object)) {
        connect(Plain, &QPlainTextEdit::textChanged, this, [Plain, Take] { Take(Plain->toPlainText()); });
    } else if (auto* Rich = qobject_cast<QTextEdit*>(Object)) {
        connect(Rich, &QTextEdit::textChanged, this, [Rich, Take] { Take(Rich->toPlainText()); });
    } else if (auto* Spin = qobject_cast<QSpinBox*>(Object)) {
        connect(Spin, &QSpinBox::valueChanged, this, [Take](int Value) { Take(QString::number(Value)); });
    } else if (auto* Combo = qobject_cast<QComboBox*>(Object)) {
        connect(Combo, &QComboBox::currentTextChanged, this, Take);
    } else {
        return;
    }
    Object->setProperty(WatchedProperty, true);
}

void TControlBinder::ApplyFocus(const QString& Name) {
    if (Name.isEmpty() || FTakingFocus) return;
    for (QObject* Object : Named(Name)) {
        auto* Widget = qobject_cast<QWidget*>(Object);
        if (!Widget) continue;
        // A control whose inner widget has the focus (a spin box's edit)
        // has it already.
        QWidget* Focus = QApplication::focusWidget();
        // Asking anyway would pull the focus from an inner widget to its container, or activate
        // another MDI window.
        if (!Widget->hasFocus() && Focus != Widget && !Widget->isAncestorOf(Focus) &&
            !InInactiveMdiWindow(Widget))
            Widget->setFocus(Qt::OtherFocusReason);
        // The first widget of that name settles the request, even when it was not given the focus.
        return;
    }
}

bool TControlBinder::InInactiveMdiWindow(QWidget* Widget) {
    // The nearest enclosing MDI window decides; a widget outside any is not held back.
    for (QWidget* Parent = Widget; Parent; Parent = Parent->parentWidget())
        if (auto* Sub = qobject_cast<QMdiSubWindow*>(Parent)) return !(Sub->windowState() & Qt::WindowActive);
    return false;
}

void TControlBinder::FocusChanged(QWidget* Now) {
    // A null widget means that nothing in the application has the focus. The states then keep the
    // last name, as they do when the focus goes to a window outside this root.
    if (!Now || (Now != FRoot && !FRoot->isAncestorOf(Now))) return;
    // Climbs to the nearest usable name: from a spin box's inner "qt_spinbox_lineedit" it goes up
    // and reports the spin box.
    for (QWidget* Widget = Now; Widget; Widget = Widget->parentWidget()) {
        if (IsControlName(Widget->objectName())) {
            const bool Was = FTakingFocus;
            FTakingFocus = true;
            FStates.SetFocus(Widget->objectName());
            FTakingFocus = Was;
            return;
        }
        // Without a named widget up to the root, the focused name stays as it was.
        if (Widget == FRoot) return;
    }
}

} // namespace velqor
