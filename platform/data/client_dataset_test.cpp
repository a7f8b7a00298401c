// The client dataset: its rows from a provider, its change log, its
// orders, bookmarks and searches, and the computed rows of reports.
#include "engine/support/test_random_count.h"
#include "platform/data/dataset_messages.h"
#include "platform/data/test_provider_dataset.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>

namespace velqor {
namespace {

// Walks Client's own cursor to the end and does not put it back, so a test that cares about the
// current row must check it before calling this. The names come in whatever order and through
// whatever filter the client has at that moment.
std::string Names(TClientDataSet& Client) {
    std::string text;
    for (Client.First(); !Client.Eof(); Client.Next())
        text += (text.empty() ? "" : ",") + Client.FieldByName("NAME")->AsString();
    return text;
}

TEST(ClientDataSet, OpensOnTheRowsItsProviderReadsWithItsCommandText) {
    TProviderChain chain(3);
    // The hook runs as the query opens, so the flags it sets are in place when the provider reads
    // the fields. Read-only is set to show that it stays behind on the query, while the provider
    // flags cross over to the client's fields.
    chain.Query->AfterOpen = [](TDataSet* DataSet) {
        for (TField* field : DataSet->Fields())
            field->SetReadOnly(true); // a read-only query
        DataSet->FieldByName("ID")->SetProviderFlags({pfInUpdate, pfInWhere, pfInKey});
    };
    chain.Client->Open();
    EXPECT_EQ(chain.Query->CommandText, "SELECT * FROM T");
    // The query is needed only while the rows are read; by the time Open returns it is closed
    // again and the client works on its own copy.
    EXPECT_FALSE(chain.Query->Active());
    EXPECT_EQ(chain.Ids(), "1 2 3");
    EXPECT_TRUE(chain.Client->FieldByName("ID")->ProviderFlags().Contains(pfInKey));
    EXPECT_FALSE(chain.Client->FieldByName("NAME")->ProviderFlags().Contains(pfInKey));
    // Every field is writable.
    for (TField* field : chain.Client->Fields())
        EXPECT_FALSE(field->ReadOnly()) << field->FieldName();
    EXPECT_EQ(chain.Client->ChangeCount(), 0);
}

TEST(ClientDataSet, AProviderThatIsNotTheOwnersComponentRaises) {
    TProviderChain chain(1);
    // The name is looked up at Open and not when it is set, so this line passes and the next one
    // raises.
    chain.Client->SetProviderName("Nothing");
    try {
        chain.Client->Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "ClientDS1: Provider 'Nothing' not found");
    }
    // A failed Open must leave the dataset closed, not half open without rows.
    EXPECT_FALSE(chain.Client->Active());

