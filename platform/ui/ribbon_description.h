#pragma once
// What a ribbon holds, as data: its actions, and its pages of captioned
// toolbars of buttons, each button running one action, ending the program
// or dropping down a menu of actions split by separators. The window that
// owns the ribbon writes this once; TRibbon builds the widgets from it.

#include <QString>

#include <vector>

namespace velqor {

struct TActionDescription {
    // The action's objectName: "CAD_Veiculos_Inc".
    QString Name;
    QString Category;
    QString Caption;
    QString Hint;
};

// One line of a button's drop-down menu: an action, or a separator when
// Action is empty.
struct TRibbonMenuItem {
    QString Action;

    static TRibbonMenuItem Separator() { return {}; }
    bool IsSeparator() const { return Action.isEmpty(); }
};

struct TRibbonButton {
    // The button's objectName: "MenuBotaoSair".
    QString Name;
    // Shown on the button; empty takes the caption of Action.
    QString Caption;
    // The tool tip; empty takes the hint of Action.
    QString Hint;
    // The action the button runs; empty for a button with a menu or one
    // that only reports its click (TRibbon::ButtonClicked).
    QString Action;
    // The drop-down menu (objectName: the button's and "Menu"); empty for
    // none.
    std::vector<TRibbonMenuItem> Menu;
};

struct TRibbonToolbar {
    QString Caption;
    std::vector<TRibbonButton> Buttons;
};

struct TRibbonPage {
    QString Caption;
    std::vector<TRibbonToolbar> Toolbars;
};

struct TRibbonDescription {
    std::vector<TActionDescription> Actions;
    std::vector<TRibbonPage> Pages;
};

} // namespace velqor
