#include "platform/ui/check_item_delegate.h"

namespace velqor {

void TCheckItemDelegate::initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const {
    QStyledItemDelegate::initStyleOption(Option, Index);
    QPalette& Palette = Option->palette;
    if (Palette.color(QPalette::Base).lightness() >= 128) return;
    // The styles outline the box in the window colour made darker.
    Palette.setColor(QPalette::Window, Palette.color(QPalette::Text));
}

} // namespace velqor
