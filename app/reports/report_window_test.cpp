/*
 * Tests the shared report window at two levels. Most cases call the logic directly: a small
 * descendant supplies three rows and a preparation that succeeds or refuses on demand, while the
 * fixture's window records previews, print jobs and closings and its recorder keeps the messages.
 * The period check is run from a table of typed dates. The last two cases build the real Qt view
 * around the same descendant and send it key events, so that the path from a key through the view
 * to the logic is covered as well.
 */
#include "app/reports/report_window.h"
#include "app/reports/report_window_view.h"
#include "app/reports/test_report_window.h"
#include "platform/report/test_report_data.h"
#include "platform/ui/test_data_controls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace quelmaro::testing {
namespace {

using velqor::TMessageButtons;
using velqor::TMessageType;
using velqor::TRecordedMessage;

// A report window whose preparation answers as told, over three rows.
class TRelatorioTeste : public TForm960 {
  public:
    // The one DBText on the detail band reads the field NOME, so a printed page shows one name for
    // each row and its text tells which rows were reached.
    TRelatorioTeste(TDM& DM, IDadosRelatorio& Dados)
        : TForm960(DM, Dados, QStringLiteral("Relação de Teste"), QStringLiteral("Relação de teste")),
          Linhas({{"", "Primeiro", 1, false}, {"", "Segundo", 2, true}, {"", "Terceiro", 3, false}}) {
        velqor::TReportObject& Nome =
            ppReport1.Detail.Add(velqor::TObjectKind::DBText, "ppNome", {0, 0, 60, 4});
        Nome.DataField = "NOME";
        ppReport1.Detail.Height = 5;
    }

    // Counts each call, which lets a case prove that a button reached the preparation even when
    // nothing was shown. The pipeline is bound only on success, as a real descendant does in its
    // last step.
    bool Validacao() override {
        ++Validacoes;
        if (Valida) ppDBPipeline1.SetDataSource(&Linhas.Source);
        return Valida;
    }

    bool Valida = true;
    int Validacoes = 0;
    velqor::TReportData Linhas;
};

class ReportBase : public ReportWindowTest {
  protected:
    ReportBase() : Form(DM, DadosRelatorio) { Form.SetJanela(&Janela); }

