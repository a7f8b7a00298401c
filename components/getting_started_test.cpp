// The first steps of a program that keeps its data in VELQOR through the
// components: a table made and filled, a query with a parameter, a
// transaction that keeps every change or none, and a client of a server. The example functions are
// written as a program would write them (the README quotes them); the tests
// run them on a fresh folder and check what they leave.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "components/components_start.h"
#include "components/velqor_database.h"
#include "components/velqor_query.h"
#include "components/velqor_session.h"
#include "components/velqor_table.h"
#include "engine/server/remote_sessions.h"
#include "engine/server/test_forked_server.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/support/engine_error.h"
#include "engine/support/test_temp_folder.h"

namespace {

// A table: its fields and its primary index, then two rows through the
// table's fields.
void CreateVehicles() {
    velqor::TVELQORTable Table;
    Table.SetDatabaseName("Frota");
    Table.SetTableName("Veiculo");
    Table.FieldDefs().Add("Codigo", velqor::ftInteger)->SetRequired(true);
    Table.FieldDefs().Add("Placa", velqor::ftString)->SetSize(10);
    Table.FieldDefs().Add("Km", velqor::ftFloat);
    Table.IndexDefs().Add("", "Codigo", {velqor::ixPrimary, velqor::ixUnique});
    Table.CreateTable();

    Table.Open();
    for (const auto& [Codigo, Placa] : {std::pair{1, "ABC1234"}, std::pair{2, "XYZ9876"}}) {
        Table.Append();
        Table.FieldByName("Codigo")->SetAsInteger(Codigo);
        Table.FieldByName("Placa")->SetAsString(Placa);
        Table.Post();
    }
    Table.Close();
}

// A query: the plates of the vehicles that have run at least MinimumKm,
// in the order of the plates.
std::vector<std::string> PlatesFrom(double MinimumKm) {
    velqor::TVELQORQuery Query;
    Query.SetDatabaseName("Frota");
    Query.SetSQL("SELECT Placa FROM Veiculo WHERE Km >= :Minimo ORDER BY Placa");
    Query.ParamByName("Minimo")->SetAsFloat(MinimumKm);
    Query.Open();
    std::vector<std::string> Plates;
    for (; !Query.Eof(); Query.Next())
        Plates.push_back(Query.FieldByName("Placa")->AsString());
    Query.Close();
    return Plates;
}

// A transaction: every statement or none; the commit reaches the disk
// before it returns.
void RunTogether(velqor::TVELQORDatabase& Database, const std::vector<std::string>& Statements) {
    Database.StartTransaction();
    try {
        for (const std::string& Statement : Statements)
            Database.Execute(Statement);
        Database.Commit(true);
    } catch (...) {
        Database.Rollback();
        throw;
    }
}

// A client of a database server: the remote session logs in when it opens
// (enciphered, with the server's ServerEncryptionPassword as Key); the
// database component names the server's database. Tables, queries and
// transactions then name the session and work as on a folder.
void OpenServerFleet(velqor::TVELQORSession& Session, velqor::TVELQORDatabase& Database, int32_t Port,
                     const std::string& Key) {
    Session.SetSessionName("Servidor");
    Session.SetSessionType(velqor::stRemote);
    Session.SetRemoteAddress("127.0.0.1");
    Session.SetRemotePort(Port);
    Session.SetRemoteEncryption(true);
    Session.SetRemoteEncryptionPassword(Key);
    Session.SetRemoteUser("ana");
    Session.SetRemotePassword("senha");
    Session.Open();
    Database.SetSessionName("Servidor");
    Database.SetDatabaseName("FrotaNoServidor");
    Database.SetRemoteDatabase("Frota");
    Database.Open();
}

class GettingStartedTest : public ::testing::Test {
  protected:
    GettingStartedTest() {
        Database.SetDatabaseName("Frota");
        Database.SetDirectory(Folder.Path());
        Database.Open();
        CreateVehicles();
    }

