#pragma once
// The program's report preview (TForm961), without widgets: the viewer
// ppViewer1 behind an interface, its bar of buttons with their hints, the
// page box, the zoom box and the status bar. It covers the main window's
// rectangle (or the screen, maximised), starts at 100 %, and steps its zoom
// by 10 between 25 and 250 %.
//
// The view (preview_window_view.h) binds its widgets by objectName:
// "Form961", "pnlPreviewBar", the buttons "spbPreviewPrint",
// "spbPreviewWhole", "spbPreviewFirst", "spbPreviewPrior", "spbPreviewNext",
// "spbPreviewLast", "spbPreviewWidth", "spbPreview100Percent",
// "BotaoZoomMais", "BotaoZoomMenos", "BotaoFechar", "spbPreviewCancel", the
// boxes "mskPreviewPage" and "mskPreviewPercentage" and "pnlStatusBar".

#include "app/data/data_module.h"
#include "app/forms/form_logic.h"
#include "platform/report/report.h"
#include "platform/report/report_viewer.h"

#include <QRect>
#include <QString>

#include <string>

namespace quelmaro {

// The viewer as the preview's logic drives it (velqor::TReportViewer in the
// view). It calls the logic's ppViewer1... handlers when its page, busy
// state or status text change.
class IVisualizador {
  public:
    virtual ~IVisualizador() = default;
    // Lays the report's first page out and shows it; the rest follows while
    // the user looks at it (busy meanwhile).
    virtual void Render(velqor::TReport& Relatorio) = 0;
    virtual int AbsolutePageNo() const = 0;
    // A page beyond the last shows the last.
    virtual void GotoPage(int Pagina) = 0;
    virtual void FirstPage() = 0;
    virtual void PriorPage() = 0;
    virtual void NextPage() = 0;
    virtual void LastPage() = 0;
    virtual void SetZoomSetting(velqor::TZoomSetting Valor) = 0;
    virtual void SetZoomPercentage(int Valor) = 0;
    virtual int CalculatedZoom() const = 0;
    virtual bool Busy() const = 0;
    virtual QString Status() const = 0;
    // Prints through the print dialog once the last page is laid out.
    virtual void Print() = 0;
    virtual void Cancel() = 0;
};

class TForm961 : public TFormulario {
  public:
    static inline const QString Form961 = QStringLiteral("Form961");
    static inline const QString pnlPreviewBar = QStringLiteral("pnlPreviewBar");
    static inline const QString mskPreviewPage = QStringLiteral("mskPreviewPage");
    static inline const QString mskPreviewPercentage = QStringLiteral("mskPreviewPercentage");
    static inline const QString spbPreviewCancel = QStringLiteral("spbPreviewCancel");
    static inline const QString pnlStatusBar = QStringLiteral("pnlStatusBar");

    // JanelaPrincipal: the main window's rectangle, which the preview covers.
    TForm961(TDM& DM, IVisualizador& ppViewer1, QRect JanelaPrincipal);

    // Where the window lies.
    const QRect& Geometria() const { return FGeometria; }

    // Shows the report; a failure is told and the window stays.
    void VisualizarRelatorio(velqor::TReport& appReport);
    // The report could not be laid out (also after its first page was
    // shown): tells the error, the engine's text.
    void ErroNaMontagem(const std::string& Erro);

    void ppViewer1PageChange();
    void ppViewer1PrintStateChange();
    void ppViewer1StatusChange();

    void spbPreviewFirstClick() { FViewer.FirstPage(); }
    void spbPreviewPriorClick() { FViewer.PriorPage(); }
    void spbPreviewNextClick() { FViewer.NextPage(); }
    void spbPreviewLastClick() { FViewer.LastPage(); }
    // Moves to the page typed (an empty or unreadable text moves nowhere).
    void mskPreviewPageChange(const QString& Texto);
    void spbPreviewWholeClick() { Zoom(velqor::TZoomSetting::WholePage); }
    void spbPreviewWidthClick() { Zoom(velqor::TZoomSetting::PageWidth); }
    void spbPreview100PercentClick() { Zoom(velqor::TZoomSetting::Percent100); }
    void BotaoZoomMaisClick() { PassoZoom(10); }
    void BotaoZoomMenosClick() { PassoZoom(-10); }
    void spbPreviewPrintClick() { FViewer.Print(); }
    void spbPreviewCancelClick();
    void BotaoFecharClick();

    // Asked to close (set by the view).
    std::function<void()> OnFecha;

  private:
    void Zoom(velqor::TZoomSetting Valor);
    // Algorithms 2: the zoom box's number plus Delta, between 25 and 250.
    void PassoZoom(int Delta);
    void MostraZoom();

    TDM& FDM;
    IVisualizador& FViewer;
    QRect FGeometria;
};

} // namespace quelmaro
