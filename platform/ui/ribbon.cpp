/*
 * Builds a tabbed ribbon from a description and folds toolbars into single menu buttons when a
 * page is too narrow for them. The actions are made first, then the pages, whose buttons look
 * their actions up by name. As each button joins a toolbar, its entry also goes into the toolbar's
 * hidden fold menu, so folding later only swaps what is visible. Showing, resizing and layout
 * requests all lead to FitToolbars, which chooses from the widths each toolbar would have folded
 * and unfolded.
 */
#include "platform/ui/ribbon.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace velqor {

namespace {

// A description that contradicts itself ends the ribbon's construction with an exception, rather
// than leaving a button that does nothing.
[[noreturn]] void Fault(const QString& Text) {
    throw std::invalid_argument(("Ribbon: " + Text).toStdString());
}

// An open menu takes the mouse: its button never hears the mouse leave and
// would stay drawn as hovered (pressed-looking) after its use. Once the menu
// is gone, a button the cursor is not over is told the mouse has left.
void LeaveWhenMenuCloses(QToolButton* Button, QMenu* Menu) {
    // aboutToHide comes while the menu is still open, so the check waits for the next turn of the
    // event loop. Button is the context of both connections: if it is destroyed meanwhile, the
    // call is dropped.
    QObject::connect(Menu, &QMenu::aboutToHide, Button, [Button] {
        QTimer::singleShot(0, Button, [Button] {
            if (Button->rect().contains(Button->mapFromGlobal(QCursor::pos()))) return;
            // The hovered look is drawn from this attribute, so it is cleared before the event and
            // the repaint.
            Button->setAttribute(Qt::WA_UnderMouse, false);
            QEvent Leave(QEvent::Leave);
            QApplication::sendEvent(Button, &Leave);
            Button->update();
        });
    });
}

} // namespace

// Starts unfolded, with the button row and caption showing and the fold button hidden in the same
// column. The fold button has its menu from the start, so that AddButton can fill it.
TCaptionedToolbar::TCaptionedToolbar(const QString& Caption, QWidget* Parent) : QFrame(Parent) {
    setFrameShape(QFrame::StyledPanel);
    auto* Column = new QVBoxLayout(this);
    Column->setContentsMargins(4, 2, 4, 2);
    Column->setSpacing(2);
    FButtonRow = new QWidget(this);
    auto* Row = new QHBoxLayout(FButtonRow);
    Row->setContentsMargins(0, 0, 0, 0);
    Row->setSpacing(2);
    Column->addWidget(FButtonRow, 1);
    FFoldButton = new QToolButton(this);
    FFoldButton->setAutoRaise(true);
    FFoldButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    FFoldButton->setText(Caption);
    FFoldButton->setPopupMode(QToolButton::InstantPopup);
    FFoldButton->setMenu(new QMenu(FFoldButton));
    LeaveWhenMenuCloses(FFoldButton, FFoldButton->menu());
    FFoldButton->hide();
    Column->addWidget(FFoldButton, 1);
    FCaption = new QLabel(Caption, this);
    FCaption->setAlignment(Qt::AlignHCenter);
    Column->addWidget(FCaption);
}

QString TCaptionedToolbar::Caption() const {
    return FCaption->text();
}

// Button must come with its menu or its "foldAction" property already set, since they decide its
// entry in the fold menu.
void TCaptionedToolbar::AddButton(QToolButton* Button) {
    FButtonRow->layout()->addWidget(Button);
    FButtons.push_back(Button);
    QMenu* Fold = FFoldButton->menu();
    if (QMenu* Menu = Button->menu()) {
        // As a submenu it is listed by its title, which a button's own menu does not need.
        Menu->setTitle(Button->text());
        Fold->addMenu(Menu);
    } else if (auto* Action = Button->property("foldAction").value<QAction*>()) {
        // The very action of the button is listed, so the entry is enabled, hidden and triggered
        // along with it.
        Fold->addAction(Action);
    } else {
        // A button with neither gets an entry that clicks it, so whoever listens to the button
        // cannot tell the two apart. click() works on a button hidden by folding, but does nothing
        // on a disabled one.
        auto* Click = new QAction(Button->text(), Fold);
        Click->setObjectName(Button->objectName());
        Click->setToolTip(Button->toolTip());
        connect(Click, &QAction::triggered, Button, &QToolButton::click);
        Fold->addAction(Click);
    }
}

void TCaptionedToolbar::SetFolded(bool Folded) {
    // A change of visibility asks for a new layout, on which the ribbon fits its toolbars again;
    // returning here when nothing changes lets that come to rest.
    if (Folded == FFolded) return;
    FFolded = Folded;
    FButtonRow->setVisible(!Folded);
    FCaption->setVisible(!Folded);
    FFoldButton->setVisible(Folded);
}