    // This client has no owner to search, so even a provider name of the usual form finds nothing.
    TClientDataSet alone;
    alone.SetProviderName("DSprovider1");
    EXPECT_THROW(alone.Open(), EDatabaseError);
    // Without a provider it opens on its own definitions.
    alone.SetProviderName("");
    alone.FieldDefs().Add("N", ftInteger);
    alone.Open();
    EXPECT_TRUE(alone.IsEmpty());
}

// One change of each kind is made in a mixed order, then all are undone at once. An edit left open
// at the end checks that cancelling covers the row buffer as well as the log.
TEST(ClientDataSet, CancelUpdatesUndoesEditsInsertsAndDeletesInPlace) {
    TProviderChain chain(4);
    chain.Client->Open();
    chain.Client->Locate("ID", 2, {});
    chain.Client->Edit();
    chain.Client->FieldByName("NAME")->SetAsString("two");
    chain.Client->Post();
    // The second edit of row 2 must join the entry of the first one, not add another.
    chain.Client->Edit();
    chain.Client->FieldByName("NAME")->SetAsString("two again");
    chain.Client->Post();
    chain.Client->Locate("ID", 3, {});
    chain.Client->Delete();
    chain.Client->Append();
    chain.Client->FieldByName("ID")->SetAsInteger(9);
    chain.Client->Post();
    chain.Client->First();
    chain.Client->Delete();
    // Four entries: row 2 edited (twice, counted once), row 3 deleted, row 9 inserted and row 1
    // deleted.
    EXPECT_EQ(chain.Client->ChangeCount(), 4);
    EXPECT_EQ(chain.Ids(), "2 4 9");
    // Row 4 has no logged change of its own, so it is still there after the cancel and must still
    // be the current row.
    chain.Client->Locate("ID", 4, {});
    chain.Client->Edit();
    chain.Client->FieldByName("NAME")->SetAsString("pending");
    chain.Client->CancelUpdates();
    EXPECT_EQ(chain.Client->ChangeCount(), 0);
    EXPECT_EQ(chain.Client->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(chain.Client->FieldByName("ID")->AsInteger(), 4);
    // Rows 1 and 3 return to their old places, not to the end, and row 9 is gone. Row 2 shows the
    // name it was read with, not the one from its first edit.
    EXPECT_EQ(Names(*chain.Client), "row 1,row 2,row 3,row 4");
    EXPECT_EQ(chain.Client->ApplyUpdates(0), 0);
    EXPECT_TRUE(chain.Query->Statements.empty());
}

// Random edits, inserts and deletes: applied to a table that runs the
// statements, the table ends as the client; cancelled, the client ends as
// it began.
TEST(ClientDataSet, RandomChangesApplyToWhatTheClientShowsOrCancelToWhatItRead) {
    const int cases = testing::RandomCaseCount("VELQOR_CLIENT_CHANGE_CASES", 40);
    for (int seed = 1; seed <= cases; ++seed) {
        SCOPED_TRACE(seed);
        // The seed is the case number, and the trace prints it, so a failing case can be repeated
        // by itself with the same sequence of steps.
        std::mt19937 random(static_cast<uint32_t>(seed));
        TProviderChain chain(8);
        // A model of the database table, ID to NAME, starting with the same eight rows the client
        // reads. Only the statements sent by ApplyUpdates change it.
        std::map<int, std::string> table;
        for (int i = 1; i <= 8; ++i)
            table[i] = "row " + std::to_string(i);
        // Runs the three shapes of statement on the table.
        chain.Query->OnExecute = [&](const TRecordedStatement& s) -> int32_t {
            if (s.SQL.starts_with("INSERT")) {
                table[s.Values[0].AsInteger()] = s.Values.size() > 1 ? s.Values[1].AsString() : "";
                return 1;
            }
            // The key is the WHERE value, and it is bound last, after the values of the SET list.
            const int key = s.Values.back().AsInteger();
            // No row has this key, so no row is affected.
            if (!table.count(key)) return 0;
            if (s.SQL.starts_with("DELETE")) {
                table.erase(key);
                return 1;
            }
            std::string name = table[key];
            int id = key;
            size_t value = 0;
            // Tells an ID in the SET list from the one in WHERE. The first pattern finds it when
            // another column follows, the second when it leads the list; the ID in WHERE matches
            // neither.
            if (s.SQL.find("\"ID\" = ?,") != std::string::npos ||
                s.SQL.find("SET \"ID\"") != std::string::npos)
                id = s.Values[value++].AsInteger();
            // The values are bound in the order of the SET list, so NAME takes the first value
            // when ID is not set and the second when it is.
            if (s.SQL.find("\"NAME\" = ?") != std::string::npos &&
                s.SQL.find("\"NAME\" = ?") < s.SQL.find("WHERE"))
                name = s.Values[value++].IsNull() ? "" : s.Values[value - 1].AsString();
            // The old key is erased before the new one is stored, because the ID may have changed:
            // setting row 3 to 104 must leave no row 3 behind. When the ID is the same, this just
            // replaces the name.
            table.erase(key);
            table[id] = name;
            return 1;
        };
        chain.Provider->SetOptions({poAllowCommandText});
        // With ID as the only key and PRICE without flags, the statements carry ID and NAME alone,
        // which is all that the model can hold.
        chain.Query->AfterOpen = [](TDataSet* DataSet) {
            DataSet->FieldByName("ID")->SetProviderFlags({pfInUpdate, pfInKey});
            DataSet->FieldByName("PRICE")->SetProviderFlags({});
        };
        chain.Client->Open();
        const std::string before = Names(*chain.Client);
        // New IDs start far above the eight read and are not used twice, so two rows cannot fall
        // on the same key of the map.
        int nextId = 100;
        for (int step = 0; step < 30; ++step) {
            // Deletes may empty the client. Then no row can be chosen, and only the append below
            // does anything.
            const int count = chain.Client->RecordCount();
            if (count > 0)
                chain.Client->SetRecNo(1 + static_cast<int>(random() % static_cast<uint32_t>(count)));
            switch (random() % 4) {
            case 0:
                if (count > 0) chain.Client->Delete();
                break;
            case 1:
                chain.Client->Append();
                chain.Client->FieldByName("ID")->SetAsInteger(nextId);
                chain.Client->FieldByName("NAME")->SetAsString("new " + std::to_string(nextId++));
                chain.Client->Post();
                break;
            case 2:
                if (count == 0) break;
                chain.Client->Edit();
                // Changes the key itself. The statement must still search for the ID the row was
                // read with: after 3 to 104 and then 104 to 110, the table knows only row 3.
                chain.Client->FieldByName("ID")->SetAsInteger(nextId++);
                chain.Client->Post();
                break;
            default:
                if (count == 0) break;
                chain.Client->Edit();
                chain.Client->FieldByName("NAME")->SetAsString("edit " + std::to_string(step));
                // PRICE changes too, but has no provider flags, so it must not turn up in the
                // UPDATE.
                chain.Client->FieldByName("PRICE")->SetAsFloat(step);
                chain.Client->Post();
                break;
            }
        }
        // Odd seeds cancel and even seeds apply, so both ends are tested on the same kind of
        // random history.
        if (seed % 2) {
            chain.Client->CancelUpdates();
            EXPECT_EQ(Names(*chain.Client), before);
            EXPECT_TRUE(chain.Query->Statements.empty());
            continue;
        }
        ASSERT_EQ(chain.Client->ApplyUpdates(0), 0);
        EXPECT_EQ(chain.Client->ChangeCount(), 0);
        // Compared as maps, since the table has no row order that the client's could be held
        // against.
        std::map<int, std::string> shown;
        for (chain.Client->First(); !chain.Client->Eof(); chain.Client->Next())
            shown[chain.Client->FieldByName("ID")->AsInteger()] =
                chain.Client->FieldByName("NAME")->AsString();
        EXPECT_EQ(shown, table);
    }
}

TEST(ClientDataSet, SortIndexesOrderTheRowsAndASecondSortKeepsTheOrder) {
    TProviderChain chain(0);
    chain.AddRow(1, "carro", 30);
    chain.AddRow(2, "Avião", 10);
    chain.AddRow(3, "barco", 30);
    chain.AddRow(4, "avião", 20);
    chain.Client->Open();
    // Makes row 3 current while the rows are still unsorted, so that the check after sorting means
    // something.
    chain.Client->Locate("ID", 3, {});

    // As a grid's title click does: an ascending index named after the column.
    chain.Client->IndexDefs().Update();
    chain.Client->IndexDefs().Add("NAME", "NAME", {});
    chain.Client->SetIndexName("NAME");
    EXPECT_EQ(chain.Client->FieldByName("ID")->AsInteger(), 3) << "the current row stays current";
    EXPECT_EQ(chain.Ids(), "2 4 3 1");
    // Setting the same index again must not turn the order round.
    chain.Client->SetIndexName("NAME");
    EXPECT_EQ(chain.Ids(), "2 4 3 1");

    // Descending holds for both fields: rows 1 and 3 share the price 30, and "carro" comes before
    // "barco".
    chain.Client->IndexDefs().Add("PRICE_DESC", "PRICE;NAME", {ixDescending});
    chain.Client->SetIndexName("PRICE_DESC");
    EXPECT_EQ(chain.Ids(), "1 3 4 2");
    // Without case, rows 2 and 4 have equal names. The order before this was 1 3 4 2, with 4 ahead
    // of 2, so 4 stays ahead; under the plain NAME index 2 came first.
    chain.Client->IndexDefs().Add("NAME_CI", "NAME", {ixCaseInsensitive});
    chain.Client->SetIndexName("NAME_CI");
    EXPECT_EQ(chain.Ids(), "4 2 3 1") << "equal names keep the order they had";

    // Field names and an index name exclude each other: setting one clears the other. Rows 1 and 3
    // tie on the price 30, and here ID decides.
    chain.Client->SetIndexFieldNames("PRICE;ID");
    EXPECT_EQ(chain.Client->IndexName(), "");
    EXPECT_EQ(chain.Ids(), "2 4 1 3");

    // An unknown name must raise before anything is changed, so the field order set above is still
    // in force afterwards.
    try {
        chain.Client->SetIndexName("NONE");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "ClientDS1: Index 'NONE' not found");
    }
    EXPECT_EQ(chain.Client->IndexFieldNames(), "PRICE;ID");
    EXPECT_EQ(chain.Ids(), "2 4 1 3");

    // Neither: the order the rows came in. Reopened with an index: sorted.
    chain.Client->SetIndexFieldNames("");
    EXPECT_EQ(chain.Ids(), "1 2 3 4");
    chain.Client->SetIndexName("NAME");
    chain.Client->Close();
    chain.Client->Open();
    EXPECT_EQ(chain.Ids(), "2 4 3 1");
    chain.Client->Close();
    chain.Client->SetIndexName("");
    chain.Client->Open();
    EXPECT_EQ(chain.Ids(), "1 2 3 4");
}

TEST(ClientDataSet, AKeyBookmarkStaysValidAfterRefreshAndReopeningWhileTheRowExists) {
    TProviderChain chain(5);
    chain.Client->Open();
    chain.Client->Locate("ID", 4, {});
    // The bookmark is kept across closing, reopening and refreshing. With a row gone and another
    // order asked for, it can rest on neither a position nor a row in memory, only on the key.
    const TBookmark bookmark = chain.Client->GetBookmark();
    chain.Client->Close();
    chain.Client->SetIndexFieldNames("PRICE"); // another order on reopening
    chain.Query->Table.First();
    chain.Query->Table.Delete(); // row 1 goes
    chain.Client->Open();
    ASSERT_TRUE(chain.Client->BookmarkValid(bookmark));
    chain.Client->GotoBookmark(bookmark);
    EXPECT_EQ(chain.Client->FieldByName("ID")->AsInteger(), 4);

    chain.Client->First();
    // The first row lies before row 4 in the present order, hence -1.
    EXPECT_EQ(chain.Client->CompareBookmarks(chain.Client->GetBookmark(), bookmark), -1);
    chain.Client->Refresh();
    chain.Client->GotoBookmark(bookmark);
    EXPECT_EQ(chain.Client->FieldByName("ID")->AsInteger(), 4);

    // Once the row itself is gone from the source, the key finds nothing: the check answers false
    // and the jump raises.
    chain.Query->Table.Locate("ID", 4, {});
    chain.Query->Table.Delete();
    chain.Client->Close();
    chain.Client->Open();
    EXPECT_FALSE(chain.Client->BookmarkValid(bookmark));
    EXPECT_THROW(chain.Client->GotoBookmark(bookmark), EDatabaseError);
    // On a closed dataset the check answers false as well and does not raise.
    chain.Client->Close();
    EXPECT_FALSE(chain.Client->BookmarkValid(bookmark));
}

TEST(ClientDataSet, RefreshRereadsTheRowsKeepingTheCurrentOneByKey) {
    TProviderChain chain(4);
    chain.Client->Open();
    chain.Client->Locate("ID", 3, {});
    // The query's table is changed behind the client's back, as another user of the database would
    // do.
    chain.Query->Table.First();
    chain.Query->Table.Delete();
    chain.Query->Table.Locate("ID", 3, {});
    chain.Query->Table.Edit();
    chain.Query->Table.FieldByName("NAME")->SetAsString("changed elsewhere");
    chain.Query->Table.Post();
    chain.Client->Refresh();
    EXPECT_EQ(chain.Client->FieldByName("ID")->AsInteger(), 3);
    EXPECT_EQ(chain.Client->FieldByName("NAME")->AsString(), "changed elsewhere");
    // Rows 2, 3 and 4 are left, so the same row 3 has moved from the third place to the second.
    EXPECT_EQ(chain.Client->RecNo(), 2);

    // The current row is gone: the row now at its place.
    chain.Query->Table.Locate("ID", 3, {});
    chain.Query->Table.Delete();
    chain.Client->Refresh();
    // Row 3 stood second; of the remaining rows 2 and 4, the second is 4.
    EXPECT_EQ(chain.Client->FieldByName("ID")->AsInteger(), 4);

    // Pending changes are never thrown away by a refresh.
    chain.Client->Edit();
    chain.Client->FieldByName("NAME")->SetAsString("mine");
    chain.Client->Post();
    try {
        chain.Client->Refresh();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "ClientDS1: Must apply updates before refreshing data");
    }
    EXPECT_EQ(chain.Client->FieldByName("NAME")->AsString(), "mine");
    EXPECT_EQ(chain.Client->ChangeCount(), 1);
}

