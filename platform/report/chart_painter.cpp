/*
 * Builds a short-lived Qt Charts scene from the plain bar data, sized in points, and renders it
 * into the caller's box. The scene lives on the stack and owns the chart, so nothing outlasts the
 * call. Scaling to the device happens in the final render alone, so fonts and bars keep their
 * proportions at every resolution.
 */
#include "platform/report/chart_painter.h"

#include "platform/report/report_style.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QGraphicsScene>
#include <QValueAxis>

#include <algorithm>

namespace velqor {
namespace {

// A point is 1/72 inch and an inch 25.4 mm, so 1 mm is about 2.835 points: a box 744 pixels wide
// at 4 pixels per mm is 186 mm and is laid out about 527 points wide.
constexpr double PointsPerMm = 72 / 25.4;

} // namespace

void PaintChart(QPainter& Painter, const TChartSeries& Series, const QRectF& Box, double PixelsPerMm) {
    if (Box.width() <= 0 || Box.height() <= 0 || PixelsPerMm <= 0) return;
    // Laid out in points: the same chart on the screen, a printer and a PDF.
    const QRectF Scene(0, 0, Box.width() / PixelsPerMm * PointsPerMm,
                       Box.height() / PixelsPerMm * PointsPerMm);
    const QFont Font = ReportFont(ReportFontPoints);

    QGraphicsScene Canvas;
    auto* Chart = new QChart; // owned by the scene
    Canvas.addItem(Chart);
    Chart->setAnimationOptions(QChart::NoAnimation);
    Chart->setBackgroundBrush(Qt::white);
    Chart->setBackgroundPen(Qt::NoPen);
    Chart->setBackgroundRoundness(0);
    Chart->setDropShadowEnabled(false);
    Chart->setPlotAreaBackgroundBrush(Qt::white);
    Chart->setPlotAreaBackgroundVisible(true);
    Chart->legend()->hide();
    Chart->setTitle(QString());

    auto* Bars = new QBarSeries;
    auto* Set = new QBarSet(Series.Title);
    QStringList Labels;
    double Highest = 0;
    for (const TChartBar& Bar : Series.Bars) {
        Set->append(Bar.Value);
        Labels << Bar.Label;
        Highest = std::max(Highest, Bar.Value);
    }
    // The colour belongs to the whole bar set, so the first bar's colour serves for all of them;
    // front() needs at least one bar.
    if (!Series.Bars.empty()) {
        Set->setColor(Series.Bars.front().Colour);
        Set->setBorderColor(Series.Bars.front().Colour);
    }
    Bars->append(Set);
    Bars->setLabelsVisible(false);
    Chart->addSeries(Bars);

    auto* Months = new QBarCategoryAxis;
    Months->append(Labels);
    Months->setLabelsFont(Font);
    Months->setGridLineVisible(false);
    auto* Values = new QValueAxis;
    Values->setLabelsFont(Font);
    Values->setGridLineVisible(false);
    Values->setMinorGridLineVisible(false);
    Values->setMinorTickCount(0);
    Values->setLabelFormat(QStringLiteral("%.0f"));
    // With no bars, or none above zero, the axis runs from 0 to 1, as it needs a span to divide
    // into ticks.
    Values->setRange(0, Highest > 0 ? Highest : 1);
    Values->applyNiceNumbers();
    // Rounding the range to nice numbers may move its lower end, so zero is set again afterwards;
    // bar heights then keep the ratio of their values.
    Values->setMin(0);
    Chart->addAxis(Months, Qt::AlignBottom);
    Chart->addAxis(Values, Qt::AlignLeft);
    // A series can be attached only to axes the chart already has, so this follows both addAxis
    // calls.
    Bars->attachAxis(Months);
    Bars->attachAxis(Values);

    Chart->setGeometry(Scene);
    Canvas.setSceneRect(Scene);
    Painter.save();
    Canvas.render(&Painter, Box, Scene, Qt::IgnoreAspectRatio);
    Painter.restore();
}

} // namespace velqor
