/*
 * Draws a laid-out page one primitive after another in stored order, so a later one covers an
 * earlier one. Each box is first turned from millimetres into device coordinates by the scale and
 * the origin, and the drawing then works from that box. Font and pen are set once for the page; a
 * check box changes the pen and sets it back, and the caller's painter state returns at the end.
 */
#include "platform/report/page_painter.h"

#include "platform/report/chart_painter.h"
#include "platform/report/report_style.h"

#include <algorithm>

namespace velqor {
namespace {

constexpr double ThinMm = 0.2;

Qt::Alignment AlignmentOf(TTextAlignment Alignment) {
    switch (Alignment) {
    case TTextAlignment::Center:
        return Qt::AlignHCenter;
    case TTextAlignment::Right:
        return Qt::AlignRight;
    default:
        return Qt::AlignLeft;
    }
}

} // namespace

void PaintPage(QPainter& Painter, const TReportPage& Page, double PixelsPerMm, QPointF Origin) {
    Painter.save();
    Painter.setRenderHint(QPainter::Antialiasing, true);
    Painter.setRenderHint(QPainter::TextAntialiasing, true);
    // Turns points into device pixels: 10 points at 4 pixels per mm give 10 / 72 * 25.4 * 4, about
    // 14.1, so text grows with the page.
    Painter.setFont(ReportFont(ReportFontPoints / 72 * 25.4 * PixelsPerMm));
    Painter.setPen(Qt::black);
    auto ToDevice = [&](const TRectMm& Box) {
        return QRectF(Origin.x() + Box.Left * PixelsPerMm, Origin.y() + Box.Top * PixelsPerMm,
                      Box.Width * PixelsPerMm, Box.Height * PixelsPerMm);
    };
    // At least one pixel, so that lines don't fade at small scales: 0.2 mm is 0.8 pixel at 4
    // pixels per mm and becomes 1, while at 10 it is 2.
    const double Thin = std::max(1.0, ThinMm * PixelsPerMm);
    for (const TPagePrimitive& Primitive : Page.Primitives) {
        const QRectF Box = ToDevice(Primitive.Box);
        switch (Primitive.Kind) {
        case TPrimitiveKind::Text:
            Painter.drawText(Box, AlignmentOf(Primitive.Alignment) | Qt::AlignVCenter | Qt::TextDontClip,
                             Primitive.Text);
            break;
        case TPrimitiveKind::Rule:
            Painter.fillRect(QRectF(Box.left(), Box.top(), Box.width(), std::max(Thin, Box.height())),
                             Qt::black);
            break;
        case TPrimitiveKind::CheckBox: {
            // The largest square that fits, centred: a box of 10 by 4 gives a side of 4, set 3 in
            // from the left.
            const double Side = std::min(Box.width(), Box.height());
            const QRectF Square(Box.left() + (Box.width() - Side) / 2, Box.top() + (Box.height() - Side) / 2,
                                Side, Side);
            Painter.setPen(QPen(Qt::black, Thin));
            Painter.setBrush(Qt::NoBrush);
            Painter.drawRect(Square);
            if (Primitive.Checked) {
                const double m = Side * 0.2;
                // The tick is two strokes that share their lowest point. In a square of side 10
                // they run from (2, 5) to (4, 8) and on to (8, 2).
                Painter.drawLine(QPointF(Square.left() + m, Square.center().y()),
                                 QPointF(Square.center().x() - m / 2, Square.bottom() - m));
                Painter.drawLine(QPointF(Square.center().x() - m / 2, Square.bottom() - m),
                                 QPointF(Square.right() - m, Square.top() + m));
            }
            Painter.setPen(Qt::black);
            break;
        }
        case TPrimitiveKind::Picture:
            // The image is stretched to fill the box, whatever its own proportions.
            if (Primitive.Picture && !Primitive.Picture->isNull()) Painter.drawImage(Box, *Primitive.Picture);
            break;
        case TPrimitiveKind::Chart:
            // The box is already in device coordinates; the scale goes along so that the chart can
            // work back to millimetres.
            if (Primitive.Chart) PaintChart(Painter, *Primitive.Chart, Box, PixelsPerMm);
            break;
        }
    }
    Painter.restore();
}

} // namespace velqor
