#pragma once
// The outline of a built ribbon, read from its widgets, one line per page,
// toolbar, button and menu line, for comparing with a golden list:
//   page Principal
//     toolbar Sair
//       button MenuBotaoSair "Sair"
//       button BotaoAtualiza "Atualiza" -> SIS_Atualiza
//       button BotaoCombustiveis "Combustíveis" menu BotaoCombustiveisMenu
//         CAD_TipoCombustivel_Inc "Inclusão de Tipos de Combustíveis"
//         -

#include "platform/ui/ribbon.h"

#include <QAction>
#include <QMenu>
#include <QStringList>
#include <QToolButton>

namespace velqor {

inline QStringList RibbonOutline(const TRibbon& Ribbon) {
    QStringList Lines;
    for (int Page = 0; Page < Ribbon.count(); ++Page) {
        Lines << "page " + Ribbon.tabText(Page);
        for (TCaptionedToolbar* Bar : Ribbon.Toolbars(Page)) {
            Lines << "  toolbar " + Bar->Caption();
            for (QToolButton* Button : Bar->Buttons()) {
                QString Line = "    button " + Button->objectName() + " \"" + Button->text() + "\"";
                if (QMenu* Menu = Button->menu()) {
                    Lines << Line + " menu " + Menu->objectName();
                    for (QAction* Item : Menu->actions())
                        Lines << (Item->isSeparator()
                                      ? QStringLiteral("      -")
                                      : "      " + Item->objectName() + " \"" + Item->text() + "\"");
                    continue;
                }
                if (const QString Action = Button->property("action").toString(); !Action.isEmpty())
                    Line += " -> " + Action;
                Lines << Line;
            }
        }
    }
    return Lines;
}

} // namespace velqor
