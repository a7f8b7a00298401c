#pragma once
// The logged-in user as the program holds it: the login window sets it, and
// the saves of that user's own row (a new password in the password window,
// a new name or password in the user edit window) keep it current. Before a
// login it names no user (number 0).

#include <QString>

#include <cstdint>
#include <utility>

namespace quelmaro {

class TSessaoUsuario {
  public:
    // Whether a user has logged in through the login window.
    bool Logado() const { return FLogado; }
    int32_t NumUsuario() const { return FNumUsuario; }
    const QString& Usuario() const { return FUsuario; }
    // The password as stored.
    const QString& Senha() const { return FSenha; }

    // The login found the user's row.
    void Entra(int32_t Numero, QString Nome, QString Senha) {
        FNumUsuario = Numero;
        FUsuario = std::move(Nome);
        FSenha = std::move(Senha);
        FLogado = true;
    }
    // The row of user Numero was saved with Nome and Senha: followed when
    // it is the logged-in user's.
    void UsuarioGravado(int32_t Numero, QString Nome, QString Senha) {
        if (!FLogado || Numero != FNumUsuario) return;
        FUsuario = std::move(Nome);
        FSenha = std::move(Senha);
    }
    // The user's own new password was saved.
    void SenhaGravada(QString Senha) { FSenha = std::move(Senha); }

  private:
    bool FLogado = false;
    int32_t FNumUsuario = 0;
    QString FUsuario;
    QString FSenha;
};

} // namespace quelmaro
