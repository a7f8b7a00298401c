#pragma once
// The restore window "Restaura Cópia de Segurança (Restore)" (Form016):
// the backup file (frOrigem), picked from the file list of ".bkp" files of
// the folder list's folder (the program's "Backup" folder at first), and
// the program's folder it restores into (frDestino, shown only). Its
// confirm button restores the listed tables from the file through the data
// module's database; a success ends the program, a failure keeps the window
// for another file. Closing the window reconnects the database.

#include "app/data/data_module.h"
#include "app/forms/form_logic.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QListWidget;

namespace quelmaro {

// The ten table files a restore brings back, "T01_USUA.dat" to
// "T10_FORN.dat".
std::vector<std::string> TabelasRestauradas();

class TForm016 : public TFormulario {
  public:
    TForm016(TDM& DM, std::vector<std::string> vListaTabelas);

    void BotaoOKClick();
    // Closing the window: the database disconnected and connected again.
    void FormClose();

    // The folder whose files the file list shows, and its subfolders.
    const QString& PastaAtual() const { return FPasta; }
    void MudaPasta(const QString& Pasta);
    QStringList Pastas() const;
    QStringList Arquivos() const;
    // A file clicked in the file list.
    void ArquivoClick(const QString& Nome);

    const std::vector<std::string>& vListaTabelas() const { return FListaTabelas; }
    // Whether the program was asked to end.
    bool Encerrado() const { return FEncerrado; }
    std::function<void()> OnFecha;

  private:
    TDM& FDM;
    std::vector<std::string> FListaTabelas;
    QString FPasta;
    bool FEncerrado = false;
};

class TForm016View : public QDialog {
    Q_OBJECT
  public:
    TForm016View(TDM& DM, std::vector<std::string> vListaTabelas, QWidget* Parent = nullptr);
    TForm016& Logic() { return *FLogic; }

  protected:
    void done(int Result) override;

  private:
    void MostraListas();

    std::unique_ptr<TForm016> FLogic;
    QListWidget* FPastas;
    QListWidget* FArquivos;
    bool FFechada = false;
};

} // namespace quelmaro
