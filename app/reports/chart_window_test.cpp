/*
 * Checks the monthly charts at three depths: the series that Validacao builds, the page primitives
 * of a preview, and a PDF file rendered back to pixels. The fixture adds fuellings of 2022 chosen
 * so that a wrong treatment of kind, deactivation or deletion shows in which months appear. Each
 * test gives the form its window, activates it, and only then sets the year and the other choices
 * before starting the preparation.
 */
#include "app/reports/chart_window.h"
#include "app/reports/test_statements.h"
#include "platform/report/report_output.h"
#include "platform/report/test_ink.h"
#include "platform/report/test_poppler.h"
#include "platform/report/test_report_data.h"

#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>

namespace quelmaro::testing {
namespace {

using TInclusao = TRelatorioFrota::TInclusao;

class ChartsTest : public StatementsTest {
  protected:
    void SetUp() override {
        StatementsTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so the inserts have to be
        // held back here.
        if (HasFatalFailure()) return;
        Frota();
        // 2022: fuellings only in March (1) and November (3), a deleted one
        // in June and one of the deactivated vehicle in July.
        for (const char* Sql : {
                 "INSERT INTO T07_ABAS (T07_NumVeiculo, T07_NumCombust, T07_Data, T07_Km, T07_Litros, "
                 "T07_Valor) "
                 "VALUES (1, 1, '2022-03-05', 100, 30, 100)",
                 "INSERT INTO T07_ABAS (T07_NumVeiculo, T07_NumCombust, T07_Data, T07_Km, T07_Litros, "
                 "T07_Valor) "
                 "VALUES (1, 1, '2022-03-25', 200, 30, 50)",
                 "INSERT INTO T07_ABAS (T07_NumVeiculo, T07_NumCombust, T07_Data, T07_Km, T07_Litros, "
                 "T07_Valor) "
                 "VALUES (3, 1, '2022-11-20', 10, 30, 300)",
                 "INSERT INTO T07_ABAS (T07_NumVeiculo, T07_NumCombust, T07_Data, T07_Km, T07_Litros, "
                 "T07_Valor, "
                 "T07_Exclusao) VALUES (1, 1, '2022-06-01', 300, 30, 999, '2022-06-02')",
                 "INSERT INTO T07_ABAS (T07_NumVeiculo, T07_NumCombust, T07_Data, T07_Km, T07_Litros, "
                 "T07_Valor) "
                 "VALUES (2, 1, '2022-07-01', 10, 30, 777)",
             })
            Run(Sql);
    }
};

// One set of choices and its outcome: either Barras is filled and Mensagem is null, or Barras is
// empty and Mensagem holds the expected text.
struct TCasoGrafico {
    const char* Nome;
    int Janela; // 400, 410, 420
    const char* Ano;
    TInclusao Inclusao;
    bool Desativados;
    int32_t Escolhido;
    std::vector<std::pair<const char*, double>> Barras; // empty: the message
    const char* Mensagem;
};

// Any number other than 410 and 420 gives the fuelling chart.
std::unique_ptr<TGraficoMensal> Cria(int Janela, TDM& DM, IDadosRelatorio& Dados) {
    if (Janela == 410) return std::make_unique<TForm410>(DM, Dados);
    if (Janela == 420) return std::make_unique<TForm420>(DM, Dados);
    return std::make_unique<TForm400>(DM, Dados);
}

// The series of each chart for each choice: one bar per month with a
// positive total, in month order, in the window's colour, no zero bars;
// deleted entries never count, a deactivated vehicle's only when ticked or
// chosen; a cleared year is the clock's; each empty-year message.
TEST_F(ChartsTest, TheSeriesHasOneBarPerMonthWithCosts) {
    const TInclusao Tudo = TRelatorioFrota::Tudo;
    // Vehicle 1 has two March fuellings, 100 + 50, hence the single bar of 150; the deleted 999
    // would show up as Jun. The two kind cases expect vehicle 1 to count as a vehicle and 3 as
    // equipment. The cases for empty years tick the deactivated vehicles too, so that nothing is
    // found even with the widest choice.
    const std::vector<TCasoGrafico> Casos{
        {"March and November only", 400, "2022", Tudo, false, -1, {{"Mar", 150}, {"Nov", 300}}, nullptr},
        {"only vehicles", 400, "2022", TRelatorioFrota::SomenteVeiculos, false, -1, {{"Mar", 150}}, nullptr},
        {"only equipment",
         400,
         "2022",
         TRelatorioFrota::SomenteEquipamentos,
         false,
         -1,
         {{"Nov", 300}},
         nullptr},
        {"ticked: the deactivated vehicle's July",
         400,
         "2022",
         Tudo,
         true,
         -1,
         {{"Mar", 150}, {"Jul", 777}, {"Nov", 300}},
         nullptr},
        {"a chosen deactivated vehicle, kind and box ignored",
         400,
         "2022",
         TRelatorioFrota::SomenteEquipamentos,
         false,
         2,
         {{"Jul", 777}},
         nullptr},
        {"a cleared year is the clock's (2023)", 400, "", Tudo, false, -1, {{"Dez", 70000}}, nullptr},
        {"a year without fuellings",
         400,
         "2021",
         Tudo,
         true,
         -1,
         {},
         "Não houve abastecimentos no ano informado."},
        {"oil changes of 2024", 410, "2024", Tudo, false, -1, {{"Mar", 110.11}}, nullptr},
        {"a year without oil changes",
         410,
         "2022",
         Tudo,
         true,
         -1,
         {},
         "Não houve trocas de óleo no ano informado."},
        {"other expenses of 2024", 420, "2024", Tudo, false, -1, {{"Mar", 30.03}}, nullptr},
        {"a year without other expenses",
         420,
         "2022",
         Tudo,
         true,
         -1,
         {},
         "Não houve outras despesas no ano informado."},
    };
    for (const TCasoGrafico& c : Casos) {
        SCOPED_TRACE(c.Nome);
        // The recorder outlives each form, so a message from an earlier case would break the
        // comparison with exactly one text.
        Recorder.Messages.clear();
        std::unique_ptr<TGraficoMensal> Form = Cria(c.Janela, *DM, *Dados);
        Form->SetJanela(&Janela);
        Form->Activate();
        Form->Controls[TGraficoMensal::frAno].SetText(QString::fromLatin1(c.Ano));
        Form->Inclusao = c.Inclusao;
        Form->IncluirDesativados = c.Desativados;
        if (c.Escolhido > 0) Form->Lookup.Escolhe(c.Escolhido);
        const bool Valida = Form->Validacao();
        // The hourglass must be gone whether the preparation succeeded or not.
        EXPECT_FALSE(Janela.Cursor);
        // A refused preparation gives one error message and puts the focus on BotaoVisualiza;
        // there are no bars to compare.
        if (c.Mensagem) {
            EXPECT_FALSE(Valida);
            EXPECT_EQ(Recorder.Texts(), (std::vector<QString>{QString::fromUtf8(c.Mensagem)}));
            EXPECT_EQ(Recorder.Messages[0].Type, velqor::TMessageType::Error);
            EXPECT_EQ(Form->Controls.FocusedName(), TForm960::BotaoVisualiza);
            continue;
        }
        ASSERT_TRUE(Valida);
        const QColor Cor = c.Janela == 400   ? QColor(Qt::blue)
                           : c.Janela == 410 ? QColor(Qt::green)
                                             : QColor(Qt::red);
        // Checked fatally, since the loop below indexes Bars by the expected count.
        ASSERT_EQ(Form->Serie().Bars.size(), c.Barras.size());
        for (size_t i = 0; i < c.Barras.size(); ++i) {
            EXPECT_EQ(Form->Serie().Bars[i].Label, QString::fromLatin1(c.Barras[i].first));
            EXPECT_NEAR(Form->Serie().Bars[i].Value, c.Barras[i].second, 0.001);
            EXPECT_EQ(Form->Serie().Bars[i].Colour, Cor);
        }
        // The year taken from the clock has to appear in the field as well, because the title is
        // built from its text.
        if (!*c.Ano) {
            EXPECT_EQ(Form->Controls[TGraficoMensal::frAno].Text(), QStringLiteral("2023"));
        }
    }
}

// The chart's page: the title with the year, the chosen vehicle's name
// under it, the chart alone in the detail band down to the footer, once.
TEST_F(ChartsTest, TheChartFillsOnePageUnderItsTitles) {
    auto Form = std::make_unique<TForm400>(*DM, *Dados);
    Form->SetJanela(&Janela);
    Form->Activate();
    Form->Controls[TGraficoMensal::frAno].SetText(QStringLiteral("2022"));
    // Vehicle 2 has its one fuelling of 2022 in July, so the chart has a bar to show although the
    // vehicle is deactivated and the box is not ticked.
    Form->Lookup.Escolhe(2);
    Form->BotaoVisualizaClick();
    ASSERT_EQ(Janela.Paginas.Pages.size(), 1u);
    const std::string Texto = velqor::PageTexts(Janela.Paginas.Pages[0]);
    // One search string fixes the order too: the title, the page number, then the vehicle's name.
    EXPECT_NE(Texto.find("Gráfico dos abastecimentos (em R$) no ano de 2022 Página 1 de 1 CARRO B"),
              std::string::npos)
        << Texto;
    size_t Graficos = 0;
    for (const velqor::TPagePrimitive& p : Janela.Paginas.Pages[0].Primitives)
        if (p.Kind == velqor::TPrimitiveKind::Chart) {
            ++Graficos;
            EXPECT_NEAR(p.Box.Width, 186, 1e-9);
            // Validacao takes the top margin and the header off the chart's height, and the chart
            // starts below them, so they cancel out. The lower edge depends only on the paper
            // height, the bottom margin and the footer, here 276.7 mm.
            EXPECT_NEAR(p.Box.Bottom(), 297 - 15 - 5.3, 1e-6);
        }
    EXPECT_EQ(Graficos, 1u);
}

// The fuelling chart written to a PDF file: its texts stay text (the title,
// "Mar" and "Nov", no "Jan"), and its picture holds two blue bars whose
// heights keep the values' ratio within 5 %, their boxes loosely where the
// kept picture has them. QUELMARO_KEEP_PICTURE=1 writes the picture anew.
TEST_F(ChartsTest, TheFuellingChartAsAPdfFile) {
    // The test needs both command-line tools and is skipped, not failed, where one is absent.
    for (const char* Tool : {"pdftotext", "pdftoppm"})
        if (QStandardPaths::findExecutable(Tool).isEmpty()) GTEST_SKIP() << Tool << " is not installed";
    auto Form = std::make_unique<TForm400>(*DM, *Dados);
    Form->SetJanela(&Janela);
    Form->Activate();
    Form->Controls[TGraficoMensal::frAno].SetText(QStringLiteral("2022"));
    Form->BotaoImprimeClick();
    ASSERT_EQ(Janela.Impressos.size(), 1u);
    const QString Pdf = QDir(QString::fromStdString(folder.Path())).filePath(QStringLiteral("gráfico.pdf"));
    velqor::WritePdf(Janela.Impressos[0], Pdf);

    // The final dash sends the text to standard output instead of a file.
    const QString Text = velqor::RunTool("pdftotext", {"-layout", Pdf, "-"});
    for (const char* Expected : {"Gráfico dos abastecimentos (em R$) no ano de 2022", "Mar", "Nov"})
        EXPECT_TRUE(Text.contains(QString::fromUtf8(Expected))) << Expected << "\n" << Text.toStdString();
    EXPECT_FALSE(Text.contains(QStringLiteral("Jan"))) << Text.toStdString();

    const QString Base = QDir(QString::fromStdString(folder.Path())).filePath(QStringLiteral("grafico"));
    // With -singlefile the tool adds no page number to the name, so the picture is Base plus .png.
    // At 50 dpi a pixel is about half a millimetre.
    velqor::RunTool("pdftoppm", {"-r", "50", "-png", "-f", "1", "-l", "1", "-singlefile", Pdf, Base});
    const QImage Page(Base + ".png");
    ASSERT_FALSE(Page.isNull());
    const std::vector<QRect> Barras = velqor::ColourBars(Page, Qt::blue);
    ASSERT_EQ(Barras.size(), 2u);
    // March is 150 and November 300, so the second bar must be twice as high; 0.1 on a ratio of 2
    // is the 5 %. This needs the rectangles in order from left to right.
    EXPECT_NEAR(static_cast<double>(Barras[1].height()) / Barras[0].height(), 2.0, 0.1);

    const QString Kept = QStringLiteral(QUELMARO_SOURCE_DIR "/app/reports/grafico_abastecimentos_p1.png");
    // Setting the variable to any value overwrites the picture in the source tree. The test then
    // goes on and compares the page with the picture just saved, so such a run cannot show a
    // difference.
    if (std::getenv("QUELMARO_KEEP_PICTURE")) {
        ASSERT_TRUE(Page.save(Kept));
    }
    const QImage Expected(Kept);
    ASSERT_FALSE(Expected.isNull()) << "no kept picture " << Kept.toStdString();
    const std::vector<QRect> Guardadas = velqor::ColourBars(Expected, Qt::blue);
    ASSERT_EQ(Guardadas.size(), 2u);
    // About 2.95 pixels; the 50 has to match the resolution given to pdftoppm.
    const double Pixels = 1.5 / 25.4 * 50; // 1.5 mm
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(Barras[i].left(), Guardadas[i].left(), Pixels);
        EXPECT_NEAR(Barras[i].right(), Guardadas[i].right(), Pixels);
        EXPECT_NEAR(Barras[i].top(), Guardadas[i].top(), Pixels);
        EXPECT_NEAR(Barras[i].bottom(), Guardadas[i].bottom(), Pixels);
    }
}

} // namespace
} // namespace quelmaro::testing
