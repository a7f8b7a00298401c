/*
 * Tests the report viewer through its public calls, its signals and the pixels it paints. Most
 * tests start a Render and then either finish the layout at once with FinishLayout or let the
 * event loop run its slices, because what the viewer shows differs between the two. Between Render
 * and the next turn of the event loop exactly one page is laid out, and several checks rely on
 * that moment. The last test measures times and prints them.
 */
#include "platform/report/report_output.h"
#include "platform/report/report_viewer.h"
#include "platform/report/test_ink.h"
#include "platform/report/test_vehicle_report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace velqor {
namespace {

// A viewer with a report of 200 rows, which fills five pages, and a record of the signals it
// sends. Vehicles is declared before Viewer, so it is destroyed after it: a layout still under way
// when a test ends can let go of the report and its rows while they exist.
struct ViewerFixture : testing::Test {
    ViewerFixture() : Vehicles(VehicleRows(200)) {
        Viewer.resize(900, 700);
        QObject::connect(&Viewer, &TReportViewer::PageChange, [this] { ++PageChanges; });
        // The state is read inside the slot, so the list holds the values in the order a window
        // would see them.
        QObject::connect(&Viewer, &TReportViewer::PrintStateChange,
                         [this] { BusyStates.push_back(Viewer.Busy()); });
        QObject::connect(&Viewer, &TReportViewer::StatusChange,
                         [this] { Statuses.push_back(Viewer.Status()); });
    }

