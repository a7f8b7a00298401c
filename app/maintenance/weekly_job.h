#pragma once
// The weekly job (Form041): a small borderless window with the one text
// "Reordenando as tabelas do banco de dados, aguarde ...". Its creation
// decides whether the job is due (more than seven days since the last
// reindex of T03_UltReordena, or none recorded); its activation runs the
// reindex without showing it, records today as the last reindex, and
// checks quietly for a newer version of the program. The logic runs
// without the window in tests.

#include "app/data/data_module.h"
#include "app/forms/form_logic.h"
#include "app/tools/update_check.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace quelmaro {

class TForm041 : public TFormulario {
  public:
    explicit TForm041(TDM& DM, QString EnderecoAtualizacao = quelmaro::EnderecoAtualizacao());

    // Whether the creation found the job due: the window then shows.
    bool Devida() const { return FDevida; }
    // The job; whatever fails on the way, the settings table ends closed
    // and the window closes.
    void FormActivate();
    // Called when the window closes itself.
    std::function<void()> OnFecha;

  private:
    bool ExisteConfiguracao() const;
    void Fecha();

    TDM& FDM;
    QString FEndereco;
    bool FDevida = false;
};

// Shows the window modally while its job runs, when the job is due.
class TForm041View : public QDialog {
    Q_OBJECT
  public:
    explicit TForm041View(TDM& DM, QWidget* Parent = nullptr);
    TForm041& Logic() { return *FLogic; }
    // Shows the window and runs the job when it is due; answers whether it
    // ran.
    bool Executa();

  protected:
    void showEvent(QShowEvent* Event) override;

  private:
    std::unique_ptr<TForm041> FLogic;
    bool FIniciado = false;
};

} // namespace quelmaro
