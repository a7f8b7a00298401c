#pragma once
// The preview window's view: the bar "pnlPreviewBar" with its buttons and
// boxes, the page view "ppViewer1" and the status bar "pnlStatusBar", bound
// to the logic's control states. Every handler runs through Guarded.

#include "app/reports/preview_window.h"

#include <QDialog>

#include <memory>

class QLineEdit;

namespace velqor {
class TReportViewer;
}

namespace quelmaro {

class TForm961View : public QDialog, private IVisualizador {
    Q_OBJECT
  public:
    // JanelaPrincipal: the rectangle the window covers; an empty one shows
    // it maximised.
    TForm961View(TDM& DM, QRect JanelaPrincipal, QWidget* Parent = nullptr);
    ~TForm961View() override;

    TForm961& Logic() { return *FLogic; }
    velqor::TReportViewer* Viewer() const { return FViewer; }

  private:
    void Render(velqor::TReport& Relatorio) override;
    int AbsolutePageNo() const override;
    void GotoPage(int Pagina) override;
    void FirstPage() override;
    void PriorPage() override;
    void NextPage() override;
    void LastPage() override;
    void SetZoomSetting(velqor::TZoomSetting Valor) override;
    void SetZoomPercentage(int Valor) override;
    int CalculatedZoom() const override;
    bool Busy() const override;
    QString Status() const override;
    void Print() override;
    void Cancel() override;

    velqor::TReportViewer* FViewer;
    QLineEdit* FPagina;
    std::unique_ptr<TForm961> FLogic;
};

} // namespace quelmaro
