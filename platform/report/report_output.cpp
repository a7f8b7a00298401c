/*
 * Sends a finished document to a printer or a PDF file at its true size. Both ways set the page
 * layout from the document and then share one loop that paints the pages, scaled by the device's
 * resolution. The dialog only picks the printer and the range and hands over to the plain print
 * function, whose page numbers start at 1, with 0 leaving that end open.
 */
#include "platform/report/report_output.h"

#include "platform/data/dataset.h"
#include "platform/report/page_painter.h"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>

#include <algorithm>

namespace velqor {
namespace {

// Paper that measures as A4 keeps the standard size; any other becomes a custom size matched
// exactly. The margins are zero because the document's positions already count from the paper's
// corner.
QPageLayout LayoutOf(const TReportDocument& Document) {
    const QSizeF Paper(Document.PaperWidth, Document.PaperHeight);
    QPageSize Size = QPageSize(QPageSize::A4);
    if (Size.size(QPageSize::Millimeter) != Paper)
        Size = QPageSize(Paper, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    return QPageLayout(Size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// Paints pages From to To (0-based, inclusive) of Document on Device.
void PaintPages(const TReportDocument& Document, QPagedPaintDevice& Device, double Resolution, size_t From,
                size_t To) {
    QPainter Painter;
    if (!Painter.begin(&Device)) throw EDatabaseError("The report's pages could not be written");
    const double PixelsPerMm = Resolution / 25.4;
    for (size_t Page = From; Page <= To && Page < Document.Pages.size(); ++Page) {
        // Beginning to paint opens the first page, so a new one is asked for only between pages;
        // otherwise the output would start with a blank sheet.
        if (Page > From) Device.newPage();
        PaintPage(Painter, Document.Pages[Page], PixelsPerMm);
    }
    Painter.end();
}

// The print job's name while the dialog shows: the dialog proposes it as the
// PDF file's name, so the folder separators that a title's dates bring
// ("01/02/2026") become dashes instead of folders that do not exist.
QString FileSafeName(const QString& Title) {
    QString Name = Title;
    Name.replace(QLatin1Char('/'), QLatin1Char('-'));
    Name.replace(QLatin1Char('\\'), QLatin1Char('-'));
    return Name;
}

} // namespace

void PrintPages(const TReportDocument& Document, QPrinter& Printer, int From, int To) {
    // Also keeps size() - 1 below from wrapping around.
    if (Document.Pages.empty()) return;
    // Puts the origin at the paper's corner and not at the printable area's.
    Printer.setFullPage(true);
    Printer.setPageLayout(LayoutOf(Document));
    Printer.setDocName(Document.Title);
    const size_t Last = Document.Pages.size() - 1;
    const size_t First = From > 0 ? static_cast<size_t>(From - 1) : 0;
    // Of 6 pages, a range of 2 to 9 gives indexes 1 to 5; a range starting at 8 begins past the
    // end and prints nothing.
    const size_t Final = To > 0 ? std::min(Last, static_cast<size_t>(To - 1)) : Last;
    if (First > Final) return;
    PaintPages(Document, Printer, Printer.resolution(), First, Final);
}

void WritePdf(const TReportDocument& Document, const QString& FileName) {
    QPdfWriter Writer(FileName);
    Writer.setPageLayout(LayoutOf(Document));
    Writer.setTitle(Document.Title);
    Writer.setCreator(QStringLiteral("Quelmaro"));
    // An empty document passes 0 instead of a wrapped size() - 1, and the loop's own bound then
    // paints no page.
    PaintPages(Document, Writer, Writer.resolution(), 0,
               Document.Pages.empty() ? 0 : Document.Pages.size() - 1);
}

bool PrintWithDialog(const TReportDocument& Document, QWidget* Parent) {
    QPrinter Printer(QPrinter::HighResolution);
    // PrintPages names the job after the title again.
    Printer.setDocName(FileSafeName(Document.Title));
    Printer.setPageLayout(LayoutOf(Document));
    QPrintDialog Dialog(&Printer, Parent);
    // An empty document still gets the valid range 1 to 1.
    Dialog.setMinMax(1, static_cast<int>(std::max<size_t>(1, Document.Pages.size())));
    if (Dialog.exec() != QDialog::Accepted) return false;
    int From = 0, To = 0;
    if (Printer.printRange() == QPrinter::PageRange) {
        From = Printer.fromPage();
        To = Printer.toPage();
    } else if (Printer.printRange() == QPrinter::CurrentPage) {
        // At least 1, since PrintPages takes 0 as no limit and would print everything.
        From = To = std::max(1, Printer.fromPage());
    }
    PrintPages(Document, Printer, From, To);
    return true;
}

} // namespace velqor