    TVehicleReport Vehicles;
    TReportViewer Viewer;
    int PageChanges = 0;
    std::vector<bool> BusyStates;
    QStringList Statuses;
};

// Walks through the page moves as one sequence: each step starts where the one before it ended, so
// their order matters. "prior" gives 4 because "next at the last" left the viewer on 5, and "prior
// at the first" stays on 1 because "typed 0" went there.
TEST_F(ViewerFixture, MovesBetweenPagesAndStaysWithinThem) {
    Viewer.Render(Vehicles.Report);
    ASSERT_TRUE(Viewer.FinishLayout());
    const int Last = Viewer.PageCount();
    ASSERT_EQ(Last, 5);
    EXPECT_EQ(Viewer.AbsolutePageNo(), 1);
    // Exactly two changes: busy when Render starts and idle when FinishLayout ends. SetBusy sends
    // nothing when the value stays the same.
    EXPECT_EQ(BusyStates, (std::vector<bool>{true, false}));
    struct Step {
        const char* Name;
        std::function<void()> Move;
        int Page;
    };
    const Step Steps[] = {
        {"next", [&] { Viewer.NextPage(); }, 2},
        {"last", [&] { Viewer.LastPage(); }, Last},
        {"next at the last", [&] { Viewer.NextPage(); }, Last},
        {"prior", [&] { Viewer.PriorPage(); }, Last - 1},
        {"typed beyond the last", [&] { Viewer.GotoPage(99999); }, Last},
        {"typed 0", [&] { Viewer.GotoPage(0); }, 1},
        {"prior at the first", [&] { Viewer.PriorPage(); }, 1},
        {"typed 3", [&] { Viewer.GotoPage(3); }, 3},
        {"first", [&] { Viewer.FirstPage(); }, 1},
    };
    for (const Step& s : Steps) {
        s.Move();
        EXPECT_EQ(Viewer.AbsolutePageNo(), s.Page) << s.Name;
        // Checked after the moves that go nowhere as well, where the text has to stay as it was.
        EXPECT_EQ(Viewer.Status(), QStringLiteral("Página %1 de %2").arg(s.Page).arg(Last)) << s.Name;
    }
    EXPECT_EQ(Statuses.front(), QStringLiteral("Calculando as páginas..."));
}

// Checks the zoom settings against the size of an A4 page, 210 by 297 mm. The layout is left under
// way after its first page, as the zoom needs only the paper's size.
TEST_F(ViewerFixture, ZoomsToWholePageWidthAndPercentages) {
    Viewer.Render(Vehicles.Report);
    EXPECT_EQ(Viewer.ZoomSetting(), TZoomSetting::Percent100);
    EXPECT_EQ(Viewer.CalculatedZoom(), 100);
    Viewer.SetZoomPercentage(250);
    EXPECT_EQ(Viewer.CalculatedZoom(), 250);
    EXPECT_GT(Viewer.verticalScrollBar()->maximum(), 0);
    Viewer.SetZoomPercentage(25);
    EXPECT_EQ(Viewer.CalculatedZoom(), 25);
    const double FullPixelsPerMm = Viewer.logicalDpiX() / 25.4;
    // The 20 pixels are the grey gap of 10 on both sides, which the viewer leaves out when it fits
    // the page.
    const int Width = Viewer.viewport()->width() - 20, Height = Viewer.viewport()->height() - 20;
    Viewer.SetZoomSetting(TZoomSetting::WholePage);
    const double Whole = Viewer.CalculatedZoom() / 100.0 * FullPixelsPerMm;
    // CalculatedZoom is rounded to a whole percent, hence the tolerance of 1 %: at 61 % the
    // rounding can be off by half a point, about 0.8 % of the height.
    EXPECT_NEAR(297 * Whole, Height, 0.01 * Height);
    Viewer.SetZoomSetting(TZoomSetting::PageWidth);
    EXPECT_NEAR(210 * Viewer.CalculatedZoom() / 100.0 * FullPixelsPerMm, Width, 0.01 * Width);
    Viewer.SetZoomSetting(TZoomSetting::Percent100);
    EXPECT_EQ(Viewer.CalculatedZoom(), 100);
}

// The first layout is finished on purpose, so that its pages are in the viewer's own document: a
// Render drops a layout still under way, and there would be nothing left to keep. The second
// report names a field the rows do not have, so its first page throws out of Render.
TEST_F(ViewerFixture, AFailedBuildKeepsThePagesShownAndReachesTheCaller) {
    Viewer.Render(Vehicles.Report);
    ASSERT_TRUE(Viewer.FinishLayout());
    Viewer.LastPage();
    TReport Broken;
    TReportObject& Missing = Broken.Detail.Add(TObjectKind::DBText, "ppNada", {0, 0, 10, 4});
    Missing.DataField = "NADA";
    Broken.Pipeline = &Vehicles.Data.Pipeline;
    // Forgets the true and false of the first report, so that the next check sees the failed one
    // alone.
    BusyStates.clear();
    EXPECT_THROW(Viewer.Render(Broken), EDatabaseError);
    // The busy state has to be taken back on the way out of the exception too, or the window would
    // stay busy with no layout running.
    EXPECT_EQ(BusyStates, (std::vector<bool>{true, false}));
    EXPECT_EQ(Viewer.PageCount(), 5);
}

// Runs the event loop until the viewer is idle (or a few seconds pass).
bool WaitWhileBusy(const TReportViewer& Viewer) {
    QElapsedTimer Clock;
    Clock.start();
    // The slices come from a timer, so they advance only while events are processed. The limit of
    // 10 seconds turns a layout that never ends into a failed assertion instead of a hang.
    while (Viewer.Busy() && !Clock.hasExpired(10000))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return !Viewer.Busy();
}

// The first page is painted while the rest is still to be laid out; the
// page count comes with the last page, on the pages and in the status.
TEST_F(ViewerFixture, TheFirstPageIsShownWhileTheRestIsLaidOut) {
    Viewer.Render(Vehicles.Report);
    ASSERT_TRUE(Viewer.Busy());
    EXPECT_EQ(Viewer.PageCount(), 1);
    EXPECT_EQ(Viewer.AbsolutePageNo(), 1);
    EXPECT_EQ(Viewer.Status(), QStringLiteral("Calculando as páginas..."));
    // The rows' controls stay disabled as long as the layout reads them, and are enabled again
    // once it has ended, as checked further down.
    EXPECT_TRUE(Vehicles.Data.Table.ControlsDisabled());
    const QImage Shown = Viewer.viewport()->grab().toImage();
    // The left edge of the centred page. The search looks at columns 5 to 100 inside it, clear of
    // the side border, and starts at row 12, below the top border at about row 10. A page without
    // ink gives -1 and fails the check.
    const int Left = (Viewer.viewport()->width() - static_cast<int>(210 * Viewer.logicalDpiX() / 25.4)) / 2;
    EXPECT_GT(FirstInkRow(Shown, 12, Left + 5, Left + 100), 12) << "the first page is painted";
    const std::string FirstPage = PageTexts(Viewer.Document().Pages[0]);
    EXPECT_NE(FirstPage.find("Caminhão 1 "), std::string::npos);
    EXPECT_EQ(FirstPage.find("Página"), std::string::npos) << "no page count yet";
    Viewer.LastPage(); // the last page laid out so far
    EXPECT_EQ(Viewer.AbsolutePageNo(), Viewer.PageCount());
    Viewer.FirstPage();
    const int ChangesBefore = PageChanges;

    ASSERT_TRUE(WaitWhileBusy(Viewer));
    EXPECT_EQ(BusyStates, (std::vector<bool>{true, false}));
    EXPECT_EQ(Viewer.PageCount(), 5);
    EXPECT_EQ(Viewer.AbsolutePageNo(), 1);
    EXPECT_EQ(Viewer.Status(), QStringLiteral("Página 1 de 5"));
    EXPECT_GT(PageChanges, ChangesBefore) << "the window hears of the count";
    EXPECT_NE(PageTexts(Viewer.Document().Pages[0]).find("Página 1 de 5"), std::string::npos);
    EXPECT_FALSE(Vehicles.Data.Table.ControlsDisabled());
    // Laying out in slices has to give the same texts as laying the report out in one go.
    EXPECT_EQ(DocumentTexts(Viewer.Document()), DocumentTexts(Vehicles.Report.Layout()));
}

// Closing the preview, cancelling, or a failure after the first page: the
// layout ends, the rows are as they were, and nothing runs afterwards.
TEST_F(ViewerFixture, ALayoutUnderWayEndsWhenTheViewerGoesIsCancelledOrFails) {
    enum class TEnd { Closed, Cancelled, Failed };
    for (TEnd End : {TEnd::Closed, TEnd::Cancelled, TEnd::Failed}) {
        SCOPED_TRACE(static_cast<int>(End));
        int Rows = 0;
        // With 200 rows on five pages, the 100th row lies beyond the first page. The error
        // therefore comes from a later slice, through LayoutFailed, and not out of Render.
        Vehicles.Report.Detail.BeforePrint = [&Rows, End] {
            if (++Rows == 100 && End == TEnd::Failed) throw EDatabaseError("T07_ABAS: read error");
        };
        // The table is put on its second row, so that the check at the end can tell a restored
        // position from one merely sent back to the first row.
        Vehicles.Data.Table.First();
        Vehicles.Data.Table.Next();
        auto Own = std::make_unique<TReportViewer>();
        std::vector<std::string> Failures;
        QObject::connect(Own.get(), &TReportViewer::LayoutFailed,
                         [&Failures](const std::string& Error) { Failures.push_back(Error); });
        Own->Render(Vehicles.Report);
        ASSERT_TRUE(Own->Busy());
        switch (End) {
        case TEnd::Closed:
            Own.reset();
            // Gives a slice still pending a chance to run after the viewer is gone.
            QCoreApplication::processEvents();
            break;
        case TEnd::Cancelled:
            Own->Cancel();
            EXPECT_FALSE(Own->Busy());
            // No events were processed since Render, so the first page is the only one laid out,
            // and it is numbered as a whole report of one.
            ASSERT_EQ(Own->PageCount(), 1) << "the pages shown stay";
            EXPECT_EQ(Own->Status(), QStringLiteral("Página 1 de 1"));
            EXPECT_NE(PageTexts(Own->Document().Pages[0]).find("Página 1 de 1"), std::string::npos);
            break;
        case TEnd::Failed:
            ASSERT_TRUE(WaitWhileBusy(*Own));
            EXPECT_EQ(Failures, (std::vector<std::string>{"T07_ABAS: read error"}));
            EXPECT_EQ(Own->PageCount(), 0) << "no part of a report is left to print";
            EXPECT_EQ(Own->Status(), QString());
            break;
        }
        if (End != TEnd::Failed) {
            EXPECT_TRUE(Failures.empty());
        }
        EXPECT_LT(Rows, 200) << "the rest was not laid out";
        EXPECT_FALSE(Vehicles.Data.Table.ControlsDisabled());
        // The field holds Windows-1252 text, in which the byte E3 is the a with a tilde; the
        // escape ends before the "o", which is not a hexadecimal digit.
        EXPECT_EQ(Vehicles.Data.Table.FieldByName("NOME")->AsString(), "Caminh\xE3o 2");
    }
}

// Printing while the layout goes on waits for the last page: the print
// dialog offers every page, numbered as the whole.
TEST_F(ViewerFixture, PrintingWaitsForTheLastPage) {
    Viewer.Render(Vehicles.Report);
    ASSERT_TRUE(Viewer.Busy());
    int DialogPages = 0, ViewerPages = 0;
    std::string LastPage;
    QTimer Answer;
    // Print does not return while its dialog is open, so the answer has to come from a timer that
    // fires in the dialog's own event loop. The figures are taken there, before the dialog is
    // rejected; if no dialog appears they stay 0 and the checks below fail.
    QObject::connect(&Answer, &QTimer::timeout, [&] {
        if (auto* Dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget())) {
            DialogPages = Dialog->maxPage();
            ViewerPages = Viewer.PageCount();
            LastPage = PageTexts(Viewer.Document().Pages.back());
            Dialog->reject();
        }
    });
    Answer.start(20);
    EXPECT_FALSE(Viewer.Print()) << "the dialog was cancelled";
    EXPECT_EQ(DialogPages, 5);
    EXPECT_EQ(ViewerPages, 5);
    EXPECT_NE(LastPage.find("Página 5 de 5"), std::string::npos);
    EXPECT_FALSE(Viewer.Busy());
}

