/*
 * Builds the radio group and the check box from plain values and wires each to a callback, leaving
 * the choice itself to the caller. The widgets belong to Parent through Qt's ownership.
 */
#include "app/reports/choice_widgets.h"

#include "platform/ui/guarded_slot.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quelmaro {

QWidget* GrupoOpcoes(QWidget* Parent, const QString& Nome, std::initializer_list<const char*> Textos,
                     bool EmLinha, int Escolhido, std::function<void(int)> Escolhe) {
    auto* Grupo = new QGroupBox(Parent);
    Grupo->setObjectName(Nome);
    QBoxLayout* Itens = EmLinha ? static_cast<QBoxLayout*>(new QHBoxLayout(Grupo)) : new QVBoxLayout(Grupo);
    auto* Botoes = new QButtonGroup(Grupo);
    int i = 0;
    for (const char* Texto : Textos) {
        auto* Item = new QRadioButton(QString::fromUtf8(Texto), Grupo);
        Item->setObjectName(Nome + QStringLiteral("Item%1").arg(i));
        Item->setChecked(i == Escolhido);
        // The id given here is the number idClicked later hands to Escolhe.
        Botoes->addButton(Item, i);
        Itens->addWidget(Item);
        ++i;
    }
    // idClicked reports user clicks only, so the initial check above is not reported.
    QObject::connect(Botoes, &QButtonGroup::idClicked, Grupo, velqor::Guarded(std::move(Escolhe)));
    return Grupo;
}

QWidget* CaixaOpcao(QWidget* Parent, const QString& Nome, bool Marcada, std::function<void(bool)> Marca) {
    auto* Caixa = new QCheckBox(Parent);
    Caixa->setObjectName(Nome);
    Caixa->setChecked(Marcada);
    // toggled also fires when code changes the state, so the connection is made after the first
    // setChecked.
    QObject::connect(Caixa, &QCheckBox::toggled, Caixa, velqor::Guarded(std::move(Marca)));
    return Caixa;
}

} // namespace quelmaro
