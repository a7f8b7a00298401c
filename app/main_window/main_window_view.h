#pragma once
// The main window's view: the ribbon "Ribbon1", the MDI tab bar
// "AdvOfficeMDITabSet1" over its MDI area, the background picture "Image1",
// the status bar "StatusBar1" and the dimming overlay "Form001", bound to
// the logic's control states. It makes the logic, runs its creation, and
// hands it the window's events: showing, activation, the keys it previews,
// modal dialogs beginning and ending, and closing. Every handler runs
// through Guarded.

#include "app/main_window/main_window.h"
#include "app/main_window/main_window_windows.h"
#include "app/main_window/window_registry.h"

#include <QMainWindow>

#include <memory>

class QLabel;
class QMdiArea;

namespace velqor {
class TDimmingOverlay;
class TMdiTabSet;
class TRibbon;
} // namespace velqor

namespace quelmaro {

class TForm000View : public QMainWindow, private IJanelasPrincipal {
    Q_OBJECT
  public:
    TForm000View(TDM& DM, const TJanelas& Janelas, QWidget* Parent = nullptr);
    ~TForm000View() override;

    TForm000& Logic() { return *FLogic; }
    velqor::TRibbon* Ribbon() const { return FRibbon; }
    velqor::TMdiTabSet* TabSet() const { return FAbas; }
    QMdiArea* Area() const { return FArea; }

  protected:
    bool event(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    int ContaAbas() const override;
    QString CaptionAba(int Indice) const override;
    void AtivaAba(int Indice) override;
    bool FechaAbas() override;
    bool ExisteJanela(const QString& Classe) const override;
    void AbreEmAba(const QString& Classe, const QString& Caption) override;
    void AbreModal(const QString& Classe) override;

    bool PreviewKey(QKeyEvent* Event);

    TDM& FDM;
    const TJanelas& FJanelas;
    velqor::TRibbon* FRibbon;
    QMdiArea* FArea;
    velqor::TMdiTabSet* FAbas;
    QLabel* FImage1;
    velqor::TDimmingOverlay* FOverlay;
    std::unique_ptr<TForm000> FLogic;
    int FModalListener = 0;
    bool FMostrada = false;
};

} // namespace quelmaro