TEST(ClientDataSet, LocateOnTwoFieldsAndFilteredRows) {
    TProviderChain chain(0);
    chain.AddRow(1, "ana", 10);
    chain.AddRow(2, "bia", 10);
    chain.AddRow(3, "ana", 20);
    chain.Client->Open();
    // The values pair up with the field names in order. NAME alone would stop at row 1; the price
    // 20 leads on to row 3.
    ASSERT_TRUE(chain.Client->Locate("NAME;PRICE", VarArrayOf({"ana", 20.0}), {}));
    EXPECT_EQ(chain.Client->FieldByName("ID")->AsInteger(), 3);
    // Field names match in any case by themselves, while values need the option. The whole number
    // 10 also matches the float column.
    EXPECT_TRUE(chain.Client->Locate("name;price", VarArrayOf({"BIA", 10}), {loCaseInsensitive}));
    EXPECT_EQ(chain.Client->FieldByName("ID")->AsInteger(), 2);
    // Both values occur in the data, but not in the same row, so there is no match.
    EXPECT_FALSE(chain.Client->Locate("NAME;PRICE", VarArrayOf({"bia", 20}), {}));

    chain.Client->SetOnFilterRecord(
        [](TDataSet* DataSet, bool& Accept) { Accept = DataSet->FieldByName("PRICE")->AsFloat() < 15; });
    chain.Client->SetFiltered(true);
    EXPECT_EQ(chain.Ids(), "1 2");
    // The count follows the filter: row 3, priced 20, is left out.
    EXPECT_EQ(chain.Client->RecordCount(), 2);
}

