#pragma once
// The table maintenance around the main window: the backup, restore and
// reindex windows its tool actions open, and the work its first showing
// and first activation do (the schema upgrade, the weekly job, the day's
// backup).

#include "app/main_window/main_window_maintenance.h"
#include "app/main_window/window_registry.h"

class QWidget;

namespace quelmaro {

class TDM;

// TForm015 with the day's backup name, TForm016 with the ten tables,
// TForm040.
void RegistraManutencao(TJanelas& Janelas);

// The main window's maintenance on the data module; the weekly job's
// window shows over Principal.
class TManutencaoPrincipal : public IManutencaoPrincipal {
  public:
    TManutencaoPrincipal(TDM& DM, QWidget* Principal) : FDM(DM), FPrincipal(Principal) {}

    void NovosCampos() override;
    void TarefaSemanal() override;
    void BackupDoDia(const QString& Nome) override;

  private:
    TDM& FDM;
    QWidget* FPrincipal;
};

} // namespace quelmaro
