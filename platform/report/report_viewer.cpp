#include "platform/report/report_viewer.h"

#include "platform/report/page_painter.h"
#include "platform/report/report_output.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace velqor {
namespace {

// Grey around the page, in pixels.
constexpr int Gap = 10;

} // namespace

TReportViewer::TReportViewer(QWidget* Parent) : QAbstractScrollArea(Parent) {
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
}

void TReportViewer::Render(TReport& Report) {
    FCancelled = false;
    SetBusy(true);
    SetStatus(QStringLiteral("Calculando as páginas..."));
    TReportDocument Laid;
    try {
        Laid = Report.Layout();
    } catch (...) {
        SetBusy(false);
        SetStatus(QString());
        throw;
    }
    SetBusy(false);
    SetDocument(std::move(Laid));
}

void TReportViewer::SetDocument(TReportDocument Document) {
    FDocument = std::move(Document);
    FPage = 0;
    UpdateScrollBars();
    viewport()->update();
    SetStatus(PageCount() == 0 ? QString()
                               : QStringLiteral("Página %1 de %2").arg(AbsolutePageNo()).arg(PageCount()));
    emit PageChange();
}

void TReportViewer::GotoPage(int Page) {
    if (PageCount() == 0) return;
    const int Target = std::clamp(Page, 1, PageCount()) - 1;
    if (Target == FPage) return;
    FPage = Target;
    verticalScrollBar()->setValue(0);
    viewport()->update();
    SetStatus(QStringLiteral("Página %1 de %2").arg(AbsolutePageNo()).arg(PageCount()));
    emit PageChange();
}

void TReportViewer::SetZoomSetting(TZoomSetting Value) {
    FZoomSetting = Value;
    UpdateScrollBars();
    viewport()->update();
    emit PageChange();
}

void TReportViewer::SetZoomPercentage(int Value) {
    FPercentage = std::max(1, Value);
    SetZoomSetting(TZoomSetting::Percentage);
}

double TReportViewer::ZoomFactor() const {
    const double AtFull = logicalDpiX() / 25.4;
    const double Width = std::max(1, viewport()->width() - 2 * Gap);
    const double Height = std::max(1, viewport()->height() - 2 * Gap);
    switch (FZoomSetting) {
    case TZoomSetting::WholePage:
        return std::min(Width / (FDocument.PaperWidth * AtFull), Height / (FDocument.PaperHeight * AtFull));
    case TZoomSetting::PageWidth:
        return Width / (FDocument.PaperWidth * AtFull);
    case TZoomSetting::Percent100:
        return 1;
    case TZoomSetting::Percentage:
        break;
    }
    return FPercentage / 100.0;
}

int TReportViewer::CalculatedZoom() const {
    return static_cast<int>(std::lround(ZoomFactor() * 100));
}

double TReportViewer::PixelsPerMm() const {
    return ZoomFactor() * logicalDpiX() / 25.4;
}

void TReportViewer::UpdateScrollBars() {
    const double Scale = PixelsPerMm();
    const int Width = static_cast<int>(std::ceil(FDocument.PaperWidth * Scale)) + 2 * Gap;
    const int Height = static_cast<int>(std::ceil(FDocument.PaperHeight * Scale)) + 2 * Gap;
    horizontalScrollBar()->setRange(0, std::max(0, Width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setRange(0, std::max(0, Height - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
}

void TReportViewer::resizeEvent(QResizeEvent* Event) {
    QAbstractScrollArea::resizeEvent(Event);
    UpdateScrollBars();
}

void TReportViewer::paintEvent(QPaintEvent*) {
    if (PageCount() == 0) return;
    QPainter Painter(viewport());
    const double Scale = PixelsPerMm();
    const double Width = FDocument.PaperWidth * Scale;
    const double Height = FDocument.PaperHeight * Scale;
    const double Left =
        std::max<double>(Gap, (viewport()->width() - Width) / 2) - horizontalScrollBar()->value();
    const double Top = Gap - verticalScrollBar()->value();
    const QRectF Paper(Left, Top, Width, Height);
    Painter.fillRect(Paper, Qt::white);
    Painter.setPen(Qt::black);
    Painter.drawRect(Paper);
    PaintPage(Painter, FDocument.Pages[static_cast<size_t>(FPage)], Scale, Paper.topLeft());
}

bool TReportViewer::Print() {
    if (PageCount() == 0) return false;
    SetBusy(true);
    bool Printed = false;
    try {
        Printed = PrintWithDialog(FDocument, this);
    } catch (...) {
        SetBusy(false);
        throw;
    }
    SetBusy(false);
    return Printed;
}

void TReportViewer::SetBusy(bool Value) {
    if (FBusy == Value) return;
    FBusy = Value;
    emit PrintStateChange();
}

void TReportViewer::SetStatus(const QString& Value) {
    if (FStatus == Value) return;
    FStatus = Value;
    emit StatusChange();
}

} // namespace velqor
