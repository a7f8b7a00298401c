/*
 * Makes the line edits for user names and passwords: at most 20 characters, turned to capitals as
 * they are entered, and masked when asked.
 */
#include "app/user_line_edit.h"

#include <QLineEdit>
#include <QValidator>

namespace quelmaro {

namespace {

class TMaiusculas : public QValidator {
  public:
    using QValidator::QValidator;
    // Never refuses input. QLineEdit takes back the changed Input, so typed and pasted letters
    // alike become capitals.
    State validate(QString& Input, int&) const override {
        Input = Input.toUpper();
        return Acceptable;
    }
};

} // namespace

void MostraComoSenha(QLineEdit& Edit) {
    Edit.setEchoMode(QLineEdit::Password);
    // 35 is the character code of "#", shown in place of each letter.
    Edit.setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 35; }"));
}

QLineEdit* EditUsuario(QWidget* Pai, const QString& Nome, bool Senha) {
    auto* Edit = new QLineEdit(Pai);
    Edit->setObjectName(Nome);
    Edit->setMaxLength(20);
    // The edit is the validator's parent and deletes it.
    Edit->setValidator(new TMaiusculas(Edit));
    if (Senha) MostraComoSenha(*Edit);
    return Edit;
}

} // namespace quelmaro
