/*
 * Runs the tab set against a real QMdiArea and checks that tabs and windows stay in step wherever
 * a change starts: in the tab bar, the area, the window itself or the buttons. Closing removes a
 * tab at once but frees its window by a deferred delete, so the tests that look at the freeing
 * call FreeClosed first.
 */
#include "platform/ui/mdi_tab_set.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velqor {
namespace {

// A record window that may refuse to close.
class TRecordWindow : public QLabel {
  public:
    using QLabel::QLabel;
    bool Refuse = false;

  protected:
    // The sub-window closes its inner widget first and ignores its own close when that refuses, so
    // this answer decides whether the tab stays.
    void closeEvent(QCloseEvent* Event) override { Refuse ? Event->ignore() : Event->accept(); }
};

// Gives each test a shown frame with the tab set above an empty area. Frame owns both, so the raw
// pointers need no delete.
class MdiTabSet : public testing::Test {
  protected:
    void SetUp() override {
        auto* Column = new QVBoxLayout(&Frame);
        Area = new QMdiArea(&Frame);
        Tabs = new TMdiTabSet(Area, &Frame);
        Tabs->setObjectName("AdvOfficeMDITabSet1");
        Column->addWidget(Tabs);
        Column->addWidget(Area);
        Frame.resize(800, 600);
        Frame.show();
    }
    // Answers a QPointer, which turns null when the window is freed and so lets a test see it.
    QPointer<QMdiSubWindow> Open(const QString& Caption) {
        auto* Record = new TRecordWindow(Caption);
        QMdiSubWindow* Window = Area->addSubWindow(Record, Qt::FramelessWindowHint);
        Window->showMaximized();
        // AddTab makes the new tab current, so after several calls the last window opened is the
        // active one.
        Tabs->AddTab(Window, Caption);
        return Window;
    }
    // No event loop runs in these tests, so deferred deletes wait until they are sent here.
    static void FreeClosed() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    QStringList Captions() const {
        QStringList Result;
        for (int I = 0; I < Tabs->Count(); ++I)
            Result << Tabs->Caption(I);
        return Result;
    }

