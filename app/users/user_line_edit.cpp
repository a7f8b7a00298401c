#include "app/users/user_line_edit.h"

#include "app/forms/upper_case_validator.h"

#include <QLineEdit>

namespace quelmaro {

void MostraComoSenha(QLineEdit& Edit) {
    Edit.setEchoMode(QLineEdit::Password);
    Edit.setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 35; }"));
}

QLineEdit* EditUsuario(QWidget* Pai, const QString& Nome, bool Senha) {
    auto* Edit = new QLineEdit(Pai);
    Edit->setObjectName(Nome);
    Edit->setMaxLength(20);
    Edit->setValidator(new TMaiusculas(Edit));
    if (Senha) MostraComoSenha(*Edit);
    return Edit;
}

} // namespace quelmaro
