// The date edit: its mask, reading and writing dates, the check when the
// focus leaves, the earliest date and the calendar.
#include "platform/ui/db_date_edit.h"

#include "platform/ui/causes_validation.h"
#include "platform/ui/test_data_controls.h"
#include "platform/ui/test_message_recorder.h"

#include <QAction>
#include <QCalendarWidget>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velqor {
namespace {

// Builds the expected values. EXPECT, unlike ASSERT, may stand in a function that returns a value,
// so an impossible day is recorded as a failure and the test goes on.
TDateTime Date(int Year, int Month, int Day) {
    TDateTime Value = 0;
    EXPECT_TRUE(TryEncodeDate(Year, Month, Day, Value));
    return Value;
}

TEST(DateEditText, ReadsOnlyWholeCalendarDays) {
    // The refused rows sit next to accepted ones: 29 February in 2023 against 2024, a day or month
    // out of range, a blank inside the day, a two-digit year padded to ten characters, other
    // separators, and one character too many.
    struct Case {
        const char* Text;
        bool Valid;
        int Year, Month, Day;
    } Cases[] = {
        {"01/01/2001", true, 2001, 1, 1},   {"29/02/2024", true, 2024, 2, 29},
        {"31/12/9999", true, 9999, 12, 31}, {"29/02/2023", false, 0, 0, 0},
        {"31/04/2024", false, 0, 0, 0},     {"00/01/2024", false, 0, 0, 0},
        {"12/13/2024", false, 0, 0, 0},     {"  /  /    ", false, 0, 0, 0},
        {"1 /01/2024", false, 0, 0, 0},     {"01/01/24  ", false, 0, 0, 0},
        {"01-01-2024", false, 0, 0, 0},     {"01/01/20245", false, 0, 0, 0},
    };
    for (const Case& C : Cases) {
        TDateTime Value = 0;
        EXPECT_EQ(ParseDateEditText(C.Text, Value), C.Valid) << C.Text;
        // Accepted texts must also survive the way back, from date to the same text. The zeros in
        // the refused rows are fillers and are not read.
        if (C.Valid) {
            EXPECT_EQ(Value, Date(C.Year, C.Month, C.Day)) << C.Text;
            EXPECT_EQ(DateEditText(Value), C.Text);
        }
    }
    // The value 0 stands for no date here, so it shows as the bare mask and not as a day.
    EXPECT_EQ(DateEditText(0), EmptyDateMask);
}

class DBDateEdit : public testing::Test {
  protected:
    // The edit is bound to DAY on the first record. The earliest date, 1 January 2001, is what the
    // later tests measure 31/12/2000 and the calendar's minimum against.
    void SetUp() override {
        Source.SetDataSet(Table.get());
        auto* Column = new QVBoxLayout(&Window);
        Edit = new TDBDateEdit(&Window);
        Other = new QLineEdit(&Window);
        Column->addWidget(Edit);
        Column->addWidget(Other);
        Edit->SetDataSource(&Source);
        Edit->SetDataField("DAY");
        Edit->SetMinDate(Date(2001, 1, 1));
    }
    TField* Day() const { return Table->FieldByName("DAY"); }

