// A record window's chain over the real engine: a query, a provider on it
// and a client dataset bound to the provider by name, on tables in a
// temporary folder. The list joins four tables; an edited row goes back as
// one UPDATE of the columns flagged "in update", located by the key alone;
// failures leave the change pending; a row deleted by another process is
// "Record not found or changed by another user".
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "components/test_tables.h"
#include "components/velqor_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/dataset_provider.h"
#include "platform/data/update_delta.h"

namespace velqor {
namespace {

// The fixture's tables are small enough to work out by hand, and the tests count on their exact
// rows. gtest constructs a fixture object for each test, so the constructor creates and fills them
// anew. A test opens a TChain, edits its client dataset, calls ApplyUpdates, and then checks the
// client, the recorded statements and the stored rows.
class ProviderChainTest : public testing::TableTest {
  protected:
    ProviderChainTest() {
        Exec("CREATE TABLE Combustiveis (NumCombust INTEGER PRIMARY KEY, Combustivel VARCHAR(20))");
        Exec("CREATE TABLE Fornecedores (NumFornec INTEGER PRIMARY KEY, Fornecedor VARCHAR(40))");
        Exec("CREATE TABLE Veiculos (NumVeiculo INTEGER PRIMARY KEY, Veiculo VARCHAR(30) UNIQUE)");
        Exec("CREATE TABLE Abastecimentos (NumAbastec INTEGER PRIMARY KEY, NumVeiculo INTEGER, "
             "NumCombust INTEGER, NumFornec INTEGER, Litros FLOAT, Valor FLOAT, Obs VARCHAR(40))");
        Exec("INSERT INTO Combustiveis VALUES (1, 'Diesel')");
        Exec("INSERT INTO Combustiveis VALUES (2, 'Gasolina')");
        Exec("INSERT INTO Fornecedores VALUES (1, 'Posto Central')");
        Exec("INSERT INTO Fornecedores VALUES (2, 'Auto Posto Sul')");
        Exec("INSERT INTO Veiculos VALUES (1, 'Caminhão 1')");
        Exec("INSERT INTO Veiculos VALUES (2, 'Caminhão 2')");
        Exec("INSERT INTO Veiculos VALUES (3, 'Trator 3')");
        // The keys follow from i: row 4 gets vehicle 4 % 3 + 1 = 2, fuel and supplier 4 % 2 + 1 =
        // 1, 40 litres, value 200 and the note "linha 4".
        for (int i = 1; i <= 6; ++i)
            Exec("INSERT INTO Abastecimentos VALUES (" + std::to_string(i) + ", " +
                 std::to_string(i % 3 + 1) + ", " + std::to_string(i % 2 + 1) + ", " +
                 std::to_string(i % 2 + 1) + ", " + std::to_string(10 * i) + ", " + std::to_string(50 * i) +
                 ", 'linha " + std::to_string(i) + "')");
    }
    // The trigger holds a pointer to changes, which is destroyed after this body has run, so it
    // has to be removed here.
    ~ProviderChainTest() override { Instance().SetSQLTrigger(nullptr); }

    void Exec(const std::string& SQL) { database->Execute(SQL); }

    // One value of the table, read by a query of its own.
    std::string Value(const std::string& SQL) {
        // A separate query reads what is stored, not the rows the client dataset holds. No row
        // gives "(none)", which keeps a deleted row apart from an empty text.
        TVELQORQuery query;
        query.SetDatabaseName("Frota");
        query.SetSQL(SQL);
        query.Open();
        const std::string text = query.IsEmpty() ? "(none)" : query.Fields()[0]->AsString();
        query.Close();
        return text;
    }

    // The window's chain: Query1 -> DSprovider1 -> ClientDS1, owned by Owner.
    struct TChain {
        // The three components are created with this owner, so the raw pointers below are for
        // access only and must not be deleted.
        TComponent Owner;
        TVELQORQuery* Query1;
        TDataSetProvider* DSprovider1;
        TClientDataSet* ClientDS1;
        std::vector<std::string> Errors;

