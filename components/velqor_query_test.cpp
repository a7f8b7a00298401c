// The query component over the real engine: selects opened and read
// through fields, statements run with parameters, failures reported at
// their place in the text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/test_tables.h"
#include "components/velqor_query.h"

namespace velqor {
namespace {

using testing::DatabaseErrorOf;
using testing::EngineErrorOf;

class QueryTest : public testing::TableTest {
  protected:
    QueryTest() {
        Run("CREATE TABLE Veiculo (Codigo INTEGER, Placa VARCHAR(10), Km FLOAT)");
        Run("INSERT INTO Veiculo (Codigo, Placa, Km) VALUES (1, 'AAA1111', 1500.5)");
        Run("INSERT INTO Veiculo (Codigo, Placa, Km) VALUES (2, 'BBB2222', 20000)");
    }

    std::unique_ptr<TVELQORQuery> Query(std::string_view SQL = {}) {
        auto query = std::make_unique<TVELQORQuery>();
        query->SetDatabaseName("Frota");
        query->SetSQL(SQL);
        return query;
    }

    int32_t Run(std::string_view SQL) {
        auto query = Query(SQL);
        query->ExecSQL();
        return query->RowsAffected();
    }

    // The column's values over the open query, first to last.
    static std::vector<std::string> Column(TVELQORQuery& Q, std::string_view Name) {
        std::vector<std::string> values;
        for (Q.First(); !Q.Eof(); Q.Next())
            values.push_back(Q.FieldByName(Name)->AsString());
        return values;
    }
};

TEST_F(QueryTest, OpensASelectAndReadsItsFields) {
    auto q = Query("SELECT Codigo, Placa, Km FROM Veiculo ORDER BY Codigo");
    q->Open();
    ASSERT_TRUE(q->Active());
    EXPECT_EQ(q->FieldCount(), 3);
    EXPECT_EQ(q->FieldByName("Codigo")->AsInteger(), 1);
    EXPECT_EQ(q->FieldByName("Placa")->AsString(), "AAA1111");
    EXPECT_DOUBLE_EQ(q->FieldByName("Km")->AsFloat(), 1500.5);
    EXPECT_EQ(Column(*q, "Placa"), (std::vector<std::string>{"AAA1111", "BBB2222"}));
    EXPECT_EQ(q->SQLStatementType(), stSelect);
    q->Close();
    // Opened without Prepare: closing frees the statement and the database.
    EXPECT_FALSE(q->Prepared());
    EXPECT_EQ(q->StmtHandle(), nullptr);
    EXPECT_EQ(q->DBFlags(), 0);
}

TEST_F(QueryTest, ExecSQLHandsNamedAndMarkedParametersOver) {
    auto insert = Query("INSERT INTO Veiculo (Codigo, Placa, Km) VALUES (:Codigo, :Placa, :Km)");
    ASSERT_EQ(insert->ParamCount(), 3);
    insert->Prepare();
    for (int32_t codigo : {3, 4}) {
        insert->ParamByName("Codigo")->SetAsInteger(codigo);
        insert->ParamByName("Placa")->SetAsString("P" + std::to_string(codigo));
        insert->ParamByName("Km")->SetAsFloat(codigo * 10.25);
        insert->ExecSQL();
        EXPECT_FALSE(insert->Active());
        EXPECT_EQ(insert->RowsAffected(), 1);
    }
    EXPECT_TRUE(insert->Prepared());
    insert->UnPrepare();

    TVELQORParams values;
    values.CreateParam(ftInteger, "")->SetAsInteger(1);
    values.CreateParam(ftString, "")->SetAsString("P3");
    EXPECT_EQ(database->Execute("DELETE FROM Veiculo WHERE Codigo = ? OR Placa = ?", &values), 2);

    auto q = Query("SELECT Codigo, Placa, Km FROM Veiculo WHERE Codigo >= :Desde ORDER BY Codigo");
    q->ParamByName("Desde")->SetAsInteger(0);
    q->Open();
    EXPECT_EQ(Column(*q, "Placa"), (std::vector<std::string>{"BBB2222", "P4"}));
    q->Last();
    EXPECT_DOUBLE_EQ(q->FieldByName("Km")->AsFloat(), 41.0);
}

TEST_F(QueryTest, BadSQLRaisesAtItsLineAndColumnAndLeavesTheQueryClosed) {
    auto q = Query("SELECT Codigo\nFROM Veiculo\nWHERE Codigo = = 1");
    const EVELQOREngineError e = EngineErrorOf([&] { q->Open(); });
    EXPECT_EQ(e.ErrorCode, 11949);
    EXPECT_EQ(e.ErrorLine, 3);
    EXPECT_EQ(e.ErrorColumn, 16);
    EXPECT_FALSE(q->Active());
    EXPECT_FALSE(q->Prepared());
    EXPECT_EQ(q->DBFlags(), 0);

    EXPECT_EQ(EngineErrorOf([&] { q->Prepare(); }).ErrorCode, 11949);
    EXPECT_FALSE(q->Prepared());
    EXPECT_EQ(q->DBFlags(), 0);
}

TEST_F(QueryTest, AnEmptyTextHasNoStatement) {
    auto q = Query();
    EXPECT_EQ(DatabaseErrorOf([&] { q->Open(); }), "No SQL statement available");
    EXPECT_EQ(DatabaseErrorOf([&] { q->ExecSQL(); }), "No SQL statement available");
    EXPECT_EQ(DatabaseErrorOf([&] { q->Prepare(); }), "No SQL statement available");
    EXPECT_EQ(q->DBFlags(), 0);
}

} // namespace
} // namespace velqor
