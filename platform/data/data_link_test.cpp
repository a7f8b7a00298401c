// Data sources and links: what a link hears, DisableControls holding it, a
// detail following its master, and circular links refused.
#include "platform/data/master_data_link.h"
#include "platform/data/test_memory_table.h"

#include <gtest/gtest.h>

namespace velqor {
namespace {

// A link that writes down what it hears.
class TRecordingLink : public TDataLink {
  public:
    std::vector<std::string> Heard;

  protected:
    // The link stores its new state before it calls this, so Active() already gives the new value.
    void ActiveChanged() override { Heard.push_back(Active() ? "Active" : "Inactive"); }
    void EditingChanged() override { Heard.push_back(Editing() ? "Editing" : "NotEditing"); }
    void DataSetChanged() override { Heard.push_back("DataSetChanged"); }
    void DataSetScrolled(int32_t Distance) override {
        Heard.push_back("Scrolled " + std::to_string(Distance));
    }
    void RecordChanged(TField* Field) override {
        // A dash stands for a null field, which means the whole record.
        Heard.push_back("RecordChanged " + (Field ? Field->FieldName() : std::string("-")));
    }
    void CheckBrowseMode() override { Heard.push_back("CheckBrowseMode"); }
    void UpdateData() override { Heard.push_back("UpdateData"); }
};

std::string Join(std::vector<std::string>& Items) {
    std::string text;
    for (const std::string& item : Items)
        text += (text.empty() ? "" : ", ") + item;
    // Emptying the list makes each expectation cover just what was heard since the one before.
    Items.clear();
    return text;
}

TEST(DataLink, HearsStateScrollsAndFieldChanges) {
    auto table = MakeNumberedTable(3);
    TDataSource source;
    source.SetDataSet(table.get());
    TRecordingLink link;
    link.SetDataSource(&source);
    EXPECT_EQ(Join(link.Heard), "Active");
    table->Next();
    EXPECT_EQ(Join(link.Heard), "CheckBrowseMode, Scrolled 1");
    table->Edit();
    // The state change reaches the link before the record notice, so a control knows it is editing
    // when it is told to refresh.
    EXPECT_EQ(Join(link.Heard), "CheckBrowseMode, Editing, RecordChanged -");
    table->FieldByName("NAME")->SetAsString("x");
    EXPECT_EQ(Join(link.Heard), "RecordChanged NAME");
    table->Post();
    // UpdateData comes first, so a link can still write its pending text into the fields while the
    // dataset is in edit mode.
    EXPECT_EQ(Join(link.Heard), "UpdateData, CheckBrowseMode, NotEditing, DataSetChanged");
    table->Close();
    EXPECT_EQ(Join(link.Heard), "Inactive");
    source.SetDataSet(nullptr);
    table->Open();
    // Detaching is silent because the source was already inactive, and the reopened dataset no
    // longer reaches this link.
    EXPECT_EQ(Join(link.Heard), "");
}

TEST(DataLink, DisableControlsHoldsDataEventsUntilEnabledAgain) {
    auto table = MakeNumberedTable(3);
    TDataSource source;
    source.SetDataSet(table.get());
    int changes = 0;
    source.OnDataChange = [&](TDataSource*, TField*) { ++changes; };
    TRecordingLink link;
    link.SetDataSource(&source);
    link.Heard.clear();

    table->DisableControls();
    // The calls nest: two of them need two EnableControls before the notices flow again.
    table->DisableControls();
    table->Next();
    table->Last();
    table->Edit();
    table->FieldByName("NAME")->SetAsString("y");
    table->Post();
    // Requests that links must act on still get through: one CheckBrowseMode each for Next, Last
    // and Edit, then UpdateData and CheckBrowseMode for Post. Scrolls, field changes and the move
    // into and out of edit mode are held back.
    EXPECT_EQ(Join(link.Heard),
              "CheckBrowseMode, CheckBrowseMode, CheckBrowseMode, UpdateData, CheckBrowseMode");
    EXPECT_EQ(changes, 0);
    table->EnableControls();
    EXPECT_EQ(Join(link.Heard), "");
    table->EnableControls();
    // A single notice stands for both scrolls, the edit and the post, and OnDataChange likewise
    // runs once.
    EXPECT_EQ(Join(link.Heard), "DataSetChanged");
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(table->ControlsDisabled());

    // Nothing happened meanwhile: enabling says nothing.
    table->DisableControls();
    table->EnableControls();
    EXPECT_EQ(Join(link.Heard), "");
}

// A detail that keeps the rows of its master's current ID (the master link's
// notices drive it): a memory dataset with a master source.
class TDetailTable : public TMemoryDataSet {
  public:
    TDetailTable() : Link(this) {
        Link.OnMasterChange = [this](TMasterDataLink*) { Follow(); };
        Link.OnMasterDisable = [this](TMasterDataLink*) { ++Disables; };
    }
    TDataSource* GetDataSource() const override { return Link.DataSource(); }

    // Reads the first linked master field, so it relies on the link having at least one field
    // name, here "ID".
    void Follow() {
        ++Changes;
        MasterId = Link.Fields()[0]->AsInteger();
    }