// Measures the top margin in the painted pixels, for two margins, so that a fixed distance could
// not pass for both. At 96 dpi, 12 mm are about 45 pixels and the tolerance of 0.5 mm is about 2.
// The window is large enough at that resolution to show the whole page at 100 % without scrolling.
TEST(ReportViewerScreen, TheTopMarginPutsTheHeaderRuleThatFarBelowThePagesEdge) {
    for (double Top : {12.0, 30.0}) {
        TVehicleReport Vehicles(VehicleRows(5), Top);
        TReportViewer Viewer;
        Viewer.resize(1000, 1400);
        Viewer.Render(Vehicles.Report);
        const QImage Shown = Viewer.viewport()->grab().toImage();
        const double PixelsPerMm = Viewer.logicalDpiY() / 25.4;
        // The page's border is drawn at 10 pixels from the viewport's top.
        const int Border = FirstInkRow(Shown);
        ASSERT_NEAR(Border, 10, 1);
        // Inside the page, clear of its side borders.
        const int Left = (Viewer.viewport()->width() - static_cast<int>(210 * PixelsPerMm)) / 2;
        // Starting 2 rows below the border keeps the border itself from being found again.
        const int Rule = FirstInkRow(Shown, Border + 2, Left + 5, Left + 100);
        EXPECT_NEAR((Rule - Border) / PixelsPerMm, Top, 0.5);
    }
}

