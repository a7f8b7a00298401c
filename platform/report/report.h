#pragma once
// A band report on an A4 page: a page header and footer on every page, the
// groups' headers and footers around their rows, one detail band per row of
// the pipeline's dataset and a summary at the end.
//
// Layout runs in two passes over the rows, side by side. The first reads
// the rows from the first to the last and turns every band that prints into
// its primitives and height; the second fills the pages with them as they
// come (page_layout.h), so that the first page is ready long before the
// last, and writes "Página n de N" once the page count is known. A band
// that does not fit the rest of the page starts a new one; a group kept
// together that does not fit starts a new page as a whole, and one taller
// than a page starts a new page and flows on. A band taller than an empty
// page is placed and cut at the page's foot, so no page setup makes the
// layout loop.

#include "platform/report/db_pipeline.h"
#include "platform/report/report_band.h"
#include "platform/report/report_page.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velqor {

class TReport {
  public:
    TReport() = default;
    TReport(const TReport&) = delete;
    TReport& operator=(const TReport&) = delete;

    // The page, in millimetres. The page header starts at the top margin and
    // the footer ends at the bottom margin; the bands are as wide as the
    // column.
    double PaperWidth = 210;
    double PaperHeight = 297;
    double MarginLeft = 12;
    double MarginRight = 12;
    double MarginTop = 12;
    double MarginBottom = 15;
    double ColumnWidth = 186;

    TReportBand Header{TBandKind::Header};
    TReportBand Detail{TBandKind::Detail};
    TReportBand Footer{TBandKind::Footer};
    TReportBand Summary{TBandKind::Summary};

    // Adds a group inside the groups added before it.
    TReportGroup& AddGroup(std::string BreakField);
    const std::vector<std::unique_ptr<TReportGroup>>& Groups() const { return FGroups; }

    // Where the rows come from; no pipeline prints the report without rows.
    TDBPipeline* Pipeline = nullptr;
    // The date the PrintDate variable shows (days since 1899-12-30).
    TDateTime PrintDate = 0;
    // The print job's name and the PDF's title.
    QString DocumentName;

    // The object of that name on any band, or nullptr.
    TReportObject* FindObject(std::string_view Name) const;

    // Lays the whole report out from the pipeline's first row. The dataset is
    // read with its controls disabled and left on the row it was on.
    TReportDocument Layout();

  private:
    std::vector<std::unique_ptr<TReportGroup>> FGroups;
};

} // namespace velqor
