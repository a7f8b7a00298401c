// The chart primitive drawn on an image: one bar per entry in the bars'
// colour, left to right, heights from zero in the ratio of their values, and
// nothing drawn for an empty box; the report places it where its object lies.
#include "platform/report/chart_painter.h"
#include "platform/report/page_painter.h"
#include "platform/report/report.h"
#include "platform/report/test_ink.h"

#include <QImage>

#include <gtest/gtest.h>

namespace velqor {
namespace {

// Renders the page onto a white A4 image: 840 by 1188 pixels at 4 pixels per mm. The painter is
// ended first so that it has let go of the image when it is returned.
QImage Draw(const TReportPage& Page, double PixelsPerMm) {
    QImage Image(static_cast<int>(210 * PixelsPerMm), static_cast<int>(297 * PixelsPerMm),
                 QImage::Format_RGB32);
    Image.fill(Qt::white);
    QPainter Painter(&Image);
    PaintPage(Painter, Page, PixelsPerMm);
    Painter.end();
    return Image;
}

// Draws through PaintPage rather than PaintChart, so the step from the box's millimetres to pixels
// is tested as well, with rising, mixed and single values.
TEST(ChartPainter, BarsKeepTheirValuesRatioOnEveryScale) {
    const struct {
        std::vector<double> Values;
        QColor Colour;
        double PixelsPerMm;
    } Cases[] = {
        {{150, 300}, Qt::blue, 4},
        {{1000, 250, 500}, Qt::red, 3},
        {{42}, Qt::green, 6},
    };
    for (const auto& c : Cases) {
        auto Series = std::make_shared<TChartSeries>();
        for (double Value : c.Values)
            Series->Bars.push_back({QStringLiteral("M%1").arg(Series->Bars.size()), Value, c.Colour});
        TReportPage Page;
        TPagePrimitive Chart;
        Chart.Kind = TPrimitiveKind::Chart;
        // Spans 12 to 198 mm across, from which the side limits checked below come: pixels 48 to
        // 792 at 4 pixels per mm.
        Chart.Box = {12, 40, 186, 200};
        Chart.Chart = Series;
        Page.Primitives.push_back(Chart);
        const QImage Image = Draw(Page, c.PixelsPerMm);
        const std::vector<QRect> Bars = ColourBars(Image, c.Colour);
        // Must stop the test on a mismatch, since the loop below indexes the values by the bars
        // found.
        ASSERT_EQ(Bars.size(), c.Values.size());
        for (size_t i = 0; i < Bars.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_GE(Bars[i].left(), 12 * c.PixelsPerMm);
            EXPECT_LE(Bars[i].right(), 198 * c.PixelsPerMm);
            if (i > 0) {
                EXPECT_GT(Bars[i].left(), Bars[i - 1].right());
                // Bars stand on one base line.
                EXPECT_NEAR(Bars[i].bottom(), Bars[0].bottom(), 2);
                // The tolerance is 5 percent of the expected ratio, which leaves room for rounding
                // to whole pixels: for 1000, 250 and 500 the ratios may be 0.25 give or take
                // 0.0125 and 0.5 give or take 0.025.
                EXPECT_NEAR(static_cast<double>(Bars[i].height()) / Bars[0].height(),
                            c.Values[i] / c.Values[0], 0.05 * c.Values[i] / c.Values[0]);
            }
        }
    }
}

// Follows a chart object from the summary band through the layout to its primitive, then calls the
// painter directly with a box that has no area.
TEST(ChartPainter, TheReportPlacesTheChartOfItsObject) {
    TReport Report;
    Report.Summary.Height = 100;
    TReportObject& Chart1 = Report.Summary.Add(TObjectKind::Chart, "Chart1", {10, 5, 100, 80});
    auto Series = std::make_shared<TChartSeries>();
    Series->Bars.push_back({QStringLiteral("Mar"), 10, Qt::blue});
    Chart1.Chart = Series;
    Report.Summary.Add(TObjectKind::Chart, "Empty", {10, 90, 100, 5}); // no series: nothing
    const TReportDocument Document = Report.Layout();
    ASSERT_EQ(Document.Pages.size(), 1u);
    std::vector<const TPagePrimitive*> Charts;
    for (const TPagePrimitive& p : Document.Pages[0].Primitives)
        if (p.Kind == TPrimitiveKind::Chart) Charts.push_back(&p);
    ASSERT_EQ(Charts.size(), 1u);
    // Compares pointers, so it holds only while the primitive shares the object's series instead
    // of copying it.
    EXPECT_EQ(Charts[0]->Chart, Series);
    // The summary lands at the top of the page, so the object's 10 and 5 mm are simply added to
    // the margins.
    EXPECT_DOUBLE_EQ(Charts[0]->Box.Left, Report.MarginLeft + 10);
    EXPECT_DOUBLE_EQ(Charts[0]->Box.Top, Report.MarginTop + 5);
    EXPECT_DOUBLE_EQ(Charts[0]->Box.Width, 100);
    EXPECT_DOUBLE_EQ(Charts[0]->Box.Height, 80);

    QImage Image(100, 100, QImage::Format_RGB32);
    Image.fill(Qt::white);
    QPainter Painter(&Image);
    // Zero width is enough to draw nothing, though the height is 50; the image stays white and no
    // blue is found.
    PaintChart(Painter, *Series, QRectF(10, 10, 0, 50), 1);
    Painter.end();
    EXPECT_TRUE(ColourBars(Image, Qt::blue).empty());
}

} // namespace
} // namespace velqor
