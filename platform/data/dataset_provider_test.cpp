// The provider between a SQL dataset and a client dataset: what it reads,
// the statements it writes a change with, and its transactions.
#include "platform/data/dataset_messages.h"
#include "platform/data/sql_table_name.h"
#include "platform/data/test_provider_dataset.h"
#include "platform/data/update_delta.h"

#include <gtest/gtest.h>

namespace velqor {
namespace {

// The values of a statement as text, joined by '|'.
std::string ValuesOf(const TRecordedStatement& Statement) {
    // A null is spelled out as "null", so an expectation can tell it from an empty string;
    // "null|2|1|row 1" is four values, the first of them null.
    std::string text;
    for (const Variant& v : Statement.Values)
        text += (text.empty() ? "" : "|") + (v.IsNull() ? std::string("null") : VarToStr(v));
    return text;
}

// The log holds START, COMMIT and ROLLBACK beside the statements, so one comparison checks both
// the SQL and where the transaction begins and ends.
std::string LogOf(const TFakeSqlDataSet& Query) {
    std::string text;
    for (const std::string& line : Query.Log)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

TEST(DataSetProvider, ReadingSetsTheCommandTextOpensAndClosesTheDataSet) {
    TProviderChain chain(3);
    int rows = 0;
    chain.Provider->GetRecords("SELECT * FROM T WHERE ID > 0", [&](TDataSet& source) {
        // The dataset must be open while the reader runs, and its key flag already set, because
        // the client takes its rows and flags at this point.
        EXPECT_TRUE(source.Active());
        EXPECT_TRUE(source.FieldByName("ID")->ProviderFlags().Contains(pfInKey));
        for (source.First(); !source.Eof(); source.Next())
            ++rows;
    });
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(chain.Query->CommandText, "SELECT * FROM T WHERE ID > 0");
    EXPECT_FALSE(chain.Query->Active());

    // A reader that fails leaves the dataset closed too.
    EXPECT_THROW(chain.Provider->GetRecords("", [](TDataSet&) { throw EDatabaseError("read"); }),
                 EDatabaseError);
    EXPECT_FALSE(chain.Query->Active());

    // SetOptions replaces the whole set, so naming poAutoRefresh alone takes poAllowCommandText
    // away.
    chain.Provider->SetOptions({poAutoRefresh});
    try {
        chain.Provider->GetRecords("SELECT 1 FROM T", [](TDataSet&) {});
        FAIL();
    } catch (const EDatabaseError& e) {
        // DatabaseError puts the name of the component it is given in front of the text.
        EXPECT_STREQ(e.what(), "DSprovider1: CommandText changes are not allowed");
    }
    chain.Provider->SetDataSet(nullptr);
    // Even an empty command raises here, since the check for a dataset comes before anything else
    // in GetRecords.
    EXPECT_THROW(chain.Provider->GetRecords("", [](TDataSet&) {}), EDatabaseError);
}

TEST(DataSetProvider, FreeingTheDataSetClearsTheProvidersReference) {
    TDataSetProvider provider;
    // Allocated on its own so that it can die before the provider, which is the order under test;
    // the notification it sends on destruction has to clear the pointer.
    auto* dataSet = new TFakeSqlDataSet;
    provider.SetDataSet(dataSet);
    delete dataSet;
    EXPECT_EQ(provider.DataSet(), nullptr);
}

// Each change of the client and the one statement it becomes.
TEST(DataSetProvider, EachChangeIsWrittenByKeyWithQuotedNamesAndParametersInOrder) {
    // Change works on a freshly opened client of three rows; SQL and Values describe the single
    // statement expected from it. Empty texts mean that no statement may be sent at all.
    struct TCase {
        const char* Name;
        std::function<void(TClientDataSet&)> Change;
        const char* SQL;
        const char* Values;
    };
    const TCase cases[] = {
        {"edit",
         [](TClientDataSet& c) {
             c.Locate("ID", 2, {});
             c.Edit();
             // Two changed fields give one UPDATE: the values are "two" and 9 for the SET list,
             // then the old key 2 for the WHERE.
             c.FieldByName("NAME")->SetAsString("two");
             c.FieldByName("PRICE")->SetAsFloat(9);
             c.Post();
         },
         "UPDATE \"T\" SET \"NAME\" = ?, \"PRICE\" = ? WHERE \"ID\" = ?", "two|9|2"},
        {"edit of the key",
         [](TClientDataSet& c) {
             c.Locate("ID", 2, {});
             c.Edit();
             // The key is both written and searched for, so its new value 20 goes into SET and its
             // old value 2 into WHERE. Searching for 20 would find no row.
             c.FieldByName("ID")->SetAsInteger(20);
             c.Post();
         },
         "UPDATE \"T\" SET \"ID\" = ? WHERE \"ID\" = ?", "20|2"},
        {"edit back to the old value",
         [](TClientDataSet& c) {
             c.Edit();
             c.FieldByName("NAME")->SetAsString("x");
             c.Post();
             c.Edit();
             // "row 1" is the value the row was loaded with, so at apply time no field differs
             // from its old value and there is nothing to put in a SET list.
             c.FieldByName("NAME")->SetAsString("row 1");
             c.Post();
         },
         "", ""},
        {"insert",
         [](TClientDataSet& c) {
             // PRICE is never assigned and stays null, so it is missing from the column list as
             // well as from the values.
             c.Append();
             c.FieldByName("ID")->SetAsInteger(7);
             c.FieldByName("NAME")->SetAsString("seven");
             c.Post();
         },
         "INSERT INTO \"T\" (\"ID\", \"NAME\") VALUES (?, ?)", "7|seven"},
        {"insert edited and deleted",
         [](TClientDataSet& c) {
             c.Append();
             c.FieldByName("ID")->SetAsInteger(7);
             c.Post();
             c.Edit();
             c.FieldByName("NAME")->SetAsString("x");
             c.Post();
             // The row never reached the database, so deleting it must cancel the insert instead
             // of sending a DELETE for a key that does not exist there.
             c.Delete();
         },
         "", ""},
        {"delete",
         [](TClientDataSet& c) {
             c.Locate("ID", 3, {});
             c.Delete();
         },
         "DELETE FROM \"T\" WHERE \"ID\" = ?", "3"},
        {"edit then delete locates by the old key",
         [](TClientDataSet& c) {
             c.Locate("ID", 3, {});
             c.Edit();
             // The database still stores this row under 3, because the change to 30 was never
             // applied; the DELETE must therefore carry 3.
             c.FieldByName("ID")->SetAsInteger(30);
             c.Post();
             c.Delete();
         },
         "DELETE FROM \"T\" WHERE \"ID\" = ?", "3"},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        // A new chain for each case keeps the statements and the log of one case out of the next.
        TProviderChain chain(3);
        // Leaves poAutoRefresh out. Otherwise a SELECT would follow the INSERT and UPDATE cases,
        // and the comparison with one statement would fail.
        chain.Provider->SetOptions({poAllowCommandText});
        chain.Client->Open();
        test.Change(*chain.Client);
        EXPECT_EQ(chain.Client->ApplyUpdates(0), 0);
        EXPECT_EQ(chain.Client->ChangeCount(), 0);
        EXPECT_EQ(chain.Query->StatementText(), test.SQL);
        EXPECT_EQ(chain.Query->Statements.empty() ? "" : ValuesOf(chain.Query->Statements[0]), test.Values);
        // Cases without a statement skip the log check, so the test does not settle whether an
        // empty transaction may run for them.
        if (!chain.Query->Statements.empty()) {
            EXPECT_EQ(LogOf(*chain.Query), "START\n" + std::string(test.SQL) + "\nCOMMIT");
        }
    }
}

// A list that joins another table: the joined column keeps no pfInUpdate,
// and a field of the table that is in where but not in key is not used to
// locate the row.
TEST(DataSetProvider, ClearedUpdateFlagsKeepJoinedColumnsOutOfEveryStatement) {
    TProviderChain chain(2);
    // Set as an event because the provider reopens the query for each read, and the flags have to
    // be in place each time the client takes its rows.
    chain.Query->AfterOpen = [](TDataSet* DataSet) {
        for (TField* field : DataSet->Fields())
            field->SetProviderFlags({pfInUpdate, pfInWhere});
        DataSet->FieldByName("ID")->SetProviderFlags({pfInUpdate, pfInWhere, pfInKey});
        DataSet->FieldByName("PRICE")->SetProviderFlags({});
    };
    chain.Client->Open();
    chain.Client->Edit();
    chain.Client->FieldByName("NAME")->SetAsString("new");
    // PRICE does change here, but without pfInUpdate the new value must not appear in the SET
    // list; the same holds for the 5 in the insert below.
    chain.Client->FieldByName("PRICE")->SetAsFloat(99);
    chain.Client->Post();
    chain.Client->Append();
    chain.Client->FieldByName("ID")->SetAsInteger(3);
    chain.Client->FieldByName("PRICE")->SetAsFloat(5);
    chain.Client->Post();
    EXPECT_EQ(chain.Client->ApplyUpdates(0), 0);
    // Both SELECTs come after both writes, since the refresh is a pass of its own over the applied
    // rows. PRICE, with neither pfInUpdate nor pfInKey, is not read back either.
    EXPECT_EQ(chain.Query->StatementText(), "UPDATE \"T\" SET \"NAME\" = ? WHERE \"ID\" = ?\n"
                                            "INSERT INTO \"T\" (\"ID\") VALUES (?)\n"
                                            "SELECT \"ID\", \"NAME\" FROM \"T\" WHERE \"ID\" = ?\n"
                                            "SELECT \"ID\", \"NAME\" FROM \"T\" WHERE \"ID\" = ?");
}

TEST(DataSetProvider, WithoutKeyFlagsTheDataSetsKeyFieldsLocateAndWithoutAnyTheChangeFails) {
    TProviderChain chain(2);
    // Takes away the handler that flags ID as a key, so the provider has to fall back on the key
    // fields the dataset names.
    chain.Query->AfterOpen = nullptr;
    chain.Query->KeyFields = "ID";
    chain.Client->Open();
    chain.Client->Delete();
    EXPECT_EQ(chain.Client->ApplyUpdates(0), 0);
    EXPECT_EQ(chain.Query->StatementText(), "DELETE FROM \"T\" WHERE \"ID\" = ?");

    // The provider asks for the key fields anew on each apply, so clearing them now affects the
    // second delete although the client stays open.
    chain.Query->KeyFields.clear();
    chain.Query->Statements.clear();
    std::string message;
    chain.Provider->OnUpdateError = [&](TDataSetProvider*, TUpdateDelta*, const EUpdateError& E,
                                        TUpdateKind) { message = E.what(); };
    chain.Client->Delete();
    // A missing key is an ordinary failed change: it is counted and passed to the handler, not
    // thrown to the caller.
    EXPECT_EQ(chain.Client->ApplyUpdates(0), 1);
    EXPECT_EQ(message, "DSprovider1: Unable to find record. No key specified");
    // The key check comes before the DELETE text is built, so nothing was executed.
    EXPECT_TRUE(chain.Query->Statements.empty());
    EXPECT_EQ(chain.Client->ChangeCount(), 1);
}

TEST(DataSetProvider, AStatementAffectingNoRowFailsAndApplyUpdatesZeroRollsBackKeepingEveryChange) {
    TProviderChain chain(3);
    chain.Client->Open();
    chain.Client->Edit();
    chain.Client->FieldByName("NAME")->SetAsString("one");
    chain.Client->Post();
    chain.Client->Last();
    chain.Client->Delete();
    // The returned number stands for the affected rows. The UPDATE reports 1 and succeeds; the
    // DELETE reports 0, which the provider turns into an error.
    chain.Query->OnExecute = [](const TRecordedStatement& s) { return s.SQL.starts_with("DELETE") ? 0 : 1; };
    std::vector<std::string> errors;
    chain.Provider->OnUpdateError = [&](TDataSetProvider*, TUpdateDelta* Delta, const EUpdateError& E,
                                        TUpdateKind Kind) {
        EXPECT_EQ(Kind, TUpdateKind::ukDelete);
        // The failed change's row is current while the handler runs, so the handler can read which
        // row it was: the last one, with ID 3.
        EXPECT_EQ(Delta->FieldByName("ID")->OldValue().AsInteger(), 3);
        errors.push_back(E.what());
    };
    // With a limit of 0 the first failure already exceeds it (1 > 0), so the apply stops there.
    EXPECT_EQ(chain.Client->ApplyUpdates(0), 1);
    EXPECT_EQ(errors, std::vector<std::string>{"DSprovider1: Record not found or changed by another user"});
    EXPECT_EQ(LogOf(*chain.Query), "START\nUPDATE \"T\" SET \"NAME\" = ? WHERE \"ID\" = ?\n"
                                   "DELETE FROM \"T\" WHERE \"ID\" = ?\nROLLBACK");
    // The UPDATE worked but was rolled back with the rest, so it has to stay pending together with
    // the delete.
    EXPECT_EQ(chain.Client->ChangeCount(), 2);

    // Any number of errors allowed: the change that worked is committed and
    // leaves the log, the other stays.
    chain.Query->Log.clear();
    // A negative limit never stops the apply, so the same failure now ends in a commit.
    EXPECT_EQ(chain.Client->ApplyUpdates(-1), 1);
    EXPECT_EQ(chain.Query->Log.back(), "COMMIT");
    EXPECT_EQ(chain.Client->ChangeCount(), 1);

    // Fixed, it lands.
    chain.Query->OnExecute = nullptr;
    EXPECT_EQ(chain.Client->ApplyUpdates(0), 0);
    EXPECT_EQ(chain.Client->ChangeCount(), 0);
}

TEST(DataSetProvider, MaxErrorsCountsTheFailuresAllowedBeforeTheApplyStops) {
    TProviderChain chain(4);
    chain.Client->Open();
    for (int i = 0; i < 4; ++i) {
        chain.Client->Edit();
        chain.Client->FieldByName("PRICE")->SetAsFloat(100 + i);
        chain.Client->Post();
        // Moves on to the next row, so that four separate rows change and the delta holds four
        // updates.
        chain.Client->Next();
    }
    chain.Query->OnExecute = [](const TRecordedStatement&) { return 0; };
    // The limit is 1: the first failure is tolerated (1 > 1 is false), the second stops the loop
    // (2 > 1). Rows three and four are never sent, hence two statements below.
    EXPECT_EQ(chain.Client->ApplyUpdates(1), 2);
    EXPECT_EQ(chain.Query->Statements.size(), 2u);
    EXPECT_EQ(chain.Query->Log.back(), "ROLLBACK");
    EXPECT_EQ(chain.Client->ChangeCount(), 4);
}

TEST(DataSetProvider, InTheCallersTransactionTheProviderNeitherStartsNorEndsOne) {
    TProviderChain chain(2);
    chain.Client->Open();
    chain.Client->Edit();
    chain.Client->FieldByName("NAME")->SetAsString("x");
    chain.Client->Post();
    // An open transaction makes the provider act as a guest in it. The log is cleared next so that
    // this START does not show up in the comparison.
    chain.Query->PSStartTransaction();
    chain.Query->Log.clear();
    EXPECT_EQ(chain.Client->ApplyUpdates(0), 0);
    // Neither START nor COMMIT appears, yet the row is still read back: the refresh does not
    // depend on who owns the transaction.
    EXPECT_EQ(LogOf(*chain.Query), "UPDATE \"T\" SET \"NAME\" = ? WHERE \"ID\" = ?\n"
                                   "SELECT \"ID\", \"NAME\", \"PRICE\" FROM \"T\" WHERE \"ID\" = ?");
    EXPECT_TRUE(chain.Query->InTransaction);

    // An update-error handler that raises: the exception reaches the caller,
    // the caller's transaction stays for the caller to end, the change stays.
    chain.Client->Edit();
    chain.Client->FieldByName("NAME")->SetAsString("y");
    chain.Client->Post();
    chain.Query->Log.clear();
    chain.Query->OnExecute = [](const TRecordedStatement&) -> int32_t {
        throw EDatabaseError("key violation");
    };
    // This exception leaves the per-row catch block, so it passes by the MaxErrors count and goes
    // straight to the outer handler of ApplyUpdates.
    chain.Provider->OnUpdateError = [](TDataSetProvider*, TUpdateDelta*, const EUpdateError& E, TUpdateKind) {
        throw EDatabaseError(std::string("raised: ") + E.what());
    };
    try {
        chain.Client->ApplyUpdates(0);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "raised: key violation");
    }
    // No ROLLBACK is logged, because the transaction belongs to the caller.
    EXPECT_EQ(LogOf(*chain.Query), "UPDATE \"T\" SET \"NAME\" = ? WHERE \"ID\" = ?");
    EXPECT_TRUE(chain.Query->InTransaction);
    EXPECT_EQ(chain.Client->ChangeCount(), 1);

    // Its own transaction is rolled back before the exception goes on.
    chain.Query->PSEndTransaction(false);
    chain.Query->Log.clear();
    EXPECT_THROW(chain.Client->ApplyUpdates(0), EDatabaseError);
    EXPECT_EQ(LogOf(*chain.Query), "START\nUPDATE \"T\" SET \"NAME\" = ? WHERE \"ID\" = ?\nROLLBACK");
    EXPECT_EQ(chain.Client->ChangeCount(), 1);
}

TEST(DataSetProvider, InTheCallersTransactionAFailedApplyReportsTheRowsWrittenAsApplied) {
    // The caller's transaction keeps what the provider wrote before the
    // failure: those rows leave the log, so its commit and a second apply
    // do not write them twice.
    TProviderChain chain(2);
    chain.Client->Open();
    for (const char* Name : {"a", "b"}) {
        chain.Client->Edit();
        chain.Client->FieldByName("NAME")->SetAsString(Name);
        chain.Client->Post();
        chain.Client->Next();
    }
    chain.Query->PSStartTransaction();
    int Run = 0;
    // The first statement affects one row and the second none, so row "a" is written and row "b"
    // fails.
    chain.Query->OnExecute = [&Run](const TRecordedStatement&) { return ++Run == 1 ? 1 : 0; };
    // One failure exceeds the limit of 0 and the apply stops, but without a rollback. Row "a"
    // keeps its applied mark and leaves the pending changes, which is why one remains below.
    EXPECT_EQ(chain.Client->ApplyUpdates(0), 1);
    EXPECT_TRUE(chain.Query->InTransaction);
    EXPECT_EQ(chain.Client->ChangeCount(), 1);
    chain.Query->PSEndTransaction(true);
}

TEST(DataSetProvider, RefreshAfterApplyingReadsEachRowBackByKeyBeforeTheCommit) {
    TProviderChain chain(2);
    chain.Client->Open();
    chain.Client->Edit();
    chain.Client->FieldByName("NAME")->SetAsString("lower");
    chain.Client->Post();
    chain.Client->Append(); // a row whose key the database gives: not read back
    chain.Client->FieldByName("NAME")->SetAsString("new");
    chain.Client->Post();
    // The database stores the name in upper case.
    chain.Query->OnSelect = [](const TRecordedStatement& s) -> TDataSet* {
        // The single parameter is the key; a SELECT has no other values to pass.
        EXPECT_EQ(s.Values.size(), 1u);
        auto* row = new TMemoryDataSet;
        // The columns follow the order of the SELECT list, because the provider copies the values
        // by position and not by name.
        row->FieldDefs().Add("ID", ftInteger);
        row->FieldDefs().Add("NAME", ftString, 20);
        row->FieldDefs().Add("PRICE", ftFloat);
        row->Open();
        row->Append();
        row->Fields()[0]->SetValue(s.Values[0]);
        row->Fields()[1]->SetAsString("LOWER");
        row->Fields()[2]->SetAsFloat(1.5);
        row->Post();
        return row;
    };
    EXPECT_EQ(chain.Client->ApplyUpdates(0), 0);
    // Two rows are written but only one SELECT follows: the inserted row has a null ID, and
    // without a key value ReadBack returns early.
    EXPECT_EQ(LogOf(*chain.Query), "START\nUPDATE \"T\" SET \"NAME\" = ? WHERE \"ID\" = ?\n"
                                   "INSERT INTO \"T\" (\"NAME\") VALUES (?)\n"
                                   "SELECT \"ID\", \"NAME\", \"PRICE\" FROM \"T\" WHERE \"ID\" = ?\nCOMMIT");
    ASSERT_TRUE(chain.Client->Locate("ID", 1, {}));
    EXPECT_EQ(chain.Client->FieldByName("NAME")->AsString(), "LOWER");
    // The name now differs from what the user typed, yet the values read back must not count as a
    // new change.
    EXPECT_EQ(chain.Client->ChangeCount(), 0);

    // Without the option nothing is read back.
    chain.Provider->SetOptions({poAllowCommandText});
    chain.Query->Log.clear();
    chain.Client->Edit();
    chain.Client->FieldByName("NAME")->SetAsString("again");
    chain.Client->Post();
    EXPECT_EQ(chain.Client->ApplyUpdates(0), 0);
    // The UPDATE is the last statement, so no SELECT came after it, and the client keeps the name
    // as it was typed.
    EXPECT_EQ(chain.Query->Statements.back().SQL, "UPDATE \"T\" SET \"NAME\" = ? WHERE \"ID\" = ?");
    EXPECT_EQ(chain.Client->FieldByName("NAME")->AsString(), "again");
}

TEST(DataSetProvider, ADataSetThatAppliesAChangeItselfSendsNoStatement) {
    TProviderChain chain(1);
    chain.Client->Open();
    int calls = 0;
    // Returning true tells the provider that the change is done, so it builds no SQL. The delta
    // row offers both the new and the old value for this.
    chain.Query->OnUpdateRecord = [&](TUpdateKind Kind, TDataSet* Delta) {
        ++calls;
        EXPECT_EQ(Kind, TUpdateKind::ukModify);
        EXPECT_EQ(Delta->FieldByName("NAME")->AsString(), "mine");
        EXPECT_EQ(Delta->FieldByName("NAME")->OldValue().AsString(), "row 1");
        return true;
    };
    // Without poAutoRefresh no SELECT follows the change; one would break the check that no
    // statement was sent.
    chain.Provider->SetOptions({});
    chain.Client->Edit();
    chain.Client->FieldByName("NAME")->SetAsString("mine");
    chain.Client->Post();
    EXPECT_EQ(chain.Client->ApplyUpdates(0), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(chain.Query->Statements.empty());
}

TEST(DataSetProvider, NullsAreWrittenAsNullAndLocatedWithIsNull) {
    TProviderChain chain(1);
    chain.Query->AfterOpen = [](TDataSet* DataSet) {
        // Makes a nullable column part of the key, so that both forms of the WHERE can be reached:
        // the value first, IS NULL after the name has been cleared.
        DataSet->FieldByName("NAME")->SetProviderFlags({pfInUpdate, pfInKey});
        DataSet->FieldByName("ID")->SetProviderFlags({pfInUpdate, pfInKey});
    };
    chain.Client->Open();
    chain.Client->Edit();
    chain.Client->FieldByName("NAME")->Clear();
    chain.Client->Post();
    chain.Client->Edit();
    chain.Client->FieldByName("PRICE")->SetAsFloat(2);
    chain.Client->Post();
    chain.Provider->SetOptions({});
    EXPECT_EQ(chain.Client->ApplyUpdates(0), 0);
    // Two posts to the same row become one UPDATE. The null name is written as a parameter like
    // any other value, while the WHERE still uses the old name.
    EXPECT_EQ(chain.Query->StatementText(),
              "UPDATE \"T\" SET \"NAME\" = ?, \"PRICE\" = ? WHERE \"ID\" = ? AND "
              "\"NAME\" = ?");
    // Reads as the new NAME and PRICE, then the old ID and NAME: SET values first, key values
    // after them.
    EXPECT_EQ(ValuesOf(chain.Query->Statements[0]), "null|2|1|row 1");

    chain.Query->Statements.clear();
    chain.Client->Delete();
    EXPECT_EQ(chain.Client->ApplyUpdates(0), 0);
    // After the apply the old name is null as well, so the key test turns into IS NULL and only ID
    // takes a parameter.
    EXPECT_EQ(chain.Query->StatementText(), "DELETE FROM \"T\" WHERE \"ID\" = ? AND \"NAME\" IS NULL");
}

TEST(DataSetProvider, TheTableOfAQueryIsTheFirstAfterFromWithoutItsAlias) {
    // Covers the ways a plain search for "from" goes wrong: mixed case, a line break after the
    // keyword, quoted or bracketed names with spaces, a subquery in the select list, the word
    // inside a string literal, and a column called FROMA. Text that names no table gives an empty
    // result.
    const std::pair<const char*, const char*> cases[] = {
        {"Select * From T05_COMB   Where T05_Exclusao is Null", "T05_COMB"},
        {"select a.x from T07_ABAS a, T04_VEIC v where a.n = v.n", "T07_ABAS"},
        {"SELECT * FROM\r\n  T04_VEIC AS V", "T04_VEIC"},
        {"SELECT * FROM \"Troca de Oleo\" x", "Troca de Oleo"},
        {"SELECT * FROM [Minha Tabela]", "Minha Tabela"},
        {"SELECT (SELECT MAX(N) FROM T2) AS M, 'from x' AS F FROM T1", "T1"},
        {"SELECT T.FROMA FROM T", "T"},
        {"SELECT 1", ""},
        {"SELECT * FROM ", ""},
        {"", ""},
    };
    for (const auto& [sql, table] : cases)
        EXPECT_EQ(GetTableNameFromSQL(sql), table) << sql;
}

} // namespace
} // namespace velqor
