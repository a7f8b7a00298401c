/*
 * Reads the report's rows one at a time through the run and sets the bands they yield onto pages,
 * stopping once enough pages are complete. Continue alternates between reading a row and placing
 * the bands that are ready; when the rows are used up, the remaining bands are placed and Finish
 * fills in page numbers and title. FY and FBodyBottom hold the free room of the last page, and
 * FNextBand how far placing has come, so a later call resumes where the previous one stopped.
 */
#include "platform/report/page_layout.h"

#include "platform/report/report_style.h"

#include <algorithm>

namespace velqor {
namespace {

// Slack for sums of millimetres: a band that ends exactly at the foot fits.
constexpr double Tolerance = 1e-6;

// Writes "Página n de N" into its box; the text grows out of the box away
// from its alignment rather than being cut.
void WritePageNumber(TPagePrimitive& Primitive, size_t Page, size_t Pages) {
    // A right-aligned box of 40 mm whose text needs 44 moves left by 4 and keeps its right edge; a
    // centred one moves by 2 and keeps its centre.
    Primitive.Kind = TPrimitiveKind::Text;
    Primitive.Text = QStringLiteral("Página %1 de %2").arg(Page).arg(Pages);
    const double Width = TextWidthMm(Primitive.Text.size());
    const double Grow = Width - Primitive.Box.Width;
    if (Grow <= 0) return;
    if (Primitive.Alignment == TTextAlignment::Right) Primitive.Box.Left -= Grow;
    if (Primitive.Alignment == TTextAlignment::Center) Primitive.Box.Left -= Grow / 2;
    Primitive.Box.Width = Width;
}

} // namespace

TPageLayout::TPageLayout(TReport& Report) : FReport(Report), FRun(Report) {
    FDocument.PaperWidth = Report.PaperWidth;
    FDocument.PaperHeight = Report.PaperHeight;
    FRun.Start();
}

size_t TPageLayout::CompletePages() const {
    if (FFinished || FDocument.Pages.empty()) return FDocument.Pages.size();
    return FDocument.Pages.size() - 1;
}

void TPageLayout::Continue(size_t Pages) {
    while (!FFinished && CompletePages() < Pages) {
        // The rows may end in the very step that completes the last page asked for. The loop then
        // leaves the report unfinished, and the next call closes it here without reading another
        // row.
        if (FRowsEnded) {
            PlaceBands(FRun.Bands.size());
            Finish();
            break;
        }
        FRowsEnded = !FRun.ReadRow();
        PlaceBands(FRowsEnded ? FRun.Bands.size() : FRun.PlaceableBands());
    }
}

void TPageLayout::StopHere() {
    if (FFinished) return;
    FRun.Stop();
    if (FDocument.Pages.size() > 1) {
        const size_t Dropped = FDocument.Pages.size() - 1;
        FDocument.Pages.pop_back();
        // Entries are added in page order, so those of the dropped page are at the back. Left in,
        // they would make Finish write into a page that is gone.
        while (!FPageNumbers.empty() && FPageNumbers.back().first == Dropped)
            FPageNumbers.pop_back();
    }
    Finish();
}

void TPageLayout::Finish() {
    // A report whose bands print nothing still gets one page with its header and footer.
    if (FDocument.Pages.empty()) NewPage();
    for (const auto& [Page, Index] : FPageNumbers)
        WritePageNumber(FDocument.Pages[Page].Primitives[Index], Page + 1, FDocument.Pages.size());
    // Taken last: the header's handler may name the print job.
    FDocument.Title = FReport.DocumentName;
    FFinished = true;
}

void TPageLayout::Place(const TBandInstance& Band, double Top, double CutAt) {
    std::vector<TPagePrimitive>& Page = FDocument.Pages.back().Primitives;
    for (uint32_t k = 0; k < Band.Count; ++k) {
        // Every band is placed once: its primitives move to the page.
        TPagePrimitive Primitive = std::move(FRun.Primitives[Band.First + k]);
        Primitive.Box.Left += FReport.MarginLeft;
        Primitive.Box.Top += Top;
        // What starts at the cut or below is left out, and what crosses it is shortened: with the
        // cut at 280 mm, a box from 275 to 285 keeps 5 mm.
        if (Primitive.Box.Top >= CutAt - Tolerance) continue;
        if (Primitive.Box.Bottom() > CutAt) Primitive.Box.Height = CutAt - Primitive.Box.Top;
        if (static_cast<int64_t>(k) == Band.PageNumberAt)
            FPageNumbers.emplace_back(FDocument.Pages.size() - 1, Page.size());
        Page.push_back(std::move(Primitive));
    }
}

void TPageLayout::NewPage() {
    const size_t Previous = FDocument.Pages.empty() ? 0 : FDocument.Pages.back().Primitives.size();
    FDocument.Pages.emplace_back();
    FDocument.Pages.back().Primitives.reserve(Previous);
    FY = FReport.MarginTop;
    FBodyBottom = FReport.PaperHeight - FReport.MarginBottom;
    TBandInstance Band;
    if (FRun.AddPageBand(FReport.Header, Band)) {
        Place(Band, FY, FReport.PaperHeight);
        FY += Band.Height;
    }
    // The footer's height is taken off the body first, and the footer then starts where the body
    // ends: 297 - 15 - 5.3 = 276.7 mm.
    if (FRun.AddPageBand(FReport.Footer, Band)) {
        FBodyBottom -= Band.Height;
        Place(Band, FBodyBottom, FReport.PaperHeight);
    }
    FEmpty = true;
}

void TPageLayout::PlaceBands(size_t Until) {
    const std::vector<TBandInstance>& Bands = FRun.Bands;
    // Running totals, one entry more than the bands: heights 5, 10 and 10 give 0, 5, 15 and 25, so
    // bands 1 to 2 together measure 25 - 5 = 20.
    for (size_t i = FAbove.size() - 1; i < Bands.size(); ++i)
        FAbove.push_back(FAbove[i] + Bands[i].Height);
    for (; FNextBand < Until; ++FNextBand) {
        const size_t i = FNextBand;
        const TBandInstance& Band = Bands[i];
        if (Band.Count == 0 && Band.Height <= 0) continue; // prints nothing anywhere
        if (FDocument.Pages.empty()) NewPage();
        // Reads the total past the group's last band, so that band must have been read already. On
        // an empty page the group stays, as a new page would offer no more room.
        if (!FEmpty && Band.KeepUntil > static_cast<int64_t>(i)) {
            const double Group = FAbove[static_cast<size_t>(Band.KeepUntil) + 1] - FAbove[i];
            if (FY + Group > FBodyBottom + Tolerance) NewPage();
        }
        // A band taller than the whole body is placed on an empty page and cut at the footer;
        // without the FEmpty test it would leave a blank page before it.
        if (!FEmpty && FY + Band.Height > FBodyBottom + Tolerance) NewPage();
        Place(Band, FY, FBodyBottom);
        FY += Band.Height;
        FEmpty = false;
    }
    FRun.DropPlacedPrimitives(FNextBand);
}

} // namespace velqor
