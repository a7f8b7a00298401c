// Enter as Tab: Enter moves on from an edit, not from a button, a grid or
// multi-line text, and not at all while switched off or in another window.
#include "platform/ui/enter_as_tab.h"

#include "platform/ui/test_data_controls.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velqor {
namespace {

TEST(EnterAsTab, EnterMovesOnFromEditsOnlyWhileEnabled) {
    QWidget Window;
    auto* Column = new QVBoxLayout(&Window);
    auto* First = new QLineEdit(&Window);
    auto* Second = new QLineEdit(&Window);
    auto* Notes = new QPlainTextEdit(&Window);
    auto* Button = new QPushButton("OK", &Window);
    for (QWidget* Widget : {static_cast<QWidget*>(First), static_cast<QWidget*>(Second),
                            static_cast<QWidget*>(Notes), static_cast<QWidget*>(Button)})
        Column->addWidget(Widget);
    auto* Enter = new TEnterAsTab(&Window);
    int Clicks = 0;
    // Must stay at zero: an Enter pressed in another control may not click the button.
    QObject::connect(Button, &QPushButton::clicked, [&] { ++Clicks; });
    ShowAndFocus(Window, First);

    PressKey(First, Qt::Key_Return);
    EXPECT_TRUE(Second->hasFocus());
    // The keypad sends Key_Enter with KeypadModifier, which still counts as a plain Enter.
    PressKey(Second, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(Notes->hasFocus());
    PressKey(Notes, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_TRUE(Notes->hasFocus()) << "multi-line text keeps its Enter";
    // One Enter in the empty edit splits it into two blocks, read back as a single newline.
    EXPECT_EQ(Notes->toPlainText(), "\n");

    Enter->SetEnabled(false);
    // The filter acts only on the focus widget, so without this the next press would prove nothing
    // about the switch.
    First->setFocus();
    PressKey(First, Qt::Key_Return);
    EXPECT_TRUE(First->hasFocus());
    Enter->SetEnabled(true);
    // Enabled again, so it is the Shift modifier alone that holds the filter back here.
    PressKey(First, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(First->hasFocus()) << "only a plain Enter";

    // The filter sees this window's keys too, as it is installed on the application; the ancestor
    // test turns them away.
    QWidget Elsewhere;
    auto* Outside = new QLineEdit(&Elsewhere);
    ShowAndFocus(Elsewhere, Outside);
    PressKey(Outside, Qt::Key_Return);
    EXPECT_TRUE(Outside->hasFocus()) << "another window's controls are left alone";
    EXPECT_EQ(Clicks, 0);
}

} // namespace
} // namespace velqor
