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
#include <QCoreApplication>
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

// The names of the visible lines of Menu and its submenus.
inline void AddMenuNames(const QMenu& Menu, QStringList& Names) {
    for (QAction* Item : Menu.actions()) {
        if (Item->isSeparator() || !Item->isVisible()) continue;
        if (QMenu* Submenu = Item->menu())
            AddMenuNames(*Submenu, Names);
        else
            Names << Item->objectName();
    }
}

// What a user reaches on the shown ribbon, page by page, without scrolling:
// every visible button that lies inside the ribbon's width (its action's
// name, the names in its menu, or its own name for a button that reports
// its click) and the lines of every visible fold button's menu. Leaves the
// first page showing.
inline QStringList ReachableNames(TRibbon& Ribbon) {
    QStringList Names;
    for (int Page = 0; Page < Ribbon.count(); ++Page) {
        Ribbon.setCurrentIndex(Page);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        for (TCaptionedToolbar* Bar : Ribbon.Toolbars(Page)) {
            std::vector<QToolButton*> Buttons = Bar->Buttons();
            Buttons.push_back(Bar->FoldButton());
            for (QToolButton* Button : Buttons) {
                const QRect Place(Button->mapTo(&Ribbon, QPoint(0, 0)), Button->size());
                if (!Button->isVisible() || Place.left() < 0 || Place.right() >= Ribbon.width()) continue;
                if (QMenu* Menu = Button->menu())
                    AddMenuNames(*Menu, Names);
                else if (const QString Action = Button->property("action").toString(); !Action.isEmpty())
                    Names << Action;
                else
                    Names << Button->objectName();
            }
        }
    }
    Ribbon.setCurrentIndex(0);
    return Names;
}

} // namespace velqor
