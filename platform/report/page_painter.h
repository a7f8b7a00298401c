#pragma once
// Paints one laid-out page on any device: the screen's page view, a printer
// or a PDF writer. The caller gives the scale and where the paper's top left
// corner lies; the paper itself is the caller's to fill.

#include "platform/report/report_page.h"

#include <QPainter>
#include <QPointF>

namespace velqor {

void PaintPage(QPainter& Painter, const TReportPage& Page, double PixelsPerMm, QPointF Origin = {});

} // namespace velqor
