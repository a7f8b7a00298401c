#pragma once
// The login window "Acesso ao Sistema" (Form070): a user's name (frUsuario)
// and password (frSenha) checked against T01_USUA, from the password's
// Enter or the OK button. A pair found fills the
// data module's user fields and closes the window; a pair not found says
// so, and the third failure of the run ends the program. The end button,
// and closing the window in any way before a login, end the program at
// once.

#include "app/data/data_module.h"
#include "app/forms/form_logic.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace quelmaro {

class TForm070 : public TFormulario {
  public:
    // Falhas: the failed logins of the run, which the window counts on.
    TForm070(TDM& DM, int& Falhas);

    void BotaoOKClick();
    void BotaoFimClick();
    // A key pressed in the name (frUsuario): Enter moves to the password
    // and tries no login. Answers whether the key was used.
    bool frUsuarioKeyDown(int Key);
    // The window closes, in any way: without a login the program ends.
    void FormClose();

    bool Validado() const { return FValidado; }
    // Called when the window closes itself.
    std::function<void()> OnFecha;

  private:
    void Termina();
    void Fecha();

    TDM& FDM;
    int& FFalhas;
    bool FValidado = false;
    bool FTerminou = false;
};

class TForm070View : public QDialog {
    Q_OBJECT
  public:
    TForm070View(TDM& DM, int& Falhas, QWidget* Parent = nullptr);
    TForm070& Logic() { return *FLogic; }

    void done(int Result) override;

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    std::unique_ptr<TForm070> FLogic;
    QWidget* FUsuario;
    bool FFechada = false;
};

} // namespace quelmaro
