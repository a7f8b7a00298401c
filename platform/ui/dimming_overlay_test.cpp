/*
 * Compares one pixel of a white window before and after the overlay is displayed, then resizes the
 * window and hides the overlay to check that its geometry and the hit test on the button below it
 * follow.
 */
#include "platform/ui/dimming_overlay.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

namespace velqor {
namespace {

TEST(DimmingOverlay, OffUntilDisplayedThenCoversAndDimsItsParent) {
    QWidget Main;
    Main.setObjectName("Form000");
    Main.setAutoFillBackground(true);
    Main.setStyleSheet("background: white");
    Main.resize(400, 300);
    auto* Button = new QPushButton("x", &Main);
    Button->move(10, 10);
    auto* Overlay = new TDimmingOverlay(&Main);
    Main.show();
    QApplication::processEvents();
    // A child is normally shown along with its parent, so the overlay must have been hidden
    // explicitly.
    EXPECT_TRUE(Overlay->isHidden());
    const QRgb Before = Main.grab().toImage().pixel(200, 150);

    Overlay->Display();
    EXPECT_TRUE(Overlay->isVisible());
    EXPECT_EQ(Overlay->geometry(), Main.rect());
    // Above the window's other children.
    EXPECT_EQ(Main.childAt(15, 15), Overlay);
    const QRgb After = Main.grab().toImage().pixel(200, 150);
    // White is 255, so the limit is 191; black at alpha 128 leaves about 127.
    EXPECT_LT(qGray(After), qGray(Before) * 3 / 4);

    Main.resize(640, 480);
    QApplication::processEvents();
    EXPECT_EQ(Overlay->geometry(), Main.rect());
    Overlay->hide();
    EXPECT_EQ(Main.childAt(15, 15), Button);
}

} // namespace
} // namespace velqor
