#include "platform/report/report_output.h"
#include "platform/report/report_viewer.h"
#include "platform/report/test_ink.h"
#include "platform/report/test_vehicle_report.h"

#include <QPrintPreviewWidget>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace velqor {
namespace {

struct ViewerFixture : testing::Test {
    ViewerFixture() : Vehicles(VehicleRows(200)) {
        Viewer.resize(900, 700);
        QObject::connect(&Viewer, &TReportViewer::PageChange, [this] { ++PageChanges; });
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

TEST_F(ViewerFixture, MovesBetweenPagesAndStaysWithinThem) {
    Viewer.Render(Vehicles.Report);
    const int Last = Viewer.PageCount();
    ASSERT_EQ(Last, 5);
    EXPECT_EQ(Viewer.AbsolutePageNo(), 1);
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
        EXPECT_EQ(Viewer.Status(), QStringLiteral("Página %1 de %2").arg(s.Page).arg(Last)) << s.Name;
    }
    EXPECT_EQ(Statuses.front(), QStringLiteral("Calculando as páginas..."));
}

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
    const int Width = Viewer.viewport()->width() - 20, Height = Viewer.viewport()->height() - 20;
    Viewer.SetZoomSetting(TZoomSetting::WholePage);
    const double Whole = Viewer.CalculatedZoom() / 100.0 * FullPixelsPerMm;
    EXPECT_NEAR(297 * Whole, Height, 0.01 * Height);
    Viewer.SetZoomSetting(TZoomSetting::PageWidth);
    EXPECT_NEAR(210 * Viewer.CalculatedZoom() / 100.0 * FullPixelsPerMm, Width, 0.01 * Width);
    Viewer.SetZoomSetting(TZoomSetting::Percent100);
    EXPECT_EQ(Viewer.CalculatedZoom(), 100);
}

TEST_F(ViewerFixture, AFailedBuildKeepsThePagesShownAndReachesTheCaller) {
    Viewer.Render(Vehicles.Report);
    Viewer.LastPage();
    TReport Broken;
    TReportObject& Missing = Broken.Detail.Add(TObjectKind::DBText, "ppNada", {0, 0, 10, 4});
    Missing.DataField = "NADA";
    Broken.Pipeline = &Vehicles.Data.Pipeline;
    BusyStates.clear();
    EXPECT_THROW(Viewer.Render(Broken), EDatabaseError);
    EXPECT_EQ(BusyStates, (std::vector<bool>{true, false}));
    EXPECT_EQ(Viewer.PageCount(), 5);
}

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
        const int Rule = FirstInkRow(Shown, Border + 2, Left + 5, Left + 100);
        EXPECT_NEAR((Rule - Border) / PixelsPerMm, Top, 0.5);
    }
}

// A long report shown from its first page: laid out whole (so the page count
// is known) and its first page painted. The figures are printed, not
// asserted; VELQOR_REPORT_ROWS sets the rows (25000 make about 1,000 pages).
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
    const double LaidOut = Seconds(Start);
    const QImage Shown = Viewer.viewport()->grab().toImage();
    const double Own = Seconds(Start);
    EXPECT_FALSE(Shown.isNull());
    std::printf("report of %d two-line rows, %d pages: laid out in %.3f s, first page shown in %.3f s\n",
                Rows, Viewer.PageCount(), LaidOut, Own);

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
    EXPECT_EQ(Preview.pageCount(), Viewer.PageCount());
}

} // namespace
} // namespace velqor
