/*
 * Runs the message dialog with real message boxes, read and closed from inside. Showing a box
 * blocks, so each test that opens one first queues a zero timer, which fires in the box's own
 * event loop, notes what is on screen and closes it. ShowAndPress does this for the icon, answer
 * and line-break tests, and the placement test does it for itself because it needs the box's
 * geometry. The last two tests put recorders in place of the box, to check the notices and the
 * restoring of the dialog before.
 */
#include "platform/ui/message_dialog.h"

#include "platform/ui/modal_dialog.h"
#include "platform/ui/test_message_recorder.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace velqor {
namespace {

// The whole text is compared, so "OK " with its trailing space gives Yes and No, as the empty text
// does.
TEST(MessageButtonsFromText, OkInAnyCaseIsOkAnythingElseYesNo) {
    const std::pair<const char*, TMessageButtons> Cases[] = {
        {"OK", TMessageButtons::Ok},       {"ok", TMessageButtons::Ok},       {"Ok", TMessageButtons::Ok},
        {"YesNo", TMessageButtons::YesNo}, {"", TMessageButtons::YesNo},      {"OK ", TMessageButtons::YesNo},
        {"Yes", TMessageButtons::YesNo},   {"Cancel", TMessageButtons::YesNo}};
    for (const auto& [Text, Buttons] : Cases)
        EXPECT_EQ(MessageButtonsFromText(Text), Buttons) << Text;
}

// What the open message box showed, and the button pressed to close it.
struct TSeenBox {
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QStringList Buttons;
    // The modal notices raised until the box was open.
    QStringList Notices;
};

// Shows a message through the platform's dialog, and presses Press (or
// Escape when it is NoButton) on it once it is open.
std::pair<int, TSeenBox> ShowAndPress(const QString& Message, TMessageButtons Buttons, TMessageType Type,
                                      QMessageBox::StandardButton Press) {
    // Both are captured by reference in the lambdas below; that holds because ShowMessage returns
    // only after the box has closed.
    TSeenBox Seen;
    QStringList Notices;
    // ShowMessage holds one modal scope and RunModal opens another inside it. The level goes 0, 1,
    // 2, 1, 0, so a single begin and a single end are expected.
    const int Listener = AddModalListener([&] { Notices << "begin"; }, [&] { Notices << "end"; });
    // Must be queued before ShowMessage, which does not return while the box is open.
    QTimer::singleShot(0, [&Seen, &Notices, Press] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!Box) {
            ADD_FAILURE() << "no message box open";
            return;
        }
        // Notices is copied while the box is still open, so the copy holds the begin but not yet
        // the end.
        Seen = {Box->windowTitle(), Box->text(), Box->icon(), {}, Notices};
        for (QAbstractButton* Button : Box->buttons())
            Seen.Buttons << Button->text();
        // The platform's style decides the order of the buttons; sorting makes the list
        // independent of it.
        Seen.Buttons.sort();
        // reject() closes the box without a click on any button, and Show must still answer: mrNo
        // for Yes and No, mrOk for a lone OK.
        if (Press == QMessageBox::NoButton)
            Box->reject();
        else
            Box->button(Press)->click();
    });
    TMessageBoxDialog Dialog;
    // Declared after Dialog, so it is destroyed first and the dialog before is back in place while
    // Dialog still exists.
    TScopedMessageDialog Platform(Dialog);
    const int Result = ShowMessage(Message, Buttons, Type);
    // The listener refers to the local Notices and must be gone before this function returns, or
    // the next modal dialog would call into a dead list.
    RemoveModalListener(Listener);
    EXPECT_EQ(Notices, QStringList({"begin", "end"}));
    return {Result, Seen};
}

TEST(MessageBoxDialog, FourTypesTitledAtencaoWithTheirIcon) {
    const std::pair<TMessageType, QMessageBox::Icon> Types[] = {
        {TMessageType::Warning, QMessageBox::Warning},
        {TMessageType::Error, QMessageBox::Critical},
        {TMessageType::Information, QMessageBox::Information},
        {TMessageType::Confirmation, QMessageBox::Question}};
    for (const auto& [Type, Icon] : Types) {
        auto [Result, Seen] =
            ShowAndPress("Inclusão efetuada com sucesso.", TMessageButtons::Ok, Type, QMessageBox::Ok);
        EXPECT_EQ(Result, mrOk);
        EXPECT_EQ(Seen.Title, "Atenção");
        EXPECT_EQ(Seen.Icon, Icon);
        EXPECT_EQ(Seen.Text, "Inclusão efetuada com sucesso.");
        EXPECT_EQ(Seen.Buttons.size(), 1);
        EXPECT_EQ(Seen.Notices, QStringList({"begin"}));
    }
}

TEST(MessageBoxDialog, YesNoAnswersTheButtonPressedAndEscapeIsNo) {
    const std::pair<QMessageBox::StandardButton, int> Presses[] = {
        {QMessageBox::Yes, mrYes}, {QMessageBox::No, mrNo}, {QMessageBox::NoButton, mrNo}};
    for (const auto& [Press, Answer] : Presses) {
        auto [Result, Seen] =
            ShowAndPress("Confirma a exclusão ?", TMessageButtons::YesNo, TMessageType::Confirmation, Press);
        EXPECT_EQ(Result, Answer);
        EXPECT_EQ(Seen.Buttons.size(), 2);
    }
    // With OK alone there is no No to fall back on, so Escape answers mrOk.
    auto [Result, Seen] = ShowAndPress("x", TMessageButtons::Ok, TMessageType::Error, QMessageBox::NoButton);
    EXPECT_EQ(Result, mrOk);
}

