#pragma once
// Whether a data-aware edit that the focus leaves checks and writes what was
// typed (and, refused, takes the focus back). It does when the focus moves
// to another control of the same form (the MDI child, or the window),
// unless that control causes no validation: a button that cancels or
// closes, which the user must reach whatever the edit holds. Leaving the
// form (another tab, another window, a dialog, the form closing) checks
// nothing; what was typed stays in the edit, to be written when the focus
// next leaves it within the form or when the row is posted.

class QWidget;

namespace velqor {

// Marks Widget: an edit that loses the focus to it is not checked.
void SetCausesValidation(QWidget* Widget, bool Value);
// Whether Edit, losing the focus now, checks what it holds.
bool ValidatesOnExit(const QWidget* Edit);

} // namespace velqor
