// The field edit: it follows the dataset, what is typed goes into the field
// once the dataset edits, letters change case as typed, and the length is
// bounded.
#include "platform/ui/db_edit.h"

#include "platform/ui/ansi_text.h"
#include "platform/ui/test_data_controls.h"
#include "platform/ui/test_message_recorder.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velqor {
namespace {

// Edit is bound to the text field NAME. Other starts unbound; the number test binds it to AMOUNT,
// and each then serves as the place the focus goes when it leaves the other.
class DBEdit : public testing::Test {
  protected:
    void SetUp() override {
        Source.SetDataSet(Table.get());
        auto* Column = new QVBoxLayout(&Window);
        Edit = new TDBEdit(&Window);
        Other = new TDBEdit(&Window);
        Column->addWidget(Edit);
        Column->addWidget(Other);
        Edit->SetDataSource(&Source);
        Edit->SetDataField("NAME");
    }
    TField* Name() const { return Table->FieldByName("NAME"); }

    std::unique_ptr<TMemoryDataSet> Table = MakeBoundTable();
    TDataSource Source;
    QWidget Window;
    TDBEdit* Edit;
    TDBEdit* Other;
};

TEST_F(DBEdit, FollowsScrollsFieldChangesCancelAndClose) {
    EXPECT_EQ(Edit->text(), "DIESEL TRUCK");
    Table->Next();
    EXPECT_EQ(Edit->text(), "GOL 1.0");
    Table->Edit();
    Name()->SetAsString("GOL G5");
    EXPECT_EQ(Edit->text(), "GOL G5");
    Table->Cancel();
    EXPECT_EQ(Edit->text(), "GOL 1.0");
    // Detaching the source does not move the table, so the second record is still current when it
    // is attached again.
    Source.SetDataSet(nullptr);
    EXPECT_EQ(Edit->text(), "");
    EXPECT_TRUE(Edit->isReadOnly());
    Source.SetDataSet(Table.get());
    EXPECT_EQ(Edit->text(), "GOL 1.0");
    EXPECT_FALSE(Edit->isReadOnly());
    Table->Close();
    EXPECT_EQ(Edit->text(), "");
    EXPECT_TRUE(Edit->isReadOnly());
}

TEST_F(DBEdit, TypingPutsTheDatasetInEditModeAndWritesTheFieldAtOnce) {
    ShowAndFocus(Window, Edit);
    Edit->end(false);
    TypeText(Edit, " X");
    EXPECT_EQ(Table->State(), TDataSetState::dsEdit);
    EXPECT_TRUE(Table->Modified());
    EXPECT_EQ(Name()->AsString(), "DIESEL TRUCK X");
    // DIESEL TRUCK has 12 characters and two were typed, which puts the caret at 14.
    EXPECT_EQ(Edit->cursorPosition(), 14) << "the field's echo leaves the caret where the typing is";
    Table->Post();
    // Going away and back makes the edit load the text from the record again, so the check sees
    // what was posted and not what was left in the widget.
    Table->Next();
    Table->Prior();
    EXPECT_EQ(Edit->text(), "DIESEL TRUCK X");

    // Typing into an appended record writes it too; Cancel drops it.
    Table->Append();
    EXPECT_EQ(Edit->text(), "");
    TypeText(Edit, "NOVO");
    EXPECT_EQ(Table->State(), TDataSetState::dsInsert);
    EXPECT_EQ(Name()->AsString(), "NOVO");
    Table->Cancel();
    // The count is back to three, so the cancelled insert left no record behind.
    EXPECT_EQ(Table->RecordCount(), 3);
}

TEST_F(DBEdit, WithoutAutoEditOrOnAReadOnlyFieldTypingChangesNothing) {
    Source.SetAutoEdit(false);
    // Scrolling away and back makes the link report the record again, and with that the edit works
    // out its read-only state anew.
    Table->Next();
    Table->Prior();
    EXPECT_TRUE(Edit->isReadOnly());
    TypeText(Edit, "Z");
    EXPECT_EQ(Table->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Name()->AsString(), "DIESEL TRUCK");
    Table->Edit();
    EXPECT_FALSE(Edit->isReadOnly()) << "an editing dataset takes input whatever AutoEdit says";
    Table->Cancel();
    Source.SetAutoEdit(true);
    // The other way to become read-only: the source allows editing again but the field itself
    // refuses. The scroll that follows makes the edit notice.
    Name()->SetReadOnly(true);
    Table->Next();
    EXPECT_TRUE(Edit->isReadOnly());
}

TEST_F(DBEdit, LettersChangeCaseAsTypedOneForOne) {
    struct Case {
        TEditCharCase CharCase;
        QString Typed;
        QString Shown;
    } Cases[] = {
        {TEditCharCase::ecUpperCase, "troca de óleo", "TROCA DE ÓLEO"},
        {TEditCharCase::ecUpperCase, "ação ß ÿ", "AÇÃO ß Ÿ"}, // ß would become two letters
        {TEditCharCase::ecUpperCase, "µ", "µ"},               // its upper case is Greek
        {TEditCharCase::ecLowerCase, "Frota@EMPRESA.com.BR", "frota@empresa.com.br"},
        {TEditCharCase::ecNormal, "Misto", "Misto"},
    };
    for (const Case& C : Cases) {
        // Tests the function on the whole text first. The typing below sends the same text key by
        // key, so the two paths must agree.
        EXPECT_EQ(ChangeCase(C.Typed, C.CharCase), C.Shown) << C.Typed.toStdString();
        Edit->SetCharCase(C.CharCase);
        // Edit mode and an emptied field make each case start from nothing, and the Cancel at the
        // end restores the record for the next one.
        Table->Edit();
        Name()->Clear();
        TypeText(Edit, C.Typed);
        EXPECT_EQ(Edit->text(), C.Shown) << C.Typed.toStdString();
        // The field is compared as well as the widget, since a text field is written on each
        // accepted key and must receive the changed case, not the letters as typed.
        EXPECT_EQ(TextFromAnsi(Name()->AsString()), C.Shown) << C.Typed.toStdString();
        Table->Cancel();
    }
}

TEST_F(DBEdit, LengthIsTheFieldSizeUnlessMaxLengthIsGiven) {
    EXPECT_EQ(Edit->maxLength(), 20);
    Table->Edit();
    Name()->Clear();
    TypeText(Edit, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // Of the 26 letters the first 20, A to T, fit the field's size; the keys after that are
    // refused and leave the text alone.
    EXPECT_EQ(Name()->AsString(), "ABCDEFGHIJKLMNOPQRST");
    Table->Cancel();
    // An explicit limit takes the place of the field's size of 20 and applies at once, without
    // binding the edit again.
    Edit->SetMaxLength(5);
    EXPECT_EQ(Edit->maxLength(), 5);
    Table->Edit();
    Name()->Clear();
    TypeText(Edit, "ABCDEFG");
    EXPECT_EQ(Name()->AsString(), "ABCDE");
}

TEST_F(DBEdit, ANumberShowsItsFormatAndIsWrittenWhenTheFocusLeavesOrOnPost) {
    TField* Amount = Table->FieldByName("AMOUNT");
    Amount->SetDisplayFormat("###,##0.00");
    Other->SetDataSource(&Source);
    Other->SetDataField("AMOUNT");
    EXPECT_EQ(Other->text(), "1,234.50");
    // Gaining the focus reloads unmodified text, which swaps the formatted text for the plain one.
    ShowAndFocus(Window, Other);
    EXPECT_EQ(Other->text(), "1234.5") << "the plain value while it has the focus";
    // clear does not count as typing, so the dataset enters edit mode with the first 7 and not
    // here.
    Other->clear();
    TypeText(Other, "77");
    EXPECT_EQ(Table->State(), TDataSetState::dsEdit);
    EXPECT_EQ(Amount->AsFloat(), 1234.5) << "a number half typed is not read";
    // Leaving writes 77 into the field and then reloads the text, now without the focus and so in
    // the display format.
    Edit->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(Amount->AsFloat(), 77);
    EXPECT_EQ(Other->text(), "77.00");

    Other->setFocus();
    QApplication::processEvents();
    // The reload on focus put the caret after 77, so this key makes 771. The post asks the edit
    // for its pending text before the record is saved.
    TypeText(Other, "1");
    Table->Post();
    EXPECT_EQ(Amount->AsFloat(), 771) << "the post takes what was typed";

    // Text that is no number fails the post, and the leaving focus, with
    // the field's message.
    TMessageRecorder Recorder;
    TScopedMessageDialog Scoped(Recorder);
    Other->setFocus();
    QApplication::processEvents();
    TypeText(Other, "x");
    // The post's error goes to the caller and not to the dialog. The text 771x stays pending, so
    // the focus change below tries it again and gives the one recorded message.
    EXPECT_THROW(Table->Post(), EDatabaseError);
    EXPECT_EQ(Table->State(), TDataSetState::dsEdit);
    Edit->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(Recorder.Messages.size(), 1u);
    EXPECT_EQ(Recorder.Messages[0].Message,
              "Table: '771x' is not a valid floating point value for field 'AMOUNT'");
    EXPECT_TRUE(Other->hasFocus()) << "the focus comes back to the edit refused";
    // Cancel drops the pending text and brings back the 771 posted earlier.
    Table->Cancel();
    EXPECT_EQ(Other->text(), "771");
}

} // namespace
} // namespace velqor
