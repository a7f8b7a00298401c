/*
 * Checks what report pages look like once they are printed, by reading the result back. The PDF
 * and printer tests lay out a vehicle report with a chosen number of rows, write it into a
 * temporary folder and hand the file to poppler's command line tools, whose text, page facts or
 * picture is then compared. The dialog test starts itself again in a child process on a virtual X
 * display, where a timer plays the user. The painter test needs no file: it paints hand-made
 * primitives into an image and looks for the rows that hold ink.
 */
#include "platform/report/page_painter.h"
#include "platform/report/report_output.h"
#include "platform/report/test_ink.h"
#include "platform/report/test_poppler.h"
#include "platform/report/test_vehicle_report.h"

#include "platform/ui/traducao.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace velqor {
namespace {

// The output of a poppler tool, or a skip when it is not installed.
#define RUN_TOOL(Output, Program, ...)                                                                       \
    if (QStandardPaths::findExecutable(Program).isEmpty()) GTEST_SKIP() << Program << " is not installed";   \
    const QString Output = RunTool(Program, {__VA_ARGS__})

// Gives each test a temporary folder of its own, removed with the fixture, and a PDF name with an
// accent, so that writing and reading also go through a file name outside ASCII.
class ReportPdf : public testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test goes on with a folder
        // that was not created.
        ASSERT_TRUE(Folder.isValid());
        FileName = Folder.filePath(QStringLiteral("relatório.pdf"));
    }

    QTemporaryDir Folder;
    QString FileName;
};

TEST_F(ReportPdf, TextsComeOutWordForWordWithTheirAccents) {
    TVehicleReport Vehicles(VehicleRows(60));
    const TReportDocument Document = Vehicles.Report.Layout();
    ASSERT_EQ(Document.Pages.size(), 2u);
    WritePdf(Document, FileName);
    RUN_TOOL(Text, "pdftotext", "-layout", FileName, "-");
    // With -layout the columns stay apart by blanks, so a name and its amount can be looked for as
    // one string. The amounts of the first and last row belong together: 60.030,00 is 60 times
    // 1.000,50.
    for (const char* Expected :
         {"Quelmaro 3 - Controle de Frota", "Relação dos veículos", VehicleHeading, VehicleRule, "01/02/2023",
          "Página 1 de 2", "Página 2 de 2", "Caminhão 1                       1.000,50", "Caminhão 60",
          "60.030,00", "Total de veículos:      60", "Transportes Ação Ltda."})
        EXPECT_TRUE(Text.contains(QString::fromUtf8(Expected))) << Expected << "\n" << Text.toStdString();
}

