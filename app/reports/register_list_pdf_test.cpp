// The vehicle list written to a PDF file and read back with poppler's tools:
// its texts word for word with their accents, A4 paper and the title, and
// page 1 at 50 dpi against a kept picture, loosely: the ink of each line
// (rules, titles, heading, rows and footer) within 1.5 mm of where it lay,
// never pixel by pixel. QUELMARO_KEEP_PICTURE=1 writes the picture anew
// (look at it before keeping it).
#include "app/reports/register_list.h"
#include "app/reports/test_register_lists.h"
#include "platform/report/report_output.h"
#include "platform/report/test_ink.h"
#include "platform/report/test_poppler.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace quelmaro::testing {
namespace {

constexpr double Dpi = 50;
constexpr double ToleranceMm = 1.5;

double Mm(int Pixels) {
    return Pixels * 25.4 / Dpi;
}

TEST_F(RegisterListTest, TheVehicleListAsAPdfFile) {
    for (const char* Tool : {"pdftotext", "pdfinfo", "pdftoppm"})
        if (QStandardPaths::findExecutable(Tool).isEmpty()) GTEST_SKIP() << Tool << " is not installed";
    TForm320 Form(*DM, *Dados);
    Form.SetJanela(&Janela);
    Form.IncluirDesativados = true;
    Form.BotaoImprimeClick();
    ASSERT_EQ(Janela.Impressos.size(), 1u);
    const QString Pdf = QDir(QString::fromStdString(folder.Path())).filePath(QStringLiteral("veículos.pdf"));
    velqor::WritePdf(Janela.Impressos[0], Pdf);

    const QString Text = velqor::RunTool("pdftotext", {"-layout", Pdf, "-"});
    for (const char* Expected :
         {"Quelmaro 3.3", "01/02/2023", "Relação dos veículos", "Página 1 de 1",
          "Veículo                        Ano/Modelo Cor/Renavam          Val.Aquis. Desativado",
          "------------------------------ ---------- -------------------- ---------- ----------",
          "00123456789", "Transportes Ação Ltda."})
        EXPECT_TRUE(Text.contains(QString::fromUtf8(Expected))) << Expected << "\n" << Text.toStdString();

    // Fields of a row apart by blanks however many pdftotext makes of them.
    EXPECT_TRUE(Text.contains(
        QRegularExpression(QStringLiteral("CAMINHAO ABC-1234\\s+2019/2020\\s+BRANCO\\s+150\\.000,50\\n"))))
        << Text.toStdString();
    EXPECT_TRUE(Text.contains(QRegularExpression(QStringLiteral("Total \\.\\.\\.:\\s+2\\n"))))
        << Text.toStdString();

    const QString Info = velqor::RunTool("pdfinfo", {Pdf});
    EXPECT_TRUE(Info.contains(QStringLiteral("(A4)"))) << Info.toStdString();
    EXPECT_TRUE(Info.contains(QRegularExpression(QStringLiteral("Title:\\s+Relação dos veículos\\n"))))
        << Info.toStdString();

    const QString Base = QDir(QString::fromStdString(folder.Path())).filePath(QStringLiteral("pagina"));
    velqor::RunTool("pdftoppm",
                    {"-r", "50", "-gray", "-png", "-f", "1", "-l", "1", "-singlefile", Pdf, Base});
    const QImage Page(Base + ".png");
    ASSERT_FALSE(Page.isNull());
    const QString Kept = QStringLiteral(QUELMARO_SOURCE_DIR "/app/reports/relacao_veiculos_p1.png");
    if (std::getenv("QUELMARO_KEEP_PICTURE")) {
        ASSERT_TRUE(Page.save(Kept));
    }
    const QImage Expected(Kept);
    ASSERT_FALSE(Expected.isNull()) << "no kept picture " << Kept.toStdString();
    EXPECT_NEAR(Mm(Page.height()), 297, ToleranceMm);
    EXPECT_NEAR(Mm(Page.width()), 210, ToleranceMm);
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
