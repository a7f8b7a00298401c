// The pages of the fuelling report and of the integrated report of
// equipment: the vehicle centred over its group, the headings and rules
// word for word, blank cells for zeros, the totals, the observation only
// when asked for, a vehicle longer than a page; and the fuelling report as
// a PDF file read back with poppler's tools, its first page against a kept
// picture, loosely (QUELMARO_KEEP_PICTURE=1 writes the picture anew).
#include "app/reports/integrated_report.h"
#include "app/reports/reading_reports.h"
#include "app/reports/test_period_reports.h"
#include "platform/report/report_output.h"
#include "platform/report/test_ink.h"
#include "platform/report/test_poppler.h"

#include <QDir>
#include <QImage>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>

namespace quelmaro::testing {
namespace {

class PeriodPagesTest : public PeriodReportTest {
  protected:
    // CAMINHAO 01 with the fuellings of the worked example; ZZ LONGO with
    // ninety, longer than a page.
    void Frota() {
        const int V = Veiculo("CAMINHAO 01");
        Abastece({V, "2023-01-20", 9600, 35, 200});
        Abastece({V, "2023-02-01", 10000, 40, 250.5, 1, "PNEU TROCADO"});
        Abastece({V, "2023-02-15", 10500, 42, 262.25});
        const int L = Veiculo("ZZ LONGO");
        for (int i = 0; i < 90; ++i)
            Abastece({L, i < 45 ? "2023-02-10" : "2023-02-20", 1000 + 100 * i, 10, 0});
    }

