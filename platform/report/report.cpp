#include "platform/report/report.h"

#include "platform/report/report_run.h"
#include "platform/report/report_style.h"

#include <utility>

namespace velqor {
namespace {

// Slack for sums of millimetres: a band that ends exactly at the foot fits.
constexpr double Tolerance = 1e-6;

// Writes "Página n de N" into its box; the text grows out of the box away
// from its alignment rather than being cut.
void WritePageNumber(TPagePrimitive& Primitive, size_t Page, size_t Pages) {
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

TReportGroup& TReport::AddGroup(std::string BreakField) {
    FGroups.push_back(std::make_unique<TReportGroup>(std::move(BreakField)));
    return *FGroups.back();
}

TReportObject* TReport::FindObject(std::string_view Name) const {
    auto Search = [Name](const TReportBand& Band) -> TReportObject* {
        for (const auto& Object : Band.Objects())
            if (Object->Name() == Name) return Object.get();
        return nullptr;
    };
    for (const TReportBand* Band : {&Header, &Detail, &Footer, &Summary})
        if (TReportObject* Found = Search(*Band)) return Found;
    for (const auto& Group : FGroups) {
        if (TReportObject* Found = Search(Group->Header)) return Found;
        if (TReportObject* Found = Search(Group->Footer)) return Found;
    }
    return nullptr;
}

TReportDocument TReport::Layout() {
    TReportRun Run(*this);
    Run.ReadRows();
    const size_t BodyBands = Run.Bands.size();
    std::vector<double> Above(BodyBands + 1, 0); // heights of the bands before each
    for (size_t i = 0; i < BodyBands; ++i)
        Above[i + 1] = Above[i] + Run.Bands[i].Height;

    TReportDocument Document;
    Document.PaperWidth = PaperWidth;
    Document.PaperHeight = PaperHeight;
    std::vector<std::pair<size_t, size_t>> PageNumbers; // page, primitive

    // Copies a band's primitives onto the current page from Top, cutting
    // whatever lies below CutAt.
    auto Place = [&](size_t Index, double Top, double CutAt) {
        const TBandInstance& Band = Run.Bands[Index];
        std::vector<TPagePrimitive>& Page = Document.Pages.back().Primitives;
        for (uint32_t k = 0; k < Band.Count; ++k) {
            // Every band is placed once: its primitives move to the page.
            TPagePrimitive Primitive = std::move(Run.Primitives[Band.First + k]);
            Primitive.Box.Left += MarginLeft;
            Primitive.Box.Top += Top;
            if (Primitive.Box.Top >= CutAt - Tolerance) continue;
            if (Primitive.Box.Bottom() > CutAt) Primitive.Box.Height = CutAt - Primitive.Box.Top;
            if (static_cast<int64_t>(k) == Band.PageNumberAt)
                PageNumbers.emplace_back(Document.Pages.size() - 1, Page.size());
            Page.push_back(std::move(Primitive));
        }
    };

    double Y = 0, BodyBottom = 0;
    bool Empty = true;
    auto NewPage = [&] {
        const size_t Previous = Document.Pages.empty() ? 0 : Document.Pages.back().Primitives.size();
        Document.Pages.emplace_back();
        Document.Pages.back().Primitives.reserve(Previous);
        Y = MarginTop;
        BodyBottom = PaperHeight - MarginBottom;
        const size_t Before = Run.Bands.size();
        Run.AddPageBand(Header);
        if (Run.Bands.size() > Before) {
            Place(Before, Y, PaperHeight);
            Y += Run.Bands[Before].Height;
        }
        const size_t AfterHeader = Run.Bands.size();
        Run.AddPageBand(Footer);
        if (Run.Bands.size() > AfterHeader) {
            const size_t Last = Run.Bands.size() - 1;
            BodyBottom -= Run.Bands[Last].Height;
            Place(Last, BodyBottom, PaperHeight);
        }
        Empty = true;
    };

    NewPage();
    for (size_t i = 0; i < BodyBands; ++i) {
        const TBandInstance& Band = Run.Bands[i];
        if (Band.Count == 0 && Band.Height <= 0) continue; // prints nothing anywhere
        if (!Empty && Band.KeepUntil > static_cast<int64_t>(i)) {
            const double Group = Above[static_cast<size_t>(Band.KeepUntil) + 1] - Above[i];
            if (Y + Group > BodyBottom + Tolerance) NewPage();
        }
        if (!Empty && Y + Run.Bands[i].Height > BodyBottom + Tolerance) NewPage();
        Place(i, Y, BodyBottom);
        Y += Run.Bands[i].Height;
        Empty = false;
    }

    for (const auto& [Page, Index] : PageNumbers)
        WritePageNumber(Document.Pages[Page].Primitives[Index], Page + 1, Document.Pages.size());
    // Taken last: the header's handler may name the print job.
    Document.Title = DocumentName;
    return Document;
}

} // namespace velqor