    QWidget Frame;
    QMdiArea* Area;
    TMdiTabSet* Tabs;
};

TEST_F(MdiTabSet, EachWindowHasATabAndTheCurrentTabIsTheActiveWindow) {
    auto Veiculos = Open("Inclusão de Veículos");
    auto Abastecimentos = Open("Consulta dos Abastecimentos");
    EXPECT_EQ(Captions(), QStringList({"Inclusão de Veículos", "Consulta dos Abastecimentos"}));
    EXPECT_EQ(Tabs->ActiveIndex(), 1);
    EXPECT_EQ(Tabs->IndexOfCaption("Inclusão de Veículos"), 0);
    EXPECT_EQ(Tabs->IndexOfCaption("Inclusão de Fornecedores"), -1);

    Tabs->Activate(0);
    EXPECT_EQ(Area->activeSubWindow(), Veiculos);
    // Bypasses Activate, so only the currentChanged handler can bring the window forward.
    Tabs->TabBar()->setCurrentIndex(1);
    EXPECT_EQ(Area->activeSubWindow(), Abastecimentos);
    // The opposite direction: the area announces the window and the tab set moves its tab.
    Area->setActiveSubWindow(Veiculos);
    EXPECT_EQ(Tabs->ActiveIndex(), 0);
}

TEST_F(MdiTabSet, TheTabsCloseButtonClosesAndFreesItsWindow) {
    auto First = Open("Inclusão de Veículos");
    auto Second = Open("Alteração de Veículos");
    QWidget* Close = Tabs->TabBar()->tabButton(0, QTabBar::RightSide);
    ASSERT_NE(Close, nullptr);
    EXPECT_EQ(Close->toolTip(), "Fechar");
    // The click reaches CloseTab through the bar's tabCloseRequested signal.
    static_cast<QAbstractButton*>(Close)->click();
    // The tab goes at once, so that opening the same caption again makes a new one.
    EXPECT_EQ(Captions(), QStringList({"Alteração de Veículos"}));
    // The remaining window moved from index 1 to 0 in the list as its tab did in the bar.
    EXPECT_EQ(Tabs->Window(0), Second);
    FreeClosed();
    EXPECT_TRUE(First.isNull());
    EXPECT_FALSE(Second.isNull());
}

TEST_F(MdiTabSet, AWindowClosingItselfOrFreedTakesItsTabAlong) {
    auto First = Open("a");
    auto Second = Open("b");
    auto Third = Open("c");
    // The two ways out: a close is seen by the event filter, the delete below only through the
    // destroyed signal.
    First->close();
    delete Third;
    EXPECT_EQ(Captions(), QStringList({"b"}));
    // Hidden with the frame is not closed.
    Frame.hide();
    // Hiding and showing the frame sends the windows no close event, so tab b stays.
    Frame.show();
    EXPECT_EQ(Captions(), QStringList({"b"}));
}

TEST_F(MdiTabSet, CloseAllClosesEveryWindowButOneThatRefuses) {
    Open("a");
    auto Refusing = Open("b");
    Open("c");
    static_cast<TRecordWindow*>(Refusing->widget())->Refuse = true;
    // The order is c, b, a: b refuses, yet a is still closed after it, and one refusal makes the
    // answer false.
    EXPECT_FALSE(Tabs->CloseAll());
    EXPECT_EQ(Captions(), QStringList({"b"}));
    static_cast<TRecordWindow*>(Refusing->widget())->Refuse = false;
    EXPECT_TRUE(Tabs->CloseAll());
    EXPECT_EQ(Tabs->Count(), 0);
    EXPECT_EQ(Tabs->ActiveIndex(), -1);
    FreeClosed();
    // The window that refused earlier is freed like the others once it has accepted a close.
    EXPECT_TRUE(Refusing.isNull());
}

TEST_F(MdiTabSet, TheBarsButtonsGoToTheTabsAndCloseThem) {
    Open("a");
    Open("b");
    Open("c");
    struct TButton {
        const char* Name;
        const char* Hint;
        int ActiveAfter;
    };
    Tabs->Activate(1);
    // The rows are clicks in sequence, starting from tab 1 of three: first goes to 0, previous
    // stays at 0, next goes to 1, then 2, then stays at 2, last stays at 2 and previous goes back
    // to 1. Reordering them changes the expected indexes.
    const TButton Buttons[] = {{"BotaoPrimeiraAba", "Primeiro", 0}, {"BotaoAbaAnterior", "Anterior", 0},
                               {"BotaoProximaAba", "Próximo", 1},   {"BotaoProximaAba", "Próximo", 2},
                               {"BotaoProximaAba", "Próximo", 2},   {"BotaoUltimaAba", "Último", 2},
                               {"BotaoAbaAnterior", "Anterior", 1}};
    for (const TButton& Item : Buttons) {
        SCOPED_TRACE(Item.Name);
        auto* Button = Tabs->findChild<QToolButton*>(Item.Name);
        ASSERT_NE(Button, nullptr);
        EXPECT_EQ(Button->toolTip(), Item.Hint);
        Button->click();
        EXPECT_EQ(Tabs->ActiveIndex(), Item.ActiveAfter);
    }
    auto* CloseAll = Tabs->findChild<QToolButton*>("BotaoFecharAbas");
    EXPECT_EQ(CloseAll->toolTip(), "Fechar Abas");
    // No window refuses here, so one click empties the bar.
    CloseAll->click();
    EXPECT_EQ(Tabs->Count(), 0);
    // No button inserts a new tab.
    for (QToolButton* Button : Tabs->findChildren<QToolButton*>())
        EXPECT_NE(Button->toolTip(), "Inserir novo item");
}

} // namespace
} // namespace velqor
