#pragma once
// Draws a bar chart into a box of a page through Qt Charts: one bar series
// of one bar set over a category axis of the bars' labels and a value axis
// from zero; white, without title, legend, bar labels, value grid or minor
// ticks. The chart is laid out in points, whatever the device, and drawn as
// vectors, so that a PDF keeps its labels as text.

#include "platform/report/chart_series.h"

#include <QPainter>
#include <QRectF>

namespace velqor {

// Box in the painter's device coordinates; PixelsPerMm is the device's scale.
void PaintChart(QPainter& Painter, const TChartSeries& Series, const QRectF& Box, double PixelsPerMm);

} // namespace velqor
