#include "platform/ui/ribbon.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <set>
#include <stdexcept>

namespace velqor {

namespace {

[[noreturn]] void Fault(const QString& Text) {
    throw std::invalid_argument(("Ribbon: " + Text).toStdString());
}

} // namespace

TCaptionedToolbar::TCaptionedToolbar(const QString& Caption, QWidget* Parent) : QFrame(Parent) {
    setFrameShape(QFrame::StyledPanel);
    auto* Column = new QVBoxLayout(this);
    Column->setContentsMargins(4, 2, 4, 2);
    Column->setSpacing(2);
    auto* Row = new QHBoxLayout;
    Row->setSpacing(2);
    Column->addLayout(Row, 1);
    FCaption = new QLabel(Caption, this);
    FCaption->setAlignment(Qt::AlignHCenter);
    Column->addWidget(FCaption);
}

QString TCaptionedToolbar::Caption() const {
    return FCaption->text();
}

void TCaptionedToolbar::AddButton(QToolButton* Button) {
    static_cast<QHBoxLayout*>(layout()->itemAt(0)->layout())->addWidget(Button);
    FButtons.push_back(Button);
}

TRibbon::TRibbon(const TRibbonDescription& Description, QWidget* Parent) : QTabWidget(Parent) {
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
        Row->addStretch(1);
        addTab(PageWidget, Page.Caption);
    }
}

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
        Follow();
        connect(Target, &QAction::changed, Widget, Follow);
        connect(Widget, &QToolButton::clicked, Target, [Target] { Target->trigger(); });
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
            Menu->addAction(Target);
        }
        Widget->setMenu(Menu);
        Widget->setPopupMode(QToolButton::InstantPopup);
    } else {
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
    for (int I = 0; I < Page->layout()->count(); ++I)
        if (auto* Bar = qobject_cast<TCaptionedToolbar*>(Page->layout()->itemAt(I)->widget()))
            Result.push_back(Bar);
    return Result;
}

void TRibbon::ShowPage(const QString& Caption) {
    for (int I = 0; I < count(); ++I)
        if (tabText(I) == Caption) {
            setCurrentIndex(I);
            return;
        }
}

} // namespace velqor
