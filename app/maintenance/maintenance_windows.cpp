/*
 * Connects the maintenance windows to the main window: some are registered by class name to be
 * opened on request, others are built on the spot, run once and dropped.
 */
#include "app/maintenance/maintenance_windows.h"

#include "app/data/data_module.h"
#include "app/maintenance/backup_window.h"
#include "app/maintenance/reindex_window.h"
#include "app/maintenance/restore_window.h"
#include "app/maintenance/weekly_job.h"

namespace quelmaro {

namespace {

QDate Hoje(const TDM& DM) {
    return DM.Services().Now ? DM.Services().Now().date() : QDate::currentDate();
}

} // namespace

void RegistraManutencao(TJanelas& Janelas) {
    Janelas.Registra("TForm015", [](TDM& DM, QWidget* Parent) {
        // The name is worked out when the window is opened, not when it is registered, so a
        // program left running past midnight uses the new day.
        return new TForm015View(DM, NomeBackupDoDia(Hoje(DM)), Parent);
    });
    Janelas.Registra("TForm016", [](TDM& DM, QWidget* Parent) {
        return new TForm016View(DM, TabelasRestauradas(), Parent);
    });
    Janelas.Registra("TForm040", [](TDM& DM, QWidget* Parent) { return new TForm040View(DM, Parent); });
}

void TManutencaoPrincipal::NovosCampos() {
    TForm040 Form040(FDM);
    Form040.NovosCamposNasTabelas();
}

void TManutencaoPrincipal::TarefaSemanal() {
    TForm041View Form041(FDM, FPrincipal);
    Form041.Executa();
}

void TManutencaoPrincipal::BackupDoDia(const QString& Nome) {
    TForm015 Form015(FDM);
    Form015.Controls["frDestino2"].SetText(Nome);
    // Must be set before the click, or an existing file would bring up the question.
    Form015.vBackupAutomatico = true;
    Form015.BotaoOKClick();
}

} // namespace quelmaro
