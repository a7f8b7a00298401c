#include "platform/ui/causes_validation.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QVariant>
#include <QWidget>

namespace velqor {

namespace {

const char* const NoValidationProperty = "velqorCausesNoValidation";

// The form a widget belongs to: its MDI child, or its window.
const QWidget* FormOf(const QWidget* Widget) {
    for (; Widget; Widget = Widget->parentWidget())
        if (Widget->isWindow() || qobject_cast<const QMdiSubWindow*>(Widget)) return Widget;
    return nullptr;
}

} // namespace

void SetCausesValidation(QWidget* Widget, bool Value) {
    Widget->setProperty(NoValidationProperty, !Value);
}

bool ValidatesOnExit(const QWidget* Edit) {
    // The focus has moved when the edit hears that it left.
    // A click on the form's own frame gives the form, not a control, the
    // focus.
    const QWidget* Now = QApplication::focusWidget();
    return Now && Now != Edit && FormOf(Now) == FormOf(Edit) && FormOf(Now) != Now &&
           !Now->property(NoValidationProperty).toBool();
}

} // namespace velqor
