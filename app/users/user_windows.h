#pragma once
// The user register (T01_USUA): TForm060 insert, TForm062 edit, TForm064
// delete. A user has a name and a password, both upper case; names of
// users not deleted are unique; user 1, the program's default user, is
// never deleted. The insert window also switches the login at start
// (T03_PedeSenha) and saves in a transaction of its own, in which it reads
// the new user's number; after a save the rights window may open for that
// user.

#include "app/records/described_windows.h"

#include <functional>

namespace quelmaro {

const TDescricaoCadastro& Usuarios();

// The checks of the insert and edit windows, in order: the name, the
// password, then a user not deleted of that name found by Sql (the name as
// typed ":P0"; the edit window's leaves the row's own key ":P1" out).
// Falha shows a failure's message and focuses the control named.
bool VerificaUsuario(TJanelaRegistro& Janela, const std::string& Sql, bool Alteracao,
                     const std::function<bool(const QString& Texto, const QString& Controle)>& Falha);

class TForm060 : public TInclusaoDescrita {
  public:
    explicit TForm060(TDM& DM);

    // While the program is in use: the check box from the settings, then
    // the base activation.
    void FormActivate() override;
    // The user ticked or cleared the box: T03_PedeSenha follows.
    void CheckBox1Click(bool Marcado);
    bool PedeSenha() const { return FPedeSenha; }
    // Post, apply and the new user's number in one transaction; then the
    // question of the rights.
    void BotaoOKClick() override;

    // Called when the check box changes from here.
    std::function<void()> OnPedeSenha;
    // Opens the rights window for the user numbered NumUsuario.
    std::function<void(int32_t NumUsuario)> OnAcessos;

  protected:
    bool Verifica() override;

  private:
    bool FPedeSenha = false;
    bool FLendoConfiguracao = false;
};

class TForm062 : public TAlteracaoDescrita {
  public:
    explicit TForm062(TDM& DM);

    // The list page: the base activation; the form page: the focus on the
    // name.
    void FormActivate() override;
    // Saves as the base does; a save of the logged-in user's own row gives
    // the data module its name and password.
    void BotaoOKClick() override;
    // Opens the rights window for the current row's user.
    void BotaoAcessosClick();

    std::function<void(int32_t NumUsuario)> OnAcessos;

  protected:
    bool Verifica() override;
};

class TForm064 : public TExclusaoDescrita {
  public:
    explicit TForm064(TDM& DM);
    // The default user refuses; any other goes the base's way.
    void BotaoExcluiClick() override;
};

} // namespace quelmaro
