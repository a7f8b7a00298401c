// The calculator edit: the display format away from the focus, the plain
// number with it, and the keys refused beyond the decimals or the maximum.
#include "platform/ui/db_calc_edit.h"

#include "platform/data/display_format.h"
#include "platform/ui/test_data_controls.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velqor {
namespace {

// Two edits share a window so that the focus has somewhere to go; only the first is bound to the
// table.
class DBCalcEdit : public testing::Test {
  protected:
    void SetUp() override {
        // The format settings belong to the whole process. Saved took its copy when the fixture
        // was built, before this change, and TearDown puts it back for later tests.
        TFormatSettings Brazil = FormatSettings();
        Brazil.DecimalSeparator = ',';
        Brazil.ThousandSeparator = '.';
        SetFormatSettings(Brazil);
        Source.SetDataSet(Table.get());
        auto* Column = new QVBoxLayout(&Window);
        Edit = new TDBCalcEdit(&Window);
        Other = new TDBCalcEdit(&Window);
        Column->addWidget(Edit);
        Column->addWidget(Other);
        Edit->SetDisplayFormat(",0.00");
        Edit->SetDecimalPlaces(3);
        // The maximum has seven digits and the length allows nine characters, so an eighth digit
        // is stopped by the maximum and not by the length.
        Edit->SetMaxValue(9999999);
        Edit->setMaxLength(9);
        Edit->SetDataSource(&Source);
        Edit->SetDataField("AMOUNT");
    }
    void TearDown() override { SetFormatSettings(Saved); }
    TField* Amount() const { return Table->FieldByName("AMOUNT"); }

    TFormatSettings Saved = FormatSettings();
    std::unique_ptr<TMemoryDataSet> Table = MakeBoundTable();
    TDataSource Source;
    QWidget Window;
    TDBCalcEdit* Edit;
    TDBCalcEdit* Other;
};

TEST_F(DBCalcEdit, ShowsTheDisplayFormatAwayFromTheFocusAndThePlainNumberWithIt) {
    EXPECT_EQ(Edit->text(), "1.234,50");
    Table->Last();
    EXPECT_EQ(Edit->text(), "3.703,50");
    Edit->SetDisplayFormat("0.###");
    EXPECT_EQ(Edit->text(), "3703,5");
    Table->Append();
    EXPECT_EQ(Edit->text(), "") << "null shows nothing";
    Table->Cancel();
    ShowAndFocus(Window, Edit);
    EXPECT_EQ(Edit->text(), "3703,5");
}

TEST_F(DBCalcEdit, TypingWritesTheNumberAndRefusesKeysBeyondDecimalsMaximumAndLength) {
    ShowAndFocus(Window, Edit);
    // With all selected, the first key replaces the old number instead of adding to it.
    Edit->selectAll();
    TypeText(Edit, "12,3456");
    EXPECT_EQ(Edit->text(), "12,345") << "a fourth decimal is refused";
    EXPECT_EQ(Table->State(), TDataSetState::dsEdit);
    // The field was written while typing, without leaving the edit; the refused 6 left both line
    // and field at 12.345.
    EXPECT_DOUBLE_EQ(Amount()->AsFloat(), 12.345);
    TypeText(Edit, ",");
    EXPECT_EQ(Edit->text(), "12,345") << "a second separator is refused";
    Edit->selectAll();
    TypeText(Edit, "99999999");
    EXPECT_EQ(Edit->text(), "9999999") << "the eighth digit would pass the maximum";
    // Neither a letter nor a sign is a digit or the separator, so line and field stay as they
    // were.
    TypeText(Edit, "a-");
    EXPECT_EQ(Edit->text(), "9999999");
    EXPECT_DOUBLE_EQ(Amount()->AsFloat(), 9999999);
    Edit->selectAll();
    PressKey(Edit, Qt::Key_Delete);
    EXPECT_TRUE(Amount()->IsNull()) << "an empty edit clears the field";
    TypeText(Edit, "7");
    // Taking the focus away makes the first edit swap the plain "7" for its display format.
    Other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(Edit->text(), "7,00");
    Table->Post();
    EXPECT_DOUBLE_EQ(Amount()->AsFloat(), 7);
}

// Runs without the fixture, so the process's own settings apply; the cases count on a point as the
// decimal separator.
TEST(DBCalcEditNumber, ReadsDigitsWithOneSeparator) {
    // "-1" and "1e5" are numbers to from_chars; the digit check in ParseNumber is what refuses
    // them. Leading zeros and a missing whole part are accepted.
    struct Case {
        const char* Text;
        bool Valid;
        double Value;
    } Cases[] = {{"12.5", true, 12.5}, {"0012", true, 12},  {".5", true, 0.5}, {"", false, 0},
                 {".", false, 0},      {"1.2.3", false, 0}, {"-1", false, 0},  {"1e5", false, 0}};
    for (const Case& C : Cases) {
        double Value = 0;
        EXPECT_EQ(TDBCalcEdit::ParseNumber(C.Text, Value), C.Valid) << C.Text;
        if (C.Valid) {
            EXPECT_DOUBLE_EQ(Value, C.Value) << C.Text;
        }
    }
}

} // namespace
} // namespace velqor
