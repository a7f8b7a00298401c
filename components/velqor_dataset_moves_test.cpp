// What a program sees of the table component's moves and searches: the
// notices a data source's link hears and the scroll events of each move, the
// record number and bookmark of the record reached, and the rows Locate and a
// filter give on a table holding NULLs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/test_fleet_table.h"
#include "platform/data/data_source.h"

namespace velqor {
namespace {

// A link that writes down what it hears.
class TRecordingLink : public TDataLink {
  public:
    std::vector<std::string> Heard;

  protected:
    void ActiveChanged() override { Heard.push_back(Active() ? "Active" : "Inactive"); }
    void EditingChanged() override { Heard.push_back(Editing() ? "Editing" : "NotEditing"); }
    void DataSetChanged() override { Heard.push_back("DataSetChanged"); }
    void DataSetScrolled(int32_t Distance) override {
        Heard.push_back("Scrolled " + std::to_string(Distance));
    }
    void RecordChanged(TField* Field) override {
        // A notice that names no field is written as "-", so a null Field is never dereferenced.
        Heard.push_back("RecordChanged " + (Field ? Field->FieldName() : std::string("-")));
    }
    void CheckBrowseMode() override { Heard.push_back("CheckBrowseMode"); }
};

// Empties the list as well as joining it, so each check sees just what was heard since the last
// one: "CheckBrowseMode" and "Scrolled 1" give "CheckBrowseMode, Scrolled 1".
std::string Joined(std::vector<std::string>& Items) {
    std::string text;
    for (const std::string& item : Items)
        text += (text.empty() ? "" : ", ") + item;
    Items.clear();
    return text;
}

struct TMove {
    const char* Name;
    // A plain function pointer, so the lambdas in kMoves can capture nothing and work on the table
    // they are given.
    void (*Run)(TVELQORTable& Table);
    // What the link hears; the scroll events each fire; where the move ends.
    const char* Heard;
    int32_t Scrolls;
    int32_t Codigo;
    int32_t RecNo;
    bool Bof, Eof;
};

// The order matters, as each move starts where the one before ended. First puts the table on
// record 1, Next on 2, MoveBy 3 on 5 and Prior on 4; MoveBy 20 then stops at the tenth and last
// record, so the link hears a distance of 6, not 20. At the other end, MoveBy -5 from record 2
// goes back by 1. A new row changes what the rows after it must expect.
const TMove kMoves[] = {
    {"First", [](TVELQORTable& T) { T.First(); }, "CheckBrowseMode, DataSetChanged", 1, 1, 1, true, false},
    {"Next", [](TVELQORTable& T) { T.Next(); }, "CheckBrowseMode, Scrolled 1", 1, 2, 2, false, false},
    {"MoveBy 3", [](TVELQORTable& T) { T.MoveBy(3); }, "CheckBrowseMode, Scrolled 3", 1, 5, 5, false, false},
    {"Prior", [](TVELQORTable& T) { T.Prior(); }, "CheckBrowseMode, Scrolled -1", 1, 4, 4, false, false},
    {"MoveBy 20", [](TVELQORTable& T) { T.MoveBy(20); }, "CheckBrowseMode, Scrolled 6", 1, 10, 10, false,
     true},
    {"Next at the end", [](TVELQORTable& T) { T.Next(); }, "CheckBrowseMode", 0, 10, 10, false, true},
    {"Last", [](TVELQORTable& T) { T.Last(); }, "CheckBrowseMode, DataSetChanged", 1, 10, 10, false, true},
    {"Prior from the end", [](TVELQORTable& T) { T.Prior(); }, "CheckBrowseMode, Scrolled -1", 1, 9, 9, false,
     false},
    {"SetRecNo", [](TVELQORTable& T) { T.SetRecNo(3); }, "CheckBrowseMode, DataSetChanged", 1, 3, 3, false,
     false},
    {"Locate found", [](TVELQORTable& T) { EXPECT_TRUE(T.Locate("Km", Variant(7000), {})); },
     "CheckBrowseMode, DataSetChanged", 1, 7, 7, false, false},
    {"Locate not found", [](TVELQORTable& T) { EXPECT_FALSE(T.Locate("Km", Variant(7001), {})); },
     "CheckBrowseMode", 0, 7, 7, false, false},
    // The key is written in the key state, which the link hears as a field change.
    {"FindKey", [](TVELQORTable& T) { EXPECT_TRUE(T.FindKey({Variant(2)})); },
     "CheckBrowseMode, RecordChanged Codigo, CheckBrowseMode, DataSetChanged", 1, 2, 2, false, false},
    {"MoveBy -5", [](TVELQORTable& T) { T.MoveBy(-5); }, "CheckBrowseMode, Scrolled -1", 1, 1, 1, true,
     false},
};

class DataSetMovesTest : public testing::FleetTableTest {
  protected:
    // Runs the moves, checking each, and answers the bookmark of every
    // record each reached.
    std::vector<TBookmark> RunMoves(TRecordingLink* Link) {
        int32_t before = 0, after = 0;
        // The handlers hold references to the local counters, so they have to be taken off before
        // this method returns.
        table->BeforeScroll = [&](TDataSet*) { ++before; };
        table->AfterScroll = [&](TDataSet*) { ++after; };
        std::vector<TBookmark> bookmarks;
        for (const TMove& move : kMoves) {
            SCOPED_TRACE(move.Name);
            // Reset for each move, so that Scrolls counts one move alone.
            before = after = 0;
            move.Run(*table);
            if (Link) {
                EXPECT_EQ(Joined(Link->Heard), move.Heard);
            }
            EXPECT_EQ(after, move.Scrolls);
            // BeforeScroll fires before it is known whether the move succeeds. In "Locate not
            // found" it has fired once while AfterScroll has not, so the two counts need not be
            // equal.
            EXPECT_GE(before, after);
            EXPECT_EQ(Current(), move.Codigo);
            EXPECT_EQ(table->RecNo(), move.RecNo);
            EXPECT_EQ(table->Bof(), move.Bof);
            EXPECT_EQ(table->Eof(), move.Eof);
            bookmarks.push_back(table->GetBookmark());
        }
        table->BeforeScroll = table->AfterScroll = nullptr;
        return bookmarks;
    }
};

TEST_F(DataSetMovesTest, EveryMoveTellsItsListenersAndEndsOnTheSameRecordWithOrWithoutThem) {
    // The first run has no link attached and so checks scroll events and positions alone. Its
    // bookmarks are compared below with those of the run that is listened to.
    const std::vector<TBookmark> alone = RunMoves(nullptr);

    TDataSource source;
    source.SetDataSet(table.get());
    TRecordingLink link;
    link.SetDataSource(&source);
    // Attaching to a table already open gives the link this single notice. Joined also clears it,
    // so it doesn't run into the next check.
    EXPECT_EQ(Joined(link.Heard), "Active");
    // The first run ended on record 1. Starting the second from the last record makes its opening
    // First a real move, and the notices of this step are thrown away.
    table->Last();
    link.Heard.clear();
    const std::vector<TBookmark> heard = RunMoves(&link);

    // The bookmark each move leaves takes the dataset back to that record.
    ASSERT_EQ(alone.size(), heard.size());
    for (size_t i = 0; i < alone.size(); ++i) {
        SCOPED_TRACE(kMoves[i].Name);
        // 0 means both bookmarks stand for the same record, though they were taken in separate
        // runs.
        EXPECT_EQ(table->CompareBookmarks(alone[i], heard[i]), 0);
        table->GotoBookmark(alone[i]);
        EXPECT_EQ(Current(), kMoves[i].Codigo);
        EXPECT_EQ(table->RecNo(), kMoves[i].RecNo);
    }
    // RunMoves emptied the list after its last move, so what is left comes from the bookmark jumps
    // above. These must not be reported as scrolling by a distance.
    EXPECT_EQ(Joined(link.Heard).find("Scrolled"), std::string::npos);
}

TEST_F(DataSetMovesTest, ControlsDisabledHoldTheNoticesOfMovesUntilEnabled) {
    TDataSource source;
    source.SetDataSet(table.get());
    TRecordingLink link;
    link.SetDataSource(&source);
    link.Heard.clear();
    table->DisableControls();
    table->Next();
    table->Locate("Km", Variant(9000), {});
    table->Prior();
    // CheckBrowseMode still comes through once for each of the three moves while controls are
    // disabled. Just the notices about data and position are held back.
    EXPECT_EQ(Joined(link.Heard), "CheckBrowseMode, CheckBrowseMode, CheckBrowseMode");
    table->EnableControls();
    // The held notices come out as a single DataSetChanged, not one for each move. Next went to
    // record 2, Locate to 9 and Prior to 8, which is where the table must stand.
    EXPECT_EQ(Joined(link.Heard), "DataSetChanged");
    EXPECT_EQ(Current(), 8);
    EXPECT_EQ(table->RecNo(), 8);
}

// Rows with NULLs: Codigo 1 to 8; Nome and Km missing on some.
class DataSetNullsTest : public testing::FleetTableTest {
  protected:
    DataSetNullsTest() {
        CreateFleetTable("Nulos");
        nulls = Table("Nulos");
        nulls->Open();
        // A null Nome or a Km of -1 means the field is left unset and stays NULL. Km 0 in row 8 is
        // a real value, so the test for it below is >= 0. The name in row 6 is split in two
        // because a hex escape takes in all hex digits that follow, and the "a" would be read as
        // part of it.
        const struct {
            int32_t Codigo;
            const char* Nome;
            int32_t Km;
        } rows[] = {{1, "Carro 01", 1000},
                    {2, nullptr, 2000},
                    {3, "carro 03", -1},
                    {4, "CARRO 04", 4000},
                    {5, nullptr, -1},
                    {6,
                     "Carro\xe7"
                     "a",
                     6000},
                    {7, "Car", 7000},
                    {8, "Carro 08", 0}};
        // The rows are added in the order of Codigo, so record number and Codigo agree on the
        // unfiltered table. The Locate test relies on this when it compares RecNo with Codigo.
        for (const auto& row : rows) {
            nulls->Append();
            nulls->FieldByName("Codigo")->SetAsInteger(row.Codigo);
            if (row.Nome) nulls->FieldByName("Nome")->SetAsString(row.Nome);
            if (row.Km >= 0) nulls->FieldByName("Km")->SetAsInteger(row.Km);
            nulls->Post();
        }
        nulls->First();
    }