    // Members go in reverse order, so the window and the edits it owns are destroyed before the
    // source and the table they are bound to. Scoped likewise comes after the Recorder it refers
    // to.
    std::unique_ptr<TMemoryDataSet> Table = MakeBoundTable();
    TDataSource Source;
    QWidget Window;
    TDBDateEdit* Edit;
    QLineEdit* Other;
    TMessageRecorder Recorder;
    TScopedMessageDialog Scoped{Recorder};
};

TEST_F(DBDateEdit, ShowsTheDateOrTheEmptyMaskAndFollowsTheDataset) {
    EXPECT_EQ(Edit->DateText(), "11/03/2024");
    Table->Next();
    EXPECT_EQ(Edit->DateText(), "12/03/2024");
    // The appended record has no day yet, which must show as the mask and not as the previous
    // record's date. Cancel then returns to the second record.
    Table->Append();
    EXPECT_EQ(Edit->DateText(), "  /  /    ");
    Table->Cancel();
    EXPECT_EQ(Edit->DateText(), "12/03/2024");
}

TEST_F(DBDateEdit, AWholeDateTypedIsWrittenAndAnEmptyMaskClearsTheField) {
    ShowAndFocus(Window, Edit);
    Edit->home(false);
    // The digits overwrite those in the mask and skip the slashes: 11/03/2024 takes 01, then 02,
    // and keeps its year.
    TypeText(Edit, "0102");
    EXPECT_EQ(Edit->DateText(), "01/02/2024");
    EXPECT_EQ(Table->State(), TDataSetState::dsEdit);
    EXPECT_EQ(Day()->AsDateTime(), Date(2024, 2, 1));

    Edit->selectAll();
    PressKey(Edit, Qt::Key_Delete);
    EXPECT_EQ(Edit->DateText(), EmptyDateMask);
    EXPECT_TRUE(Day()->IsNull());
    // Seven of the eight digits leave the text at 31/12/200 with one place blank, so the cleared
    // field must stay null. The eighth digit completes 31/12/2000.
    TypeText(Edit, "3112200");
    EXPECT_TRUE(Day()->IsNull()) << "a date half typed is not written";
    TypeText(Edit, "0");
    EXPECT_EQ(Day()->AsDateTime(), Date(2000, 12, 31));
    EXPECT_TRUE(Edit->BelowMinDate()) << "kept for the window's own check";
    // 31/12/2000 is a whole date one day before the minimum. Leaving the edit does not object to
    // it; BelowMinDate is how a caller finds out.
    Other->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(Recorder.Messages.empty());
}

TEST_F(DBDateEdit, LeavingWithNoDateIsRefusedAndTheFocusComesBack) {
    ShowAndFocus(Window, Edit);
    Edit->home(false);
    // Typed over 11/03/2024 the text passes through 31/03/2024, a real day that is written, before
    // the last digit makes it 31/02/2024. That is why the field holds 31 March below.
    TypeText(Edit, "3102");
    EXPECT_EQ(Edit->DateText(), "31/02/2024");
    Other->setFocus();
    // Focus work that was queued must run before the message and the returned focus can be
    // checked.
    QApplication::processEvents();
    // The message names the field, never the dataset that holds it.
    ASSERT_EQ(Recorder.Messages.size(), 1u);
    EXPECT_EQ(Recorder.Messages[0].Message, "'31/02/2024' is not a valid date for field 'DAY'");
    EXPECT_TRUE(Edit->hasFocus());
    EXPECT_EQ(Day()->AsDateTime(), Date(2024, 3, 31)) << "the field keeps the last whole date typed";

    // With a label standing for the edit, the field is named by the label.
    auto* Label = new QLabel(QStringLiteral("&Data:"), &Window);
    // The buddy link is what ties the label to the edit. The message uses its text without the
    // ampersand and the colon.
    Label->setBuddy(Edit);
    Other->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(Recorder.Messages.size(), 2u);
    EXPECT_EQ(Recorder.Messages[1].Message, "'31/02/2024' is not a valid date for field 'Data'");
    // Cancelling the record also discards the impossible text, so the edit is not left stuck on
    // it.
    Table->Cancel();
    EXPECT_EQ(Edit->DateText(), "11/03/2024");
}

TEST_F(DBDateEdit, LeavingForAControlThatCausesNoValidationOrForAnotherFormChecksNothing) {
    auto* Cancel = new QPushButton(QStringLiteral("Cancela"), &Window);
    Window.layout()->addWidget(Cancel);
    SetCausesValidation(Cancel, false);
    // A second top-level widget, so the focus leaves the edit's window altogether and not just the
    // edit.
    QWidget OtherForm;
    auto* Elsewhere = new QLineEdit(&OtherForm);
    OtherForm.show();
    ShowAndFocus(Window, Edit);
    Edit->home(false);
    TypeText(Edit, "3102");
    // The button that cancels, then another form, take the focus unchecked.
    Cancel->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(Cancel->hasFocus());
    // The impossible text is still in place, so this second exit, to the other form, would raise a
    // message if it were checked.
    Edit->setFocus(Qt::MouseFocusReason);
    OtherForm.activateWindow();
    Elsewhere->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(Recorder.Messages.empty());
    EXPECT_EQ(Edit->DateText(), "31/02/2024") << "what was typed stays";
    // Within the form, the next control checks it.
    ShowAndFocus(Window, Edit);
    Other->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(Recorder.Messages.size(), 1u);
    EXPECT_TRUE(Edit->hasFocus());
}

TEST_F(DBDateEdit, TheCalendarIsTitledStartsAtTheEarliestDateAndWritesTheDayClicked) {
    // The first record's 11/03/2024 lies after the minimum, the counterpart of the 31/12/2000 case
    // above.
    EXPECT_FALSE(Edit->BelowMinDate());
    ASSERT_NE(Edit->findChild<QAction*>("Calendario"), nullptr);
    // The call returns while the dialog exists, so the test can look inside it without running a
    // modal loop.
    QDialog* Dialog = Edit->PopupCalendar();
    EXPECT_EQ(Dialog->windowTitle(), "Selecione a Data");
    auto* Calendar = Dialog->findChild<QCalendarWidget*>();
    ASSERT_NE(Calendar, nullptr);
    EXPECT_EQ(Calendar->minimumDate(), QDate(2001, 1, 1));
    EXPECT_EQ(Calendar->selectedDate(), QDate(2024, 3, 11));
    // Emitting the signal stands in for a mouse click on the day. The choice must reach the field,
    // the text and the dataset's state, just as typing does.
    emit Calendar->clicked(QDate(2024, 5, 20));
    EXPECT_EQ(Day()->AsDateTime(), Date(2024, 5, 20));
    EXPECT_EQ(Edit->DateText(), "20/05/2024");
    EXPECT_EQ(Table->State(), TDataSetState::dsEdit);
}

} // namespace
} // namespace velqor
