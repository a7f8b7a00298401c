#pragma once
// The foot of a small dialog: its "OK" (BotaoOK) and "Cancelar"
// (BotaoCancela) buttons in a row on the right, added to the dialog's
// layout; or the "Fechar" button of a dialog that Esc leaves.

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

namespace quelmaro {

struct TBotoesDialogo {
    QPushButton* OK;
    QPushButton* Cancela;
};

inline TBotoesDialogo AdicionaBotoesOKCancela(QWidget* Dialogo, QBoxLayout* Layout) {
    auto* Botoes = new QHBoxLayout;
    Layout->addLayout(Botoes);
    TBotoesDialogo Result{new QPushButton("OK", Dialogo), new QPushButton("Cancelar", Dialogo)};
    Result.OK->setObjectName("BotaoOK");
    Result.Cancela->setObjectName("BotaoCancela");
    Botoes->addStretch();
    Botoes->addWidget(Result.OK);
    Botoes->addWidget(Result.Cancela);
    return Result;
}

// Adds "Fechar" (BotaoFechar) to the row Botoes: it leaves Dialogo as Esc
// does, saving nothing.
inline QPushButton* AdicionaBotaoFechar(QDialog* Dialogo, QBoxLayout* Botoes) {
    auto* Fechar = new QPushButton(QStringLiteral("Fechar"), Dialogo);
    Fechar->setObjectName("BotaoFechar");
    Fechar->setAutoDefault(false);
    Botoes->addWidget(Fechar);
    QObject::connect(Fechar, &QPushButton::clicked, Dialogo, &QDialog::reject);
    return Fechar;
}

} // namespace quelmaro