    TRelatorioTeste Form;
};

// Three activations are traced: the first opens the settings, the second tries and fails, the
// third finds the window already closing and does not try. The count of attempts therefore ends at
// 2 and the message stays a single one.
TEST_F(ReportBase, ActivationOpensTheSettingsAndAFailureSaysSoAndCloses) {
    Form.Activate();
    EXPECT_EQ(DadosRelatorio.Aberturas, 1);
    EXPECT_TRUE(Recorder.Messages.empty());
    EXPECT_EQ(Janela.Fechada, 0);

    DadosRelatorio.FalhaAoAbrir = true;
    Form.Activate();
    ASSERT_EQ(Recorder.Messages.size(), 1u);
    EXPECT_EQ(
        Recorder.Messages[0],
        (TRecordedMessage{QStringLiteral("Não foi possível acessar os arquivos de dados. Tente novamente."),
                          TMessageButtons::Ok, TMessageType::Error}));
    EXPECT_EQ(Janela.Fechada, 1);
    // The handler is attached again once the message has gone.
    EXPECT_TRUE(static_cast<bool>(Form.OnActivate));

    // The activation that follows the message, with the window closing,
    // asks nothing again.
    Form.Activate();
    EXPECT_EQ(DadosRelatorio.Aberturas, 2);
    EXPECT_EQ(Recorder.Messages.size(), 1u);
}

TEST_F(ReportBase, OutOfNormalUseTheActivationDoesNothing) {
    // With this flag off the activation must return before it touches the settings, so the count
    // of openings stays 0.
    DM.vProgramaAberto = false;
    Form.Activate();
    EXPECT_EQ(DadosRelatorio.Aberturas, 0);
}

TEST_F(ReportBase, ClosingClosesTheSettingsAndFocusesThePreviewButton) {
    // The focus starts on another button, so finding it on the preview button afterwards proves
    // that the close query moved it.
    Form.Controls.SetFocus(TForm960::BotaoFechar);
    EXPECT_TRUE(Form.FormCloseQuery());
    EXPECT_TRUE(Form.Controls[TForm960::BotaoVisualiza].Focused());
    Form.FormClose();
    EXPECT_EQ(DadosRelatorio.Fechamentos, 1);
    EXPECT_EQ(Form.Controls[TForm960::BotaoFechar].Hint(), QStringLiteral("Fechar"));
    EXPECT_EQ(Form.Controls[TForm960::Form960].Caption(), QStringLiteral("Relação de Teste"));
}

TEST_F(ReportBase, EscapeAndTheCloseButtonClose) {
    // Return goes first as a key the logic must ignore; without it a handler that closed on every
    // key would pass too.
    Form.FormKeyDown(Qt::Key_Return);
    EXPECT_EQ(Janela.Fechada, 0);
    Form.FormKeyDown(Qt::Key_Escape);
    EXPECT_EQ(Janela.Fechada, 1);
    Form.BotaoFecharClick();
    EXPECT_EQ(Janela.Fechada, 2);
}

TEST_F(ReportBase, PreviewRunsOnlyAfterAPreparationThatSucceeded) {
    // A refusal must stop both buttons before any output. Printing normally closes the window, so
    // the closing count of 0 also shows that a refused print leaves it open for the user to
    // correct the input.
    Form.Valida = false;
    Form.BotaoVisualizaClick();
    Form.BotaoImprimeClick();
    EXPECT_EQ(Form.Validacoes, 2);
    EXPECT_TRUE(Janela.Previews.empty());
    EXPECT_TRUE(Janela.Impressos.empty());
    EXPECT_EQ(Janela.Fechada, 0);
}

TEST_F(ReportBase, PreviewInTheProgramsWindowOrMaximisedAsTheSettingsSay) {
    // This is a copy: an edit to it reaches the data module only through SubstituiConfiguracao,
    // which is why that call is repeated after each change.
    TConfiguracao Configuracao = DM.Configuracao();
    Configuracao.MarSup = 30;
    DM.SubstituiConfiguracao(Configuracao);
    Form.BotaoVisualizaClick();
    Configuracao.Relatorio = false;
    DM.SubstituiConfiguracao(Configuracao);
    Form.BotaoVisualizaClick();
    // The first preview runs with Relatorio still on and is not maximised; the second runs with it
    // off and is. The recorded flags are the Maximizada argument of each call.
    EXPECT_EQ(Janela.Previews, (std::vector<bool>{false, true}));
    EXPECT_EQ(Janela.MargemSuperior, 30);
    // Previewing leaves the window open.
    EXPECT_EQ(Janela.Fechada, 0);
    // The page reads in the order header, rows, footer, so this one string checks the frame's
    // titles, the date, the page count, the three bound rows and the footer of the settings.
    const std::string Texts = velqor::PageTexts(Janela.Paginas.Pages.at(0));
    EXPECT_EQ(Texts, "Quelmaro 3.3 05/01/2023 Relação de teste Página 1 de 1 Primeiro Segundo Terceiro "
                     "Transportes Ação Ltda.");
    EXPECT_EQ(Janela.Paginas.Title, QStringLiteral("Relação de teste"));
}

TEST_F(ReportBase, AFailedPreviewIsToldAndTheWindowStays) {
    // Makes the recording window raise while it shows the report. The logic must catch that, put
    // the error's own text after its fixed sentence, separated by a carriage return, and leave the
    // window open.
    Janela.FalhaAoVisualizar = true;
    Form.BotaoVisualizaClick();
    EXPECT_EQ(Recorder.Texts(),
              (std::vector<QString>{QStringLiteral("Ocorreu um erro gerar o relatório na tela de preview.\r"
                                                   "no memory for the pages")}));
    EXPECT_EQ(Recorder.Messages[0].Type, TMessageType::Error);
    EXPECT_EQ(Janela.Fechada, 0);
}

TEST_F(ReportBase, PrintingNamesTheJobAfterTheTitleAndClosesPrintedOrCancelled) {
    TConfiguracao Configuracao = DM.Configuracao();
    Configuracao.MarSup = 20;
    DM.SubstituiConfiguracao(Configuracao);
    // Runs the print once accepted and once cancelled. Both must hand over a document and both
    // must close the window, hence two recorded jobs and two closings.
    for (bool Cancela : {false, true}) {
        Janela.CancelaImpressao = Cancela;
        Form.BotaoImprimeClick();
    }
    // Stops the test here when a job is missing, since the next lines index the first one.
    ASSERT_EQ(Janela.Impressos.size(), 2u);
    EXPECT_EQ(Janela.Fechada, 2);
    const velqor::TReportDocument& Impresso = Janela.Impressos[0];
    EXPECT_EQ(Impresso.Title, QStringLiteral("Relação de teste"));
    EXPECT_EQ(Impresso.PaperWidth, 210);
    EXPECT_EQ(Impresso.PaperHeight, 297);
    // The header's top rule lies at the top margin.
    double Topo = 297;
    // Starting from the sheet's height of 297, the loop keeps the smallest top edge of what was
    // drawn; it must come out as the 20 set in MarSup.
    for (const velqor::TPagePrimitive& p : Impresso.Pages.at(0).Primitives)
        Topo = std::min(Topo, p.Box.Top);
    EXPECT_DOUBLE_EQ(Topo, 20);
}

// One row of the period check: the two texts as typed, the message expected and the name of the
// edit that must hold the focus, empty when the period passes.
struct PeriodCase {
    const char* Inicial;
    const char* Final;
    const char* Mensagem; // nullptr: passes
    const char* Foco;
};

TEST_F(ReportWindowTest, ThePeriodCheckRefusesInItsOrder) {
    // Two empty dates report only the initial one, so the first refusal ends the check. The pairs
    // across a year's end prove that dates are compared and not texts: as text "01/01/2024" sorts
    // before "31/12/2023" and would pass, while "31/12/2022" sorts after "01/01/2023" and would be
    // refused.
    const PeriodCase Cases[] = {
        {"  /  /    ", "  /  /    ", "A data inicial tem que ser preenchida.", "Data1"},
        {"  /  /    ", "01/01/2023", "A data inicial tem que ser preenchida.", "Data1"},
        {"01/01/2023", "  /  /    ", "A data final tem que ser preenchida.", "Data2"},
        {"02/01/2023", "01/01/2023", "A data final tem que ser posterior à inicial.", "Data2"},
        {"01/01/2024", "31/12/2023", "A data final tem que ser posterior à inicial.", "Data2"},
        {"01/01/2023", "01/01/2023", nullptr, ""},
        {"31/12/2022", "01/01/2023", nullptr, ""},
        // A text that names no date is refused with the field's caption.
        {"31/02/2023", "01/03/2023", "'31/02/2023' is not a valid date for field 'Data inicial'", "Data1"},
        {"01/01/2023", "32/01/2023", "'32/01/2023' is not a valid date for field 'Data final'", "Data2"},
    };
    for (const PeriodCase& c : Cases) {
        // The recorder is shared by all rows of the table, so it is emptied each time; the form is
        // new each time, so no focus is carried over from the row before.
        Recorder.Messages.clear();
        TFormulario Form;
        const bool Passa = ValidaPeriodoRelatorio(DM, Form, "Data1", QString::fromUtf8(c.Inicial), "Data2",
                                                  QString::fromUtf8(c.Final));
        EXPECT_EQ(Passa, c.Mensagem == nullptr) << c.Inicial << " " << c.Final;
        if (c.Mensagem) {
            EXPECT_EQ(Recorder.Texts(), (std::vector<QString>{QString::fromUtf8(c.Mensagem)}));
        } else {
            EXPECT_TRUE(Recorder.Messages.empty());
        }
        EXPECT_EQ(Form.Controls.FocusedName(), QString::fromUtf8(c.Foco)) << c.Inicial << " " << c.Final;
    }
}

// The view, offscreen: Escape pressed on the window or on either of the
// first two buttons closes it, and the close runs the logic's closing.
TEST_F(ReportWindowTest, EscapeOnTheWindowOrEitherButtonClosesIt) {
    // The empty name stands for the window itself. A key sent to a button arrives at the window
    // because the button leaves Escape unhandled and Qt passes it on to the parent.
    for (const char* Alvo : {"", "BotaoVisualiza", "BotaoImprime"}) {
        auto Logic = std::make_unique<TRelatorioTeste>(DM, DadosRelatorio);
        // The data is null here because the fixture owns it and the logic already refers to it;
        // the view takes over the logic alone.
        TForm960View View(DM, nullptr, std::move(Logic));
        View.Bind();
        View.show();
        QApplication::processEvents();
        QWidget* Destino = *Alvo ? View.findChild<QPushButton*>(Alvo) : static_cast<QWidget*>(&View);
        ASSERT_NE(Destino, nullptr) << Alvo;
        // The fixture's counter runs on through the three passes, so each pass compares with the
        // value before its own key.
        const int Antes = DadosRelatorio.Fechamentos;
        QKeyEvent Tecla(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(Destino, &Tecla);
        // Escape only queues the close, so the window is still visible until the event loop has
        // run once.
        QApplication::processEvents();
        EXPECT_FALSE(View.isVisible()) << Alvo;
        EXPECT_EQ(DadosRelatorio.Fechamentos, Antes + 1) << Alvo;
    }
}

// The view, offscreen: Enter on the focused "Visualiza" previews, as a
// click does; Enter elsewhere in the window presses no button.
TEST_F(ReportWindowTest, EnterPressesTheFocusedButtonOnly) {
    auto Logic = std::make_unique<TRelatorioTeste>(DM, DadosRelatorio);
    // Taken before the move and valid after it: moving the pointer hands over ownership, while the
    // object stays where it is.
    TRelatorioTeste& Form = *Logic;
    // The refusal keeps a modal preview from opening, so each press shows up as one more
    // preparation and nothing else.
    Form.Valida = false;
    TForm960View View(DM, nullptr, std::move(Logic));
    View.Bind();
    auto* Visualiza = View.findChild<QPushButton*>("BotaoVisualiza");
    ASSERT_NE(Visualiza, nullptr);
    velqor::ShowAndFocus(View, Visualiza);
    ASSERT_TRUE(Visualiza->hasFocus());
    // Return and Enter (the keypad's) are separate Qt keys and the view has to accept both, which
    // gives two preparations.
    for (int Key : {Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent Tecla(QEvent::KeyPress, Key, Qt::NoModifier);
        QApplication::sendEvent(Visualiza, &Tecla);
    }
    EXPECT_EQ(Form.Validacoes, 2);
    // With no button focused the same key must press nothing, so the count stays at 2.
    Visualiza->clearFocus();
    QKeyEvent Tecla(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&View, &Tecla);
    EXPECT_EQ(Form.Validacoes, 2);
    EXPECT_TRUE(View.isVisible());
}

} // namespace
} // namespace quelmaro::testing
