#pragma once
// The choice widgets of the report windows' views: a group of radio buttons
// and a check box, each handing the user's choice to the window's logic.

#include <QString>

#include <functional>
#include <initializer_list>

class QWidget;

namespace quelmaro {

// A group box named Nome with one radio button per text of Textos (named
// Nome + "Item" + its index, laid out in a row or a column), the button
// Escolhido checked; a click hands the button's index to Escolhe.
QWidget* GrupoOpcoes(QWidget* Parent, const QString& Nome, std::initializer_list<const char*> Textos,
                     bool EmLinha, int Escolhido, std::function<void(int)> Escolhe);

// A check box named Nome, ticked when Marcada; a toggle hands its state to
// Marca.
QWidget* CaixaOpcao(QWidget* Parent, const QString& Nome, bool Marcada, std::function<void(bool)> Marca);

} // namespace quelmaro