TEST_F(ReportPdf, PagesAreA4AndTitledWithTheReport) {
    TVehicleReport Vehicles(VehicleRows(60));
    WritePdf(Vehicles.Report.Layout(), FileName);
    RUN_TOOL(Info, "pdfinfo", FileName);
    EXPECT_TRUE(Info.contains(QStringLiteral("(A4)"))) << Info.toStdString();
    // The tool pads its labels with blanks, hence the \s+; the newline at the end makes the title
    // match up to its last letter, with nothing after it.
    EXPECT_TRUE(Info.contains(QRegularExpression(QStringLiteral("Title:\\s+Relação dos veículos\\n"))))
        << Info.toStdString();
    EXPECT_TRUE(Info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n")))) << Info.toStdString();
}

TEST_F(ReportPdf, TheTopMarginPutsTheHeaderRuleThatFarFromTheEdge) {
    for (double Top : {12.0, 30.0}) {
        TVehicleReport Vehicles(VehicleRows(5), Top);
        WritePdf(Vehicles.Report.Layout(), FileName);
        RUN_TOOL(Ignored, "pdftoppm", "-r", "100", "-gray", "-f", "1", "-l", "1", FileName,
                 Folder.filePath(QStringLiteral("pagina")));
        // The tool adds the page number to the name it is given, so the picture is found by
        // pattern.
        QDir Pictures(Folder.path(), QStringLiteral("pagina*.pgm"));
        ASSERT_EQ(Pictures.count(), 1u);
        const QImage Page(Pictures.filePath(Pictures[0]));
        ASSERT_FALSE(Page.isNull());
        // At 100 dots per inch a row of pixels is 0.254 mm high: A4's 297 mm make about 1169 rows,
        // and the 0.3 mm allowed is little more than one row.
        EXPECT_NEAR(Page.height() * 25.4 / 100, 297, 0.3);
        EXPECT_NEAR(FirstInkRow(Page) * 25.4 / 100, Top, 0.3);
        // The next round expects exactly one picture, so this one must be gone by then.
        QFile::remove(Pictures.filePath(Pictures[0]));
    }
}

TEST_F(ReportPdf, AFileThatCannotBeWrittenRaises) {
    TVehicleReport Vehicles(VehicleRows(1));
    // The folder "nada" does not exist inside the temporary one, so the file cannot be created
    // there.
    EXPECT_THROW(WritePdf(Vehicles.Report.Layout(), Folder.filePath(QStringLiteral("nada/x.pdf"))),
                 EDatabaseError);
}

TEST(ReportPrinter, PrintsTheChosenPagesOnA4) {
    QTemporaryDir Folder;
    const QString FileName = Folder.filePath(QStringLiteral("impresso.pdf"));
    TVehicleReport Vehicles(VehicleRows(60));
    const TReportDocument Document = Vehicles.Report.Layout();
    QPrinter Printer(QPrinter::HighResolution);
    Printer.setOutputFormat(QPrinter::PdfFormat);
    Printer.setOutputFileName(FileName);
    // The range runs past the end of a document of two pages: only page 2 comes out, which the
    // page count of 1 and the two footer texts below confirm.
    PrintPages(Document, Printer, 2, 9);
    // Checked ahead of the poppler tools, so it counts even where they are not installed and the
    // test ends in a skip.
    EXPECT_EQ(Printer.docName(), QStringLiteral("Relação dos veículos"));
    RUN_TOOL(Info, "pdfinfo", FileName);
    EXPECT_TRUE(Info.contains(QStringLiteral("(A4)"))) << Info.toStdString();
    EXPECT_TRUE(Info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << Info.toStdString();
    RUN_TOOL(Text, "pdftotext", "-layout", FileName, "-");
    EXPECT_TRUE(Text.contains(QStringLiteral("Página 2 de 2")));
    EXPECT_FALSE(Text.contains(QStringLiteral("Página 1 de 2")));
}

// Runs the print dialog as a user who accepts what it proposes: its print
// button is clicked once; a message it shows then is kept and closed, and
// the dialog cancelled.
class TAcceptedPrintDialog {
  public:
    TAcceptedPrintDialog() {
        // The dialog runs its own event loop inside the call under test, so the test can act on it
        // only from a timer, which looks every 50 ms at the modal window on top.
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            QWidget* Modal = QApplication::activeModalWidget();
            if (auto* Message = qobject_cast<QMessageBox*>(Modal)) {
                Messages << Message->text();
                Message->reject();
            } else if (auto* Dialog = qobject_cast<QPrintDialog*>(Modal)) {
                // A title already noted means the button was clicked on an earlier tick and the
                // dialog is still open: it is cancelled, or the call under test would never
                // return.
                if (!Title.isEmpty()) {
                    Dialog->reject();
                    return;
                }
                Title = Dialog->windowTitle();
                // Clicked after this slot returns: a message the click
                // brings runs its own loop, in which this timer must fire.
                if (auto* Buttons = Dialog->findChild<QDialogButtonBox*>())
                    QMetaObject::invokeMethod(Buttons->button(QDialogButtonBox::Ok), &QPushButton::click,
                                              Qt::QueuedConnection);
            }
        });
        FTimer.start(50);
    }

    // Empty until the dialog has been seen, so it also marks that the click was sent.
    QString Title;
    QStringList Messages;

  private:
    QTimer FTimer;
};

// Set in the child's environment only; without this mark the child would start a child of its own,
// and so on.
const char* const PrintDialogChild = "VELQOR_PRINT_DIALOG_CHILD";

