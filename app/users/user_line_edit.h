#pragma once
// The edits of a user's name and password in the login, password and user
// windows: upper case as typed, at most 20 characters; a password shows
// each character as "#". A key or a paste beyond the 20 is refused with a
// note naming the edit by its label, never cut without a word.

#include "platform/ui/refused_input.h"

#include <QLineEdit>
#include <QString>

class QWidget;

namespace quelmaro {

class TEditUsuario : public QLineEdit {
    Q_OBJECT
  public:
    explicit TEditUsuario(QWidget* Pai = nullptr);

    // The last note on a refused key or paste (empty: none).
    const QString& RefusalNote() const { return FRecusa.Text(); }

  protected:
    void keyPressEvent(QKeyEvent* Event) override;

  private:
    velqor::TRefusedInput FRecusa;
};

// Makes the edit under Pai, named Nome.
TEditUsuario* EditUsuario(QWidget* Pai, const QString& Nome, bool Senha);

// Makes Edit show each character as "#".
void MostraComoSenha(QLineEdit& Edit);

} // namespace quelmaro