// Reckoned from size hints, not from the present size, so either width can be asked for whatever
// the state now.
int TCaptionedToolbar::WidthWhen(bool Folded) const {
    const QMargins Frame = contentsMargins();
    const QMargins Column = layout()->contentsMargins();
    const int Content = Folded ? FFoldButton->sizeHint().width()
                               : std::max(FButtonRow->sizeHint().width(), FCaption->sizeHint().width());
    return Frame.left() + Frame.right() + Column.left() + Column.right() + Content;
}

TRibbon::TRibbon(const TRibbonDescription& Description, QWidget* Parent) : QTabWidget(Parent) {
    // As high as its buttons, however high the window.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Names must be unique, as Action() answers the first match and a second one could never be
    // reached.
    std::set<QString> Names;
    FActions.reserve(Description.Actions.size());
    for (const TActionDescription& Item : Description.Actions) {
        if (Item.Name.isEmpty()) Fault("an action has no name");
        if (!Names.insert(Item.Name).second) Fault("two actions are named " + Item.Name);
        auto* Action = new QAction(Item.Caption, this);
        Action->setObjectName(Item.Name);
        Action->setToolTip(Item.Hint.isEmpty() ? Item.Caption : Item.Hint);
        Action->setStatusTip(Item.Hint);
        Action->setProperty("category", Item.Category);
        FActions.push_back(Action);
    }
    for (const TRibbonPage& Page : Description.Pages) {
        auto* PageWidget = new QWidget(this);
        auto* Row = new QHBoxLayout(PageWidget);
        Row->setContentsMargins(2, 2, 2, 2);
        for (const TRibbonToolbar& Toolbar : Page.Toolbars) {
            auto* Bar = new TCaptionedToolbar(Toolbar.Caption, PageWidget);
            for (const TRibbonButton& Button : Toolbar.Buttons)
                Bar->AddButton(MakeButton(Button, Bar));
            Row->addWidget(Bar);
        }
        // Takes the spare width, keeping the toolbars together at the left.
        Row->addStretch(1);
        addTab(PageWidget, Page.Caption);
    }
}

// Makes one of three kinds of button: one that triggers an action, one that opens a menu of
// actions, or a plain one that reports its name through ButtonClicked.
QToolButton* TRibbon::MakeButton(const TRibbonButton& Button, QWidget* Parent) {
    if (!Button.Action.isEmpty() && !Button.Menu.empty())
        Fault("the button " + Button.Name + " has both an action and a menu");
    auto* Widget = new QToolButton(Parent);
    Widget->setObjectName(Button.Name);
    Widget->setAutoRaise(true);
    Widget->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    Widget->setText(Button.Caption);
    Widget->setToolTip(Button.Hint);
    if (!Button.Action.isEmpty()) {
        QAction* Target = Action(Button.Action);
        if (!Target) Fault("the button " + Button.Name + " names no action " + Button.Action);
        Widget->setProperty("action", Button.Action);
        if (Button.Caption.isEmpty()) Widget->setText(Target->text());
        if (Button.Hint.isEmpty()) Widget->setToolTip(Target->toolTip());
        auto Follow = [Widget, Target] {
            Widget->setEnabled(Target->isEnabled());
            Widget->setVisible(Target->isVisible());
        };
        // changed is emitted only for later changes, so the starting state is copied here.
        Follow();
        connect(Target, &QAction::changed, Widget, Follow);
        connect(Widget, &QToolButton::clicked, Target, [Target] { Target->trigger(); });
        // Not the button's default action, which would take its look: the
        // fold button's menu finds it here.
        Widget->setProperty("foldAction", QVariant::fromValue(Target));
    } else if (!Button.Menu.empty()) {
        auto* Menu = new QMenu(Widget);
        Menu->setObjectName(Button.Name + "Menu");
        for (const TRibbonMenuItem& Item : Button.Menu) {
            if (Item.IsSeparator()) {
                Menu->addSeparator();
                continue;
            }
            QAction* Target = Action(Item.Action);
            if (!Target) Fault("the menu of " + Button.Name + " names no action " + Item.Action);
            // The ribbon's own action is put in the menu, so its state shows there without further
            // work.
            Menu->addAction(Target);
        }
        Widget->setMenu(Menu);
        Widget->setPopupMode(QToolButton::InstantPopup);
        LeaveWhenMenuCloses(Widget, Menu);
    } else {
        // Copied for the lambda, as the description may be gone when the button is clicked.
        const QString Name = Button.Name;
        connect(Widget, &QToolButton::clicked, this, [this, Name] { emit ButtonClicked(Name); });
    }
    return Widget;
}

