/*
 * Checks TRibbon through the widgets it builds: each test makes a fresh ribbon from SmallRibbon,
 * drives it by clicks, triggers, resizes or changed actions, and compares what the widgets then
 * report. Widgets are looked up by object name, and toolbars by their position in the description,
 * so both are part of what the tests rely on. The structure is compared as a text outline, and
 * folding as the captions of the folded toolbars and the names still within reach. Tests that
 * depend on layout or the pointer show the ribbon and run the event loop before they read
 * anything.
 */
#include "platform/ui/ribbon.h"

#include "platform/ui/test_ribbon_outline.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QMainWindow>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace velqor {
namespace {

// Covers each kind of button: one with a menu, two with an action, and one with neither, which
// appears on both pages. The order matters to the tests below, which take the toolbars of the
// first page by index (0 the menu, 1 the action, 2 the plain button) and expect the Exc action as
// the last menu line.
TRibbonDescription SmallRibbon() {
    TRibbonDescription Ribbon;
    Ribbon.Actions = {
        {"CAD_TipoCombustivel_Inc", "1 Cadastros", "Inclusão de Tipos de Combustíveis", ""},
        {"CAD_TipoCombustivel_Alt", "1 Cadastros", "Alteração de Tipos de Combustíveis", ""},
        {"CAD_TipoCombustivel_Con", "1 Cadastros", "Consulta de Tipos de Combustíveis", ""},
        {"CAD_TipoCombustivel_Exc", "1 Cadastros", "Exclusão de Tipos de Combustíveis", ""},
        {"SIS_Atualiza", "9 Sistema", "Atualiza Programa", "Verifica se existem atualizações do programa."},
        {"FER_Reordena", "8 Ferramenta", "Reordena Arquivos", ""},
    };
    // Placed on both pages, so the ribbon holds two buttons of one object name. Only action names
    // have to be unique.
    const TRibbonButton Sair{"MenuBotaoSair", "Sair", "Encerra a execução do programa.", "", {}};
    Ribbon.Pages = {
        {"Principal",
         {{"Cadastros Gerais",
           {{"BotaoCombustiveis",
             "Combustíveis",
             "",
             "",
             {{"CAD_TipoCombustivel_Inc"},
              {"CAD_TipoCombustivel_Alt"},
              {"CAD_TipoCombustivel_Con"},
              TRibbonMenuItem::Separator(),
              {"CAD_TipoCombustivel_Exc"}}}}},
          {"Atualiza", {{"BotaoAtualiza", "", "", "SIS_Atualiza", {}}}},
          {"Sair", {Sair}}}},
        {"Ferramentas",
         {{"Sair", {Sair}}, {"Reordena", {{"BotaoReordena", "Reordena", "", "FER_Reordena", {}}}}}},
    };
    return Ribbon;
}

TEST(Ribbon, PagesToolbarsButtonsAndMenusFollowTheDescription) {
    TRibbon Ribbon(SmallRibbon());
    // BotaoAtualiza has no caption of its own in the description, so its line shows "Atualiza
    // Programa", the caption of its action. BotaoReordena has one and keeps "Reordena", although
    // its action is called "Reordena Arquivos".
    const QStringList Golden = {
        "page Principal",
        "  toolbar Cadastros Gerais",
        "    button BotaoCombustiveis \"Combustíveis\" menu BotaoCombustiveisMenu",
        "      CAD_TipoCombustivel_Inc \"Inclusão de Tipos de Combustíveis\"",
        "      CAD_TipoCombustivel_Alt \"Alteração de Tipos de Combustíveis\"",
        "      CAD_TipoCombustivel_Con \"Consulta de Tipos de Combustíveis\"",
        "      -",
        "      CAD_TipoCombustivel_Exc \"Exclusão de Tipos de Combustíveis\"",
        "  toolbar Atualiza",
        "    button BotaoAtualiza \"Atualiza Programa\" -> SIS_Atualiza",
        "  toolbar Sair",
        "    button MenuBotaoSair \"Sair\"",
        "page Ferramentas",
        "  toolbar Sair",
        "    button MenuBotaoSair \"Sair\"",
        "  toolbar Reordena",
        "    button BotaoReordena \"Reordena\" -> FER_Reordena",
    };
    EXPECT_EQ(RibbonOutline(Ribbon), Golden);
}

TEST(Ribbon, EveryActionIsFoundByNameFromTheWindowThatHoldsTheRibbon) {
    QMainWindow Window;
    // The window is the parent and deletes the ribbon, so the test must not.
    auto* Ribbon = new TRibbon(SmallRibbon(), &Window);
    Ribbon->setObjectName("Ribbon1");
    Window.setMenuWidget(Ribbon);
    EXPECT_EQ(Window.findChild<TRibbon*>("Ribbon1"), Ribbon);
    const TRibbonDescription Description = SmallRibbon();
    ASSERT_EQ(Ribbon->Actions().size(), Description.Actions.size());
    for (const TActionDescription& Item : Description.Actions) {
        SCOPED_TRACE(Item.Name.toStdString());
        // The search from the window is recursive, so it reaches the actions as children of the
        // ribbon, two levels down.
        auto* Action = Window.findChild<QAction*>(Item.Name);
        ASSERT_NE(Action, nullptr);
        EXPECT_EQ(Action, Ribbon->Action(Item.Name));
        EXPECT_EQ(Action->text(), Item.Caption);
        EXPECT_EQ(Action->property("category").toString(), Item.Category);
    }
    EXPECT_EQ(Ribbon->Action("SIS_Atualiza")->toolTip(), "Verifica se existem atualizações do programa.");
    EXPECT_EQ(Ribbon->Action("NoSuchAction"), nullptr);
    // Two buttons bear this name; both come from the same entry, so the hint is the same whichever
    // is found.
    EXPECT_EQ(Window.findChild<QToolButton*>("MenuBotaoSair")->toolTip(), "Encerra a execução do programa.");
}

TEST(Ribbon, ButtonsRunTheirActionAndFollowItsState) {
    TRibbon Ribbon(SmallRibbon());
    QAction* Atualiza = Ribbon.Action("SIS_Atualiza");
    auto* Button = Ribbon.findChild<QToolButton*>("BotaoAtualiza");
    int Triggered = 0;
    QObject::connect(Atualiza, &QAction::triggered, [&Triggered] { ++Triggered; });
    Button->click();
    EXPECT_EQ(Triggered, 1);

    Atualiza->setEnabled(false);
    EXPECT_FALSE(Button->isEnabled());
    // QAbstractButton::click does nothing on a disabled button, so the count stays at 1.
    Button->click();
    EXPECT_EQ(Triggered, 1);
    Atualiza->setVisible(false);
    // The ribbon is never shown here, so isVisible would be false for every button; isHidden tells
    // whether this button itself was hidden.
    EXPECT_TRUE(Button->isHidden());
    Atualiza->setVisible(true);
    EXPECT_FALSE(Button->isHidden());
    // The button's own caption stays when the action changes.
    Button->setText("");
    // The action has been disabled since the earlier step, so this is a real change and the action
    // announces it. The button must take over the enabled state but not the action's caption,
    // hence the text emptied just before.
    Atualiza->setEnabled(true);
    EXPECT_TRUE(Button->isEnabled());
    EXPECT_EQ(Button->text(), "");

    // A menu line of a disabled action is disabled: the rights reach the menus.
    Ribbon.Action("CAD_TipoCombustivel_Exc")->setEnabled(false);
    QMenu* Menu = Ribbon.findChild<QMenu*>("BotaoCombustiveisMenu");
    // The last line is the Exc action, the one after the separator.
    EXPECT_FALSE(Menu->actions().back()->isEnabled());
}

// The open menu holds the mouse, so its button never hears it leave: once
// the menu is gone, a button the cursor is not over is drawn as left, not
// as hovered; one the cursor is over keeps its hover.
TEST(Ribbon, AMenuButtonIsNoLongerHoveredOnceItsMenuClosesElsewhere) {
    TRibbon Ribbon(SmallRibbon());
    Ribbon.resize(900, 120);
    Ribbon.show();
    QCoreApplication::processEvents();
    auto* Button = Ribbon.findChild<QToolButton*>("BotaoCombustiveis");
    QMenu* Menu = Ribbon.findChild<QMenu*>("BotaoCombustiveisMenu");
    ASSERT_TRUE(Button && Menu);
    for (const bool Over : {false, true}) {
        const QPoint Centre = Button->mapToGlobal(Button->rect().center());
        // The offset goes 300 pixels down, well below a ribbon laid out 120 high, so the cursor is
        // clear of the button.
        QCursor::setPos(Over ? Centre : Centre + QPoint(400, 300));
        // Sets the hover by hand, as it stands while the menu is open, and the next line announces
        // the closing without opening a menu. In both rounds the button starts out hovered, so
        // only the cursor's place can make the results differ.
        Button->setAttribute(Qt::WA_UnderMouse, true);
        emit Menu->aboutToHide();
        QCoreApplication::processEvents();
        EXPECT_EQ(Button->underMouse(), Over) << (Over ? "over" : "elsewhere");
    }
}

TEST(Ribbon, AButtonWithoutActionOrMenuReportsItsClick) {
    TRibbon Ribbon(SmallRibbon());
    QStringList Clicked;
    QObject::connect(&Ribbon, &TRibbon::ButtonClicked, [&Clicked](const QString& Name) { Clicked << Name; });
    Ribbon.ShowPage("Ferramentas");
    EXPECT_EQ(Ribbon.currentIndex(), 1);
    Ribbon.ShowPage("Nenhuma");
    EXPECT_EQ(Ribbon.currentIndex(), 1);
    // Finds the buttons of both pages. One of them is on the page not showing, but click needs an
    // enabled button, not a visible one, so two reports are expected.
    for (QToolButton* Sair : Ribbon.findChildren<QToolButton*>("MenuBotaoSair"))
        Sair->click();
    EXPECT_EQ(Clicked, QStringList({"MenuBotaoSair", "MenuBotaoSair"}));
}

// The toolbars of the page at Index that are folded, by caption.
QStringList FoldedToolbars(const TRibbon& Ribbon, int Index) {
    QStringList Folded;
    for (TCaptionedToolbar* Bar : Ribbon.Toolbars(Index))
        if (Bar->Folded()) Folded << Bar->Caption();
    return Folded;
}

// Keeps the height and runs the pending events, so that the layout has caught up before the caller
// reads which toolbars are folded.
void ResizeAndSettle(QWidget& Widget, int Width) {
    Widget.resize(Width, Widget.height());
    QCoreApplication::processEvents();
}

TEST(Ribbon, ANarrowRibbonFoldsTheWidestToolbarsFirstAndUnfoldsAsItGrows) {
    TRibbon Ribbon(SmallRibbon());
    // Qt holds back the resize events of a hidden widget until it is shown, so the folding could
    // not be followed without this.
    Ribbon.show();
    // Taken before anything is narrowed, as the width at which no toolbar has to fold.
    const int Full = Ribbon.sizeHint().width();
    ResizeAndSettle(Ribbon, Full);
    EXPECT_EQ(FoldedToolbars(Ribbon, 0), QStringList());
    // The widest toolbar of the page Principal, whose width measures true.
    const std::vector<TCaptionedToolbar*> Bars = Ribbon.Toolbars(0);
    // On a tie max_element gives the leftmost of the widest.
    TCaptionedToolbar* Widest = *std::max_element(
        Bars.begin(), Bars.end(), [](auto* A, auto* B) { return A->WidthWhen(false) < B->WidthWhen(false); });
    EXPECT_EQ(Widest->WidthWhen(false), Widest->sizeHint().width());

    // Narrowed a pixel at a time, the widest folds first, alone.
    const int Least = Ribbon.minimumSizeHint().width();
    // Without room between the two widths the loop below would not run a single step.
    ASSERT_LT(Least, Full);
    int Width = Full;
    // Stops at the first fold. Larger steps could jump past the widths at which just one toolbar
    // is folded, and the check for a single caption would fail.
    while (Width > Least && FoldedToolbars(Ribbon, 0).isEmpty())
        ResizeAndSettle(Ribbon, --Width);
    EXPECT_EQ(FoldedToolbars(Ribbon, 0), QStringList{Widest->Caption()});
    // The same check as before narrowing, now in the folded state: WidthWhen has to agree with the
    // real size hint in both.
    EXPECT_EQ(Widest->WidthWhen(true), Widest->sizeHint().width());
    EXPECT_LT(Widest->WidthWhen(true), Widest->WidthWhen(false));
    EXPECT_TRUE(Widest->FoldButton()->isVisible());
    EXPECT_EQ(Widest->FoldButton()->text(), Widest->Caption());

    // At its least width whatever folds narrower is folded, and everything
    // still lies within reach.
    const QStringList Everything = {"CAD_TipoCombustivel_Inc",
                                    "CAD_TipoCombustivel_Alt",
                                    "CAD_TipoCombustivel_Con",
                                    "CAD_TipoCombustivel_Exc",
                                    "SIS_Atualiza",
                                    "MenuBotaoSair",
                                    "MenuBotaoSair",
                                    "FER_Reordena"};
    ResizeAndSettle(Ribbon, Least);
    // A toolbar whose fold button would be no narrower than its own buttons gains nothing by
    // folding and stays open, so the expected state is worked out from the widths for each
    // toolbar.
    for (TCaptionedToolbar* Bar : Bars)
        EXPECT_EQ(Bar->Folded(), Bar->WidthWhen(true) < Bar->WidthWhen(false))
            << Bar->Caption().toStdString();
    // The list is the same folded or not, because a fold button's menu yields the names its
    // buttons would. MenuBotaoSair stands twice, once for each page.
    EXPECT_EQ(ReachableNames(Ribbon), Everything);

    ResizeAndSettle(Ribbon, Full + 100);
    EXPECT_EQ(FoldedToolbars(Ribbon, 0), QStringList());
    // The second page is not the one showing, yet its toolbars must be unfolded too.
    EXPECT_EQ(FoldedToolbars(Ribbon, 1), QStringList());
    EXPECT_EQ(ReachableNames(Ribbon), Everything);
}

TEST(Ribbon, AFoldButtonsMenuRunsTheToolbarsActionsAndReportsItsClicks) {
    TRibbon Ribbon(SmallRibbon());
    QStringList Done;
    QObject::connect(&Ribbon, &TRibbon::ButtonClicked, [&Done](const QString& Name) { Done << Name; });
    // Action is captured by value because the loop variable is gone when the signal arrives, while
    // Done, captured by reference, outlives the triggers.
    for (QAction* Action : Ribbon.Actions())
        QObject::connect(Action, &QAction::triggered, [&Done, Action] { Done << Action->objectName(); });
    const std::vector<TCaptionedToolbar*> Bars = Ribbon.Toolbars(0);
    // Cadastros Gerais: the button's menu as a submenu of its caption.
    const QList<QAction*> Cadastros = Bars[0]->FoldButton()->menu()->actions();
    ASSERT_EQ(Cadastros.size(), 1);
    ASSERT_NE(Cadastros[0]->menu(), nullptr);
    EXPECT_EQ(Cadastros[0]->text(), "Combustíveis");
    Cadastros[0]->menu()->actions().front()->trigger();
    // Atualiza: the action itself, with its caption; Sair: a line that clicks.
    const QList<QAction*> Atualiza = Bars[1]->FoldButton()->menu()->actions();
    ASSERT_EQ(Atualiza.size(), 1);
    // The very same QAction, not a copy, so its enabled and visible state reaches the folded
    // toolbar as well.
    EXPECT_EQ(Atualiza[0], Ribbon.Action("SIS_Atualiza"));
    Atualiza[0]->trigger();
    const QList<QAction*> Sair = Bars[2]->FoldButton()->menu()->actions();
    ASSERT_EQ(Sair.size(), 1);
    EXPECT_EQ(Sair[0]->text(), "Sair");
    // Triggering the line clicks the button behind it, so the name arrives through ButtonClicked
    // and not through an action.
    Sair[0]->trigger();
    EXPECT_EQ(Done, (QStringList{"CAD_TipoCombustivel_Inc", "SIS_Atualiza", "MenuBotaoSair"}));
}

TEST(Ribbon, AFaultyDescriptionIsRefusedNamingTheFault) {
    struct TCase {
        const char* Fault;
        std::function<void(TRibbonDescription&)> Spoil;
    };
    // Each case brings in one fault and leaves the rest valid, so the message can only be about
    // that fault. The last one, for example, gives the menu button an action that does exist, so
    // that having both is what gets refused, not an unknown name.
    const TCase Cases[] = {
        {"two actions are named SIS_Atualiza",
         [](TRibbonDescription& D) {
             D.Actions.push_back({"SIS_Atualiza", "", "", ""});
         }},
        {"an action has no name", [](TRibbonDescription& D) { D.Actions.push_back({}); }},
        {"the button BotaoAtualiza names no action SIS_Nada",
         [](TRibbonDescription& D) { D.Pages[0].Toolbars[1].Buttons[0].Action = "SIS_Nada"; }},
        {"the menu of BotaoCombustiveis names no action CAD_Nada",
         [](TRibbonDescription& D) { D.Pages[0].Toolbars[0].Buttons[0].Menu.push_back({"CAD_Nada"}); }},
        {"the button BotaoCombustiveis has both an action and a menu",
         [](TRibbonDescription& D) { D.Pages[0].Toolbars[0].Buttons[0].Action = "SIS_Atualiza"; }},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Fault);
        // A fresh description for every case, so that faults do not add up.
        TRibbonDescription Description = SmallRibbon();
        Case.Spoil(Description);
        try {
            TRibbon Ribbon(Description);
            // Reached only when the constructor raises nothing. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& E) {
            // The whole text is compared, with the prefix "Ribbon: ", so rewording a message in
            // the constructor means changing it here too.
            EXPECT_EQ(std::string(E.what()), std::string("Ribbon: ") + Case.Fault);
        }
    }
}

} // namespace
} // namespace velqor
