/*
 * Shows a report one page at a time while the rest of it is laid out from the event loop. While
 * FLayout is set, the pages are read from it and a timer drives it in slices; when it ends, its
 * document moves to FDocument and FLayout is cleared, so that pointer decides where the accessors
 * read. FPage counts from 0, while GotoPage and the status text count from 1.
 */
#include "platform/report/report_viewer.h"

#include "platform/report/page_layout.h"
#include "platform/report/page_painter.h"
#include "platform/report/report_output.h"

#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace velqor {
namespace {

// Grey around the page, in pixels.
constexpr int Gap = 10;

// How long one slice of a layout may hold the event loop.
constexpr int SliceMilliseconds = 30;

QString LayingOutStatus() {
    return QStringLiteral("Calculando as páginas...");
}

} // namespace

TReportViewer::TReportViewer(QWidget* Parent) : QAbstractScrollArea(Parent) {
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    // Single shot, because LayOutSlice starts the timer again itself while pages remain. The
    // interval of 0 fires once the event loop has handled what was pending.
    FSlices.setSingleShot(true);
    FSlices.setInterval(0);
    connect(&FSlices, &QTimer::timeout, this, [this] { LayOutSlice(); });
}

// Defined here, where TPageLayout is complete: the header only declares it, and unique_ptr needs
// the full type to delete it.
TReportViewer::~TReportViewer() = default;

const TReportDocument& TReportViewer::Document() const {
    return FLayout ? FLayout->Document() : FDocument;
}

int TReportViewer::PageCount() const {
    return static_cast<int>(FLayout ? FLayout->CompletePages() : FDocument.Pages.size());
}

void TReportViewer::Render(TReport& Report) {
    FSlices.stop();
    FLayout.reset();
    SetBusy(true);
    SetStatus(LayingOutStatus());
    // The layout is stored only after its first page succeeds. If that throws, FDocument and FPage
    // are untouched, so a viewer that was idle shows its former pages and status again.
    try {
        auto Layout = std::make_unique<TPageLayout>(Report);
        Layout->Continue(1);
        FLayout = std::move(Layout);
    } catch (...) {
        SetBusy(false);
        ShowPageStatus();
        throw;
    }
    FDocument = TReportDocument(); // the pages shown come from the layout now
    FPage = 0;
    UpdateScrollBars();
    viewport()->update();
    emit PageChange();
    if (FLayout->Finished())
        EndLayout();
    else
        FSlices.start();
}

// Step runs on FLayout unchecked, so callers test it first; after false, FLayout is null.
bool TReportViewer::LayOut(const std::function<void(TPageLayout&)>& Step) {
    try {
        Step(*FLayout);
    } catch (const std::exception& E) {
        FailLayout(E.what());
        return false;
    } catch (...) {
        FailLayout("The report could not be laid out");
        return false;
    }
    return true;
}

void TReportViewer::LayOutSlice() {
    if (!FLayout) return;
    QElapsedTimer Clock;
    Clock.start();
    // A page at a time until the slice's time is up: the window answers the
    // user between slices.
    const bool Done = LayOut([&Clock](TPageLayout& Layout) {
        // The clock is tested after the page, so a page slower than 30 ms still gets done and each
        // slice makes progress.
        do {
            Layout.Continue(Layout.CompletePages() + 1);
        } while (!Layout.Finished() && !Clock.hasExpired(SliceMilliseconds));
    });
    if (!Done) return;
    if (FLayout->Finished())
        EndLayout();
    else
        FSlices.start();
}

bool TReportViewer::FinishLayout() {
    if (!FLayout) return true;
    FSlices.stop();
    if (!LayOut([](TPageLayout& Layout) { Layout.Continue(std::numeric_limits<size_t>::max()); }))
        return false;
    EndLayout();
    return true;
}

void TReportViewer::Cancel() {
    if (!FLayout) return;
    FSlices.stop();
    if (LayOut([](TPageLayout& Layout) { Layout.StopHere(); })) EndLayout();
}