    TMasterDataLink Link;
    int Changes = 0;
    int Disables = 0;
    int MasterId = 0;
};

// A master of three numbered rows and a detail linked to it on "ID".
class MasterDetailLink : public ::testing::Test {
  protected:
    MasterDetailLink() {
        source.SetDataSet(master.get());
        detail.FieldDefs().Add("MASTER", ftInteger);
        // The names are set before the source is attached, so the notice that attaching brings can
        // already read the master's ID. It is the one change the first test counts.
        detail.Link.SetFieldNames("ID");
        detail.Open();
        detail.Link.SetDataSource(&source);
    }

    // Members are destroyed in reverse order: the detail and its link go first, then the source,
    // then the master they both depend on.
    std::unique_ptr<TMemoryDataSet> master = MakeNumberedTable(3);
    TDataSource source;
    TDetailTable detail;
};

TEST_F(MasterDetailLink, TheDetailFollowsScrollsNotFieldEdits) {
    EXPECT_EQ(detail.Changes, 1);
    EXPECT_EQ(detail.MasterId, 1);

    master->Next();
    EXPECT_EQ(detail.MasterId, 2);
    const int before = detail.Changes;
    master->Edit();
    master->FieldByName("ID")->SetAsInteger(20);
    master->FieldByName("NAME")->SetAsString("edited");
    // The master's ID field already holds 20, but a field change alone does not move the detail;
    // it keeps 2 until Post.
    EXPECT_EQ(detail.MasterId, 2);
    master->Post();
    EXPECT_EQ(detail.MasterId, 20);
    // Asks only for at least one more notice, since the exact number a post causes does not matter
    // here.
    EXPECT_GT(detail.Changes, before);

    master->Close();
    EXPECT_EQ(detail.Disables, 1);
}

TEST_F(MasterDetailLink, AMasterReopenedWhileItsControlsAreDisabledGivesTheDetailItsNewFields) {

    // A memory dataset comes back empty: the detail follows the rows added.
    master->DisableControls();
    master->Close();
    master->Open();
    master->EnableControls();
    for (int id : {7, 8}) {
        master->Append();
        master->FieldByName("ID")->SetAsInteger(id);
        master->Post();
    }
    // The detail reads 8, the row posted last, and 7 after First, so the link gives the fields of
    // the reopened master even though the close and open took place while notices were held.
    EXPECT_EQ(detail.MasterId, 8);
    master->First();
    EXPECT_EQ(detail.MasterId, 7);
}

TEST(MasterDetail, CircularLinksAreRefused) {
    TDetailTable a, b;
    TDataSource sourceA, sourceB;
    sourceA.SetName("SourceA");
    b.SetName("B");
    sourceA.SetDataSet(&a);
    b.Link.SetDataSource(&sourceA); // b follows a
    sourceB.SetDataSet(&b);
    try {
        // This would close the ring a, sourceB, b, sourceA and back to a.
        a.Link.SetDataSource(&sourceB); // a would follow b
        FAIL();
    } catch (const EDatabaseError& e) {
        // The text has no name in front, although b and sourceA both have one.
        EXPECT_STREQ(e.what(), "Circular data links are not allowed");
    }
    // The link is refused before it takes the new source, so it is left without any.
    EXPECT_EQ(a.Link.DataSource(), nullptr);
    EXPECT_THROW(a.Link.SetDataSource(&sourceA), EDatabaseError); // a would follow itself

    // A source may not show a dataset that already follows it.
    TDataSource sourceC;
    sourceC.SetName("SourceC");
    a.Link.SetDataSource(&sourceC);
    try {
        // Here the ring is closed from the other side: b follows a through sourceA, and a follows
        // sourceC, which would show b.
        sourceC.SetDataSet(&b);
        FAIL();
    } catch (const EDatabaseError& e) {
        // The source passes itself along with the error, so its name is put before the text.
        EXPECT_STREQ(e.what(), "SourceC: Circular data links are not allowed");
    }
    EXPECT_EQ(sourceC.DataSet(), nullptr);
}

TEST(DataSource, ADisabledSourceShowsAnInactiveDataset) {
    auto table = MakeNumberedTable(1);
    TDataSource source;
    source.SetDataSet(table.get());
    TRecordingLink link;
    link.SetDataSource(&source);
    EXPECT_TRUE(link.Active());
    source.SetEnabled(false);
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(source.State(), TDataSetState::dsInactive);
    // The dataset itself stays open and can still scroll; only this source and its links take it
    // for inactive.
    table->Next();
    source.SetEnabled(true);
    // Enabling reads the state from the dataset again, so the source returns to dsBrowse without
    // the dataset being reopened.
    EXPECT_EQ(source.State(), TDataSetState::dsBrowse);
}

TEST(DataSource, ForgetsADatasetThatGoesAway) {
    TDataSource source;
    {
        auto table = MakeNumberedTable(1);
        source.SetDataSet(table.get());
    }
    // The source asked for free notification when it took the dataset, and its Notification
    // cleared the pointer.
    EXPECT_EQ(source.DataSet(), nullptr);
    EXPECT_EQ(source.State(), TDataSetState::dsInactive);
}

} // namespace
} // namespace velqor
