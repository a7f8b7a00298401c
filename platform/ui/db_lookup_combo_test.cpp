// The lookup combo: the text of the key's list row, -1 for none, the rows
// of the list, and its widget's choices and keys.
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/db_lookup_combo_box.h"

#include "platform/ui/ansi_text.h"
#include "platform/ui/test_data_controls.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velqor {
namespace {

// Joins a table's FUEL field to a three-row fuel list. The combo is declared last and so destroyed
// first, while both sources and datasets still exist.
class DBLookupCombo : public testing::Test {
  protected:
    void SetUp() override {
        Source.SetDataSet(Table.get());
        ListSource.SetDataSet(List.get());
        Combo.SetDataSource(&Source);
        Combo.SetDataField("FUEL");
        Combo.SetListSource(&ListSource);
        Combo.SetKeyField("T05_NUMCOMBUST");
        Combo.SetListField("T05_COMBUSTIVEL");
    }
    // Reads the field itself, so a check on a written key doesn't depend on the combo's own
    // KeyValue.
    int32_t Key() const { return Table->FieldByName("FUEL")->AsInteger(); }

    std::unique_ptr<TMemoryDataSet> Table = MakeBoundTable();
    std::unique_ptr<TMemoryDataSet> List = MakeFuelList();
    TDataSource Source;
    TDataSource ListSource;
    TDBLookupCombo Combo;
};

TEST_F(DBLookupCombo, TextIsTheListRowOfTheKeyAndEmptyForMinusOneOrNull) {
    EXPECT_EQ(Combo.Text(), "DIESEL");
    EXPECT_EQ(Combo.ItemIndex(), 0);
    // The table's three records hold the keys 1, 2 and -1, so each step tries another case.
    Table->Next();
    EXPECT_EQ(Combo.Text(), "GASOLINA");
    Table->Next();
    EXPECT_EQ(Key(), -1);
    EXPECT_EQ(Combo.Text(), "");
    EXPECT_EQ(Combo.ItemIndex(), -1);
    // The appended record has a null key, which must show as no choice just as -1 does.
    Table->Append();
    EXPECT_TRUE(Combo.KeyValue().IsNull());
    EXPECT_EQ(Combo.Text(), "");
    Table->Cancel();

    ASSERT_EQ(Combo.Items().size(), 3u);
    EXPECT_EQ(Combo.Items()[2].Text, "ETANOL");
    EXPECT_EQ(Combo.Items()[2].Key.AsInteger(), 3);
    EXPECT_EQ(List->FieldByName("T05_NUMCOMBUST")->AsInteger(), 1)
        << "reading the rows leaves the list's position";
}

TEST_F(DBLookupCombo, ChoosingAndClearingWriteTheKeyThroughAnEditingDataset) {
    int Changes = 0;
    Combo.OnChange = [&] { ++Changes; };
    Combo.SetKeyValue(Variant(int32_t{3}));
    EXPECT_EQ(Table->State(), TDataSetState::dsEdit);
    EXPECT_EQ(Key(), 3);
    EXPECT_EQ(Combo.Text(), "ETANOL");
    EXPECT_GT(Changes, 0);
    Combo.ClearKey();
    EXPECT_EQ(Key(), -1);
    EXPECT_EQ(Combo.Text(), "");
    // Cancelling undoes both writes at once, which brings back the original key 1.
    Table->Cancel();
    EXPECT_EQ(Key(), 1);

    // The table is browsing again after the cancel, so with AutoEdit off SetKeyValue cannot start
    // an edit and raises before it touches the field.
    Source.SetAutoEdit(false);
    EXPECT_THROW(Combo.SetKeyValue(Variant(int32_t{2})), EDatabaseError);
    EXPECT_EQ(Key(), 1);
}

TEST_F(DBLookupCombo, AChangedListIsReadAgain) {
    // Fills the cache first; without this read the checks below could pass even if changes never
    // dropped it.
    ASSERT_EQ(Combo.Items().size(), 3u);
    List->Last();
    List->Edit();
    List->FieldByName("T05_COMBUSTIVEL")->SetAsString(AnsiFromText("ÁLCOOL"));
    List->Post();
    List->Append();
    List->FieldByName("T05_NUMCOMBUST")->SetAsInteger(4);
    List->FieldByName("T05_COMBUSTIVEL")->SetAsString("GNV");
    List->Post();
    ASSERT_EQ(Combo.Items().size(), 4u);
    // The edited row keeps its place at index 2, ahead of the appended one.
    EXPECT_EQ(Combo.Items()[2].Text, AnsiFromText("ÁLCOOL"));
    List->Close();
    EXPECT_TRUE(Combo.Items().empty());
}

TEST_F(DBLookupCombo, TheWidgetShowsTheRowsPicksKeysAndTakesEnterAndDelete) {
    QWidget Window;
    auto* Column = new QVBoxLayout(&Window);
    // Set before the widget exists, so its constructor has to pick the value up.
    Combo.SetDropDownRows(15);
    // The window owns the box and is local to the test, so the box is gone before the fixture's
    // combo.
    auto* Box = new TDBLookupComboBox(Combo, &Window);
    auto* Next = new QLineEdit(&Window);
    Column->addWidget(Box);
    Column->addWidget(Next);
    ASSERT_EQ(Box->count(), 3);
    EXPECT_EQ(Box->itemText(1), "GASOLINA");
    EXPECT_EQ(Box->maxVisibleItems(), 15);
    EXPECT_EQ(Box->currentIndex(), 0);
    Table->Last();
    EXPECT_EQ(Box->currentIndex(), -1) << "key -1 selects nothing";

    // Emitted as a user's pick would be; row 1 carries key 2, so index and key differ.
    emit Box->activated(1);
    EXPECT_EQ(Key(), 2);
    EXPECT_EQ(Box->currentIndex(), 1);

    // The key checks need real focus, as the last one watches it move to the line edit.
    ShowAndFocus(Window, Box);
    PressKey(Box, Qt::Key_Delete);
    EXPECT_EQ(Key(), -1);
    EXPECT_EQ(Box->currentIndex(), -1);
    ASSERT_TRUE(Box->hasFocus());
    PressKey(Box, Qt::Key_Return);
    EXPECT_TRUE(Next->hasFocus()) << "Enter on the closed combo moves on";
}

} // namespace
} // namespace velqor