// The dialog proposes a file name on X only: the user's part runs in a child
// of this test program on a display of its own (xvfb-run).
TEST(ReportPrintDialog, TheProposedFileOfATitleWithDatesBecomesThePdf) {
    if (!qEnvironmentVariableIsSet(PrintDialogChild)) {
        if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
            GTEST_SKIP() << "no xvfb-run";
        QProcess Child;
        QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
        Environment.insert(QString::fromLatin1(PrintDialogChild), QStringLiteral("1"));
        // Forces the X platform even when the parent runs on another one, such as offscreen.
        Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        Child.setProcessEnvironment(Environment);
        Child.setProcessChannelMode(QProcess::MergedChannels);
        // The -a option picks a free display number, so that runs side by side do not collide; the
        // filter keeps the child to this one test.
        Child.start(QStringLiteral("xvfb-run"),
                    {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"),
                     QCoreApplication::applicationFilePath(),
                     QStringLiteral(
                         "--gtest_filter=ReportPrintDialog.TheProposedFileOfATitleWithDatesBecomesThePdf")});
        ASSERT_TRUE(Child.waitForFinished(120000));
        const QString Output = QString::fromUtf8(Child.readAll());
        // The exit code is 0 when the child's test passes or skips; its merged output is shown
        // when it fails.
        EXPECT_EQ(Child.exitCode(), 0) << Output.toStdString();
        return;
    }
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "the dialog proposes a printer here";
    // The dialog proposes a file in the working folder, inside the home.
    QTemporaryDir Home;
    const QByteArray OldHome = qgetenv("HOME");
    const QString OldFolder = QDir::currentPath();
    qputenv("HOME", Home.path().toUtf8());
    QDir::setCurrent(Home.path());
    TTraducao::ChangeValues();
    TVehicleReport Vehicles(VehicleRows(3));
    Vehicles.Report.DocumentName = QStringLiteral("Relatório dos Abastecimentos - 01/01/2026 a 31/01/2026");
    TAcceptedPrintDialog User;
    const bool Printed = PrintWithDialog(Vehicles.Report.Layout(), nullptr);
    // Put back before the checks, since a failing ASSERT or a skip returns early, and before Home
    // removes the folder that is still the current one.
    QDir::setCurrent(OldFolder);
    qputenv("HOME", OldHome);

    EXPECT_EQ(User.Title, QStringLiteral("Imprimir")) << "the dialog speaks Portuguese";
    EXPECT_EQ(User.Messages, QStringList()) << User.Messages.join("\n").toStdString();
    EXPECT_TRUE(Printed);
    // A slash cannot stand in a file name, so the dates carry dashes here, while the title inside
    // the PDF, checked below, keeps its slashes.
    const QString Pdf =
        Home.filePath(QStringLiteral("Relatório dos Abastecimentos - 01-01-2026 a 31-01-2026.pdf"));
    ASSERT_TRUE(QFileInfo::exists(Pdf)) << QDir(Home.path()).entryList().join(", ").toStdString();
    RUN_TOOL(Text, "pdftotext", "-layout", Pdf, "-");
    EXPECT_TRUE(Text.contains(QStringLiteral("Caminhão 3"))) << Text.toStdString();
    RUN_TOOL(Info, "pdfinfo", Pdf);
    EXPECT_TRUE(Info.contains(QRegularExpression(
        QStringLiteral("Title:\\s+Relatório dos Abastecimentos - 01/01/2026 a 31/01/2026\\n"))))
        << Info.toStdString();
}

TEST(ReportPainter, PaintsRulesTextAndMarkedBoxesWhereThePrimitivesLie) {
    TReportPage Page;
    Page.Primitives.push_back(
        {TPrimitiveKind::Rule, {10, 20, 50, 0.3}, {}, TTextAlignment::Left, false, {}, {}});
    Page.Primitives.push_back(
        {TPrimitiveKind::Text, {10, 40, 50, 4}, QStringLiteral("Ação"), TTextAlignment::Left, false, {}, {}});
    Page.Primitives.push_back(
        {TPrimitiveKind::CheckBox, {10, 60, 4, 4}, {}, TTextAlignment::Left, true, {}, {}});
    // Four pixels to the millimetre: the rule at 20 mm falls on row 80, the text box at 40 to 44
    // mm on rows 160 to 176, the check box at 60 mm on row 240.
    QImage Image(210 * 4, 297 * 4, QImage::Format_RGB32);
    Image.fill(Qt::white);
    QPainter Painter(&Image);
    PaintPage(Painter, Page, 4);
    // Painting must have ended before the image is read.
    Painter.end();
    EXPECT_EQ(FirstInkRow(Image), 80);
    const int TextTop = FirstInkRow(Image, 81);
    EXPECT_GE(TextTop, 160);
    EXPECT_LT(TextTop, 176);
    // Starts below the text box, which ends at row 176, so that the first ink found is the check
    // box's outline.
    const int BoxTop = FirstInkRow(Image, 180);
    EXPECT_NEAR(BoxTop, 240, 1);
    // The mark inside the box.
    const QImage Gray = Image.convertToFormat(QImage::Format_Grayscale8);
    int Inside = 0;
    // The box covers 40 to 56 across and 240 to 256 down; staying a few pixels inside leaves its
    // outline out, so dark pixels here can only be the mark.
    for (int y = 244; y < 254; ++y)
        for (int x = 44; x < 54; ++x)
            Inside += Gray.pixelColor(x, y).value() < 128;
    EXPECT_GT(Inside, 0);
}

} // namespace
} // namespace velqor
