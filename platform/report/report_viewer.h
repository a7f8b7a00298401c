#pragma once
// The page view of a report's preview: one page at a time, painted from its
// primitives at the chosen zoom, so that only the page in sight costs
// anything however long the report is. It moves between pages, zooms to the
// whole page, the page width, 100 % or a percentage, prints through the
// print dialog, and tells its window when the page, the busy state and the
// status text change.

#include "platform/report/report.h"
#include "platform/report/report_page.h"

#include <QAbstractScrollArea>

namespace velqor {

enum class TZoomSetting { WholePage, PageWidth, Percent100, Percentage };

class TReportViewer : public QAbstractScrollArea {
    Q_OBJECT

  public:
    explicit TReportViewer(QWidget* Parent = nullptr);

    // Lays Report out and shows its first page; busy meanwhile. A failure
    // leaves the pages shown before and reaches the caller.
    void Render(TReport& Report);
    // Shows these pages from the first.
    void SetDocument(TReportDocument Document);
    const TReportDocument& Document() const { return FDocument; }

    int PageCount() const { return static_cast<int>(FDocument.Pages.size()); }
    // The page shown, from 1; 0 when there are no pages.
    int AbsolutePageNo() const { return PageCount() == 0 ? 0 : FPage + 1; }
    void FirstPage() { GotoPage(1); }
    void PriorPage() { GotoPage(FPage); }
    void NextPage() { GotoPage(FPage + 2); }
    void LastPage() { GotoPage(PageCount()); }
    // A page beyond the last shows the last; one before the first, the first.
    void GotoPage(int Page);

    TZoomSetting ZoomSetting() const { return FZoomSetting; }
    void SetZoomSetting(TZoomSetting Value);
    // Sets the zoom setting to Percentage at Value % (at least 1).
    void SetZoomPercentage(int Value);
    // The zoom the page is shown at, in percent.
    int CalculatedZoom() const;

    bool Busy() const { return FBusy; }
    const QString& Status() const { return FStatus; }

    // Prints through the print dialog; cancelling it prints nothing.
    // Answers whether it printed.
    bool Print();
    // Asks a layout under way to stop; nothing to do when idle.
    void Cancel() { FCancelled = FBusy; }

  signals:
    void PageChange();
    void PrintStateChange();
    void StatusChange();

  protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

  private:
    double PixelsPerMm() const;
    double ZoomFactor() const;
    void SetBusy(bool Value);
    void SetStatus(const QString& Value);
    void UpdateScrollBars();

    TReportDocument FDocument;
    int FPage = 0;
    TZoomSetting FZoomSetting = TZoomSetting::Percent100;
    int FPercentage = 100;
    bool FBusy = false;
    bool FCancelled = false;
    QString FStatus;
};

} // namespace velqor
