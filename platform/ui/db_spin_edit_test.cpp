// The whole-number spin edit: it follows the field, writes what is typed or
// stepped to through an editing dataset, and keeps its bounds.
#include "platform/ui/db_spin_edit.h"

#include "platform/ui/test_data_controls.h"

#include <gtest/gtest.h>

namespace velqor {
namespace {

TEST(DBSpinEdit, FollowsTheFieldWritesWithinItsBoundsAndOnlyWhileItMayEdit) {
    auto Table = MakeBoundTable();
    TDataSource Source;
    Source.SetDataSet(Table.get());
    TField* Key = Table->FieldByName("ID");
    TDBSpinEdit Spin;
    EXPECT_EQ(Spin.MaxValue(), 9999999);
    Spin.SetDataSource(&Source);
    Spin.SetDataField("ID");
    EXPECT_EQ(Spin.value(), 1);
    Table->Next();
    EXPECT_EQ(Spin.value(), 2);
    EXPECT_EQ(Table->State(), TDataSetState::dsBrowse) << "showing a value is no edit";

    Spin.stepUp();
    EXPECT_EQ(Table->State(), TDataSetState::dsEdit);
    EXPECT_EQ(Key->AsInteger(), 3);
    Spin.selectAll();
    TypeText(&Spin, "123456789");
    EXPECT_EQ(Key->AsInteger(), 1234567) << "digits beyond the maximum are refused";
    Spin.SetMaxValue(3000);
    EXPECT_EQ(Spin.value(), 3000);
    EXPECT_EQ(Key->AsInteger(), 3000);
    Table->Cancel();
    EXPECT_EQ(Spin.value(), 2);

    Source.SetAutoEdit(false);
    Table->Next();
    EXPECT_TRUE(Spin.isReadOnly());
    Spin.setValue(9);
    EXPECT_EQ(Spin.value(), 3) << "a dataset that cannot edit takes no value";
    EXPECT_EQ(Key->AsInteger(), 3);
}

} // namespace
} // namespace velqor
