// The memory dataset beyond navigation: bookmarks, searches, calculated and
// lookup fields, filtering, and filling from another dataset.
#include "platform/data/test_exception_recorder.h"
#include "platform/data/test_memory_table.h"

#include <gtest/gtest.h>

namespace velqor {
namespace {

// A bookmark carries the identity of its row, not its position, so it keeps leading to row 2
// wherever the cursor goes and stops working once that row is gone.
TEST(MemoryDataSetBookmarks, GoBackToTheirRowUntilItIsDeleted) {
    auto table = MakeNumberedTable(3);
    table->Next();
    const TBookmark second = table->GetBookmark();
    table->Last();
    EXPECT_TRUE(table->BookmarkValid(second));
    table->GotoBookmark(second);
    EXPECT_EQ(CurrentId(*table), 2);
    EXPECT_EQ(table->CompareBookmarks(second, table->GetBookmark()), 0);
    table->First();
    // Bookmarks compare by row order: row 1 lies before row 2, so the answer is -1.
    EXPECT_EQ(table->CompareBookmarks(table->GetBookmark(), second), -1);

    table->GotoBookmark(second);
    table->Delete();
    // Deleting the current row leaves the dataset on the row that followed it, here ID 3.
    EXPECT_EQ(CurrentId(*table), 3);
    // Row 3 now stands where row 2 stood, yet the old bookmark must not resolve to it.
    EXPECT_FALSE(table->BookmarkValid(second));
    try {
        table->GotoBookmark(second);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Table: Record not found");
    }
    // A refused jump leaves the current row as it was.
    EXPECT_EQ(CurrentId(*table), 3);
}

TEST(MemoryDataSetBookmarks, ForeignAndMalformedBookmarksAreRefused) {
    auto table = MakeNumberedTable(2);
    auto other = MakeNumberedTable(2);
    table->Next();
    // Both tables hold the same rows, so only the store's serial number in the bookmark tells that
    // this one belongs elsewhere.
    const TBookmark foreign = other->GetBookmark();
    EXPECT_FALSE(table->BookmarkValid(foreign));
    EXPECT_THROW(table->GotoBookmark(foreign), EDatabaseError);
    // Three bytes cannot be a bookmark here, since BookmarkSize is 8; the length alone is reason
    // to refuse it.
    EXPECT_THROW(table->GotoBookmark(TBookmark{1, 2, 3}), EDatabaseError);
    EXPECT_EQ(CurrentId(*table), 2);
    // A closed and reopened dataset has new rows: old bookmarks go.
    const TBookmark before = table->GetBookmark();
    table->Close();
    table->Open();
    EXPECT_FALSE(table->BookmarkValid(before));
    // No bookmark on an empty dataset.
    EXPECT_TRUE(table->GetBookmark().empty());
}

TEST(MemoryDataSetSearch, LocateMovesToTheMatchingRowAndLookupStays) {
    auto table = MakeNumberedTable(4);
    // The stored text is "row 3", so this key matches only through loCaseInsensitive; the same key
    // without the option fails below and leaves the cursor on row 3.
    EXPECT_TRUE(table->Locate("NAME", Variant("ROW 3"), {loCaseInsensitive}));
    EXPECT_EQ(CurrentId(*table), 3);
    EXPECT_FALSE(table->Locate("NAME", Variant("ROW 3"), {}));
    EXPECT_EQ(CurrentId(*table), 3);
    // Field names match in any case, and the prefix "row" fits all four rows. The result is row 1
    // although the cursor stood on row 3, so a search starts at the first row, not at the current
    // one.
    EXPECT_TRUE(table->Locate("name", Variant("row"), {loPartialKey}));
    EXPECT_EQ(CurrentId(*table), 1);
    EXPECT_TRUE(table->Locate("ID;NAME", VarArrayOf({Variant(int32_t{4}), Variant("row 4")}), {}));
    EXPECT_EQ(CurrentId(*table), 4);
    // The text "2" is converted to the integer type of ID before comparing.
    EXPECT_TRUE(table->Locate("ID", Variant("2"), {}));
    EXPECT_EQ(CurrentId(*table), 2);

    // One result field gives a plain value, no matching row gives Null, and several result fields
    // give an array in the order they were named. The cursor stays on row 2 throughout.
    EXPECT_EQ(table->Lookup("ID", Variant(int32_t{3}), "NAME"), Variant("row 3"));
    EXPECT_TRUE(table->Lookup("ID", Variant(int32_t{9}), "NAME").IsNull());
    const Variant both = table->Lookup("NAME", Variant("row 4"), "ID;NAME");
    ASSERT_EQ(both.ElementCount(), 2);
    EXPECT_EQ(both[0], Variant(int32_t{4}));
    EXPECT_EQ(CurrentId(*table), 2);

    // Refused in turn: no field name, an unknown field, one value for two fields, and text that
    // does not convert to an integer. None of them moves the cursor.
    EXPECT_THROW(table->Locate("", Variant(1), {}), EDatabaseError);
    EXPECT_THROW(table->Locate("NOPE", Variant(1), {}), EDatabaseError);
    EXPECT_THROW(table->Locate("ID;NAME", Variant(1), {}), EDatabaseError);
    EXPECT_THROW(table->Locate("ID", Variant("x"), {}), EDatabaseError);
    EXPECT_EQ(CurrentId(*table), 2);
}

TEST(MemoryDataSetFields, CalculatedAndLookupFieldsFollowTheRecord) {
    // Declared before the table, so it is destroyed after the table whose lookup field points at
    // it.
    auto names = MakeNumberedTable(3);
    TMemoryDataSet table;
    // Only the two data fields get definitions; DOUBLED and CODE_NAME take their values from the
    // handler and from the other dataset.
    table.FieldDefs().Add("CODE", ftInteger);
    table.FieldDefs().Add("AMOUNT", ftFloat);
    auto* code = new TField(&table);
    code->SetFieldName("CODE");
    code->SetDataType(ftInteger);
    code->SetDataSet(&table);
    auto* amount = new TField(&table);
    amount->SetFieldName("AMOUNT");
    amount->SetDataType(ftFloat);
    amount->SetDataSet(&table);
    auto* doubled = new TField(&table);
    doubled->SetFieldName("DOUBLED");
    doubled->SetDataType(ftFloat);
    doubled->SetFieldKind(TFieldKind::fkCalculated);
    doubled->SetDataSet(&table);
    auto* name = new TField(&table);
    name->SetFieldName("CODE_NAME");
    name->SetDataType(ftString);
    name->SetSize(20);
    name->SetFieldKind(TFieldKind::fkLookup);
    name->SetLookupDataSet(names.get());
    name->SetKeyFields("CODE");
    name->SetLookupKeyFields("ID");
    name->SetLookupResultField("NAME");
    name->SetDataSet(&table);
    int calculations = 0;
    table.OnCalcFields = [&](TDataSet* DataSet) {
        ++calculations;
        DataSet->FieldByName("DOUBLED")->SetAsFloat(DataSet->FieldByName("AMOUNT")->AsFloat() * 2);
    };
    table.Open();
    // The fields created before Open are used, so the dataset builds no default ones.
    EXPECT_FALSE(table.DefaultFields());
    table.Append();
    code->SetAsInteger(2);
    amount->SetAsFloat(1.25);
    // Both derived values are readable before Post: 1.25 * 2 gives 2.5, and CODE 2 finds the row
    // with ID 2 in the other table.
    EXPECT_EQ(doubled->AsFloat(), 2.5);
    EXPECT_EQ(name->AsString(), "row 2");
    table.Post();
    table.Append();
    // The other table has IDs 1 to 3, so 7 finds no row and the lookup field reads as null.
    code->SetAsInteger(7);
    table.Post();
    EXPECT_TRUE(name->IsNull());
    table.First();
    EXPECT_EQ(name->AsString(), "row 2");
    EXPECT_EQ(doubled->AsFloat(), 2.5);
    // How often the handler runs is left open; only that it ran is checked.
    EXPECT_GT(calculations, 0);
    // Persistent fields stay after closing.
    table.Close();
    EXPECT_EQ(table.FieldCount(), 4);
}

TEST(MemoryDataSetFilter, OnFilterRecordHidesRowsWhileFilteredAndFindsWithoutIt) {
    auto table = MakeNumberedTable(5);
    auto even = [](TDataSet* DataSet, bool& Accept) {
        Accept = DataSet->FieldByName("ID")->AsInteger() % 2 == 0;
    };
    table->SetOnFilterRecord(even);
    // Filtered is still off, so the handler steers only FindFirst and FindNext; RecordCount below
    // still counts all 5 rows.
    EXPECT_TRUE(table->FindFirst());
    EXPECT_EQ(CurrentId(*table), 2);
    EXPECT_TRUE(table->FindNext());
    EXPECT_EQ(CurrentId(*table), 4);
    EXPECT_FALSE(table->FindNext());
    EXPECT_EQ(table->RecordCount(), 5);

    // The cursor stood on row 4; turning the filter on moves it to the first accepted row, ID 2.
    table->SetFiltered(true);
    EXPECT_EQ(CurrentId(*table), 2);
    EXPECT_EQ(table->RecordCount(), 2);
    table->Last();
    EXPECT_EQ(CurrentId(*table), 4);
    // RecNo counts visible rows only: ID 4 is the fourth row stored but the second one shown.
    EXPECT_EQ(table->RecNo(), 2);
    // Row 3 exists but is hidden, and a search passes over hidden rows.
    EXPECT_FALSE(table->Locate("ID", Variant(int32_t{3}), {}));

    // A handler that raises goes to the application's handler; the scan goes on.
    TExceptionRecorder recorder;
    table->SetOnFilterRecord([](TDataSet* DataSet, bool& Accept) {
        if (DataSet->FieldByName("ID")->AsInteger() == 3) throw EDatabaseError("filter failed");
        Accept = true;
    });
    // Filtered is still on. Row 3, whose handler throws before setting Accept, stays visible, so
    // the count is 5 and not 4.
    EXPECT_EQ(table->RecordCount(), 5);
    ASSERT_FALSE(recorder.Records.empty());
    // Each scan can report row 3 again, so the number of records is not checked.
    EXPECT_EQ(recorder.Records[0].Message, "filter failed");
}

TEST(MemoryDataSetLoad, CopiesTheStructureAndTheVisibleRowsOfAnyDataset) {
    auto source = MakeNumberedTable(4);
    source->FieldByName("NAME")->SetDisplayLabel("Name");
    source->SetOnFilterRecord(
        [](TDataSet* DataSet, bool& Accept) { Accept = DataSet->FieldByName("ID")->AsInteger() != 2; });
    source->SetFiltered(true);
    // Leaves the source on its last row, which shows both that copying starts at the first row and
    // that the source returns to where it stood.
    source->Last();

    TMemoryDataSet copy;
    copy.LoadFromDataSet(source.get());
    EXPECT_EQ(CurrentId(*source), 4);
    ASSERT_EQ(copy.FieldCount(), 2);
    // The display label was changed to "Name" above; the copy must carry the field name, not the
    // label.
    EXPECT_EQ(copy.Fields()[1]->FieldName(), "NAME");
    EXPECT_EQ(copy.Fields()[1]->Size(), 20);
    EXPECT_TRUE(copy.Fields()[0]->Required());
    // The filter hides ID 2, so 3 of the 4 rows are copied.
    EXPECT_EQ(copy.RecordCount(), 3);
    std::string rows;
    for (copy.First(); !copy.Eof(); copy.Next())
        rows += copy.FieldByName("NAME")->AsString() + ";";
    EXPECT_EQ(rows, "row 1;row 3;row 4;");

    // Loading again replaces everything; a closed source is refused.
    source->SetFiltered(false);
    // Row 2 is visible again, so 4 rows arrive; had the earlier rows been kept, the count would be
    // 7.
    copy.LoadFromDataSet(source.get());
    EXPECT_EQ(copy.RecordCount(), 4);
    source->Close();
    EXPECT_THROW(copy.LoadFromDataSet(source.get()), EDatabaseError);
}

TEST(MemoryDataSetLoad, KeepsMemoValues) {
    TMemoryDataSet source;
    source.FieldDefs().Add("NOTE", ftMemo);
    source.Open();
    source.Append();
    source.FieldByName("NOTE")->SetAsString(std::string(2000, 'x'));
    source.Post();
    // Posted without touching NOTE, so this row must arrive in the copy as null, not as an empty
    // text.
    source.Append();
    source.Post();
    TMemoryDataSet copy;
    copy.LoadFromDataSet(&source);
    // Loading leaves the copy on its first row, so no call to First is needed.
    EXPECT_EQ(copy.FieldByName("NOTE")->AsString(), std::string(2000, 'x'));
    copy.Next();
    EXPECT_TRUE(copy.FieldByName("NOTE")->IsNull());
}

} // namespace
} // namespace velqor