        // KeyField is flagged in key; JoinedFields are kept out of updates.
        TChain(const std::string& SQL, const std::string& KeyField, std::vector<std::string> JoinedFields) {
            Query1 = new TVELQORQuery(&Owner);
            Query1->SetName("Query1");
            Query1->SetDatabaseName("Frota");
            Query1->SetSQL(SQL);
            // The flags are set on each opening because FieldByName needs the query's fields to be
            // there. An empty set keeps a joined column out of both the SET and the WHERE part.
            Query1->AfterOpen = [KeyField, JoinedFields](TDataSet* DataSet) {
                DataSet->FieldByName(KeyField)->SetProviderFlags({pfInUpdate, pfInWhere, pfInKey});
                for (const std::string& name : JoinedFields)
                    DataSet->FieldByName(name)->SetProviderFlags({});
            };
            DSprovider1 = new TDataSetProvider(&Owner);
            DSprovider1->SetName("DSprovider1");
            DSprovider1->SetDataSet(Query1);
            DSprovider1->SetOptions({poAutoRefresh});
            // The handler keeps the address of this chain, so a TChain must stay where it was
            // constructed and not be copied or moved. Each failed row adds its message to Errors.
            DSprovider1->OnUpdateError = [this](TDataSetProvider*, TUpdateDelta*, const EUpdateError& E,
                                                TUpdateKind) { Errors.push_back(E.Message()); };
            ClientDS1 = new TClientDataSet(&Owner);
            ClientDS1->SetName("ClientDS1");
            // The client finds its provider by name, so the provider is created and named before
            // Open asks it for rows.
            ClientDS1->SetProviderName("DSprovider1");
            ClientDS1->Open();
        }
    };

