/*
 * Builds a sunken label of fixed width for each panel described, in order, and keeps pointers to
 * them for lookup by index.
 */
#include "platform/ui/panel_status_bar.h"

#include <QLabel>

namespace velqor {

TPanelStatusBar::TPanelStatusBar(const std::vector<TStatusPanel>& Panels, QWidget* Parent)
    : QStatusBar(Parent) {
    setSizeGripEnabled(false);
    for (const TStatusPanel& Item : Panels) {
        // The bar owns the label as its child; FPanels only refers to it.
        auto* Panel = new QLabel(this);
        Panel->setObjectName(Item.Name);
        Panel->setFixedWidth(Item.Width);
        Panel->setFrameShape(QFrame::Panel);
        Panel->setFrameShadow(QFrame::Sunken);
        addWidget(Panel);
        FPanels.push_back(Panel);
    }
}

QLabel* TPanelStatusBar::Panel(int Index) const {
    return Index >= 0 && Index < PanelCount() ? FPanels[static_cast<size_t>(Index)] : nullptr;
}

} // namespace velqor
