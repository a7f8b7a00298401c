// The dataset's state machine: each operation in each state, with the events
// it fires in order, the state and rows it leaves and the Modified flag.
#include "platform/data/test_memory_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velqor {
namespace {

using S = TDataSetState;

// Start and Operation are matched by text in StartIn and RunOperation. A name that matches no
// branch does nothing there, so a misspelt Start leaves the table in Browse and a misspelt
// Operation runs no operation.
struct TStateCase {
    const char* Start; // Inactive, Browse, Edit (NAME written), EditClean, Insert (ID 9 written), InsertBlank
    const char* Operation; // Edit, Insert, Append, Post, Cancel, Delete, Refresh, First
    S State;
    const char* Error; // the message raised, "" for none
    // Names parted by one space, in firing order. The whole string is compared, so a swapped or
    // extra event fails the case; "" means that none fired.
    const char* Events;
    // Counted after a closing Cancel, so a row still being inserted is not included: Browse /
    // Insert expects 2 and not 3.
    int Rows;
    // Read before that Cancel, so it belongs to the row the operation left current; 0 is a new row
    // whose ID is not written yet. Rows and Id are compared only while the table is active.
    int Id;
    bool Modified;
};

// Expects a table that is open, in Browse and on its first row, which is why "Browse" has no
// branch. The tests run in sequence and are not exclusive: "Edit" first enters the state and then
// writes a field.
void StartIn(TMemoryDataSet& Table, const std::string& Name) {
    if (Name == "Inactive") Table.Close();
    if (Name == "Edit" || Name == "EditClean") Table.Edit();
    // This write is the whole difference between Edit and EditClean, and it decides whether First
    // posts the record or cancels it.
    if (Name == "Edit") Table.FieldByName("NAME")->SetAsString("edited");
    if (Name == "Insert" || Name == "InsertBlank") Table.Insert();
    // 9 is neither of the two IDs in the table, so a case can tell the new row from the old ones.
    if (Name == "Insert") Table.FieldByName("ID")->SetAsInteger(9);
}

// Makes the single call under test. Exceptions are let through, since the test body compares their
// text.
void RunOperation(TMemoryDataSet& Table, const std::string& Operation) {
    if (Operation == "Edit") Table.Edit();
    if (Operation == "Insert") Table.Insert();
    if (Operation == "Append") Table.Append();
    if (Operation == "Post") Table.Post();
    if (Operation == "Cancel") Table.Cancel();
    if (Operation == "Delete") Table.Delete();
    if (Operation == "Refresh") Table.Refresh();
    if (Operation == "First") Table.First();
}

class StateMachineTest : public ::testing::TestWithParam<TStateCase> {};

TEST_P(StateMachineTest, OperationInState) {
    const TStateCase& c = GetParam();
    SCOPED_TRACE(std::string(c.Start) + " / " + c.Operation);
    auto table = MakeNumberedTable(2);
    StartIn(*table, c.Start);
    // Attached after StartIn, so the events of the set-up, such as BeforeEdit, do not appear in
    // the expected text.
    TEventLog log(*table);
    std::string error;
    try {
        RunOperation(*table, c.Operation);
    } catch (const EDatabaseError& e) {
        error = e.what();
    }
    // An empty Error also checks that nothing was thrown, because error is filled only in the
    // catch above.
    EXPECT_EQ(error, c.Error);
    // Has to come before the Cancel below, which fires events of its own when a record is still
    // being edited.
    EXPECT_EQ(log.Take(), c.Events);
    EXPECT_EQ(table->State(), c.State);
    EXPECT_EQ(table->Modified(), c.Modified);
    if (table->Active()) {
        // The ID is read while the record is still pending. In Insert / Edit it is 9 here, and the
        // row is gone after the Cancel.
        EXPECT_EQ(CurrentId(*table), c.Id);
        // Drops an unposted row so that only stored rows are counted. In Insert / Append the row
        // with ID 9 was posted and the blank one is dropped here, which leaves 3.
        table->Cancel();
        EXPECT_EQ(table->RecordCount(), c.Rows);
    }
}

constexpr const char* Closed = "Table: Cannot perform this operation on a closed dataset";
constexpr const char* NotEditing = "Table: Dataset is not in edit or insert mode";
// Shared by Insert and Append from Browse. From a written Edit or Insert the same events follow a
// BeforePost AfterPost pair.
constexpr const char* InsertEvents = "BeforeInsert BeforeScroll OnNewRecord AfterInsert AfterScroll";
constexpr const char* DeleteEvents = "BeforeDelete BeforeScroll AfterDelete AfterScroll";

// Some rows differ from what the other operations suggest. Delete in Edit fires only the delete
// events, with no post or cancel before them. Delete in Insert fires exactly what Cancel does: the
// unposted row is dropped, both stored rows remain and ID 1 is current again. First in InsertBlank
// scrolls twice, once for the cancel and once for the move itself. A refused Post shows BeforePost
// without AfterPost.
INSTANTIATE_TEST_SUITE_P(
    DataSet, StateMachineTest,
    ::testing::Values(TStateCase{"Inactive", "Edit", S::dsInactive, Closed, "", 0, 0, false},
                      TStateCase{"Inactive", "Insert", S::dsInactive, Closed, "", 0, 0, false},
                      TStateCase{"Inactive", "Append", S::dsInactive, Closed, "", 0, 0, false},
                      TStateCase{"Inactive", "Post", S::dsInactive, Closed, "", 0, 0, false},
                      TStateCase{"Inactive", "Cancel", S::dsInactive, "", "", 0, 0, false},
                      TStateCase{"Inactive", "Delete", S::dsInactive, Closed, "", 0, 0, false},
                      TStateCase{"Inactive", "Refresh", S::dsInactive, Closed, "", 0, 0, false},
                      TStateCase{"Inactive", "First", S::dsInactive, Closed, "", 0, 0, false},
                      // Browse: Edit does not make the record modified.
                      TStateCase{"Browse", "Edit", S::dsEdit, "", "BeforeEdit AfterEdit", 2, 1, false},
                      TStateCase{"Browse", "Insert", S::dsInsert, "", InsertEvents, 2, 0, false},
                      TStateCase{"Browse", "Append", S::dsInsert, "", InsertEvents, 2, 0, false},
                      TStateCase{"Browse", "Post", S::dsBrowse, NotEditing, "", 2, 1, false},
                      TStateCase{"Browse", "Cancel", S::dsBrowse, "", "", 2, 1, false},
                      TStateCase{"Browse", "Delete", S::dsBrowse, "", DeleteEvents, 1, 2, false},
                      TStateCase{"Browse", "Refresh", S::dsBrowse, "", "BeforeRefresh AfterRefresh", 2, 1,
                                 false},
                      TStateCase{"Browse", "First", S::dsBrowse, "", "BeforeScroll AfterScroll", 2, 1, false},
                      // Edit with a field written: leaving the state posts it.
                      TStateCase{"Edit", "Edit", S::dsEdit, "", "", 2, 1, true},
                      TStateCase{"Edit", "Insert", S::dsInsert, "",
                                 "BeforePost AfterPost BeforeInsert BeforeScroll OnNewRecord "
                                 "AfterInsert AfterScroll",
                                 2, 0, false},
                      TStateCase{"Edit", "Post", S::dsBrowse, "", "BeforePost AfterPost", 2, 1, false},
                      TStateCase{"Edit", "Cancel", S::dsBrowse, "", "BeforeCancel AfterCancel", 2, 1, false},
                      TStateCase{"Edit", "Delete", S::dsBrowse, "", DeleteEvents, 1, 2, false},
                      TStateCase{"Edit", "Refresh", S::dsBrowse, "",
                                 "BeforePost AfterPost BeforeRefresh AfterRefresh", 2, 1, false},
                      TStateCase{"Edit", "First", S::dsBrowse, "",
                                 "BeforePost AfterPost BeforeScroll AfterScroll", 2, 1, false},
                      // Edit with nothing written: leaving the state cancels.
                      TStateCase{"EditClean", "First", S::dsBrowse, "",
                                 "BeforeCancel AfterCancel BeforeScroll AfterScroll", 2, 1, false},
                      TStateCase{"EditClean", "Post", S::dsBrowse, "", "BeforePost AfterPost", 2, 1, false},
                      // Insert: the new row goes before the current one.
                      TStateCase{"Insert", "Edit", S::dsInsert, "", "", 2, 9, true},
                      TStateCase{"Insert", "Post", S::dsBrowse, "", "BeforePost AfterPost", 3, 9, false},
                      TStateCase{"Insert", "Cancel", S::dsBrowse, "",
                                 "BeforeCancel BeforeScroll AfterCancel AfterScroll", 2, 1, false},
                      TStateCase{"Insert", "Delete", S::dsBrowse, "",
                                 "BeforeCancel BeforeScroll AfterCancel AfterScroll", 2, 1, false},
                      TStateCase{"Insert", "Append", S::dsInsert, "",
                                 "BeforePost AfterPost BeforeInsert BeforeScroll OnNewRecord "
                                 "AfterInsert AfterScroll",
                                 3, 0, false},
                      // A required field left empty is refused at Post; the row stays in insert mode.
                      TStateCase{"InsertBlank", "Post", S::dsInsert, "Table: Field 'ID' must have a value",
                                 "BeforePost", 2, 0, false},
                      TStateCase{"InsertBlank", "First", S::dsBrowse, "",
                                 "BeforeCancel BeforeScroll AfterCancel AfterScroll "
                                 "BeforeScroll AfterScroll",
                                 2, 1, false}));

TEST(DataSetState, CancelRestoresTheValuesBeforeTheEdit) {
    auto table = MakeNumberedTable(2);
    table->Edit();
    table->FieldByName("NAME")->SetAsString("changed");
    // A second field is written so that Cancel has to bring back the whole record and not just one
    // value.
    table->FieldByName("ID")->SetAsInteger(7);
    // Both values are read while the edit is pending: the old one survives the write and the new
    // one is what Post would store.
    EXPECT_EQ(table->FieldByName("NAME")->OldValue().AsString(), "row 1");
    EXPECT_EQ(table->FieldByName("NAME")->NewValue().AsString(), "changed");
    table->Cancel();
    EXPECT_EQ(table->FieldByName("NAME")->AsString(), "row 1");
    EXPECT_EQ(CurrentId(*table), 1);
}

TEST(DataSetState, APostedEditStaysAndInsertedRowsTakeTheirPlace) {
    auto table = MakeNumberedTable(2);
    // Moves to ID 2, so the insert lands between the two rows and not at the top.
    table->Next();
    table->Insert();
    table->FieldByName("ID")->SetAsInteger(5);
    table->Post();
    // RecNo counts from 1: the new row took place 2 and pushed ID 2 to place 3.
    EXPECT_EQ(table->RecNo(), 2);
    table->First();
    table->Edit();
    table->FieldByName("NAME")->SetAsString("first");
    table->Post();
    std::vector<std::string> rows;
    for (table->First(); !table->Eof(); table->Next())
        rows.push_back(std::to_string(CurrentId(*table)) + ":" + table->FieldByName("NAME")->AsString());
    // The inserted row shows "5:" because its NAME was never written; Post accepts that, while a
    // blank ID would be refused.
    EXPECT_EQ(rows, (std::vector<std::string>{"1:first", "5:", "2:row 2"}));
}

TEST(DataSetState, AFieldWriteOutsideEditingIsRefusedAndChangesNothing) {
    auto table = MakeNumberedTable(1);
    try {
        table->FieldByName("NAME")->SetAsString("x");
        // Reached only if the write did not throw; it fails the test and leaves the function.
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Table: Dataset is not in edit or insert mode");
    }
    EXPECT_EQ(table->FieldByName("NAME")->AsString(), "row 1");
    table->FieldByName("NAME")->SetReadOnly(true);
    // Edit mode removes the first reason for refusal, so the throw below can come only from the
    // read-only flag. A refused write must leave Modified false.
    table->Edit();
    EXPECT_THROW(table->FieldByName("NAME")->SetAsString("x"), EDatabaseError);
    EXPECT_FALSE(table->Modified());
}

TEST(DataSetState, AnEditErrorHandlerMayRetryOrAbort) {
    auto table = MakeNumberedTable(1);
    // The number of retries the handler grants before it gives up.
    int failures = 1;
    table->OnPostError = [&](TDataSet*, const EDatabaseError&, TDataAction& Action) {
        // The first failure is mended and retried.
        table->FieldByName("ID")->SetAsInteger(3);
        // The value is compared before it is decremented: the first failure sees 1 and retries, a
        // second would see 0 and abort, so the handler cannot loop for ever.
        Action = failures-- > 0 ? TDataAction::daRetry : TDataAction::daAbort;
    };
    // Append leaves the required ID blank, so the first attempt of Post fails and calls the
    // handler. With ID set to 3 the retry goes through, inside the same Post call.
    table->Append();
    table->Post();
    EXPECT_EQ(CurrentId(*table), 3);
    EXPECT_EQ(table->RecordCount(), 2);
}

TEST(DataSetState, OnValidateSeesTheNewValueAndMayRefuseIt) {
    auto table = MakeNumberedTable(1);
    TField* name = table->FieldByName("NAME");
    // Runs inside SetAsString. Sender already reads as the value being written, and throwing
    // refuses it, so the exception reaches whoever made the write.
    name->OnValidate = [](TField* Sender) {
        if (Sender->AsString() == "bad") throw EDatabaseError("refused");
    };
    table->Edit();
    EXPECT_THROW(name->SetAsString("bad"), EDatabaseError);
    // After the refusal the field reads its old value again, although the handler saw "bad"
    // through the same AsString.
    EXPECT_EQ(name->AsString(), "row 1");
    EXPECT_FALSE(table->Modified());
    name->SetAsString("good");
    EXPECT_TRUE(table->Modified());
}

TEST(DataSetState, OnValidateReadsShortAndLongTextOfAWideField) {
    // The value under validation is read at the field's whole size, longer
    // than the text written.
    TMemoryDataSet table;
    // The field is far wider than both texts, so a read that took the field's size for the text's
    // length would show in the comparison.
    table.FieldDefs().Add("W", ftString, 1000);
    table.Open();
    TField* wide = table.FieldByName("W");
    std::vector<std::string> seen;
    wide->OnValidate = [&seen](TField* Sender) { seen.push_back(Sender->AsString()); };
    const std::string longText(300, 'x');
    table.Append();
    wide->SetAsString("abc");
    wide->SetAsString(longText);
    table.Post();
    // Exactly two entries: each write validates once, and Post does not validate the field again.
    EXPECT_EQ(seen, (std::vector<std::string>{"abc", longText}));
    EXPECT_EQ(wide->AsString(), longText);
}

} // namespace
} // namespace velqor
