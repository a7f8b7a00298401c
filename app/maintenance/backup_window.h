#pragma once
// The backup window "Realiza Cópia de Segurança (Backup)" (Form015): the
// mask of the table files (frOrigem1), the backup folder (frDestino1), the
// backup file's name (frDestino2, set by whoever opens the window) and the
// alternate folder (frDestino3). Its confirm button backs the tables up
// through the data module's database into one file of the engine's format,
// made in the program's folder and then placed: copied to the alternate
// folder (never over a file there) and moved into the backup folder. The
// automatic daily backup runs the same button without showing the window
// and says nothing when the day's file is already there.
//
// An existing file of the same name is replaced only once the new backup is
// complete, so a failing backup keeps the old one; the success message of
// the daily backup names the folder the file really ended in.

#include "app/data/data_module.h"
#include "app/forms/form_logic.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace quelmaro {

class TForm015 : public TFormulario {
  public:
    // Closes and reopens the data module's database, so that no table of it
    // stays open, and fills the fields.
    explicit TForm015(TDM& DM);

    bool vBackupAutomatico = false;
    void BotaoOKClick();
    void BotaoCancelaClick() { Fecha(); }
    // Called when the window closes itself.
    std::function<void()> OnFecha;

  private:
    bool FazBackup(const std::string& Arquivo);
    // Where the finished file ends: the backup folder, or the program's
    // folder when it could not be moved there.
    QString ColocaArquivo(const std::string& Arquivo, const std::string& Pasta, const std::string& Nome);
    void Fecha();

    TDM& FDM;
};

class TForm015View : public QDialog {
    Q_OBJECT
  public:
    TForm015View(TDM& DM, const QString& Nome, QWidget* Parent = nullptr);
    TForm015& Logic() { return *FLogic; }

  private:
    std::unique_ptr<TForm015> FLogic;
};

} // namespace quelmaro