    std::unique_ptr<TVELQORTable> nulls;
};

TEST_F(DataSetNullsTest, LocateWithItsOptionsFindsTheSameRows) {
    struct TCase {
        const char* Fields;
        Variant Values;
        TLocateOptions Options;
        int32_t Codigo; // 0: not found
    };
    // Where several rows match, the first in record order is expected: a NULL Nome gives 2, not 5.
    // "Carro 03" finds nothing until case is ignored, since row 3 holds "carro 03". With
    // loPartialKey the last field need only begin with the value, so "CARRO 0" gives 4, while a
    // number such as Km 6000 is still compared whole.
    const TCase cases[] = {
        {"Nome", Variant::Null(), {}, 2},
        {"Km", Variant::Null(), {}, 3},
        {"Nome", Variant("carro 03"), {}, 3},
        {"Nome", Variant("Carro 03"), {}, 0},
        {"Nome", Variant("Carro 03"), {loCaseInsensitive}, 3},
        {"Nome", Variant("carro 0"), {loCaseInsensitive, loPartialKey}, 1},
        {"Nome", Variant("CARRO 0"), {loPartialKey}, 4},
        {"Nome", Variant("Carro"), {loPartialKey}, 1},
        {"Nome", Variant("Carro"), {}, 0},
        {"Nome", Variant("Car"), {}, 7},
        {"Nome",
         Variant("Carro\xe7"
                 "a"),
         {},
         6},
        {"Nome", Variant(""), {loPartialKey}, 2},
        {"Km", Variant(0), {}, 8},
        {"Km", Variant(6000), {loPartialKey}, 6},
        {"Nome;Km", VarArrayOf({Variant::Null(), Variant::Null()}), {}, 5},
        {"Nome;Km", VarArrayOf({Variant("carro 04"), Variant(4000)}), {loCaseInsensitive}, 4},
        {"Km;Nome", VarArrayOf({Variant(1000), Variant("carro")}), {loCaseInsensitive, loPartialKey}, 1},
        {"Codigo;Nome", VarArrayOf({Variant(2), Variant::Null()}), {}, 2},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE(i);
        // Starts each search from row 8, so a hit on an earlier row shows that the search doesn't
        // just look onward from the current record.
        nulls->Last();
        EXPECT_EQ(nulls->Locate(c.Fields, c.Values, c.Options), c.Codigo != 0);
        // A failed search must leave the table on row 8, where it stood. The Km 0 case also ends
        // on 8, so there the result of Locate is what tells a hit from a miss.
        EXPECT_EQ(nulls->FieldByName("Codigo")->AsInteger(), c.Codigo != 0 ? c.Codigo : 8);
        EXPECT_EQ(nulls->RecNo(), c.Codigo != 0 ? c.Codigo : 8);
    }
}

TEST_F(DataSetNullsTest, AFilterGivesTheSameRowsAndCount) {
    struct TCase {
        const char* Filter;
        TFilterOptions Options;
        std::vector<int32_t> Codes;
    };
    // The star at the end matches any rest, so 'Carro*' gives 1, 6 and 8 but not "Car" in row 7;
    // with foNoPartialCompare it is an ordinary character and no row matches. In the last case Km
    // > 1000 holds for 2, 4, 6 and 7, and the negation gives the other four, among them rows 3 and
    // 5 with a NULL Km.
    const TCase cases[] = {
        {"Nome IS NULL", {}, {2, 5}},
        {"Km IS NULL", {}, {3, 5}},
        {"Nome IS NOT NULL and Km IS NOT NULL", {}, {1, 4, 6, 7, 8}},
        {"Km > 2000", {}, {4, 6, 7}},
        {"Km <= 2000", {}, {1, 2, 8}},
        // A comparison with NULL is false, so its negation lets NULLs through.
        {"Km <> 4000", {}, {1, 2, 3, 5, 6, 7, 8}},
        {"Nome = 'carro 03'", {}, {3}},
        {"Nome = 'Carro 03'", {foCaseInsensitive}, {3}},
        {"Nome = 'Carro*'", {}, {1, 6, 8}},
        {"Nome = 'Carro*'", {foNoPartialCompare}, {}},
        {"Nome = 'carro*'", {foCaseInsensitive}, {1, 3, 4, 6, 8}},
        {"Nome >= 'Carro 01' and Nome < 'Carro 05'", {}, {1}},
        {"Codigo > 2 or Nome IS NULL", {}, {2, 3, 4, 5, 6, 7, 8}},
        {"not (Km > 1000)", {}, {1, 3, 5, 8}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Filter);
        // With the filter off, text and options are just stored, and one filter is made from both
        // when it is turned on. Left on, the new text would first be applied with the options of
        // the case before.
        nulls->SetFiltered(false);
        nulls->SetFilter(c.Filter);
        nulls->SetFilterOptions(c.Options);
        nulls->SetFiltered(true);
        std::vector<int32_t> codes;
        // When no row passes, Eof is true right after First, so the list stays empty as the
        // foNoPartialCompare case expects.
        for (nulls->First(); !nulls->Eof(); nulls->Next())
            codes.push_back(nulls->FieldByName("Codigo")->AsInteger());
        EXPECT_EQ(codes, c.Codes);
        // The count must follow the filter too, not give the eight rows of the table.
        EXPECT_EQ(nulls->RecordCount(), static_cast<int32_t>(c.Codes.size()));
    }
}

} // namespace
} // namespace velqor
