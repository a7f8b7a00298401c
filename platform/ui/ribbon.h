#pragma once
// The ribbon: a page control whose pages hold captioned toolbars of glow
// buttons (flat until the pointer is over them), built from a
// TRibbonDescription. Every action of the description becomes one QAction,
// a child of the ribbon named after it, with its caption, hint and category;
// a button runs its action, drops down its menu, or reports its click. A
// button with one action follows that action's enabled and visible state,
// so that disabling an action disables every way to it.
// A page wider than the ribbon folds its toolbars, the widest first, each
// into one drop-down button of its caption whose menu holds the toolbar's
// actions (a button's menu as a submenu); they unfold as the ribbon grows.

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
    // Adds Button, and to the fold button's menu its action, its menu as a
    // submenu, or a line that clicks it.
    void AddButton(QToolButton* Button);

    // Folded, the buttons and the caption give way to the fold button.
    bool Folded() const { return FFolded; }
    void SetFolded(bool Folded);
    QToolButton* FoldButton() const { return FFoldButton; }
    // The toolbar's width folded or unfolded, whichever it is now.
    int WidthWhen(bool Folded) const;

  private:
    QWidget* FButtonRow;
    QLabel* FCaption;
    QToolButton* FFoldButton;
    std::vector<QToolButton*> FButtons;
    bool FFolded = false;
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

    // Folds the toolbars of every page, the widest first, until each page
    // fits the ribbon's width (or all are folded); unfolds the others.
    // Runs by itself as the ribbon is resized.
    void FitToolbars();

    // As narrow as the pages with every toolbar that folds narrower folded.
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

  signals:
    // A button with neither action nor menu was clicked.
    void ButtonClicked(const QString& Name);

  private:
    QToolButton* MakeButton(const TRibbonButton& Button, QWidget* Parent);
    // The width of the page at Index with every toolbar unfolded, or with
    // each at its least width.
    int PageWidth(int Index, bool Least) const;
    // The ribbon's width beside its pages' (the frame around them).
    int FrameWidth() const;

    std::vector<QAction*> FActions;
};

} // namespace velqor