QAction* TRibbon::Action(const QString& Name) const {
    for (QAction* Action : FActions)
        if (Action->objectName() == Name) return Action;
    return nullptr;
}

std::vector<TCaptionedToolbar*> TRibbon::Toolbars(int Index) const {
    std::vector<TCaptionedToolbar*> Result;
    QWidget* Page = widget(Index);
    if (!Page) return Result;
    // The stretch at the end of the row has no widget, so the cast passes over it.
    for (int I = 0; I < Page->layout()->count(); ++I)
        if (auto* Bar = qobject_cast<TCaptionedToolbar*>(Page->layout()->itemAt(I)->widget()))
            Result.push_back(Bar);
    return Result;
}

// The width the page needs with every toolbar unfolded or, with Least, each in its narrower form.
// Index must be that of an existing page.
int TRibbon::PageWidth(int Index, bool Least) const {
    QLayout* Row = widget(Index)->layout();
    const std::vector<TCaptionedToolbar*> Bars = Toolbars(Index);
    const QMargins Margins = Row->contentsMargins();
    // Spacing lies only between toolbars: two gaps for three, and none, not minus one, for an
    // empty page.
    int Width = Margins.left() + Margins.right() + Row->spacing() * std::max(0, int(Bars.size()) - 1);
    for (TCaptionedToolbar* Bar : Bars)
        Width += Least ? std::min(Bar->WidthWhen(true), Bar->WidthWhen(false)) : Bar->WidthWhen(false);
    return Width;
}

// What the tab widget's frame takes from the width, as the current style draws it.
int TRibbon::FrameWidth() const {
    QStyleOptionTabWidgetFrame Option;
    initStyleOption(&Option);
    return width() - style()->subElementRect(QStyle::SE_TabWidgetTabContents, &Option, this).width();
}

// Folds as few toolbars as the widest-first order allows, on every page and not just the current
// one. Leaving margins aside, toolbars of 300, 200 and 100 that fold to 60 need 600; with 500
// available, folding the first saves 240, and at 360 the others stay open.
void TRibbon::FitToolbars() {
    const int Available = width() - FrameWidth();
    for (int Index = 0; Index < count(); ++Index) {
        const std::vector<TCaptionedToolbar*> Bars = Toolbars(Index);
        int Width = PageWidth(Index, /*Least=*/false);
        // The widest first; of equal ones, the leftmost.
        std::vector<TCaptionedToolbar*> Widest = Bars;
        std::stable_sort(Widest.begin(), Widest.end(), [](TCaptionedToolbar* A, TCaptionedToolbar* B) {
            return A->WidthWhen(false) > B->WidthWhen(false);
        });
        std::set<TCaptionedToolbar*> Folding;
        for (TCaptionedToolbar* Bar : Widest) {
            if (Width <= Available) break;
            // A toolbar of one short button is no narrower folded.
            const int Saved = Bar->WidthWhen(false) - Bar->WidthWhen(true);
            if (Saved <= 0) continue;
            Width -= Saved;
            Folding.insert(Bar);
        }
        // Applied to all only after the choice is made, so toolbars folded earlier open again when
        // there is room.
        for (TCaptionedToolbar* Bar : Bars)
            Bar->SetFolded(Folding.count(Bar) > 0);
    }
}

// Lets the ribbon shrink to its narrowest folded form, though never below its tabs. A minimum
// taken from the open toolbars could stop the window from getting narrow enough to fold them.
QSize TRibbon::minimumSizeHint() const {
    QSize Size = QTabWidget::minimumSizeHint();
    int Widest = 0;
    for (int Index = 0; Index < count(); ++Index)
        Widest = std::max(Widest, PageWidth(Index, /*Least=*/true));
    Size.setWidth(std::max(tabBar()->sizeHint().width(), Widest + FrameWidth()));
    return Size;
}

void TRibbon::resizeEvent(QResizeEvent* Event) {
    QTabWidget::resizeEvent(Event);
    FitToolbars();
}

bool TRibbon::event(QEvent* Event) {
    const bool Result = QTabWidget::event(Event);
    // A button's caption changed (and with it the toolbars' widths).
    if (Event->type() == QEvent::LayoutRequest) FitToolbars();
    return Result;
}

void TRibbon::showEvent(QShowEvent* Event) {
    // Fitted before the base class handles the event, so the toolbars are already chosen by then.
    FitToolbars();
    QTabWidget::showEvent(Event);
}

// Goes to the first page with this caption; an unknown caption leaves the current page as it is.
void TRibbon::ShowPage(const QString& Caption) {
    for (int I = 0; I < count(); ++I)
        if (tabText(I) == Caption) {
            setCurrentIndex(I);
            return;
        }
}

} // namespace velqor
