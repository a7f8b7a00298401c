#pragma once
// The page view of a report's preview: one page at a time, painted from its
// primitives at the chosen zoom, so that only the page in sight costs
// anything however long the report is. It moves between pages, zooms to the
// whole page, the page width, 100 % or a percentage, prints through the
// print dialog, and tells its window when the page, the busy state and the
// status text change.
//
// The first page is shown as soon as it is laid out; the rest is laid out
// in short slices from the event loop while the user looks at it (busy
// meanwhile), and "Página n de N" appears on the pages and in the status
// text when the last page is known. Printing waits for the last page.

#include "platform/report/report.h"
#include "platform/report/report_page.h"

#include <QAbstractScrollArea>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace velqor {

class TPageLayout;

enum class TZoomSetting { WholePage, PageWidth, Percent100, Percentage };

class TReportViewer : public QAbstractScrollArea {
    Q_OBJECT

  public:
    explicit TReportViewer(QWidget* Parent = nullptr);
    // A layout under way is dropped, the dataset back on its row.
    ~TReportViewer() override;

    // Lays Report's first page out and shows it, then goes on with the rest
    // from the event loop; busy until the last page is laid out. Report and
    // its rows must outlive the layout (or the viewer). A failure on the
    // first page leaves the pages shown before and reaches the caller; one
    // later drops the pages and is told by LayoutFailed.
    void Render(TReport& Report);
    // Lays out the rest of the report now; false when that failed (told by
    // LayoutFailed). True at once when no layout is under way.
    bool FinishLayout();
    // Shows these pages from the first.
    void SetDocument(TReportDocument Document);
    // The pages laid out so far.
    const TReportDocument& Document() const;

    // The pages that can be shown: while the layout goes on, those complete.
    int PageCount() const;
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

    // Prints through the print dialog once the layout has ended; cancelling
    // the dialog prints nothing. Answers whether it printed.
    bool Print();
    // Stops a layout under way: the pages shown so far stay, numbered as the
    // whole report. Nothing to do when idle.
    void Cancel();

  signals:
    void PageChange();
    void PrintStateChange();
    void StatusChange();
    // A layout going on after its first page failed with this error text
    // (the engine's text, Windows-1252); its pages are gone.
    void LayoutFailed(const std::string& Error);

  protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

  private:
    double PixelsPerMm() const;
    double ZoomFactor() const;
    void SetBusy(bool Value);
    void SetStatus(const QString& Value);
    // "Página n de N", or the layout's status while it goes on.
    void ShowPageStatus();
    void UpdateScrollBars();
    // Runs a step of the layout under way; a failure drops it (FailLayout)
    // and answers false.
    bool LayOut(const std::function<void(TPageLayout&)>& Step);
    // One slice of the layout from the event loop.
    void LayOutSlice();
    // The layout has ended: its pages become the document, numbered.
    void EndLayout();
    // The layout failed after its first page: drops it and its pages.
    void FailLayout(const std::string& Error);

    TReportDocument FDocument;
    // The layout under way, whose complete pages are shown; none when idle.
    std::unique_ptr<TPageLayout> FLayout;
    QTimer FSlices;
    int FPage = 0;
    TZoomSetting FZoomSetting = TZoomSetting::Percent100;
    int FPercentage = 100;
    bool FBusy = false;
    QString FStatus;
};

} // namespace velqor
