/*
 * Tests the preview at two levels. The PreviewLogic cases drive TForm961 over a fake viewer and
 * call its ppViewer1 handlers by hand, so each effect can be checked without widgets or an event
 * loop. The ReportWindowTest cases build the real view over a real report, where the first page is
 * laid out at once and the rest only as the event loop runs; they therefore pump events before
 * checking the outcome. Messages to the user are read back from Recorder in both.
 */
#include "app/reports/preview_window.h"
#include "app/reports/preview_window_view.h"
#include "app/reports/test_report_window.h"
#include "platform/report/report_viewer.h"
#include "platform/report/test_vehicle_report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quelmaro::testing {
namespace {

using velqor::TZoomSetting;

class PreviewLogic : public ReportWindowTest {
  protected:
    PreviewLogic() : Form(DM, Viewer, QRect(40, 30, 1200, 900)) {}

    // Viewer has to stay declared before Form: members are built in this order, and Form's
    // constructor already calls the viewer.
    TVisualizadorFalso Viewer;
    TForm961 Form;
};

// No handler is called here, so everything checked is the work of the constructor alone.
TEST_F(PreviewLogic, CoversTheMainWindowAndStartsAtOneHundredPercent) {
    EXPECT_EQ(Form.Geometria(), QRect(40, 30, 1200, 900));
    EXPECT_EQ(Viewer.Ajuste, TZoomSetting::Percent100);
    EXPECT_EQ(Form.Controls[TForm961::mskPreviewPercentage].Text(), QStringLiteral("100 %"));
    EXPECT_EQ(Form.Controls[TForm961::Form961].Caption(), QStringLiteral("Visualização do Relatório"));
    EXPECT_FALSE(Form.Controls[TForm961::spbPreviewCancel].Visible());
}

TEST_F(PreviewLogic, CaptionsAndHintsAreWordForWord) {
    const std::pair<const char*, const char*> Hints[] = {
        {"spbPreviewPrint", "Imprime"},
        {"spbPreviewWhole", "Página Inteira"},
        {"spbPreviewFirst", "Primeira Página"},
        {"spbPreviewPrior", "Página Anterior"},
        {"spbPreviewNext", "Próxima Página"},
        {"spbPreviewLast", "Última Página"},
        {"spbPreviewWidth", "Largura da Página"},
        {"spbPreview100Percent", "100 %"},
        {"BotaoZoomMais", "Mais Zoom"},
        {"BotaoZoomMenos", "Menos Zomm"},
        {"BotaoFechar", "Fechar"},
        {"mskPreviewPage", "Página"},
        {"mskPreviewPercentage", "Zoom"},
        {"spbPreviewCancel", "Cancela montagem do relatório."},
    };
    // The texts are compared whole, accents included, so a changed hint in the form has to be
    // changed in this table too.
    for (const auto& [Nome, Dica] : Hints)
        EXPECT_EQ(Form.Controls[Nome].Hint(), QString::fromUtf8(Dica)) << Nome;
    EXPECT_EQ(Form.Controls[TForm961::spbPreviewCancel].Caption(), QStringLiteral("Cancela"));
}

// Only the sign of Delta is used, to pick the button; the size of the step comes from the form,
// and Depois holds the percentage expected after the ends are applied.
struct ZoomCase {
    int Antes;
    int Delta;
    int Depois;
};

TEST_F(PreviewLogic, TheZoomStepsByTenBetweenTwentyFiveAndTwoHundredFifty) {
    // The cases cover standing on each end, being cut short by it (245 + 10 stops at 250, 30 - 10
    // at 25) and plain steps; 47 to 57 shows that a step is not rounded to a multiple of ten.
    const ZoomCase Cases[] = {{250, 10, 250}, {245, 10, 250}, {30, -10, 25}, {25, -10, 25},
                              {100, 10, 110}, {100, -10, 90}, {47, 10, 57}};
    for (const ZoomCase& c : Cases) {
        Viewer.SetZoomPercentage(c.Antes);
        // The step starts from the number in the zoom box, so the box must take over the new
        // percentage first; the assertion below makes sure it did.
        Form.ppViewer1PageChange();
        ASSERT_EQ(Form.Controls[TForm961::mskPreviewPercentage].Text(), QString::number(c.Antes) + " %");
        if (c.Delta > 0)
            Form.BotaoZoomMaisClick();
        else
            Form.BotaoZoomMenosClick();
        // Each earlier setting, Percent100 on the first pass, has to give way to a percentage,
        // even where the number itself does not change.
        EXPECT_EQ(Viewer.Ajuste, TZoomSetting::Percentage);
        EXPECT_EQ(Viewer.Percentual, c.Depois) << c.Antes << " " << c.Delta;
        EXPECT_EQ(Form.Controls[TForm961::mskPreviewPercentage].Text(), QString::number(c.Depois) + " %");
    }
}

TEST_F(PreviewLogic, ZoomSettingsShowTheCalculatedZoomAndFocusTheBar) {
    Form.spbPreviewWholeClick();
    EXPECT_EQ(Viewer.Ajuste, TZoomSetting::WholePage);
    // 47 is the zoom the fake calculates for a whole page, as 88 is for the page width; the box
    // must show that number and not the name of the setting.
    EXPECT_EQ(Form.Controls[TForm961::mskPreviewPercentage].Text(), QStringLiteral("47 %"));
    EXPECT_EQ(Form.Controls.FocusedName(), TForm961::pnlPreviewBar);
    // A step goes on from the whole page's calculated zoom.
    Form.BotaoZoomMaisClick();
    // 47 + 10: the step used the calculated zoom left in the box, not the 100 the form started
    // with.
    EXPECT_EQ(Viewer.Percentual, 57);
    Form.spbPreviewWidthClick();
    EXPECT_EQ(Form.Controls[TForm961::mskPreviewPercentage].Text(), QStringLiteral("88 %"));
    Form.spbPreview100PercentClick();
    EXPECT_EQ(Viewer.Ajuste, TZoomSetting::Percent100);
    EXPECT_EQ(Form.Controls[TForm961::mskPreviewPercentage].Text(), QStringLiteral("100 %"));
}

TEST_F(PreviewLogic, PagesMoveAndTheBoxesFollow) {
    Form.spbPreviewLastClick();
    Form.ppViewer1PageChange();
    // The fake's last page is 50, so one page back gives 49 below.
    EXPECT_EQ(Form.Controls[TForm961::mskPreviewPage].Text(), QStringLiteral("50"));
    Form.spbPreviewPriorClick();
    Form.ppViewer1PageChange();
    EXPECT_EQ(Form.Controls[TForm961::mskPreviewPage].Text(), QStringLiteral("49"));
    Form.spbPreviewFirstClick();
    Form.spbPreviewNextClick();
    // The page is read from the viewer itself, since no page change was announced to the form
    // after these two clicks.
    EXPECT_EQ(Viewer.Pagina, 2);
    Form.mskPreviewPageChange(QStringLiteral("12"));
    EXPECT_EQ(Viewer.Pagina, 12);
    // Nothing typed, or nothing readable, moves nowhere.
    Form.mskPreviewPageChange(QString());
    // Both texts read as -1, so GotoPage is not called and page 12 stays.
    Form.mskPreviewPageChange(QStringLiteral("x"));
    EXPECT_EQ(Viewer.Pagina, 12);
}

TEST_F(PreviewLogic, WhileBusyTheBoxesRestAndCancelShows) {
    Viewer.Ocupado = true;
    // Setting the fake's flag changes nothing in the form; the boxes and the cancel button follow
    // only when this handler reads Busy().
    Form.ppViewer1PrintStateChange();
    EXPECT_FALSE(Form.Controls[TForm961::mskPreviewPage].Enabled());
    EXPECT_FALSE(Form.Controls[TForm961::mskPreviewPercentage].Enabled());
    EXPECT_TRUE(Form.Controls[TForm961::spbPreviewCancel].Visible());
    Form.spbPreviewCancelClick();
    EXPECT_EQ(Viewer.Cancelamentos, 1);
    int Fechou = 0;
    Form.OnFecha = [&] { ++Fechou; };
    Form.BotaoFecharClick();
    // Closing while busy cancels as well, which brings the count from 1 to 2, and then calls
    // OnFecha once.
    EXPECT_EQ(Viewer.Cancelamentos, 2);
    EXPECT_EQ(Fechou, 1);

    Viewer.Ocupado = false;
    Form.ppViewer1PrintStateChange();
    EXPECT_TRUE(Form.Controls[TForm961::mskPreviewPage].Enabled());
    EXPECT_FALSE(Form.Controls[TForm961::spbPreviewCancel].Visible());
    // Idle, cancel cancels nothing.
    Form.spbPreviewCancelClick();
    // The count stays at 2 because the click asks Busy() before it cancels.
    EXPECT_EQ(Viewer.Cancelamentos, 2);

    Viewer.Situacao = QStringLiteral("Página 3 de 7");
    Form.ppViewer1StatusChange();
    EXPECT_EQ(Form.Controls[TForm961::pnlStatusBar].Caption(), QStringLiteral("Página 3 de 7"));
}

TEST_F(PreviewLogic, AReportThatFailsToBuildIsToldInsideThePreview) {
    Viewer.FalhaAoMontar = true;
    velqor::TReport Relatorio;
    Form.VisualizarRelatorio(Relatorio);
    // The expected message is the form's fixed sentence, a carriage return and the text of the
    // exception, which VisualizarRelatorio catches rather than passing on.
    EXPECT_EQ(Recorder.Texts(), (std::vector<QString>{QStringLiteral(
                                    "Ocorreu um erro visualizar o relatório na tela de preview.\r"
                                    "the report has no pipeline")}));
    EXPECT_EQ(Recorder.Messages[0].Type, velqor::TMessageType::Error);
}

// Runs the event loop until the viewer is idle (or a few seconds pass).
bool WaitWhileBusy(const velqor::TReportViewer& Viewer) {
    // The limit is 10000 ms, and each turn handles events for about 50 ms at most. A viewer still
    // busy at the end gives false, so the caller's assertion fails instead of the test hanging.
    QElapsedTimer Clock;
    Clock.start();
    while (Viewer.Busy() && !Clock.hasExpired(10000))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return !Viewer.Busy();
}

// A long report: its first page is shown with the window busy (cancel
// button, hourglass, boxes at rest, "Calculando as páginas..."), and the
// window closed before the rest is laid out stops the layout and leaves the
// rows as they were.
TEST_F(ReportWindowTest, APreviewClosedWhileItsReportIsLaidOutStopsTheLayout) {
    // Long enough that a slice of the event loop cannot lay it all out.
    constexpr int ReportRows = 30000;
    // The report is declared outside the inner block so that it outlives the view that lays it
    // out. BeforePrint counts the detail rows reached, which is how the test sees how far the
    // layout got.
    velqor::TVehicleReport Vehicles(velqor::VehicleRows(ReportRows));
    int Rows = 0;
    Vehicles.Report.Detail.BeforePrint = [&Rows] { ++Rows; };
    {
        TForm961View View(DM, QRect(20, 20, 1100, 800));
        View.show();
        View.Logic().VisualizarRelatorio(Vehicles.Report);
        velqor::TReportViewer& Viewer = *View.Viewer();
        // These checks come before the next pass of the event loop, while only the first page
        // exists; later passes could lay out more pages.
        ASSERT_TRUE(Viewer.Busy());
        EXPECT_EQ(Viewer.PageCount(), 1);
        EXPECT_TRUE(View.findChild<QToolButton*>("spbPreviewCancel")->isVisible());
        EXPECT_FALSE(View.findChild<QLineEdit*>("mskPreviewPage")->isEnabled());
        EXPECT_EQ(Viewer.cursor().shape(), Qt::WaitCursor);
        EXPECT_EQ(View.findChild<QLabel*>("pnlStatusBar")->text(),
                  QStringLiteral("Calculando as páginas..."));
        QApplication::processEvents(); // a slice of the rest
        View.findChild<QToolButton*>("BotaoFechar")->click();
        QApplication::processEvents();
        EXPECT_FALSE(View.isVisible());
        EXPECT_FALSE(Viewer.Busy());
        // A layout stopped halfway must also give the table its controls back, not just end the
        // busy state.
        EXPECT_FALSE(Vehicles.Data.Table.ControlsDisabled());
    }
    // The count is taken once the view is destroyed; another pass of events must then leave it
    // unchanged, or something would still be running on a window that is gone.
    const int RowsRead = Rows;
    QApplication::processEvents();
    EXPECT_LT(RowsRead, ReportRows) << "the rest was not laid out";
    EXPECT_EQ(Rows, RowsRead) << "nothing runs after the window has gone";
    // Closing early is no failure, so no error message may appear.
    EXPECT_TRUE(Recorder.Texts().empty());
}

// A failure after the first page is told inside the preview, as one before.
TEST_F(ReportWindowTest, AFailureAfterTheFirstPageIsToldInsideThePreview) {
    velqor::TVehicleReport Vehicles(velqor::VehicleRows(300));
    int Rows = 0;
    // The error comes at row 200 of 300, beyond the first page, so VisualizarRelatorio returns
    // normally and the exception arises later, inside the event loop, where the form's own catch
    // cannot see it.
    Vehicles.Report.Detail.BeforePrint = [&Rows] {
        if (++Rows == 200) throw velqor::EDatabaseError("T04_VEIC: read error");
    };
    TForm961View View(DM, QRect(20, 20, 1100, 800));
    View.Logic().VisualizarRelatorio(Vehicles.Report);
    ASSERT_TRUE(Recorder.Texts().empty()) << "the first page was shown";
    ASSERT_TRUE(WaitWhileBusy(*View.Viewer()));
    EXPECT_EQ(Recorder.Texts(), (std::vector<QString>{QStringLiteral(
                                    "Ocorreu um erro visualizar o relatório na tela de preview.\r"
                                    "T04_VEIC: read error")}));
    // After the failure no page is kept, not even the first one that had been shown.
    EXPECT_EQ(View.Viewer()->PageCount(), 0);
}

// The view over the real page view, offscreen: a page typed beyond the last
// shows the last, and the buttons drive the viewer.
TEST_F(ReportWindowTest, ThePreviewViewDrivesThePageView) {
    velqor::TVehicleReport Vehicles(velqor::VehicleRows(200));
    TForm961View View(DM, QRect(20, 20, 1100, 800));
    View.Logic().VisualizarRelatorio(Vehicles.Report);
    View.show();
    velqor::TReportViewer& Viewer = *View.Viewer();
    // The layout must be finished before a page is typed, so that the last page is the report's
    // real last, the fifth.
    ASSERT_TRUE(WaitWhileBusy(Viewer));
    ASSERT_EQ(Viewer.PageCount(), 5);
    auto* Pagina = View.findChild<QLineEdit*>("mskPreviewPage");
    auto* Zoom = View.findChild<QLineEdit*>("mskPreviewPercentage");
    ASSERT_TRUE(Pagina && Zoom);
    EXPECT_EQ(Pagina->text(), QStringLiteral("1"));
    EXPECT_EQ(Zoom->text(), QStringLiteral("100 %"));

    // With the text selected the key replaces the "1"; otherwise the 9 would be added to it.
    Pagina->selectAll();
    QKeyEvent Nove(QEvent::KeyPress, Qt::Key_9, Qt::NoModifier, QStringLiteral("9"));
    QApplication::sendEvent(Pagina, &Nove);
    EXPECT_EQ(Viewer.AbsolutePageNo(), 5);
    // The box does not keep the typed 9: it is rewritten with the page the viewer settled on.
    EXPECT_EQ(Pagina->text(), QStringLiteral("5"));
    View.findChild<QToolButton*>("spbPreviewFirst")->click();
    EXPECT_EQ(Viewer.AbsolutePageNo(), 1);
    View.findChild<QToolButton*>("BotaoZoomMais")->click();
    EXPECT_EQ(Viewer.CalculatedZoom(), 110);
    EXPECT_EQ(Zoom->text(), QStringLiteral("110 %"));
    View.findChild<QToolButton*>("spbPreviewWhole")->click();
    EXPECT_EQ(Viewer.ZoomSetting(), TZoomSetting::WholePage);
    // The whole-page zoom is compared with the viewer's own value, not a fixed number, since it
    // has to fit the page to the space there is.
    EXPECT_EQ(Zoom->text(), QString::number(Viewer.CalculatedZoom()) + " %");
    EXPECT_FALSE(View.findChild<QToolButton*>("spbPreviewCancel")->isVisible());
    EXPECT_EQ(View.geometry(), QRect(20, 20, 1100, 800));
    View.findChild<QToolButton*>("BotaoFechar")->click();
    QApplication::processEvents();
    EXPECT_FALSE(View.isVisible());
}

} // namespace
} // namespace quelmaro::testing
