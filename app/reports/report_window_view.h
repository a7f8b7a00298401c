#pragma once
// The view every report window shares: a dialog with a fixed border,
// centred on its parent (the main window), the descendant's controls above
// and "Panel1" with "BotaoVisualiza", "BotaoImprime" and "BotaoFechar"
// below, bound to the logic's control states. It shows previews in the
// preview window and prints through the print dialog. Escape on the window
// or any of its buttons closes it. Every handler runs through Guarded.

#include "app/reports/report_window.h"

#include <QDialog>

#include <memory>

namespace velqor {
class TControlBinder;
}

namespace quelmaro {

class TForm960View : public QDialog, private IJanelaRelatorio {
    Q_OBJECT
  public:
    // Dados: what the logic reads through, kept as long as the logic (may be
    // null when it lives elsewhere).
    TForm960View(TDM& DM, std::unique_ptr<IDadosRelatorio> Dados, std::unique_ptr<TForm960> Logic,
                 QWidget* Parent = nullptr);
    ~TForm960View() override;

    TForm960& Logic() { return *FLogic; }
    // Where the descendant puts its controls (call Bind after adding them).
    QWidget* Area() const { return FArea; }
    // Shows the logic's states on the controls added since the start.
    void Bind();

  protected:
    bool event(QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void done(int Result) override;

  private:
    void Fecha() override;
    void Ampulheta(bool Ligada) override;
    void Visualiza(velqor::TReport& Relatorio, bool Maximizada) override;
    bool Imprime(const velqor::TReportDocument& Paginas) override;

    TDM& FDM;
    std::unique_ptr<IDadosRelatorio> FDados;
    std::unique_ptr<TForm960> FLogic;
    QWidget* FArea;
    velqor::TControlBinder* FBinder = nullptr;
    bool FAmpulheta = false;
    bool FFechada = false;
};

} // namespace quelmaro
