#pragma once
// The pages of a report, laid out as far as asked: the rows are read and
// their bands placed on the pages until enough pages are complete, so that
// the first page can be shown while the rest is still to come. "Página n
// de N" is written on every page once the last one is known.

#include "platform/report/report.h"
#include "platform/report/report_run.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace velqor {

class TPageLayout {
  public:
    // Binds the report's bands and goes to the first row; a report that
    // cannot be bound raises here.
    explicit TPageLayout(TReport& Report);
    TPageLayout(const TPageLayout&) = delete;
    TPageLayout& operator=(const TPageLayout&) = delete;

    // Goes on until Pages pages are complete or the report has ended. A
    // failure stops the layout (the dataset back on its row) and reaches the
    // caller.
    void Continue(size_t Pages);
    // Ends the layout at the pages complete so far: the rows are left
    // unread, the page being filled is dropped, and the pages kept are
    // numbered as the whole report.
    void StopHere();

    bool Finished() const { return FFinished; }
    // The pages that will not change but for their page number: every page
    // once finished, all but the one being filled before.
    size_t CompletePages() const;
    // The pages so far; the whole report once finished.
    const TReportDocument& Document() const { return FDocument; }
    TReportDocument TakeDocument() { return std::move(FDocument); }

  private:
    // Places the bands read that may be placed now, in their order.
    void PlaceBands(size_t Until);
    // Copies a band's primitives onto the current page from Top, cutting
    // whatever lies below CutAt.
    void Place(const TBandInstance& Band, double Top, double CutAt);
    void NewPage();
    void Finish();

    TReport& FReport;
    TReportRun FRun;
    TReportDocument FDocument;
    // Heights of the bands before each band read, for groups kept together.
    std::vector<double> FAbove{0};
    size_t FNextBand = 0; // the first band read and not placed
    bool FRowsEnded = false;
    bool FFinished = false;
    double FY = 0;                                       // where the next band goes on the current page
    double FBodyBottom = 0;                              // the top of the current page's footer
    bool FEmpty = true;                                  // no body band on the current page yet
    std::vector<std::pair<size_t, size_t>> FPageNumbers; // page, primitive
};

} // namespace velqor