    // The statements that change rows, as the SQL trigger sees them.
    std::vector<std::string> WatchChanges() {
        // Statements are added to the member while they run, so a test reads changes after
        // ApplyUpdates.
        std::vector<std::string>* seen = &changes;
        Instance().SetSQLTrigger([seen](TVELQOREngineInstance*, TVELQORSession*, TVELQORDatabase*,
                                        TSQLStatementType Type, const std::string& SQL, double, int32_t) {
            // Other statement types, such as the provider's own reads, are left out, so a test can
            // compare the whole list exactly.
            if (Type == stInsert || Type == stUpdate || Type == stDelete) seen->push_back(SQL);
        });
        return {};
    }
    std::vector<std::string> changes;
};

// Each fuelling matches one row in each of the other three tables, so the join gives six rows. The
// updates are expected to go to Abastecimentos, the first table in FROM.
const char* const FuellingList =
    "SELECT a.NumAbastec, a.NumVeiculo, v.Veiculo, a.NumCombust, c.Combustivel, a.NumFornec, "
    "f.Fornecedor, a.Litros, a.Valor, a.Obs "
    "FROM Abastecimentos a, Veiculos v, Combustiveis c, Fornecedores f "
    "WHERE v.NumVeiculo = a.NumVeiculo AND c.NumCombust = a.NumCombust AND f.NumFornec = a.NumFornec "
    "ORDER BY a.NumAbastec";

TEST_F(ProviderChainTest, AnEditedRowOfAJoinedListGoesBackByKeyWithItsOwnColumnsOnly) {
    TChain chain(FuellingList, "NumAbastec", {"Veiculo", "Combustivel", "Fornecedor"});
    TClientDataSet& client = *chain.ClientDS1;
    EXPECT_EQ(client.RecordCount(), 6);
    // The client has taken its rows and the query is closed again, so the edits below work on the
    // client's copy.
    EXPECT_FALSE(chain.Query1->Active());
    ASSERT_TRUE(client.Locate("NumAbastec", Variant(4), {}));
    EXPECT_EQ(client.FieldByName("Veiculo")->AsString(), "Caminhão 2");
    EXPECT_EQ(client.FieldByName("Combustivel")->AsString(), "Diesel");

    // Watching starts after the chain is open and right before the edit, so the list holds just
    // what ApplyUpdates causes.
    WatchChanges();
    client.Edit();
    client.FieldByName("Valor")->SetAsFloat(212.5);
    client.FieldByName("Obs")->SetAsString("corrigido");
    // This column belongs to Veiculos and has no provider flags. The change is accepted on the
    // client but must reach neither the UPDATE nor the vehicle's own row.
    client.FieldByName("Veiculo")->SetAsString("nome trocado na tela");
    client.Post();
    EXPECT_EQ(client.ChangeCount(), 1);
    // The argument is the number of errors tolerated and the result is the number met, so 0 means
    // that the row was applied.
    EXPECT_EQ(client.ApplyUpdates(0), 0);
    EXPECT_EQ(client.ChangeCount(), 0);
    EXPECT_EQ(changes,
              std::vector<std::string>{
                  "UPDATE \"Abastecimentos\" SET \"Valor\" = ?, \"Obs\" = ? WHERE \"NumAbastec\" = ?"});
    EXPECT_EQ(Value("SELECT Valor FROM Abastecimentos WHERE NumAbastec = 4"), "212.5");
    EXPECT_EQ(Value("SELECT Obs FROM Abastecimentos WHERE NumAbastec = 4"), "corrigido");
    EXPECT_EQ(Value("SELECT Veiculo FROM Veiculos WHERE NumVeiculo = 2"), "Caminhão 2");
    EXPECT_FALSE(database->InTransaction());

    // Read again, the list shows the stored row.
    client.Refresh();
    // The refresh keeps the client on row 4 and replaces the name typed over the joined column
    // with the stored one.
    EXPECT_EQ(client.FieldByName("NumAbastec")->AsInteger(), 4);
    EXPECT_EQ(client.FieldByName("Obs")->AsString(), "corrigido");
    EXPECT_EQ(client.FieldByName("Veiculo")->AsString(), "Caminhão 2");
}

TEST_F(ProviderChainTest, RowsAreInsertedDeletedAndSortedThroughTheChain) {
    TChain chain("SELECT * FROM Veiculos", "NumVeiculo", {});
    TClientDataSet& client = *chain.ClientDS1;
    WatchChanges();
    client.Append();
    client.FieldByName("NumVeiculo")->SetAsInteger(4);
    client.FieldByName("Veiculo")->SetAsString("Ônibus 4");
    client.Post();
    ASSERT_TRUE(client.Locate("NumVeiculo", Variant(1), {}));
    client.Delete();
    EXPECT_EQ(client.ApplyUpdates(0), 0);
    // The statements come in the order the changes were made: vehicle 4 inserted, then vehicle 1
    // deleted.
    EXPECT_EQ(changes, (std::vector<std::string>{
                           "INSERT INTO \"Veiculos\" (\"NumVeiculo\", \"Veiculo\") VALUES (?, ?)",
                           "DELETE FROM \"Veiculos\" WHERE \"NumVeiculo\" = ?"}));
    EXPECT_EQ(Value("SELECT Veiculo FROM Veiculos WHERE NumVeiculo = 4"), "Ônibus 4");
    EXPECT_EQ(Value("SELECT Veiculo FROM Veiculos WHERE NumVeiculo = 1"), "(none)");

    client.SetIndexFieldNames("Veiculo");
    std::vector<std::string> names;
    for (client.First(); !client.Eof(); client.Next())
        names.push_back(client.FieldByName("Veiculo")->AsString());
    // Ô sorts after T here, as it does when UTF-8 bytes are compared: Ô starts with 0xC3 and T is
    // 0x54. A linguistic order would put Ônibus before Trator.
    EXPECT_EQ(names, (std::vector<std::string>{"Caminhão 2", "Trator 3", "Ônibus 4"}));
}

TEST_F(ProviderChainTest, ADuplicateKeyLeavesTheTableAsItWasAndTheChangePending) {
    TChain chain("SELECT * FROM Veiculos", "NumVeiculo", {});
    TClientDataSet& client = *chain.ClientDS1;
    ASSERT_TRUE(client.Locate("NumVeiculo", Variant(2), {}));
    client.Edit();
    // Vehicle 1 already has this name and the column is UNIQUE, so the engine has to refuse the
    // update.
    client.FieldByName("Veiculo")->SetAsString("Caminhão 1");
    client.Post();
    EXPECT_EQ(client.ApplyUpdates(0), 1);
    ASSERT_EQ(chain.Errors.size(), 1u);
    EXPECT_NE(chain.Errors[0].find("VELQOR Engine Error # 9729"), std::string::npos) << chain.Errors[0];
    EXPECT_EQ(client.ChangeCount(), 1);
    EXPECT_EQ(Value("SELECT Veiculo FROM Veiculos WHERE NumVeiculo = 2"), "Caminhão 2");
    // A failed update must end its transaction too, or the next ApplyUpdates would start inside an
    // open one.
    EXPECT_FALSE(database->InTransaction());

    // Fixed, it lands.
    client.Edit();
    // The client still stands on the row whose change is pending, so this edit corrects that
    // change and a single ApplyUpdates clears it.
    client.FieldByName("Veiculo")->SetAsString("Caminhão 2B");
    client.Post();
    EXPECT_EQ(client.ApplyUpdates(0), 0);
    EXPECT_EQ(client.ChangeCount(), 0);
    EXPECT_EQ(Value("SELECT Veiculo FROM Veiculos WHERE NumVeiculo = 2"), "Caminhão 2B");

    // Cancelled, it goes.
    client.Edit();
    // The name is a duplicate again, so the ApplyUpdates below can return 0 only if CancelUpdates
    // really dropped the change.
    client.FieldByName("Veiculo")->SetAsString("Caminhão 1");
    client.Post();
    client.CancelUpdates();
    EXPECT_EQ(client.ChangeCount(), 0);
    EXPECT_EQ(client.FieldByName("Veiculo")->AsString(), "Caminhão 2B");
    EXPECT_EQ(client.ApplyUpdates(0), 0);
    EXPECT_EQ(Value("SELECT Veiculo FROM Veiculos WHERE NumVeiculo = 2"), "Caminhão 2B");
}

TEST_F(ProviderChainTest, ARowAnotherProcessDeletedIsNotFound) {
    TChain chain("SELECT * FROM Veiculos", "NumVeiculo", {});
    TClientDataSet& client = *chain.ClientDS1;
    // The database is closed before the fork so that the child doesn't inherit an open one; it
    // opens its own. The chain has already loaded the three vehicles.
    database->Close();
    const pid_t child = ::fork();
    if (child == 0) {
        // The result stays 1 unless all three calls succeed. The child leaves by _exit, which runs
        // no destructors or exit handlers, so it neither tears down the fixture nor carries on
        // with the test run.
        int result = 1;
        try {
            database->Open();
            database->Execute("DELETE FROM Veiculos WHERE NumVeiculo = 3");
            database->Close();
            result = 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
        }
        ::_exit(result);
    }
    int status = 0;
    // Waiting for the child and checking its exit code makes sure the row is gone before the
    // client tries to delete it.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // The row is still found because the client searches its own copy, loaded before the child's
    // delete.
    ASSERT_TRUE(client.Locate("NumVeiculo", Variant(3), {}));
    client.Delete();
    EXPECT_EQ(client.ApplyUpdates(0), 1);
    EXPECT_EQ(chain.Errors,
              std::vector<std::string>{"DSprovider1: Record not found or changed by another user"});
    EXPECT_EQ(client.ChangeCount(), 1);
    // Three vehicles less the one deleted by the child leave two; the client's failed delete
    // removed nothing more.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Veiculos"), "2");
}

} // namespace
} // namespace velqor