void TReportViewer::EndLayout() {
    FSlices.stop();
    // The document is taken before FLayout goes, and the clamp comes after, when PageCount reads
    // FDocument. With no pages the inner max turns -1 into 0, which keeps the clamp's bounds in
    // order.
    FDocument = FLayout->TakeDocument();
    FLayout.reset();
    FPage = std::clamp(FPage, 0, std::max(0, PageCount() - 1));
    viewport()->update(); // the page shown gets its "Página n de N"
    SetBusy(false);
    ShowPageStatus();
    emit PageChange();
}

void TReportViewer::FailLayout(const std::string& Error) {
    FSlices.stop();
    FLayout.reset();
    FDocument = TReportDocument();
    FPage = 0;
    UpdateScrollBars();
    viewport()->update();
    SetBusy(false);
    ShowPageStatus();
    emit PageChange();
    // Told last, when the viewer is already empty and idle, so that a slot reads the final state.
    emit LayoutFailed(Error);
}

void TReportViewer::SetDocument(TReportDocument Document) {
    FSlices.stop();
    FLayout.reset();
    FDocument = std::move(Document);
    FPage = 0;
    UpdateScrollBars();
    viewport()->update();
    SetBusy(false);
    ShowPageStatus();
    emit PageChange();
}

void TReportViewer::ShowPageStatus() {
    if (FLayout)
        SetStatus(LayingOutStatus());
    else
        SetStatus(PageCount() == 0
                      ? QString()
                      : QStringLiteral("Página %1 de %2").arg(AbsolutePageNo()).arg(PageCount()));
}

void TReportViewer::GotoPage(int Page) {
    if (PageCount() == 0) return;
    // Page counts from 1, which is why PriorPage passes FPage and NextPage FPage + 2: from the
    // third page, with FPage at 2, they ask for 2 and 4.
    const int Target = std::clamp(Page, 1, PageCount()) - 1;
    if (Target == FPage) return;
    FPage = Target;
    verticalScrollBar()->setValue(0);
    viewport()->update();
    ShowPageStatus();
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
        // The tighter side wins. At 96 dpi an A4 page is about 794 by 1123 pixels, so a 900 by 700
        // viewport gives 880 / 794 = 1.11 and 680 / 1123 = 0.61: the page is shown at 61 %.
        return std::min(Width / (Document().PaperWidth * AtFull), Height / (Document().PaperHeight * AtFull));
    case TZoomSetting::PageWidth:
        return Width / (Document().PaperWidth * AtFull);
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
    const int Width = static_cast<int>(std::ceil(Document().PaperWidth * Scale)) + 2 * Gap;
    const int Height = static_cast<int>(std::ceil(Document().PaperHeight * Scale)) + 2 * Gap;
    // The range is what overhangs the viewport: 1143 pixels of page and gaps in a 700-pixel
    // viewport scroll from 0 to 443, and a page that fits gets 0.
    horizontalScrollBar()->setRange(0, std::max(0, Width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setRange(0, std::max(0, Height - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
}

void TReportViewer::resizeEvent(QResizeEvent* Event) {
    QAbstractScrollArea::resizeEvent(Event);
    // The WholePage and PageWidth zooms follow the viewport's size, so the ranges change with it.
    UpdateScrollBars();
}

void TReportViewer::paintEvent(QPaintEvent*) {
    if (PageCount() == 0) return;
    QPainter Painter(viewport());
    const double Scale = PixelsPerMm();
    const double Width = Document().PaperWidth * Scale;
    const double Height = Document().PaperHeight * Scale;
    // A page narrower than the viewport is centred; a wider one starts at Gap and moves left as
    // the bar scrolls.
    const double Left =
        std::max<double>(Gap, (viewport()->width() - Width) / 2) - horizontalScrollBar()->value();
    const double Top = Gap - verticalScrollBar()->value();
    const QRectF Paper(Left, Top, Width, Height);
    Painter.fillRect(Paper, Qt::white);
    Painter.setPen(Qt::black);
    Painter.drawRect(Paper);
    PaintPage(Painter, Document().Pages[static_cast<size_t>(FPage)], Scale, Paper.topLeft());
}

bool TReportViewer::Print() {
    if (!FinishLayout() || PageCount() == 0) return false;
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
