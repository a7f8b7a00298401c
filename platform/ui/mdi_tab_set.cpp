/*
 * Keeps a tab bar and an MDI area in step through one list of windows whose positions match the
 * tab indexes. A tab change activates its window and an activated window selects its tab; each
 * side first checks whether the other is already there, which ends the exchange. A close button
 * only asks the window to close: the tab goes in Forget, once the window has accepted its close or
 * is destroyed.
 */
#include "platform/ui/mdi_tab_set.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTabBar>
#include <QToolButton>

#include <algorithm>

namespace velqor {

namespace {

QToolButton* MakeButton(QWidget* Parent, const char* Name, const QString& Hint, Qt::ArrowType Arrow,
                        const QString& Text = {}) {
    auto* Button = new QToolButton(Parent);
    Button->setObjectName(QLatin1String(Name));
    Button->setAutoRaise(true);
    Button->setToolTip(Hint);
    if (Arrow != Qt::NoArrow)
        Button->setArrowType(Arrow);
    else
        Button->setText(Text);
    return Button;
}

} // namespace

TMdiTabSet::TMdiTabSet(QMdiArea* Area, QWidget* Parent) : QWidget(Parent), FArea(Area) {
    FBar = new QTabBar(this);
    FBar->setObjectName("TabBar");
    FBar->setTabsClosable(true);
    FBar->setExpanding(false);
    FBar->setDocumentMode(true);
    // The bar does not scroll; the buttons made below move between the tabs.
    FBar->setUsesScrollButtons(false);
    FBar->setElideMode(Qt::ElideRight);

    auto* First = MakeButton(this, "BotaoPrimeiraAba", "Primeiro", Qt::NoArrow, QStringLiteral("|<"));
    auto* Previous = MakeButton(this, "BotaoAbaAnterior", "Anterior", Qt::LeftArrow);
    auto* Next = MakeButton(this, "BotaoProximaAba", "Próximo", Qt::RightArrow);
    auto* Last = MakeButton(this, "BotaoUltimaAba", "Último", Qt::NoArrow, QStringLiteral(">|"));
    auto* CloseAllButton =
        MakeButton(this, "BotaoFecharAbas", "Fechar Abas", Qt::NoArrow, QStringLiteral("x"));

    auto* Row = new QHBoxLayout(this);
    Row->setContentsMargins(0, 0, 0, 0);
    Row->setSpacing(0);
    // Only the bar stretches, so the buttons keep their size at the end of the row.
    Row->addWidget(FBar, 1);
    for (QToolButton* Button : {First, Previous, Next, Last, CloseAllButton})
        Row->addWidget(Button);

    connect(First, &QToolButton::clicked, this, [this] { Activate(0); });
    connect(Previous, &QToolButton::clicked, this, [this] { Activate(ActiveIndex() - 1); });
    connect(Next, &QToolButton::clicked, this, [this] { Activate(ActiveIndex() + 1); });
    connect(Last, &QToolButton::clicked, this, [this] { Activate(Count() - 1); });
    connect(CloseAllButton, &QToolButton::clicked, this, [this] { CloseAll(); });
    connect(FBar, &QTabBar::tabCloseRequested, this, [this](int Index) { CloseTab(Index); });
    connect(FBar, &QTabBar::currentChanged, this, [this](int Index) {
        // The index is -1 once the last tab is gone, and Window then gives null.
        if (QMdiSubWindow* Window = this->Window(Index); Window && FArea->activeSubWindow() != Window)
            FArea->setActiveSubWindow(Window);
    });
    connect(FArea, &QMdiArea::subWindowActivated, this, &TMdiTabSet::AreaActivated);
}

int TMdiTabSet::AddTab(QMdiSubWindow* Window, const QString& Caption) {
    // The close frees the window by a deferred delete, so it still exists while its tab is
    // removed.
    Window->setAttribute(Qt::WA_DeleteOnClose);
    Window->installEventFilter(this);
    // Covers a window deleted without a close event.
    connect(Window, &QObject::destroyed, this, &TMdiTabSet::Forget);
    // Listed before the tab is added: the first addTab makes tab 0 current and emits
    // currentChanged, whose handler looks up Window(0).
    FWindows.push_back(Window);
    const int Index = FBar->addTab(Caption);
    // The style decides on which side the close button sits; the other side gives null.
    if (QWidget* Close = FBar->tabButton(Index, QTabBar::RightSide)) Close->setToolTip("Fechar");
    if (QWidget* Close = FBar->tabButton(Index, QTabBar::LeftSide)) Close->setToolTip("Fechar");
    Activate(Index);
    return Index;
}

QString TMdiTabSet::Caption(int Index) const {
    return FBar->tabText(Index);
}

QMdiSubWindow* TMdiTabSet::Window(int Index) const {
    return Index >= 0 && Index < Count() ? FWindows[static_cast<size_t>(Index)] : nullptr;
}

int TMdiTabSet::IndexOfCaption(const QString& Caption) const {
    for (int I = 0; I < Count(); ++I)
        if (FBar->tabText(I) == Caption) return I;
    return -1;
}

int TMdiTabSet::ActiveIndex() const {
    return Count() == 0 ? -1 : FBar->currentIndex();
}

void TMdiTabSet::Activate(int Index) {
    // Lets the buttons ask without checking: Previous on tab 0 asks for -1, Next on the last of
    // three asks for 3, and both do nothing.
    if (Index < 0 || Index >= Count()) return;
    FBar->setCurrentIndex(Index);
    // currentChanged is not emitted for a tab that is already current, so the window is activated
    // here in any case.
    FArea->setActiveSubWindow(Window(Index));
}

bool TMdiTabSet::CloseTab(int Index) {
    QMdiSubWindow* Target = Window(Index);
    if (!Target) return false;
    // A window that refuses to close stays; one that closes has left its tab
    // by now (its close is watched).
    return Target->close();
}

bool TMdiTabSet::CloseAll() {
    bool All = true;
    // Runs backwards, as a removed tab shifts only the ones after it: of three, closing 2 leaves 0
    // and 1 in place. A refusal does not stop the loop.
    for (int I = Count() - 1; I >= 0; --I)
        if (!CloseTab(I)) All = false;
    return All;
}

bool TMdiTabSet::eventFilter(QObject* Watched, QEvent* Event) {
    // A closed window is freed later: its tab goes as soon as the window
    // has taken its close. The window hides and shows itself on its own
    // when its state changes, so hiding tells nothing.
    if (Event->type() != QEvent::Close) return QWidget::eventFilter(Watched, Event);
    // Handling the event may delete the window; the pointer then becomes null.
    QPointer<QObject> Window(Watched);
    // The window handles the event here, inside the filter, because only afterwards is it known
    // whether it accepted.
    Watched->event(Event);
    if (Window && Event->isAccepted()) Forget(Window);
    // Prevents a second delivery. The accepted flag stays in the event, so close() still reports a
    // refusal.
    return true;
}

void TMdiTabSet::Forget(QObject* Window) {
    const int Index = IndexOf(Window);
    // A window can come here twice, on its close and again when destroyed; the second time it is
    // no longer listed.
    if (Index < 0) return;
    // The list shrinks before the tab goes, because removeTab may emit currentChanged and its
    // handler needs matching indexes.
    FWindows.erase(FWindows.begin() + Index);
    FBar->removeTab(Index);
    // When called from destroyed, only the QObject part is left, so the cast gives null and the
    // filter is not touched.
    if (auto* Widget = qobject_cast<QMdiSubWindow*>(Window)) Widget->removeEventFilter(this);
}

void TMdiTabSet::AreaActivated(QMdiSubWindow* Window) {
    // The area reports null when no window is active; that is not in the list, so the current tab
    // stays.
    const int Index = IndexOf(Window);
    if (Index >= 0 && FBar->currentIndex() != Index) FBar->setCurrentIndex(Index);
}

int TMdiTabSet::IndexOf(const QObject* Window) const {
    auto It = std::find(FWindows.begin(), FWindows.end(), Window);
    return It == FWindows.end() ? -1 : static_cast<int>(It - FWindows.begin());
}

} // namespace velqor
