// The main window's widgets, offscreen: the ribbon against its golden
// outline, the 80 actions by objectName, the standard buttons in
// Portuguese, tabs opened through the actions, the overlay around a modal
// message, a failing handler shown instead of ending the program, and
// closing.
#include "app/main_window/main_window_view.h"

#include "app/main_window/main_window_actions.h"
#include "app/testing/test_main_window.h"
#include "engine/support/database_error.h"
#include "platform/ui/mdi_tab_set.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/test_ribbon_outline.h"
#include "platform/ui/traducao.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>

#include <algorithm>
#include <climits>

namespace quelmaro::testing {
namespace {

using velqor::TMessageButtons;
using velqor::TMessageType;

// Each test builds its own view after filling Registro. The view keeps references to DM and
// Registro, so both are members here and outlive a view that is local to a test body.
class Form000ViewTest : public MainWindowTest {
  protected:
    Form000ViewTest() : DM(Services(), Dados) {}

    TDM DM;
    // Starts empty. An action whose window is not registered opens nothing, so tests that leave it
    // so see the main window by itself, without an about box.
    TJanelas Registro;
};

TEST_F(Form000ViewTest, TheRibbonMatchesItsGoldenOutline) {
    TForm000View View(DM, Registro);
    // Taken before show(), because the first showing empties three captions that the golden text
    // still has, such as "Atualiza Programa" on BotaoAtualiza.
    const QStringList Outline = velqor::RibbonOutline(*View.Ribbon());
    // One entry per line, indented by depth: page, toolbar, button, menu item. "menu" names the
    // menu a button opens, "->" the action it runs directly, "-" a separator. A button with
    // neither, such as MenuBotaoSair, is handled by its name in the view. Names, captions and
    // order are all compared, so a changed ribbon needs its change here too.
    const QStringList Golden = {
        // clang-format off
        "page Principal",
        "  toolbar Cadastros Gerais",
        "    button BotaoVeiculos \"Veículos/Equip.\" menu BotaoVeiculosMenu",
        "      CAD_Veiculos_Inc \"Inclusão de Veículos\"",
        "      CAD_Veiculos_Alt \"Alteração de Veículos\"",
        "      CAD_Veiculos_Con \"Consulta de Veículos\"",
        "      CAD_Veiculos_Exc \"Exclusão de Veículos\"",
        "      -",
        "      CAD_Equipamentos_Inc \"Inclusão de Equip. com Horímetro\"",
        "      CAD_Equipamentos_Alt \"Alteração de Equip. com Horímetro\"",
        "      CAD_Equipamentos_Con \"Consulta de Equip. com Horímetro\"",
        "      CAD_Equipamentos_Exc \"Exclusão de Equip. com Horímetro\"",
        "    button BotaoFornecedores \"Fornecedores\" menu BotaoFornecedoresMenu",
        "      CAD_Fornecedor_Inc \"Inclusão de Fornecedores\"",
        "      CAD_Fornecedor_Alt \"Alteração de Fornecedores\"",
        "      CAD_Fornecedor_Con \"Consulta de Fornecedores\"",
        "      -",
        "      CAD_Fornecedor_Exc \"Exclusão de Fornecedores\"",
        "    button BotaoCombustiveis \"Combustíveis\" menu BotaoCombustiveisMenu",
        "      CAD_TipoCombustivel_Inc \"Inclusão de Tipos de Combustíveis\"",
        "      CAD_TipoCombustivel_Alt \"Alteração de Tipos de Combustíveis\"",
        "      CAD_TipoCombustivel_Con \"Consulta de Tipos de Combustíveis\"",
        "      -",
        "      CAD_TipoCombustivel_Exc \"Exclusão de Tipos de Combustíveis\"",
        "    button BotaoTiposDespesas \"Tipos Despesas\" menu BotaoTiposDespesasMenu",
        "      CAD_TipoDespesa_Inc \"Inclusão de Outros Tipos de Despesas\"",
        "      CAD_TipoDespesa_Alt \"Alteração de Outros Tipos de Despesas\"",
        "      CAD_TipoDespesa_Con \"Consulta de Outros Tipos de Despesas\"",
        "      -",
        "      CAD_TipoDespesa_Exc \"Exclusão de Outros Tipos de Despesas\"",
        "  toolbar Lançamentos",
        "    button BotaoAbastecimentos \"Abastecimentos\" menu BotaoAbastecimentosMenu",
        "      LCT_Abastecimento_Inc \"Inclusão dos Abastecimentos\"",
        "      LCT_Abastecimento_Alt \"Alteração dos Abastecimentos\"",
        "      LCT_Abastecimento_Con \"Consulta dos Abastecimentos\"",
        "      LCT_Abastecimento_Exc \"Exclusão dos Abastecimentos\"",
        "      -",
        "      EQP_Abastecimento_Inc \"Inclusão dos Abastecimentos - Horímetro\"",
        "      EQP_Abastecimento_Alt \"Alteração dos Abastecimentos - Horímetro\"",
        "      EQP_Abastecimento_Con \"Consulta dos Abastecimentos - Horímetro\"",
        "      EQP_Abastecimento_Exc \"Exclusão dos Abastecimentos - Horímetro\"",
        "    button BotaoTrocasOleo \"Trocas de Óleo\" menu BotaoTrocasOleoMenu",
        "      LCT_TrocaOleo_Inc \"Inclusão das Trocas de Óleo\"",
        "      LCT_TrocaOleo_Alt \"Alteração das Trocas de Óleo\"",
        "      LCT_TrocaOleo_Con \"Consulta das Trocas de Óleo\"",
        "      LCT_TrocaOleo_Exc \"Exclusão das Trocas de Óleo\"",
        "      -",
        "      EQP_TrocaOleo_Inc \"Inclusão das Trocas de Óleo - Horímetro\"",
        "      EQP_TrocaOleo_Alt \"Alteração das Trocas de Óleo - Horímetro\"",
        "      EQP_TrocaOleo_Con \"Consulta das Trocas de Óleo - Horímetro\"",
        "      EQP_TrocaOleo_Exc \"Exclusão das Trocas de Óleo - Horímetro\"",
        "    button BotaoOutrasDespesas \"Outras Despesas\" menu BotaoOutrasDespesasMenu",
        "      LCT_OutrasDespesas_Inc \"Inclusão de Outras Despesas\"",
        "      LCT_OutrasDespesas_Alt \"Alteração de Outras Despesas\"",
        "      LCT_OutrasDespesas_Con \"Consulta de Outras Despesas\"",
        "      LCT_OutrasDespesas_Exc \"Exclusão de Outras Despesas\"",
        "      -",
        "      EQP_OutrasDespesas_Inc \"Inclusão de Outras Despesas - Horímetro\"",
        "      EQP_OutrasDespesas_Alt \"Alteração de Outras Despesas - Horímetro\"",
        "      EQP_OutrasDespesas_Con \"Consulta de Outras Despesas - Horímetro\"",
        "      EQP_OutrasDespesas_Exc \"Exclusão de Outras Despesas - Horímetro\"",
        "  toolbar Atualiza",
        "    button BotaoAtualiza \"Atualiza Programa\" -> SIS_Atualiza",
        "  toolbar Relatórios",
        "    button BotaoRelatoriosGerais \"Relatórios Gerais\" menu BotaoRelatoriosGeraisMenu",
        "      REL1_TiposCombustiveis \"Relação dos Tipos de Combustíveis\"",
        "      REL1_TiposDespesas \"Relação dos Tipos de Despesas\"",
        "      REL1_Veiculos \"Relação de Veículos\"",
        "      REL4_Equipamentos \"Relação dos Equipamentos com Horímetro\"",
        "      -",
        "      REL1_FornecedoresResumido \"Relação dos Fornecedores (Resumida)\"",
        "      REL1_FornecedoresCompleto \"Relação dos Fornecedores (Completa)\"",
        "    button BotaoDemonstrativos \"Demonstrativos\" menu BotaoDemonstrativosMenu",
        "      REL4_DemostrativoPeriodo \"Demonstrativo dos Gastos - Por Período\"",
        "      REL4_DemonstrativoAnual \"Demonstrativo dos Gastos - Por Ano\"",
        "      REL4_DemonstrativoFornecedor \"Demonstrativo dos Gastos - Por Fornecedor\"",
        "      -",
        "      REL4_DemonstrativoConsumo_VEI \"Demonstrativo da Média de Consumo - Veículo\"",
        "      REL4_DemonstrativoConsumo_EQP \"Demonstrativo da Média de Consumo - Equipamento\"",
        "    button BotaoGraficos \"Gráficos\" menu BotaoGraficosMenu",
        "      GRF_Abastecimentos \"Gráfico dos Abastecimentos\"",
        "      GRF_TrocaOleo \"Gráfico das Trocas de Óleo\"",
        "      GRG_OutrasDespesas \"Grático das Outras Despesas\"",
        "    button BotaoOperacionais \"Operacionais\" menu BotaoOperacionaisMenu",
        "      REL2_Abastecimentos_VEI \"Relatório dos Abastecimentos - Veículo\"",
        "      REL2_Abastecimentos_EQP \"Relatório dos Abastecimentos - Equipamento\"",
        "      -",
        "      REL2_TrocasOleos_VEI \"Relatório das Trocas de Óleos - Veículo\"",
        "      REL2_TrocasOleos_EQP \"Relatório das Trocas de Óleos - Equipamento\"",
        "      -",
        "      REL2_OutrasDespesas_VEI \"Relatório das Outras Despesas - Veículo\"",
        "      REL2_OutrasDespesas_EQP \"Relatório das Outras Despesas - Equipamento\"",
        "      -",
        "      REL3_ProximasTrocas_VEI \"Relatório das Próximas Trocas de Óleo - Veículo\"",
        "      REL3_ProximasTrocas_EQP \"Relatório das Próximas Trocas de Óleo - Equipamento\"",
        "      -",
        "      REL3_Integrado_VEI \"Relatório Integrado dos Gastos dos Veículos\"",
        "      REL3_Integrado_EQP \"Relatório Integrado dos Gastos dos Equipamentos\"",
        "  toolbar Sair",
        "    button MenuBotaoSair \"Sair\"",
        "  toolbar Ajuda",
        "    button MenuBotaoAjuda \"Ajuda\"",
        "page Ferramentas",
        "  toolbar Sair",
        "    button MenuBotaoSair \"Sair\"",
        "  toolbar Usuários, Backup e Restore",
        "    button BotaoUsuarios \"Usuários\" menu BotaoUsuariosMenu",
        "      FER_AlteraSenha \"Altera Senha\"",
        "      -",
        "      FER_CadastraUsuario_Inc \"Inclusão de Usuários\"",
        "      FER_CadastraUsuario_Alt \"Alteração de Usuários\"",
        "      -",
        "      FER_CadastraUsuario_Exc \"Exclusão de Usuários\"",
        "    button BotaoBackup \"Realiza Cópia de Segurança (Backup)\" -> FER_Backup",
        "    button BotaoRestore \"Restaura Cópia de Segurança (Restore)\" -> FER_Restore",
        "  toolbar Diversos",
        "    button BotaoConfigura \"Configuração do Sistema\" -> SIS_Configura",
        "    button BotaoSobre \"Sobre ...\" -> SIS_Sobre",
        "    button BotaoHistorico \"Histórico das Correções e Modificações\" -> SIS_Historico",
        "  toolbar Reordena",
        "    button BotaoReordena \"Reordena Arquivos\" -> FER_Reordena",
        "  toolbar Skin",
        "    button BotaoSkin \"Skin (Aparência do Programa)\" -> SIS_Skin",
        // clang-format on
    };
    EXPECT_EQ(Outline, Golden);
    // The page comes from the logic: creation sets Principal, and the constructor then shows that
    // page, which is first at index 0.
    EXPECT_EQ(View.Ribbon()->currentIndex(), 0) << "the page Principal shows";

    // The first showing leaves three buttons with their glyph only.
    View.show();
    for (const char* Botao : {"BotaoAtualiza", "BotaoReordena", "BotaoSkin"}) {
        auto* Widget = View.findChild<QToolButton*>(Botao);
        ASSERT_NE(Widget, nullptr) << Botao;
        EXPECT_EQ(Widget->text(), "") << Botao;
        EXPECT_FALSE(Widget->icon().isNull()) << Botao;
    }
    EXPECT_EQ(View.findChild<QToolButton*>("MenuBotaoSair")->toolTip(), "Encerra a execução do programa.");
    EXPECT_EQ(View.findChild<QToolButton*>("MenuBotaoAjuda")->toolTip(), "Acesso ao manual do programa.");
}

// The window at Width x Height, laid out.
void MostraCom(TForm000View& View, int Width, int Height) {
    // Qt puts off the layout of hidden widgets, so the window is shown before it gets its size.
    View.show();
    View.resize(Width, Height);
    // Sizes settle through posted events. The waiting layout requests are delivered first, then
    // what they cause, so that the toolbars have folded or unfolded for the new width before a
    // test measures them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
}

TEST_F(Form000ViewTest, AtTheMinimumScreenEveryActionIsReachableWithoutScrolling) {
    TForm000View View(DM, Registro);
    MostraCom(View, 1024, 768);
    velqor::TRibbon& Ribbon = *View.Ribbon();
    // A window cannot get narrower than its content's minimum, so a ribbon that did not fold would
    // show here as a width above 1024.
    EXPECT_EQ(View.width(), 1024) << "the ribbon does not widen the window";
    // In the window's coordinates. QRect::right() is left + width - 1, so a ribbon 1024 wide
    // starting at 0 ends at 1023, the same as View.width() - 1.
    const QRect NaJanela(Ribbon.mapTo(&View, QPoint(0, 0)), Ribbon.size());
    EXPECT_GE(NaJanela.left(), 0);
    EXPECT_LE(NaJanela.right(), View.width() - 1);
    // No scroll bar: the page tabs stay where they are, in sight.
    EXPECT_EQ(Ribbon.parentWidget(), View.centralWidget());
    const QRect Abas(Ribbon.tabBar()->mapTo(&View, QPoint(0, 0)), Ribbon.tabBar()->size());
    EXPECT_TRUE(View.rect().contains(Abas));
    EXPECT_TRUE(Ribbon.tabBar()->isVisible());

    // These two buttons have no action behind them, so they are added by hand to the 80 names of
    // the table.
    QStringList Esperados = {"MenuBotaoSair", "MenuBotaoAjuda"};
    for (const TAcaoPrincipal& Acao : AcoesPrincipal())
        Esperados << Acao.Nome;
    const QStringList Alcancados = velqor::ReachableNames(Ribbon);
    for (const QString& Nome : Esperados)
        EXPECT_TRUE(Alcancados.contains(Nome)) << Nome.toStdString();

    // The page Principal folds, the widest toolbars first.
    int MaisLargaAberta = 0, MaisEstreitaDobrada = INT_MAX;
    for (velqor::TCaptionedToolbar* Bar : Ribbon.Toolbars(0)) {
        // WidthWhen(false) is the unfolded width, asked of both kinds so that the sizes can be
        // compared.
        if (Bar->Folded())
            MaisEstreitaDobrada = std::min(MaisEstreitaDobrada, Bar->WidthWhen(false));
        else
            MaisLargaAberta = std::max(MaisLargaAberta, Bar->WidthWhen(false));
    }
    // INT_MAX is left over when no toolbar folded, and then the comparison after this would pass
    // without meaning.
    EXPECT_LT(MaisEstreitaDobrada, INT_MAX) << "nothing folded at 1024";
    // The narrowest folded toolbar is at least as wide as the widest open one. With widths of 300,
    // 200 and 100, folding the 300 gives 300 >= 200 and passes; folding just the 200 gives 200 >=
    // 300 and fails.
    EXPECT_GE(MaisEstreitaDobrada, MaisLargaAberta);

    // A wide window unfolds every toolbar again.
    MostraCom(View, 2400, 768);
    for (int Pagina = 0; Pagina < Ribbon.count(); ++Pagina)
        for (velqor::TCaptionedToolbar* Bar : Ribbon.Toolbars(Pagina))
            EXPECT_FALSE(Bar->Folded()) << Bar->Caption().toStdString();
}

TEST_F(Form000ViewTest, EveryActionIsAQActionWithItsCaptionCategoryAndHint) {
    TForm000View View(DM, Registro);
    // The two counts and the search by name work together: a table entry missing from the ribbon
    // fails the search, and an action the table lacks makes the ribbon's count differ from 80.
    ASSERT_EQ(AcoesPrincipal().size(), 80u);
    EXPECT_EQ(View.Ribbon()->Actions().size(), 80u);
    for (const TAcaoPrincipal& Acao : AcoesPrincipal()) {
        auto* Widget = View.findChild<QAction*>(Acao.Nome);
        ASSERT_NE(Widget, nullptr) << Acao.Nome.toStdString();
        EXPECT_EQ(Widget->text(), Acao.Caption) << Acao.Nome.toStdString();
        EXPECT_TRUE(Widget->isEnabled()) << Acao.Nome.toStdString();
    }
    EXPECT_EQ(View.findChild<QAction*>("SIS_Atualiza")->toolTip(),
              "Verifica se existem atualizações do programa.");
}

TEST_F(Form000ViewTest, TheWindowShowsItsCaptionStatusPanelsAndNamedParts) {
    TForm000View View(DM, Registro);
    // The window is not shown in this test. The creation runs in the constructor and its control
    // states reach the widgets there, so the title and panels are already set.
    EXPECT_EQ(View.windowTitle(), "Quelmaro 3.3");
    for (const char* Nome : {"Ribbon1", "AdvOfficeMDITabSet1", "StatusBar1", "Image1", "Form001"})
        EXPECT_NE(View.findChild<QWidget*>(Nome), nullptr) << Nome;
    EXPECT_EQ(View.findChild<QLabel*>(TForm000::PanelPasta)->text(),
              "Pasta de instalação: " + QString::fromStdString(Folder.Path()));
    EXPECT_EQ(View.findChild<QLabel*>(TForm000::PanelPrograma)->text(), "quelmaro");
    EXPECT_EQ(View.findChild<QLabel*>(TForm000::PanelData)->text(), "05/01/2023");
    EXPECT_FALSE(View.findChild<QWidget*>("Image1")->isVisible());
}

TEST_F(Form000ViewTest, StandardButtonsReadPortuguese) {
    // Runs before the box is made, so that its buttons take the Portuguese texts from the start.
    // The & marks the shortcut letter, which Cancelar does not have.
    velqor::TTraducao::ChangeValues();
    QDialogButtonBox Box(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel);
    EXPECT_EQ(Box.button(QDialogButtonBox::Yes)->text(), "&Sim");
    EXPECT_EQ(Box.button(QDialogButtonBox::No)->text(), "&Não");
    EXPECT_EQ(Box.button(QDialogButtonBox::Cancel)->text(), "Cancelar");
}

// Sends the press straight to the widget and returns when it is handled. It still passes the
// filter the view set on the application, which previews it only if the widget has the focus.
void PressKey(QWidget* Widget, int Key) {
    QKeyEvent Press(QEvent::KeyPress, Key, Qt::NoModifier);
    QApplication::sendEvent(Widget, &Press);
}

// A record window for the tests: a widget with two edits.
QWidget* JanelaDeTeste(TDM&, QWidget* Parent) {
    // The parent is null when the window goes in a tab, where the MDI area takes it over. The
    // edits are created in the order in which Tab visits them, which the focus checks rely on.
    auto* Janela = new QWidget(Parent);
    Janela->setObjectName("JanelaTeste");
    auto* Primeiro = new QLineEdit(Janela);
    Primeiro->setObjectName("Primeiro");
    auto* Segundo = new QLineEdit(Janela);
    Segundo->setObjectName("Segundo");
    Segundo->move(0, 40);
    return Janela;
}

TEST_F(Form000ViewTest, ActionsOpenTabsAndBringAnOpenOneForward) {
    // Both classes share one factory; the tabs are told apart by their captions, which come from
    // the actions.
    Registro.Registra("TForm120", JanelaDeTeste);
    Registro.Registra("TForm200", JanelaDeTeste);
    TForm000View View(DM, Registro);
    View.show();
    View.findChild<QAction*>("CAD_Veiculos_Inc")->trigger();
    View.findChild<QAction*>("LCT_Abastecimento_Inc")->trigger();
    velqor::TMdiTabSet* Abas = View.TabSet();
    ASSERT_EQ(Abas->Count(), 2);
    EXPECT_EQ(Abas->Caption(0), "Inclusão de Veículos");
    EXPECT_EQ(Abas->ActiveIndex(), 1);
    View.findChild<QAction*>("CAD_Veiculos_Inc")->trigger();
    EXPECT_EQ(Abas->Count(), 2);
    EXPECT_EQ(Abas->ActiveIndex(), 0);
    // Counts the MDI area's own windows as well, so a second window without a tab would be
    // noticed.
    EXPECT_EQ(View.Area()->subWindowList().size(), 2);

    // Enter moves from one edit to the next, Up back.
    QMdiSubWindow* Janela = Abas->Window(0);
    // Searched inside the first tab's window, because the second has edits of the same names.
    auto* Primeiro = Janela->findChild<QLineEdit*>("Primeiro");
    auto* Segundo = Janela->findChild<QLineEdit*>("Segundo");
    // Focus counts only in an active window, so the activation is asked for and its events are run
    // before setFocus.
    View.activateWindow();
    QApplication::processEvents();
    Primeiro->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), Primeiro);
    // The logic answers Proximo for Enter in an edit. The view sends a Tab to it in place of the
    // Enter, and Qt moves the focus.
    PressKey(Primeiro, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), Segundo);
    PressKey(Segundo, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), Primeiro);

    // The window closed, the action opens a fresh one.
    Abas->CloseTab(0);
    // Deferred deletions wait for an event loop, which does not run here, so they are carried out
    // by hand and the old window is gone before the action runs again.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    View.findChild<QAction*>("CAD_Veiculos_Inc")->trigger();
    ASSERT_EQ(Abas->Count(), 2);
    // The remaining tab has moved to index 0 and the new one comes after it.
    EXPECT_EQ(Abas->Caption(1), "Inclusão de Veículos");
}

