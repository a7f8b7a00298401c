/*
 * Checks when the modal notices are raised: once around the outermost scope, around a dialog run
 * by RunModal, and not for a listener removed while they are being raised. The fixture's own
 * listener writes them down in order.
 */
#include "platform/ui/modal_dialog.h"

#include <QDialog>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

namespace velqor {
namespace {

class ModalNotices : public testing::Test {
  protected:
    void SetUp() override {
        Listener = AddModalListener([this] { Notices << "begin"; }, [this] { Notices << "end"; });
    }
    // The listener captures the fixture, so it must not outlive it.
    void TearDown() override { RemoveModalListener(Listener); }
    int Listener = 0;
    QStringList Notices;
};

TEST_F(ModalNotices, OnlyTheOutermostDialogBeginsAndEnds) {
    {
        TModalScope Report;
        EXPECT_EQ(ModalLevel(), 1);
        {
            TModalScope MessageOverIt;
            EXPECT_EQ(ModalLevel(), 2);
        }
        EXPECT_EQ(Notices, QStringList({"begin"}));
    }
    EXPECT_EQ(ModalLevel(), 0);
    EXPECT_EQ(Notices, QStringList({"begin", "end"}));
}

TEST_F(ModalNotices, RunModalRaisesThemAroundTheDialogAndAnswersItsResult) {
    QDialog Dialog;
    QStringList SeenInside;
    // Fires inside the dialog's event loop, between begin and end.
    QTimer::singleShot(0, [&] {
        SeenInside = Notices;
        Dialog.accept();
    });
    EXPECT_EQ(RunModal(Dialog), QDialog::Accepted);
    EXPECT_EQ(SeenInside, QStringList({"begin"}));
    EXPECT_EQ(Notices, QStringList({"begin", "end"}));
}

TEST_F(ModalNotices, ARemovedListenerHearsNothingEvenFromAnotherListener) {
    int Second = 0;
    int Calls = 0;
    // The remover is called first and removes the second before its turn.
    const int Remover = AddModalListener([&] { RemoveModalListener(Second); }, nullptr);
    Second = AddModalListener([&] { ++Calls; }, [&] { ++Calls; });
    { TModalScope Scope; }
    RemoveModalListener(Remover);
    EXPECT_EQ(Calls, 0);
    EXPECT_EQ(Notices, QStringList({"begin", "end"}));
}

} // namespace
} // namespace velqor