// A report's statement: constant columns filled after the rows arrive, a
// calculated field, rows appended for pairs the query did not list.
// Logging off, posts, appends and deletes change the rows alone; a row the
// log already holds keeps its entry up to date; logging on again logs again.
TEST(ClientDataSet, WithLoggingOffChangesStayInTheRowsAndOnlyLoggedRowsAreApplied) {
    TProviderChain chain(4);
    chain.Provider->SetOptions({poAllowCommandText}); // no rows read back
    TClientDataSet& client = *chain.Client;
    EXPECT_TRUE(client.LogChanges());
    client.Open();
    // A failed ASSERT inside this lambda leaves only the lambda, not the test, so later checks may
    // fail as a consequence.
    const auto setName = [&](int Id, const std::string& Name) {
        ASSERT_TRUE(client.Locate("ID", Id, {}));
        client.Edit();
        client.FieldByName("NAME")->SetAsString(Name);
        client.Post();
    };
    const auto append = [&](int Id) {
        client.Append();
        client.FieldByName("ID")->SetAsInteger(Id);
        client.FieldByName("NAME")->SetAsString("new " + std::to_string(Id));
        client.Post();
    };
    setName(1, "one");
    append(8);
    append(9);
    ASSERT_EQ(client.ChangeCount(), 3);

    client.SetLogChanges(false);
    setName(2, "two");
    setName(1, "one again");
    ASSERT_TRUE(client.Locate("ID", 3, {}));
    client.Delete();
    append(10);
    // A logged insert deleted leaves the log; a logged one edited keeps its entry.
    ASSERT_TRUE(client.Locate("ID", 9, {}));
    client.Delete();
    setName(8, "eight");
    // Left in the log are the edit of row 1 and the insert of row 8. The insert of row 9 went with
    // its row, and rows 2, 3 and 10 were changed with logging off and never entered it.
    EXPECT_EQ(client.ChangeCount(), 2);
    EXPECT_EQ(chain.Ids(), "1 2 4 8 10");
    EXPECT_EQ(Names(client), "one again,two,row 4,eight,new 10");
    EXPECT_EQ(client.ApplyUpdates(0), 0);
    ASSERT_EQ(chain.Query->Statements.size(), 2u);
    EXPECT_EQ(chain.Query->Statements[0].SQL, "UPDATE \"T\" SET \"NAME\" = ? WHERE \"ID\" = ?");
    // The entry made while logging was on carries the later value, "one again", not "one".
    EXPECT_EQ(chain.Query->Statements[0].Values.front().AsString(), "one again");
    EXPECT_TRUE(chain.Query->Statements[1].SQL.starts_with("INSERT"));
    EXPECT_EQ(chain.Query->Statements[1].Values[1].AsString(), "eight");

    // The switch outlives closing and opening.
    client.Close();
    // The recorded statements were not run on the query's table, so this reads rows 1 to 4 as they
    // were at the start.
    client.Open();
    EXPECT_FALSE(client.LogChanges());
    EXPECT_EQ(client.ChangeCount(), 0);
    setName(1, "one");
    append(8);
    EXPECT_EQ(client.ChangeCount(), 0);

    client.SetLogChanges(true);
    setName(4, "four");
    ASSERT_TRUE(client.Locate("ID", 2, {}));
    client.Delete();
    EXPECT_EQ(client.ChangeCount(), 2);
    chain.Query->Statements.clear();
    EXPECT_EQ(client.ApplyUpdates(0), 0);
    EXPECT_EQ(client.ChangeCount(), 0);
    ASSERT_EQ(chain.Query->Statements.size(), 2u);
    // The key is bound last in both statements, which shows that they come in the order of the
    // changes: row 4 edited, then row 2 deleted.
    EXPECT_EQ(chain.Query->Statements[0].Values.back().AsInteger(), 4);
    EXPECT_EQ(chain.Query->Statements[1].Values.back().AsInteger(), 2);
    EXPECT_TRUE(chain.Query->Statements[1].SQL.starts_with("DELETE"));
}