// A long report shown from its first page: its first page laid out and
// painted, then the rest laid out (so the page count is known). The figures
// are printed, not asserted; VELQOR_REPORT_ROWS sets the rows (25000 make
// about 1,000 pages).
TEST(ReportViewerTiming, FirstPageOfALongReport) {
    const char* Env = std::getenv("VELQOR_REPORT_ROWS");
    const int Rows = Env ? std::atoi(Env) : 2000;
    TVehicleReport Vehicles(VehicleRows(Rows));
    // Two lines a row: the name, and under it the value again.
    Vehicles.Report.Detail.Height = 9;
    TReportObject& Second = Vehicles.Report.Detail.Add(TObjectKind::DBText, "ppSegunda", {0, 4, 40, 4});
    Second.DataField = "VALOR";
    Second.DisplayFormat = "###,###,##0.00";
    using Clock = std::chrono::steady_clock;
    auto Seconds = [](Clock::time_point Since) {
        return std::chrono::duration<double>(Clock::now() - Since).count();
    };

    TReportViewer Viewer;
    Viewer.resize(1000, 800);
    const Clock::time_point Start = Clock::now();
    Viewer.Render(Vehicles.Report);
    const QImage Shown = Viewer.viewport()->grab().toImage();
    // Render returns with the first page laid out, and the grab paints it, so this time covers
    // both.
    const double Own = Seconds(Start);
    EXPECT_FALSE(Shown.isNull());
    ASSERT_TRUE(Viewer.FinishLayout());
    // Counted from the same start, so it includes the time to the first page.
    const double LaidOut = Seconds(Start);
    std::printf("report of %d two-line rows, %d pages: first page shown in %.3f s, laid out in %.3f s\n",
                Rows, Viewer.PageCount(), Own, LaidOut);

    // The same pages through QPrintPreviewWidget, which paints every page
    // whenever it updates.
    const TReportDocument& Document = Viewer.Document();
    QPrintPreviewWidget Preview;
    Preview.resize(1000, 800);
    QObject::connect(&Preview, &QPrintPreviewWidget::paintRequested,
                     [&Document](QPrinter* Printer) { PrintPages(Document, *Printer); });
    const Clock::time_point PreviewStart = Clock::now();
    Preview.updatePreview();
    const QImage Previewed = Preview.grab().toImage();
    std::printf("QPrintPreviewWidget: %d pages, first page shown in %.3f s\n", Preview.pageCount(),
                Seconds(PreviewStart));
    // Both widgets have to come to the same number of pages, or the two times would not be for the
    // same work.
    EXPECT_EQ(Preview.pageCount(), Viewer.PageCount());
}

} // namespace
} // namespace velqor
