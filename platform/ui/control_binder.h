#pragma once
// Binds a view's widgets and actions to a logic class's control states by
// objectName: every object under the root (the root too) whose objectName
// is a state's name shows that state, now and after every change. Back the
// other way, what the user types into an edit or a combo box becomes the
// state's text, and the focus a named widget takes becomes the window's
// focused name (the nearest named ancestor for an unnamed inner widget).
//
// What each property means for each kind of object:
//   caption  button, label and action text; group box title; the window
//            title of the root and of any other widget
//   hint     tool tip
//   visible  shown or hidden (an action leaves its menus and buttons)
//   enabled  takes input or not
//   text     line edit, plain and rich text edit, combo box (an editable
//            one takes any text; another selects the item of that text)
//   focus    the widget takes the keyboard focus (not in an MDI window
//            that is not the active one: the window's own activation
//            gives it)

#include "platform/ui/control_state.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace velqor {

class TControlBinder : public QObject {
    Q_OBJECT
  public:
    // Binds States to the objects under Root; the binder is a child of Root.
    // States must outlive the binder's work: once Root goes, its changes
    // reach nothing.
    TControlBinder(QWidget* Root, TControlStates& States);

    // Shows every state again (after widgets were added under the root).
    void ApplyAll();
    // Leaves Widget's visibility to its view: the binder shows its other
    // states but never shows or hides it (a tab page, whose visible state
    // its view shows as the page's tab button).
    static void KeepVisibility(QWidget* Widget);

  private:
    void Apply(const TControlState& Control, TControlProperty Property);
    void ApplyTo(QObject* Object, const TControlState& Control, TControlProperty Property);
    void ApplyFocus(const QString& Name);
    // Whether Widget lies in an MDI window that is not its area's active
    // one. Such a widget does not take the focus: taking it would activate
    // its window, in the middle of another window's activation.
    static bool InInactiveMdiWindow(QWidget* Widget);
    void FocusChanged(QWidget* Now);
    void WatchInput(QObject* Object, const QString& Name);
    QList<QObject*> Named(const QString& Name) const;

    QWidget* FRoot;
    TControlStates& FStates;
    // Set while a state is being shown, so that the widget's echo of it is
    // not taken as the user's input.
    bool FApplying = false;
    // Set while the focus a widget took is told to the states, so that it
    // does not come back as a request (to the first widget of that name).
    bool FTakingFocus = false;
};

} // namespace velqor
