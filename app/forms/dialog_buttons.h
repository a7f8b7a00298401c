#pragma once
// The foot of a small dialog: its "OK" (BotaoOK) and "Cancelar"
// (BotaoCancela) buttons in a row on the right, added to the dialog's
// layout.

#include <QBoxLayout>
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

} // namespace quelmaro
