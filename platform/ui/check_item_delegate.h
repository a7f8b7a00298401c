#pragma once
// An item delegate whose check boxes show on a dark palette too: the
// styles outline an item's check box in a shade of the window colour, which
// on a dark window hardly differs from the dark base behind it. On a dark
// palette the outline is taken from the text colour instead; a light
// palette paints as the style does.

#include <QStyledItemDelegate>

namespace velqor {

class TCheckItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override;
};

} // namespace velqor
