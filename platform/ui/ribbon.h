#pragma once
// The ribbon: a page control whose pages hold captioned toolbars of glow
// buttons (flat until the pointer is over them), built from a
// TRibbonDescription. Every action of the description becomes one QAction,
// a child of the ribbon named after it, with its caption, hint and category;
// a button runs its action, drops down its menu, or reports its click. A
// button with one action follows that action's enabled and visible state,
// so that disabling an action disables every way to it.

#include "platform/ui/ribbon_description.h"

#include <QFrame>
#include <QTabWidget>

#include <vector>

class QAction;
class QLabel;
class QToolButton;

namespace velqor {

class TCaptionedToolbar : public QFrame {
    Q_OBJECT
  public:
    TCaptionedToolbar(const QString& Caption, QWidget* Parent);

    QString Caption() const;
    const std::vector<QToolButton*>& Buttons() const { return FButtons; }
    void AddButton(QToolButton* Button);

  private:
    QLabel* FCaption;
    std::vector<QToolButton*> FButtons;
};

class TRibbon : public QTabWidget {
    Q_OBJECT
  public:
    // Builds the ribbon. Raises std::invalid_argument, naming the fault, for
    // two actions of one name, a button or menu line naming no action of the
    // description, or a button with both an action and a menu.
    explicit TRibbon(const TRibbonDescription& Description, QWidget* Parent = nullptr);

    // The action named Name, or nullptr.
    QAction* Action(const QString& Name) const;
    // Every action, in the order of the description.
    const std::vector<QAction*>& Actions() const { return FActions; }
    // Every toolbar of the page at Index, left to right.
    std::vector<TCaptionedToolbar*> Toolbars(int Index) const;

    // Brings forward the page of that caption; another caption does nothing.
    void ShowPage(const QString& Caption);

  signals:
    // A button with neither action nor menu was clicked.
    void ButtonClicked(const QString& Name);

  private:
    QToolButton* MakeButton(const TRibbonButton& Button, QWidget* Parent);

    std::vector<QAction*> FActions;
};

} // namespace velqor
