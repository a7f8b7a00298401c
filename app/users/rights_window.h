#pragma once
// The rights window "Marque somente as opções que o usuário NÃO pode
// acessar" (Form052): a tree of the main window's actions in groups
// (TreeView1), each node titled with its action's caption without "&". Its
// showing marks the nodes that T02_ACES denies the user it is opened for; a
// click marks a node with its ancestors or unmarks it with its
// descendants; confirming (BotaoOK) writes the marked nodes back in tree
// order, on Query0 in a transaction of the database. Esc and the close
// button leave without saving.

#include "app/data/data_module.h"
#include "app/forms/form_logic.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QTreeWidget;

namespace quelmaro {

// What the window keeps for each node.
struct TTreeMenu {
    // 1 marked as denied, 0 not.
    int Selecionado = 0;
    // The name of the menu item the node came from: the group's caption or
    // the action's name.
    QString MenuName;
};

struct TNoAcesso {
    QString Texto;
    // 0 for a group, 1 for an action.
    int Nivel = 0;
    TTreeMenu Dados;
};

class TForm052 : public TFormulario {
  public:
    // The window for the user numbered NumUsuario.
    TForm052(TDM& DM, int32_t NumUsuario);

    // The nodes in tree order: each group, then its actions.
    const std::vector<TNoAcesso>& Nos() const { return FNos; }

    // Marks the nodes the user's rows of T02_ACES name.
    void FormShow();
    // A click on the node at that index of Nos().
    void TreeView1Click(int Indice);
    void BotaoOKClick();

    // Called when the window closes itself.
    std::function<void()> OnFecha;
    // Called when marks change.
    std::function<void()> OnMarcas;

  private:
    // One past the last descendant of the node at Indice.
    size_t FimDescendentes(size_t Indice) const;
    void Marca(size_t Indice, int Valor);

    TDM& FDM;
    const int32_t FNumUsuario;
    std::vector<TNoAcesso> FNos;
};

class TForm052View : public QDialog {
    Q_OBJECT
  public:
    TForm052View(TDM& DM, int32_t NumUsuario, QWidget* Parent = nullptr);
    TForm052& Logic() { return *FLogic; }

  protected:
    void showEvent(QShowEvent* Event) override;

  private:
    void MostraMarcas();

    std::unique_ptr<TForm052> FLogic;
    QTreeWidget* FArvore;
    bool FMostrada = false;
};

} // namespace quelmaro