TEST_F(Form000ViewTest, AFailingHandlerIsShownAndTheProgramGoesOn) {
    // This factory throws in place of making a window, which puts the failure inside the slot that
    // trigger() calls.
    Registro.Registra("TForm120", [](TDM&, QWidget*) -> QWidget* {
        throw velqor::EDatabaseError("Cannot perform this operation on a closed database");
    });
    TForm000View View(DM, Registro);
    // trigger() has to return normally: the guarded slot turns the exception into the error
    // message below, and it does not travel on through Qt's signal code.
    View.findChild<QAction*>("CAD_Veiculos_Inc")->trigger();
    EXPECT_EQ(Recorder.Messages,
              (std::vector<velqor::TRecordedMessage>{{"Cannot perform this operation on a closed database",
                                                      TMessageButtons::Ok, TMessageType::Error}}));
    // The factory is called before the MDI area and the tab bar are touched, so its failure leaves
    // no empty tab.
    EXPECT_EQ(View.TabSet()->Count(), 0);
}

// Sees from inside a message whether the overlay covers the window.
class TRecorderWatchingOverlay : public velqor::TMessageRecorder {
  public:
    // Runs at the moment the message would be on screen. It notes the overlay first and then
    // leaves the recording and the answer to the base class.
    int Show(const QString& Message, TMessageButtons Buttons, TMessageType Type) override {
        OverlayShown.push_back(Overlay && Overlay->isVisible());
        return velqor::TMessageRecorder::Show(Message, Buttons, Type);
    }
    // Not owned; the view makes the overlay, so this is filled in after the view exists.
    QWidget* Overlay = nullptr;
    std::vector<bool> OverlayShown;
};

