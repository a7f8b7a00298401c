/*
 * Drives the label with made-up mouse events and checks its colours, its menu and the links it
 * asks to open. The fixture puts a recorder in place of the process's opener for the length of
 * each test, so clicks end up in Opened and never reach the desktop. Events are delivered
 * synchronously, so results can be checked right after each one, without an event loop or a
 * visible window.
 */
#include "platform/ui/url_label.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <vector>

namespace velqor {
namespace {

// Records the links opened while it lives.
class UrlLabelTest : public ::testing::Test {
  protected:
    UrlLabelTest() {
        FBefore = SetLinkOpener([this](const QString& Target) { Opened.push_back(Target); });
    }
    // The recorder holds a pointer to this fixture, so it must be taken out before the fixture is
    // gone.
    ~UrlLabelTest() override { SetLinkOpener(std::move(FBefore)); }

    static void Mouse(QWidget& Widget, QEvent::Type Type, Qt::MouseButton Button, QPoint At = {5, 5}) {
        // The second button argument is the set still held after the event: the button itself on a
        // press, none on a release.
        QMouseEvent Event(Type, At, Widget.mapToGlobal(At), Button,
                          Type == QEvent::MouseButtonPress ? Button : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&Widget, &Event);
    }
    static void Click(QWidget& Widget, QPoint At = {5, 5}) {
        Mouse(Widget, QEvent::MouseButtonPress, Qt::LeftButton, At);
        Mouse(Widget, QEvent::MouseButtonRelease, Qt::LeftButton, At);
    }
    static QColor FontColor(const QWidget& Widget) { return Widget.palette().color(QPalette::WindowText); }

    std::vector<QString> Opened;

  private:
    TLinkOpener FBefore;
};

TEST_F(UrlLabelTest, LooksLikeALinkUnderTheHandCursor) {
    TUrlLabel Label("www.exemplo.com.br");
    EXPECT_EQ(Label.URL(), "");
    EXPECT_EQ(Label.ActiveColor(), QColor(128, 0, 128));
    EXPECT_EQ(Label.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(Label.font().underline());
    // Expects the application's palette to have a light window, where the link colour is plain
    // blue.
    EXPECT_EQ(FontColor(Label), QColor(Qt::blue));
}

// On a dark window blue would not read: a label made there takes the
// palette's link colour; on a light one it stays blue.
TEST_F(UrlLabelTest, OnADarkPaletteTheLinkTakesThePalettesLinkColour) {
    const QPalette Before = QApplication::palette();
    // The second colour is the window's; its lightness of about 39 is below the label's limit of
    // 128.
    QPalette Dark(QColor(0x4a, 0x42, 0x31), QColor(0x2f, 0x2a, 0x20));
    Dark.setColor(QPalette::Link, QColor(0xd4, 0xa7, 0x2c));
    // The palette belongs to the whole application, so the old one is put back below, both for the
    // last check and for later tests.
    QApplication::setPalette(Dark);
    {
        TUrlLabel Label("www.exemplo.com.br");
        EXPECT_EQ(FontColor(Label), QColor(0xd4, 0xa7, 0x2c));
    }
    QApplication::setPalette(Before);
    TUrlLabel Label("www.exemplo.com.br");
    EXPECT_EQ(FontColor(Label), QColor(Qt::blue));
}

TEST_F(UrlLabelTest, AClickOpensTheUrlOrElseTheCaption) {
    struct Case {
        const char* Caption;
        const char* URL;
        std::vector<QString> Opened;
    };
    // A URL of blanks counts as none and gives way to the caption. With the caption blank as well,
    // the click has no target and records nothing.
    const Case Cases[] = {
        {"www.exemplo.com.br", "", {"www.exemplo.com.br"}},
        {"www.exemplo.com.br", "   ", {"www.exemplo.com.br"}},
        {"Suporte", "mailto:suporte@exemplo.com.br", {"mailto:suporte@exemplo.com.br"}},
        {"", "", {}},
        {"  ", "", {}},
    };
    for (const Case& Item : Cases) {
        Opened.clear();
        TUrlLabel Label(Item.Caption);
        Label.SetURL(Item.URL);
        // Gives the label a known size, so that the default click point 5,5 lies inside it even
        // when the caption is empty.
        Label.resize(200, 20);
        Click(Label);
        EXPECT_EQ(Opened, Item.Opened) << Item.Caption << " / " << Item.URL;
    }
}

TEST_F(UrlLabelTest, PaintsInTheActiveColourWhileTheLeftButtonIsDown) {
    TUrlLabel Label("www.exemplo.com.br");
    // With a width of 200, x = 5 is inside the label and x = 500 is outside.
    Label.resize(200, 20);
    Label.SetActiveColor(Qt::red);
    QPalette Palette = Label.palette();
    // A colour other than the constructor's blue shows that the release brings back the colour in
    // use at the press, not a fixed one.
    Palette.setColor(QPalette::WindowText, Qt::darkGreen);
    Label.setPalette(Palette);

    Mouse(Label, QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_EQ(FontColor(Label), QColor(Qt::red));
    EXPECT_TRUE(Opened.empty());
    // Let go outside the label: the colour comes back, nothing opens.
    Mouse(Label, QEvent::MouseButtonRelease, Qt::LeftButton, {500, 5});
    EXPECT_EQ(FontColor(Label), QColor(Qt::darkGreen));
    EXPECT_TRUE(Opened.empty());

    // The right button neither colours nor opens.
    Mouse(Label, QEvent::MouseButtonPress, Qt::RightButton);
    EXPECT_EQ(FontColor(Label), QColor(Qt::darkGreen));
    Mouse(Label, QEvent::MouseButtonRelease, Qt::RightButton);
    EXPECT_TRUE(Opened.empty());
}

TEST_F(UrlLabelTest, ItsMenuCopiesTheCaption) {
    TUrlLabel Label("suporte@exemplo.com.br");
    // The URL differs from the caption, so the check below can tell which of the two was copied.
    Label.SetURL("mailto:suporte@exemplo.com.br");
    // Stops here when the menu is empty, since front() needs an item.
    ASSERT_EQ(Label.PopupMenu()->actions().size(), 1);
    QAction* Copy = Label.PopupMenu()->actions().front();
    EXPECT_EQ(Copy->text(), "Copy");
    // Cleared first, so that text left from earlier cannot pass for the copy.
    QApplication::clipboard()->clear();
    Copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "suporte@exemplo.com.br");
    EXPECT_EQ(Label.contextMenuPolicy(), Qt::CustomContextMenu);
}

} // namespace
} // namespace velqor
