/*
 * A line edit that takes 20 characters and passes its text through the upper-case validator. Key
 * presses go by way of FRecusa, which gets two callbacks: Qt's normal handling of the key, and the
 * note's text built from the field's caption and the limit.
 */
#include "app/users/user_line_edit.h"

#include "app/forms/upper_case_validator.h"
#include "platform/ui/field_caption.h"

namespace quelmaro {

TEditUsuario::TEditUsuario(QWidget* Pai) : QLineEdit(Pai) {
    setMaxLength(20);
    setValidator(new TMaiusculas(this));
}

void TEditUsuario::keyPressEvent(QKeyEvent* Event) {
    FRecusa.KeyPress(
        *this, Event, [&] { QLineEdit::keyPressEvent(Event); },
        [this] { return velqor::LengthNote(velqor::FieldCaption(this, nullptr), maxLength()); });
}

void MostraComoSenha(QLineEdit& Edit) {
    Edit.setEchoMode(QLineEdit::Password);
    Edit.setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 35; }"));
}

TEditUsuario* EditUsuario(QWidget* Pai, const QString& Nome, bool Senha) {
    auto* Edit = new TEditUsuario(Pai);
    Edit->setObjectName(Nome);
    if (Senha) MostraComoSenha(*Edit);
    return Edit;
}

} // namespace quelmaro
