#pragma once
// The edits of a user's name and password in the login, password and user
// windows: upper case as typed, at most 20 characters; a password shows
// each character as "#".

#include <QString>

class QLineEdit;
class QWidget;

namespace quelmaro {

// Makes the edit under Pai, named Nome.
QLineEdit* EditUsuario(QWidget* Pai, const QString& Nome, bool Senha);

// Makes Edit show each character as "#".
void MostraComoSenha(QLineEdit& Edit);

} // namespace quelmaro
