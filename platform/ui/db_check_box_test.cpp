// The field check box: ticked from a Boolean or from the checked value, a
// click writes through an editing dataset and changes nothing otherwise.
#include "platform/ui/db_check_box.h"

#include "platform/ui/test_data_controls.h"

#include <gtest/gtest.h>

namespace velqor {
namespace {

TEST(DBCheckBox, ShowsAndWritesBooleanAndTextValues) {
    auto Table = MakeBoundTable();
    TDataSource Source;
    Source.SetDataSet(Table.get());
    struct Case {
        const char* Field;
        const char* WrittenWhenTicked;
        // ACTIVE is Boolean, so the "s" and "N" given to the box below play no part and it reads
        // back True and False. FLAG gets the box's own texts, in exactly their case.
        const char* WrittenWhenCleared;
    } Cases[] = {{"ACTIVE", "True", "False"}, {"FLAG", "s", "N"}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Field);
        TDBCheckBox Box;
        Box.SetValueChecked("s");
        Box.SetValueUnchecked("N");
        Box.SetDataSource(&Source);
        Box.SetDataField(C.Field);
        Table->First();
        EXPECT_TRUE(Box.isChecked()) << "the checked value compares without regard to case";
        Table->Next();
        EXPECT_FALSE(Box.isChecked());
        Box.click();
        EXPECT_EQ(Table->State(), TDataSetState::dsEdit);
        EXPECT_TRUE(Box.isChecked());
        EXPECT_EQ(Table->FieldByName(C.Field)->AsString(), C.WrittenWhenTicked);
        // The dataset is already in edit mode from the first click; this one only writes the other
        // value.
        Box.click();
        EXPECT_EQ(Table->FieldByName(C.Field)->AsString(), C.WrittenWhenCleared);
        // Cancelling drops both writes, so the box clears again and the next case starts from a
        // browsing table.
        Table->Cancel();
        EXPECT_FALSE(Box.isChecked());
    }
}

TEST(DBCheckBox, AClickOnADatasetThatCannotEditChangesNothing) {
    auto Table = MakeBoundTable();
    TDataSource Source;
    Source.SetDataSet(Table.get());
    // Without auto edit a click cannot take the dataset out of browse mode, so nextCheckState
    // returns before it writes.
    Source.SetAutoEdit(false);
    TDBCheckBox Box;
    Box.SetDataSource(&Source);
    Box.SetDataField("ACTIVE");
    // The checks after the click prove something only if the box starts ticked.
    ASSERT_TRUE(Box.isChecked());
    Box.click();
    EXPECT_TRUE(Box.isChecked());
    EXPECT_EQ(Table->State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(Table->FieldByName("ACTIVE")->AsBoolean());

    Table->Append(); // a new record: null shows cleared
    EXPECT_FALSE(Box.isChecked());
    // The dataset is already inserting, so the click needs no switch to edit mode and auto edit
    // does not matter.
    Box.click();
    EXPECT_TRUE(Table->FieldByName("ACTIVE")->AsBoolean()) << "an inserting dataset takes the click";
    Table->Cancel();

    // A box is disabled from its constructor on, until it has a field.
    TDBCheckBox Unbound;
    EXPECT_FALSE(Unbound.isEnabled());
}

} // namespace
} // namespace velqor