TEST(ClientDataSet, ComputedColumnsAndAppendedRowsAreNeverApplied) {
    TProviderChain chain(2);
    chain.Query->AfterOpen = nullptr;
    // Persistent fields: the query's three and a calculated one.
    const std::tuple<const char*, TFieldType, int32_t, TFieldKind> fields[] = {
        {"ID", ftInteger, 0, TFieldKind::fkData},
        {"NAME", ftString, 20, TFieldKind::fkData},
        {"PRICE", ftFloat, 0, TFieldKind::fkData},
        {"qTotal", ftFloat, 0, TFieldKind::fkCalculated},
    };
    for (const auto& [name, type, size, kind] : fields) {
        // Each field is attached to the client last, when its name, type, size and kind are
        // already set.
        auto* field = new TField(chain.Client);
        field->SetFieldName(name);
        field->SetDataType(type);
        field->SetSize(size);
        field->SetFieldKind(kind);
        field->SetDataSet(chain.Client);
    }
    chain.Client->OnCalcFields = [](TDataSet* DataSet) {
        DataSet->FieldByName("qTotal")->SetAsFloat(DataSet->FieldByName("PRICE")->AsFloat() * 2);
    };
    chain.Client->Open();
    for (chain.Client->First(); !chain.Client->Eof(); chain.Client->Next()) {
        chain.Client->Edit();
        chain.Client->FieldByName("PRICE")->SetAsFloat(chain.Client->FieldByName("PRICE")->AsFloat() + 1);
        chain.Client->Post();
    }
    chain.Client->Append();
    chain.Client->FieldByName("ID")->SetAsInteger(50);
    chain.Client->FieldByName("PRICE")->SetAsFloat(7);
    chain.Client->Post();
    EXPECT_EQ(chain.Client->FieldByName("qTotal")->AsFloat(), 14);
    ASSERT_TRUE(chain.Client->Locate("ID", 1, {}));
    // Row 1 was read with the price 1.5; the loop made it 2.5, and the calculated field doubles
    // that.
    EXPECT_EQ(chain.Client->FieldByName("qTotal")->AsFloat(), 5);
    // Closing without ApplyUpdates drops the edits and the appended row, and none of it reaches
    // the query.
    chain.Client->Close();
    EXPECT_TRUE(chain.Query->Log.empty());

    // Applied after all, only the data fields flagged in update go.
    chain.Query->AfterOpen = [](TDataSet* DataSet) {
        DataSet->FieldByName("ID")->SetProviderFlags({pfInUpdate, pfInKey});
        DataSet->FieldByName("PRICE")->SetProviderFlags({});
    };
    chain.Provider->SetOptions({poAllowCommandText});
    chain.Client->Open();
    chain.Client->Edit();
    chain.Client->FieldByName("PRICE")->SetAsFloat(1);
    chain.Client->FieldByName("NAME")->SetAsString("x");
    chain.Client->Post();
    EXPECT_EQ(chain.Client->ApplyUpdates(0), 0);
    // NAME alone is set: PRICE changed too but has no flags, and qTotal is calculated.
    EXPECT_EQ(chain.Query->StatementText(), "UPDATE \"T\" SET \"NAME\" = ? WHERE \"ID\" = ?");
}