// Over a dialog the box stands clear of it, below or, at the screen's
// foot, above; over another window it is centred as before.
TEST(MessageBoxDialog, OverADialogTheBoxStandsClearOfItsFields) {
    // The cases are placed from the screen's usable area, so they hold at any resolution with room
    // for the dialog and the box.
    const QRect Screen = QApplication::primaryScreen()->availableGeometry();
    const struct {
        bool Dialog;
        // The window is 220 high. At bottom - 260 it leaves about 40 pixels under it, too few for
        // a message box, which must then go above; at top + 40 the room is below.
        int Top;
        const char* Where;
    } Cases[] = {{true, Screen.top() + 40, "below"},
                 {true, Screen.bottom() - 260, "above"},
                 {false, Screen.top() + 40, "over"}};
    for (const auto& c : Cases) {
        std::unique_ptr<QWidget> Window =
            c.Dialog ? std::make_unique<QDialog>() : std::make_unique<QWidget>();
        Window->setGeometry(Screen.left() + 100, c.Top, 360, 220);
        Window->show();
        // Lets the window really show first: the box is placed from its parent's visibility and
        // frame.
        QApplication::processEvents();
        QRect Box;
        // By the time this fires the box has had its show event, where it is moved. The geometry
        // is read before accept() closes it, and stays null if no box opened.
        QTimer::singleShot(0, [&Box] {
            if (auto* Open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                Box = Open->frameGeometry();
                Open->accept();
            }
        });
        TMessageBoxDialog Dialog(Window.get());
        Dialog.Show("A data inicial tem que ser preenchida.", TMessageButtons::Ok, TMessageType::Error);
        const QRect Around = Window->frameGeometry();
        ASSERT_FALSE(Box.isNull()) << c.Where;
        if (QString(c.Where) == "below") {
            EXPECT_GT(Box.top(), Around.bottom()) << c.Where;
        } else if (QString(c.Where) == "above") {
            EXPECT_LT(Box.bottom(), Around.top()) << c.Where;
        } else {
            // A plain QWidget is no QDialog, so the box keeps its centred place and overlaps the
            // window.
            EXPECT_TRUE(Box.intersects(Around)) << c.Where;
        }
    }
}

TEST(MessageBoxDialog, EachLineEndBreaksTheLineOnce) {
    // A break takes in the next character only when that is the other one of \r and \n. In
    // "a\r\n\rb" the \r\n is one break and the last \r a second; in "a\n\n\rb\r" the first \n
    // stands alone, \n\r is a pair, and the \r at the very end still counts.
    const std::pair<QString, QString> Cases[] = {
        {"Este programa já está sendo executado no seu computador.\rVeja na sua barra de tarefas.",
         "Este programa já está sendo executado no seu computador.\nVeja na sua barra de tarefas."},
        {"a\nb", "a\nb"},
        {"a\r\nb", "a\nb"},
        {"a\n\rb", "a\nb"},
        {"a\r\rb", "a\n\nb"},
        {"a\r\n\rb", "a\n\nb"},
        {"a\n\n\rb\r", "a\n\nb\n"},
    };
    for (const auto& [Text, Shown] : Cases) {
        auto [Result, Seen] = ShowAndPress(Text, TMessageButtons::Ok, TMessageType::Error, QMessageBox::Ok);
        EXPECT_EQ(Seen.Text, Shown) << Text.toStdString();
    }
}

TEST(MessageRecorder, RecordsAndAnswersFromItsScriptBetweenTheModalNotices) {
    TMessageRecorder Recorder;
    TScopedMessageDialog Scoped(Recorder);
    QStringList Notices;
    const int Listener = AddModalListener([&] { Notices << "begin"; }, [&] { Notices << "end"; });
    // Two answers serve three messages: the one with OK alone answers mrOk and takes none from the
    // script.
    Recorder.Script({mrYes, mrNo});
    EXPECT_EQ(ShowMessage("a", TMessageButtons::Ok, TMessageType::Information), mrOk);
    EXPECT_EQ(ShowMessage("b", TMessageButtons::YesNo, TMessageType::Confirmation), mrYes);
    EXPECT_EQ(ShowMessage("c", TMessageButtons::YesNo, TMessageType::Confirmation), mrNo);
    RemoveModalListener(Listener);
    EXPECT_EQ(Recorder.Messages,
              (std::vector<TRecordedMessage>{{"a", TMessageButtons::Ok, TMessageType::Information},
                                             {"b", TMessageButtons::YesNo, TMessageType::Confirmation},
                                             {"c", TMessageButtons::YesNo, TMessageType::Confirmation}}));
    // Each message opens and closes its own scope before the next, hence three pairs. They come
    // from ShowMessage, so they do not depend on a box being opened.
    EXPECT_EQ(Notices, QStringList({"begin", "end", "begin", "end", "begin", "end"}));
}

// Scopes nest: each remembers the dialog it replaced, so leaving the inner one brings back Outer
// and not the platform's.
TEST(MessageDialog, TheScopePutsTheDialogBefore) {
    TMessageRecorder Outer, Inner;
    TScopedMessageDialog A(Outer);
    {
        TScopedMessageDialog B(Inner);
        EXPECT_EQ(&MessageDialog(), &Inner);
    }
    EXPECT_EQ(&MessageDialog(), &Outer);
}

} // namespace
} // namespace velqor
