// The dataset's filters and searches over the real engine: the filter text
// and OnFilterRecord as engine filters, the record finder on a filtered and
// an unfiltered view, Locate and Lookup with their refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/test_fleet_table.h"
#include "engine/cursor/data_cursor.h"
#include "platform/data/test_exception_recorder.h"

namespace velqor {
namespace {

using testing::DatabaseErrorOf;

class DataSetSearchTest : public testing::FleetTableTest {
  protected:
    int32_t EngineFilters() { return table->Handle()->FilterCount(); }
};

TEST_F(DataSetSearchTest, FilterTextBuildsAnEngineFilterOnlyWhileFiltered) {
    table->SetFilter("Codigo > 7");
    EXPECT_EQ(EngineFilters(), 0);
    EXPECT_EQ(table->RecordCount(), 10);
    table->SetFilter("Codigo > 5");
    EXPECT_EQ(EngineFilters(), 0);

    table->SetFiltered(true);
    EXPECT_EQ(EngineFilters(), 1);
    EXPECT_EQ(Codes(*table), (std::vector<int32_t>{6, 7, 8, 9, 10}));
    EXPECT_EQ(table->RecordCount(), 5);
    // A new text replaces the filter; the view moves to its first record.
    table->Last();
    table->SetFilter("Codigo <= 2");
    EXPECT_EQ(EngineFilters(), 1);
    EXPECT_EQ(Current(), 1);
    EXPECT_EQ(Codes(*table), (std::vector<int32_t>{1, 2}));
    table->SetFilter("");
    EXPECT_EQ(EngineFilters(), 0);
    EXPECT_EQ(table->RecordCount(), 10);

    table->SetFilter("Nome = 'carro 03'");
    EXPECT_EQ(table->RecordCount(), 0);
    table->SetFilterOptions({foCaseInsensitive});
    EXPECT_EQ(Codes(*table), (std::vector<int32_t>{3}));
    table->SetFiltered(false);
    EXPECT_EQ(table->RecordCount(), 10);
    EXPECT_EQ(Current(), 1);
}

TEST_F(DataSetSearchTest, AFilteredTableOpensFilteredAndCloseForgetsTheFilters) {
    table->Close();
    table->SetFilter("Km >= 9000");
    table->SetFiltered(true);
    table->Open();
    EXPECT_EQ(Codes(*table), (std::vector<int32_t>{9, 10}));
    table->Close();
    table->Open();
    EXPECT_EQ(EngineFilters(), 1);
    EXPECT_EQ(table->RecordCount(), 2);
}

TEST_F(DataSetSearchTest, OnFilterRecordFiltersAndAFailingHandlerLetsTheScanGoOn) {
    TExceptionRecorder recorder;
    table->SetFiltered(true);
    table->SetOnFilterRecord([](TDataSet* DataSet, bool& Accept) {
        const int32_t codigo = DataSet->FieldByName("Codigo")->AsInteger();
        Accept = codigo % 2 == 0;
        if (codigo == 4) throw EDatabaseError("falhou");
    });
    EXPECT_EQ(EngineFilters(), 1);
    // Record 4 keeps the answer given before the handler raised.
    EXPECT_EQ(Codes(*table), (std::vector<int32_t>{2, 4, 6, 8, 10}));
    ASSERT_FALSE(recorder.Records.empty());
    EXPECT_EQ(recorder.Records.front().Message, "falhou");
    EXPECT_EQ(recorder.Records.front().Sender, table.get());

    // With a filter text as well, both apply.
    table->SetFilter("Codigo > 5");
    EXPECT_EQ(EngineFilters(), 2);
    EXPECT_EQ(Codes(*table), (std::vector<int32_t>{6, 8, 10}));
    table->SetOnFilterRecord(nullptr);
    EXPECT_EQ(EngineFilters(), 1);
    EXPECT_EQ(Codes(*table), (std::vector<int32_t>{6, 7, 8, 9, 10}));
}

TEST_F(DataSetSearchTest, TheRecordFinderUsesTheFiltersWithoutFilteringTheView) {
    table->SetFilter("Km >= 3000 and Km <= 7000");
    struct TCase {
        const char* Name;
        bool (TDataSet::*Find)();
        int32_t Expected;
    };
    const TCase cases[] = {
        {"FindFirst", &TDataSet::FindFirst, 3}, {"FindNext", &TDataSet::FindNext, 4},
        {"FindNext", &TDataSet::FindNext, 5},   {"FindLast", &TDataSet::FindLast, 7},
        {"FindPrior", &TDataSet::FindPrior, 6},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_TRUE(((*table).*c.Find)());
        EXPECT_TRUE(table->Found());
        EXPECT_EQ(Current(), c.Expected);
        EXPECT_EQ(table->RecordCount(), 10);
        EXPECT_FALSE(table->Handle()->FiltersInEffect());
    }
    // The view stays whole: moving on leaves the filter behind.
    table->Next();
    EXPECT_EQ(Current(), 7);
    table->Last();
    EXPECT_FALSE(table->FindNext());
    EXPECT_FALSE(table->Found());
    EXPECT_EQ(Current(), 10);

    // On a filtered view the finder walks the view itself.
    table->SetFiltered(true);
    EXPECT_TRUE(table->FindLast());
    EXPECT_EQ(Current(), 7);
    EXPECT_EQ(table->RecordCount(), 5);
}

TEST_F(DataSetSearchTest, LocateFindsByIndexedValues) {
    struct TCase {
        const char* Fields;
        Variant Values;
        TLocateOptions Options;
        bool Found;
        int32_t Codigo;
    };
    const TCase cases[] = {
        {"Codigo", Variant(7), {}, true, 7},
        {"Codigo", Variant(11), {}, false, 0},
        {"Nome", Variant("Carro 04"), {}, true, 4},
        {"Nome", Variant("carro 05"), {}, false, 0},
        // A partial string key finds the first value that begins with it.
        {"Nome", Variant("Carro 1"), {loPartialKey}, true, 10},
        {"Nome", Variant("Carro 0"), {loPartialKey}, true, 1},
        {"Nome", Variant("Carro 1"), {}, false, 0},
        // An integer key compares whole values, partial or not.
        {"Codigo", Variant(1), {loPartialKey}, true, 1},
        {"Codigo", Variant(0), {loPartialKey}, false, 0},
        {"Codigo", Variant::Null(), {}, false, 0},
        // Without an index that serves the search, the records are read.
        {"Nome", Variant("carro 05"), {loCaseInsensitive}, true, 5},
        {"Nome", Variant("cARRO 1"), {loCaseInsensitive, loPartialKey}, true, 10},
        {"Codigo;Nome", VarArrayOf({Variant(3), Variant("Carro 03")}), {}, true, 3},
        {"Codigo;Nome", VarArrayOf({Variant(3), Variant("Carro 04")}), {}, false, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE(i);
        table->Last();
        EXPECT_EQ(table->Locate(c.Fields, c.Values, c.Options), c.Found);
        EXPECT_EQ(Current(), c.Found ? c.Codigo : 10);
    }
}

TEST_F(DataSetSearchTest, LocateRefusesBadFieldLists) {
    std::string many = "Codigo";
    for (int32_t i = 1; i < 129; ++i)
        many += ";Codigo";
    EXPECT_EQ(DatabaseErrorOf([&] { table->Locate(many, Variant(1), {}); }), "Too many fields for locate");
    EXPECT_EQ(DatabaseErrorOf([&] { table->Locate("", Variant(1), {}); }), "No fields specified for locate");
    EXPECT_EQ(DatabaseErrorOf([&] { table->Locate("Obs", Variant("x"), {}); }),
              "Blob field 'Obs' not allowed in locate or lookup");
    EXPECT_EQ(DatabaseErrorOf([&] {
                  table->Lookup("Codigo;Obs", VarArrayOf({Variant(1), Variant("x")}), "Nome");
              }),
              "Blob field 'Obs' not allowed in locate or lookup");
    EXPECT_EQ(DatabaseErrorOf([&] { table->Locate("Nada", Variant(1), {}); }), "Field 'Nada' not found");
    // A refused list leaves nothing behind for the next search.
    EXPECT_TRUE(table->Locate("Nome", Variant("Carro 02"), {}));
    EXPECT_EQ(Current(), 2);
}

TEST_F(DataSetSearchTest, LookupAnswersValuesAndLeavesThePosition) {
    table->Locate("Codigo", Variant(3), {});
    EXPECT_EQ(table->Lookup("Codigo", Variant(8), "Nome").AsString(), "Carro 08");
    EXPECT_EQ(Current(), 3);
    const Variant both = table->Lookup("Nome", Variant("Carro 09"), "Codigo;Km");
    ASSERT_TRUE(both.IsArray());
    EXPECT_EQ(both[0].AsInteger(), 9);
    EXPECT_EQ(both[1].AsInteger(), 9000);
    EXPECT_TRUE(table->Lookup("Codigo", Variant(42), "Nome").IsNull());
    EXPECT_EQ(Current(), 3);
    // The cursor finds its way back for the next move.
    table->Next();
    EXPECT_EQ(Current(), 4);
}

} // namespace
} // namespace velqor
