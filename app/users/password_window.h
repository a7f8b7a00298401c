#pragma once
// The password change "Mudança da Senha" (Form013): the logged-in user's
// name (frUsuario, read only), the current password (frSenhaAtual) and the
// new one (frNovaSenha). Confirming checks the current password against the
// data module's, the third wrong one of the window's opening ending the
// program, and writes the new one to T01_USUA on Query0 in a transaction of
// the database.

#include "app/data/data_module.h"
#include "app/forms/form_logic.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace quelmaro {

class TForm013 : public TFormulario {
  public:
    explicit TForm013(TDM& DM);

    void BotaoOKClick();
    // Called when the window closes itself.
    std::function<void()> OnFecha;

  private:
    void Fecha();

    TDM& FDM;
    int FFalhas = 0;
    bool FTerminou = false;
};

class TForm013View : public QDialog {
    Q_OBJECT
  public:
    TForm013View(TDM& DM, QWidget* Parent = nullptr);
    TForm013& Logic() { return *FLogic; }

  private:
    std::unique_ptr<TForm013> FLogic;
};

} // namespace quelmaro