TEST_F(Form000ViewTest, ModalDialogsDimTheWindowOnlyAfterItsFirstActivation) {
    TRecorderWatchingOverlay Watcher;
    // Puts Watcher in place of the fixture's recorder for this scope. It is declared after Watcher
    // and before View, so the view is destroyed first and the recorder last.
    velqor::TScopedMessageDialog Scoped(Watcher);
    TForm000View View(DM, Registro);
    Watcher.Overlay = View.findChild<QWidget*>("Form001");
    View.show();
    velqor::ShowMessage("antes", TMessageButtons::Ok, TMessageType::Information);
    QEvent Activate(QEvent::WindowActivate);
    // Sent by hand, so that the first activation falls exactly between the two messages.
    QApplication::sendEvent(&View, &Activate);
    EXPECT_TRUE(View.Logic().vFlag);
    velqor::ShowMessage("depois", TMessageButtons::Ok, TMessageType::Information);
    EXPECT_EQ(Watcher.OverlayShown, (std::vector<bool>{false, true}));
    EXPECT_FALSE(Watcher.Overlay->isVisible());
}

TEST_F(Form000ViewTest, ClosingTheWindowClosesTabsAndDatabaseAndEndsTheProgram) {
    Registro.Registra("TForm120", JanelaDeTeste);
    TForm000View View(DM, Registro);
    View.show();
    View.findChild<QAction*>("CAD_Veiculos_Inc")->trigger();
    ASSERT_EQ(View.TabSet()->Count(), 1);
    // The close event passes to the logic's FormClose, which closes the tabs, closes the database
    // and asks for the end of the program.
    View.close();
    // The tabs' windows may be deleted later than they are closed, so pending deletions are run
    // before the tabs are counted.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(View.TabSet()->Count(), 0);
    EXPECT_TRUE(Dados.BancoFechado);
    EXPECT_FALSE(DM.vProgramaAberto);
    EXPECT_EQ(Terminados, 1);

    // The ribbon's Sair does the same.
    Dados.BancoFechado = false;
    TForm000View Outra(DM, Registro);
    // Read after Outra is constructed, because View still exists and may hold the single-copy
    // lock; an end requested by that creation must not count as the click's.
    const int Antes = Terminados;
    Outra.findChild<QToolButton*>("MenuBotaoSair")->click();
    EXPECT_TRUE(Dados.BancoFechado);
    EXPECT_EQ(Terminados, Antes + 1);
}

} // namespace
} // namespace quelmaro::testing
