#include "platform/ui/ribbon.h"

#include "platform/ui/test_ribbon_outline.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velqor {
namespace {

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
    auto* Ribbon = new TRibbon(SmallRibbon(), &Window);
    Ribbon->setObjectName("Ribbon1");
    Window.setMenuWidget(Ribbon);
    EXPECT_EQ(Window.findChild<TRibbon*>("Ribbon1"), Ribbon);
    const TRibbonDescription Description = SmallRibbon();
    ASSERT_EQ(Ribbon->Actions().size(), Description.Actions.size());
    for (const TActionDescription& Item : Description.Actions) {
        SCOPED_TRACE(Item.Name.toStdString());
        auto* Action = Window.findChild<QAction*>(Item.Name);
        ASSERT_NE(Action, nullptr);
        EXPECT_EQ(Action, Ribbon->Action(Item.Name));
        EXPECT_EQ(Action->text(), Item.Caption);
        EXPECT_EQ(Action->property("category").toString(), Item.Category);
    }
    EXPECT_EQ(Ribbon->Action("SIS_Atualiza")->toolTip(), "Verifica se existem atualizações do programa.");
    EXPECT_EQ(Ribbon->Action("NoSuchAction"), nullptr);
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
    Button->click();
    EXPECT_EQ(Triggered, 1);
    Atualiza->setVisible(false);
    EXPECT_TRUE(Button->isHidden());
    Atualiza->setVisible(true);
    EXPECT_FALSE(Button->isHidden());
    // The button's own caption stays when the action changes.
    Button->setText("");
    Atualiza->setEnabled(true);
    EXPECT_TRUE(Button->isEnabled());
    EXPECT_EQ(Button->text(), "");

    // A menu line of a disabled action is disabled: the rights reach the menus.
    Ribbon.Action("CAD_TipoCombustivel_Exc")->setEnabled(false);
    QMenu* Menu = Ribbon.findChild<QMenu*>("BotaoCombustiveisMenu");
    EXPECT_FALSE(Menu->actions().back()->isEnabled());
}

TEST(Ribbon, AButtonWithoutActionOrMenuReportsItsClick) {
    TRibbon Ribbon(SmallRibbon());
    QStringList Clicked;
    QObject::connect(&Ribbon, &TRibbon::ButtonClicked, [&Clicked](const QString& Name) { Clicked << Name; });
    Ribbon.ShowPage("Ferramentas");
    EXPECT_EQ(Ribbon.currentIndex(), 1);
    Ribbon.ShowPage("Nenhuma");
    EXPECT_EQ(Ribbon.currentIndex(), 1);
    for (QToolButton* Sair : Ribbon.findChildren<QToolButton*>("MenuBotaoSair"))
        Sair->click();
    EXPECT_EQ(Clicked, QStringList({"MenuBotaoSair", "MenuBotaoSair"}));
}

TEST(Ribbon, AFaultyDescriptionIsRefusedNamingTheFault) {
    struct TCase {
        const char* Fault;
        std::function<void(TRibbonDescription&)> Spoil;
    };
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
        TRibbonDescription Description = SmallRibbon();
        Case.Spoil(Description);
        try {
            TRibbon Ribbon(Description);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& E) {
            EXPECT_EQ(std::string(E.what()), std::string("Ribbon: ") + Case.Fault);
        }
    }
}

} // namespace
} // namespace velqor
