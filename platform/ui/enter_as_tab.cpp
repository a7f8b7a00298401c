/*
 * Filters the events of the whole application and replaces a plain Enter, aimed at the focus
 * widget inside the window, by a Tab press sent to the same control. Events that fail a check go
 * on untouched.
 */
#include "platform/ui/enter_as_tab.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace velqor {

TEnterAsTab::TEnterAsTab(QWidget* Window) : QObject(Window), FWindow(Window) {
    qApp->installEventFilter(this);
}

bool TEnterAsTab::KeepsEnter(QWidget* Control) {
    // The parents count too: the focus may be in an inner widget, such as a cell editor inside a
    // table.
    for (QWidget* Widget = Control; Widget; Widget = Widget->parentWidget()) {
        if (qobject_cast<QAbstractButton*>(Widget) || qobject_cast<QTextEdit*>(Widget) ||
            qobject_cast<QPlainTextEdit*>(Widget) || qobject_cast<QAbstractItemView*>(Widget))
            return true;
        if (auto* Combo = qobject_cast<QComboBox*>(Widget); Combo && Combo->view()->isVisible()) return true;
    }
    return false;
}

bool TEnterAsTab::eventFilter(QObject* Watched, QEvent* Event) {
    if (!FEnabled || !FWindow || Event->type() != QEvent::KeyPress || !Watched->isWidgetType()) return false;
    auto* Key = static_cast<QKeyEvent*>(Event);
    if (Key->key() != Qt::Key_Return && Key->key() != Qt::Key_Enter) return false;
    // Keypad Enter carries KeypadModifier, which is masked out; Shift+Enter keeps a bit and is
    // left alone.
    if ((Key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    auto* Control = static_cast<QWidget*>(Watched);
    if (Control != QApplication::focusWidget() || !FWindow->isAncestorOf(Control) || KeepsEnter(Control))
        return false;
    // This Tab passes through the same filter again and fails the key test above, so it cannot
    // loop.
    QKeyEvent Tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(Control, &Tab);
    return true;
}

} // namespace velqor
