// Item check boxes on a dark palette: their outline must stand out from the
// dark base behind them.
#include "platform/ui/check_item_delegate.h"

#include <QApplication>
#include <QImage>
#include <QStyle>
#include <QStyleFactory>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace velqor {
namespace {

// The most any pixel of the first row differs in lightness from the base.
int Contrast(const QPalette& Palette) {
    std::unique_ptr<QStyle> Fusion(QStyleFactory::create("Fusion"));
    QTreeWidget Tree;
    Tree.setStyle(Fusion.get());
    Tree.setPalette(Palette);
    Tree.setHeaderHidden(true);
    Tree.setItemDelegate(new TCheckItemDelegate(&Tree));
    auto* Item = new QTreeWidgetItem(&Tree);
    Item->setCheckState(0, Qt::Unchecked);
    Tree.resize(200, 80);
    Tree.show();
    QApplication::processEvents();
    const QRect Row = Tree.visualItemRect(Item);
    const QImage Shot = Tree.viewport()->grab().toImage();
    const int Base = Palette.color(QPalette::Base).lightness();
    int Most = 0;
    for (int y = Row.top(); y <= Row.bottom(); ++y)
        for (int x = Row.left(); x <= std::min(Row.right(), Shot.width() - 1); ++x)
            Most = std::max(Most, std::abs(Shot.pixelColor(x, y).lightness() - Base));
    return Most;
}

// On the dark palette the box stands out at least as well as the style's own
// box does on a light one.
TEST(CheckItemDelegate, AnUncheckedBoxStandsOutOnADarkPaletteAsOnALightOne) {
    QPalette Dark(QColor(0x4a, 0x42, 0x31), QColor(0x2f, 0x2a, 0x20));
    Dark.setColor(QPalette::Base, QColor(0x3b, 0x35, 0x28));
    Dark.setColor(QPalette::Text, QColor(0xf2, 0xe6, 0xc4));
    Dark.setColor(QPalette::WindowText, QColor(0xf2, 0xe6, 0xc4));
    QPalette Light(QColor(0xd9, 0xcd, 0xe6), QColor(0xe9, 0xe3, 0xef));
    Light.setColor(QPalette::Base, QColor(0xfb, 0xf9, 0xfd));
    Light.setColor(QPalette::Text, QColor(0x2b, 0x1f, 0x36));
    EXPECT_GE(Contrast(Dark), Contrast(Light));
}

} // namespace
} // namespace velqor