    static int Conta(const std::vector<QString>& Textos, const char* Texto) {
        return static_cast<int>(std::count(Textos.begin(), Textos.end(), QString::fromUtf8(Texto)));
    }
};

TEST_F(PeriodPagesTest, TheFuellingReportsPages) {
    Frota();
    auto Form = Janela<TForm330>();
    ASSERT_TRUE(Form->Validacao());
    velqor::TReportDocument Paginas = Form->ppReport1.Layout();
    ASSERT_GE(Paginas.Pages.size(), 3u);
    const std::vector<QString> Textos = this->Textos(Paginas);
    EXPECT_EQ(Conta(Textos, "Relação dos abastecimentos no período de 01/02/2023 a 28/02/2023"),
              static_cast<int>(Paginas.Pages.size()));
    for (const char* Texto :
         {"   Data    Combustível/Fornec.  Kilometr. Km Rodado Litros   Km/l      Valor    de Dias",
          "---------- -------------------- --------- --------- ------ -------- ----------- -------",
          "Interv."})
        EXPECT_EQ(Conta(Textos, Texto), 2) << Texto; // once a group
    EXPECT_EQ(Conta(Textos, "Total do Veículo:"), 2);
    EXPECT_EQ(Conta(Textos, "Total Geral:"), 1);
    for (const char* Texto : {"10.500", "400", "12", "10,00", "500", "14", "11,90", "10,98", "250,50",
                              "512,75", "82", "DIESEL", "FORNECEDOR PADRÃO"})
        EXPECT_GE(Conta(Textos, Texto), 1) << Texto;
    // Zeros print blank: the long vehicle's first row, its equal days and
    // its fuellings of no value.
    for (const char* Zero : {"0", "0,000", "0."})
        EXPECT_EQ(Conta(Textos, Zero), 0) << Zero;
    // The group footer's sums print their zeros.
    EXPECT_EQ(Conta(Textos, "0,00"), 1);
    EXPECT_EQ(Conta(Textos, "PNEU TROCADO"), 0);

    // The vehicle's name centred across the column, the long one on every
    // page it flows onto... at its group's start only.
    for (const velqor::TPagePrimitive& P : Paginas.Pages[0].Primitives)
        if (P.Text == QStringLiteral("CAMINHAO 01")) {
            EXPECT_EQ(P.Alignment, velqor::TTextAlignment::Center);
        }
    EXPECT_EQ(Conta(Textos, "ZZ LONGO"), 1);

    Form->ImprimirObservacao = true;
    EXPECT_EQ(Conta(this->Textos(Form->ppReport1.Layout()), "PNEU TROCADO"), 1);
}

TEST_F(PeriodPagesTest, TheIntegratedReportOfEquipmentsPages) {
    const int E = Veiculo("TRATOR 01", true);
    Abastece({E, "2023-02-05", 100, 10, 200, 1, "ABASTECIDO NO CAMPO"});
    Despesa({E, "2023-02-10", 110, 0, 0});
    TrocaOleo({E, "2023-02-20", 120, 0, 100.5});
    auto Form = Janela<TForm362>();
    ASSERT_TRUE(Form->Validacao());
    const std::vector<QString> Textos = this->Textos(Form->ppReport1.Layout());
    // The title, too long for the room left of the page number, wraps.
    for (const char* Texto :
         {"Relatório integrado dos gastos dos equipamentos no período de 01/02/2023 a", "28/02/2023",
          "   Data    Tipo do Gasto   Horímetro        Valor Observações",
          "---------- --------------- --------- ------------ -------------------------------------",
          "TRATOR 01", "Abastecimento", "Outras Despesas", "Troca de Óleo", "ABASTECIDO NO CAMPO",
          "Total do Veículo:", "Total Geral:", "300,50"})
        EXPECT_GE(Conta(Textos, Texto), 1) << Texto;
    EXPECT_EQ(Conta(Textos, "0,00"), 0);
    EXPECT_EQ(Conta(Textos, "Interv."), 0);
}

constexpr double Dpi = 50;
constexpr double ToleranceMm = 1.5;

double Mm(int Pixels) {
    return Pixels * 25.4 / Dpi;
}

TEST_F(PeriodPagesTest, TheFuellingReportAsAPdfFile) {
    for (const char* Tool : {"pdftotext", "pdftoppm"})
        if (QStandardPaths::findExecutable(Tool).isEmpty()) GTEST_SKIP() << Tool << " is not installed";
    Frota();
    auto Form = Janela<TForm330>();
    Form->BotaoImprimeClick();
    ASSERT_EQ(View.Impressos.size(), 1u);
    const QString Pdf =
        QDir(QString::fromStdString(folder.Path())).filePath(QStringLiteral("abastecimentos.pdf"));
    velqor::WritePdf(View.Impressos[0], Pdf);
    const QString Text = velqor::RunTool("pdftotext", {"-layout", Pdf, "-"});
    for (const char* Expected :
         {"Relação dos abastecimentos no período de 01/02/2023 a 28/02/2023", "10.500", "11,90", "10,98"})
        EXPECT_TRUE(Text.contains(QString::fromUtf8(Expected))) << Expected << "\n" << Text.toStdString();

    const QString Base = QDir(QString::fromStdString(folder.Path())).filePath(QStringLiteral("pagina"));
    velqor::RunTool("pdftoppm",
                    {"-r", "50", "-gray", "-png", "-f", "1", "-l", "1", "-singlefile", Pdf, Base});
    const QImage Page(Base + ".png");
    ASSERT_FALSE(Page.isNull());
    const QString Kept = QStringLiteral(QUELMARO_SOURCE_DIR "/app/reports/relacao_abastecimentos_p1.png");
    if (std::getenv("QUELMARO_KEEP_PICTURE")) {
        ASSERT_TRUE(Page.save(Kept));
    }
    const QImage Expected(Kept);
    ASSERT_FALSE(Expected.isNull()) << "no kept picture " << Kept.toStdString();
    const std::vector<velqor::TInkBand> Shown = velqor::InkBands(Page);
    const std::vector<velqor::TInkBand> Wanted = velqor::InkBands(Expected);
    ASSERT_EQ(Shown.size(), Wanted.size());
    for (size_t i = 0; i < Shown.size(); ++i) {
        SCOPED_TRACE("line of ink " + std::to_string(i));
        EXPECT_NEAR(Mm(Shown[i].Top), Mm(Wanted[i].Top), ToleranceMm);
        EXPECT_NEAR(Mm(Shown[i].Bottom), Mm(Wanted[i].Bottom), ToleranceMm);
        EXPECT_NEAR(Mm(Shown[i].Left), Mm(Wanted[i].Left), ToleranceMm);
        EXPECT_NEAR(Mm(Shown[i].Right), Mm(Wanted[i].Right), ToleranceMm);
    }
}

} // namespace
} // namespace quelmaro::testing