    // Once per program, before any other component.
    velqor::TComponentsStart Start;
    velqor::testing::TempFolder Folder;
    velqor::TVELQORDatabase Database;
};

TEST_F(GettingStartedTest, TheTableHoldsItsRowsInItsFolder) {
    EXPECT_TRUE(std::filesystem::exists(Folder / "Veiculo.dat"));
    EXPECT_TRUE(std::filesystem::exists(Folder / "Veiculo.idx"));
    velqor::TVELQORTable Table;
    Table.SetDatabaseName("Frota");
    Table.SetTableName("Veiculo");
    Table.Open();
    std::vector<std::string> Rows;
    for (; !Table.Eof(); Table.Next())
        Rows.push_back(Table.FieldByName("Codigo")->AsString() + " " +
                       Table.FieldByName("Placa")->AsString() +
                       (Table.FieldByName("Km")->IsNull() ? " null" : " km"));
    EXPECT_EQ(Rows, (std::vector<std::string>{"1 ABC1234 null", "2 XYZ9876 null"}));

    // The primary index refuses a second row of a code.
    Table.Append();
    Table.FieldByName("Codigo")->SetAsInteger(2);
    EXPECT_THROW(Table.Post(), velqor::EVELQOREngineError);
    Table.Cancel();
    EXPECT_EQ(Table.RecordCount(), 2);
}

TEST_F(GettingStartedTest, TheQueryTakesItsParameter) {
    Database.Execute("UPDATE Veiculo SET Km = 1500.5 WHERE Codigo = 1");
    Database.Execute("UPDATE Veiculo SET Km = 20000 WHERE Codigo = 2");
    const struct {
        double MinimumKm;
        std::vector<std::string> Plates;
    } Cases[] = {
        {0, {"ABC1234", "XYZ9876"}}, {1500.5, {"ABC1234", "XYZ9876"}}, {1500.6, {"XYZ9876"}}, {1e9, {}}};
    for (const auto& Case : Cases)
        EXPECT_EQ(PlatesFrom(Case.MinimumKm), Case.Plates) << Case.MinimumKm;
}

TEST_F(GettingStartedTest, ATransactionKeepsEveryChangeOrNone) {
    RunTogether(Database, {"UPDATE Veiculo SET Km = 10 WHERE Codigo = 1",
                           "INSERT INTO Veiculo (Codigo, Placa, Km) VALUES (3, 'DEF5555', 30)"});
    EXPECT_EQ(PlatesFrom(0), (std::vector<std::string>{"ABC1234", "DEF5555"}));
    EXPECT_FALSE(Database.InTransaction());

    // The second statement breaks the primary index: the first one is undone.
    EXPECT_THROW(RunTogether(Database, {"UPDATE Veiculo SET Km = 50 WHERE Codigo = 2",
                                        "INSERT INTO Veiculo (Codigo, Placa) VALUES (1, 'DUP0000')"}),
                 velqor::EVELQOREngineError);
    EXPECT_FALSE(Database.InTransaction());
    EXPECT_EQ(PlatesFrom(0), (std::vector<std::string>{"ABC1234", "DEF5555"}));
}

TEST_F(GettingStartedTest, AClientWorksOnTheServersFolder) {
    velqor::testing::ForkedServerSettings Settings;
    Settings.TimeoutSeconds = 30;
    Settings.DatabaseFolder = Folder / "servidor";
    std::filesystem::create_directory(Settings.DatabaseFolder);
    velqor::testing::ForkedServer Server(Folder.Path(), Settings);
    ASSERT_GT(Server.Port(), 0);
    // Once, on the engine the components run on, before the first remote session.
    velqor::InstallRemoteSessions(velqor::GetDataEngine());
    struct TUninstall {
        ~TUninstall() { velqor::GetDataEngine().SetRemoteSessionFactory(nullptr); }
    } Uninstall;

    velqor::TVELQORSession Session;
    velqor::TVELQORDatabase Remote;
    OpenServerFleet(Session, Remote, Server.Port(), "quorumplank");
    Remote.Execute("CREATE TABLE Motorista (Codigo INTEGER, Nome VARCHAR(30))");
    RunTogether(Remote, {"INSERT INTO Motorista (Codigo, Nome) VALUES (1, 'ANA')",
                         "INSERT INTO Motorista (Codigo, Nome) VALUES (2, 'RUI')"});
    velqor::TVELQORQuery Query;
    Query.SetSessionName("Servidor");
    Query.SetDatabaseName("FrotaNoServidor");
    Query.SetSQL("SELECT COUNT(*) AS Quantos FROM Motorista");
    Query.Open();
    EXPECT_EQ(Query.FieldByName("Quantos")->AsInteger(), 2);
    Query.Close();
    Remote.Close();
    Session.Close();

    // The table is the server's, in its database's folder, not the client's.
    EXPECT_TRUE(std::filesystem::exists(Folder / "servidor/Motorista.dat"));
    EXPECT_FALSE(std::filesystem::exists(Folder / "Motorista.dat"));
    EXPECT_TRUE(Server.Alive());
}

} // namespace
