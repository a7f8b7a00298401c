#pragma once
// The main window's 80 actions as data: name, category, caption (also the
// caption of the action's tab and the text the rights table stores), hint,
// the window the action opens and how it opens it; and the ribbon that
// offers them.

#include "platform/ui/ribbon_description.h"

#include <QString>

#include <vector>

namespace quelmaro {

enum class TModoAcao {
    // A record window in a tab of the main window.
    Aba,
    // A modal dialog.
    Modal,
    // A modal dialog that runs with every tab closed and the program out of
    // normal use (backup, restore, reindex).
    ModalSemAbas,
    // The password window, only after a login.
    ModalAposLogin,
};

struct TAcaoPrincipal {
    QString Nome;
    QString Categoria;
    QString Caption;
    QString Hint;
    // The class of the window the action opens ("TForm120").
    QString Classe;
    TModoAcao Modo;
};

const std::vector<TAcaoPrincipal>& AcoesPrincipal();
// The action of that name, or nullptr.
const TAcaoPrincipal* AcaoPrincipal(const QString& Nome);

// The ribbon of the main window: pages "Principal" and "Ferramentas".
velqor::TRibbonDescription RibbonPrincipal();

} // namespace quelmaro
