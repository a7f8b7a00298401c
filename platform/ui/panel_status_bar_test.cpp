/*
 * Shows a status bar of three panels in a real window and checks their order, widths and texts.
 * The captions are set by panel name through the control states, not on the labels, so the binder
 * has to find each label by its objectName.
 */
#include "platform/ui/panel_status_bar.h"

#include "platform/ui/control_binder.h"

#include <QLabel>
#include <QMainWindow>

#include <gtest/gtest.h>

namespace velqor {
namespace {

TEST(PanelStatusBar, PanelsInOrderWithTheirWidthsShowTheCaptionsOfTheirNames) {
    QMainWindow Window;
    auto* Bar = new TPanelStatusBar({{"Panel0", 500}, {"Panel1", 120}, {"Panel2", 50}}, &Window);
    Bar->setObjectName("StatusBar1");
    Window.setStatusBar(Bar);
    // Wide enough for the 500 + 120 + 50 = 670 pixels of the panels.
    Window.resize(1000, 700);
    Window.show();
    TControlStates States;
    new TControlBinder(&Window, States);
    States["Panel0"].SetCaption("Pasta de instalação: /home/u/Quelmaro3");
    States["Panel2"].SetCaption("13/12/2026");

    ASSERT_EQ(Bar->PanelCount(), 3);
    // The index equal to the count is the first one out of range.
    EXPECT_EQ(Bar->Panel(3), nullptr);
    const int Widths[] = {500, 120, 50};
    for (int I = 0; I < 3; ++I)
        EXPECT_EQ(Bar->Panel(I)->width(), Widths[I]);
    EXPECT_LT(Bar->Panel(0)->x(), Bar->Panel(1)->x());
    EXPECT_LT(Bar->Panel(1)->x(), Bar->Panel(2)->x());
    EXPECT_EQ(Bar->Panel(0)->text(), "Pasta de instalação: /home/u/Quelmaro3");
    // No caption was set for this panel, so it stays empty.
    EXPECT_EQ(Bar->Panel(1)->text(), "");
    EXPECT_EQ(Bar->Panel(2)->text(), "13/12/2026");
}

} // namespace
} // namespace velqor