TEST(ClientDataSet, AppliedValuesTheDatabaseSetShowInTheRowAndInItsFields) {
    TProviderChain chain(2);
    chain.Client->Open();
    chain.Client->Last();
    chain.Client->Edit();
    chain.Client->FieldByName("NAME")->SetAsString("abc");
    chain.Client->Post();
    // Stands in for reading the row back after the update. It answers with a price the client
    // never set, as a trigger in the database might.
    chain.Query->OnSelect = [&](const TRecordedStatement&) -> TDataSet* {
        auto* row = new TMemoryDataSet;
        // The query's table never saw the update, so the copy still has the old name for row 2.
        row->LoadFromDataSet(&chain.Query->Table);
        row->Locate("ID", 2, {});
        row->Edit();
        row->FieldByName("PRICE")->SetAsFloat(42);
        row->Post();
        row->Filtered();
        // Only the row read back: the others go.
        row->First();
        row->Delete();
        return row;
    };
    EXPECT_EQ(chain.Client->ApplyUpdates(0), 0);
    EXPECT_EQ(chain.Client->FieldByName("ID")->AsInteger(), 2);
    EXPECT_EQ(chain.Client->FieldByName("PRICE")->AsFloat(), 42);
    // The row read back wins over what was typed: "abc" gives way to "row 2", and the change still
    // counts as applied.
    EXPECT_EQ(chain.Client->FieldByName("NAME")->AsString(), "row 2");
    EXPECT_EQ(chain.Client->ChangeCount(), 0);
}

} // namespace
} // namespace velqor
