// The query component over the real engine: selects opened and read
// through fields, statements run with parameters, failures reported at
// their place in the text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/test_queries.h"

namespace velqor {
namespace {

using testing::DatabaseErrorOf;
using testing::EngineErrorOf;

using testing::QueryTest;

// Takes a single query through its life: text set, parameters filled, prepared or not, opened or
// executed, closed. The tests share the fixture's Veiculo table, whose two rows are Codigo 1 with
// AAA1111 and Codigo 2 with BBB2222. A query prepared by its own call stays prepared after it
// runs, while one that was opened directly gives up its statement on closing. Many tests therefore
// finish by checking Prepared, StmtHandle and DBFlags, which show whether anything is still held,
// after failures as well.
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

// A canned result's rows are stored without hashes; the component still
// gives each row the hash of its values.
TEST_F(QueryTest, ACannedResultsRowsHaveTheHashOfTheirValues) {
    const std::string none(32, '0');
    auto q = Query("SELECT Codigo, Placa, 'x' AS Marca FROM Veiculo ORDER BY Codigo");
    q->Open();
    const std::string first = q->RecordHash();
    q->Next();
    const std::string second = q->RecordHash();
    EXPECT_NE(first, none);
    EXPECT_NE(second, none);
    EXPECT_NE(first, second);
    q->Close();
    auto same = Query("SELECT 'x' AS Marca FROM Veiculo");
    same->Open();
    const std::string a = same->RecordHash();
    same->Next();
    EXPECT_NE(a, none);
    // Both rows hold just 'x', so their hashes agree: the hash follows from the values, not from
    // the row's place in the result.
    EXPECT_EQ(same->RecordHash(), a);
}

TEST_F(QueryTest, ExecSQLHandsNamedAndMarkedParametersOver) {
    auto insert = Query("INSERT INTO Veiculo (Codigo, Placa, Km) VALUES (:Codigo, :Placa, :Km)");
    ASSERT_EQ(insert->ParamCount(), 3);
    // Prepared once and run twice with new values; the explicit Prepare is what keeps the
    // statement prepared after each ExecSQL.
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
    // Nameless parameters go to the question marks in the order they were created: 1 to Codigo, P3
    // to Placa. That deletes the fixture's first row and the inserted Codigo 3, two rows in all.
    values.CreateParam(ftInteger, "")->SetAsInteger(1);
    values.CreateParam(ftString, "")->SetAsString("P3");
    EXPECT_EQ(database->Execute("DELETE FROM Veiculo WHERE Codigo = ? OR Placa = ?", &values), 2);

    auto q = Query("SELECT Codigo, Placa, Km FROM Veiculo WHERE Codigo >= :Desde ORDER BY Codigo");
    q->ParamByName("Desde")->SetAsInteger(0);
    q->Open();
    EXPECT_EQ(Column(*q, "Placa"), (std::vector<std::string>{"BBB2222", "P4"}));
    q->Last();
    // The last row is Codigo 4, stored with 4 * 10.25 = 41.
    EXPECT_DOUBLE_EQ(q->FieldByName("Km")->AsFloat(), 41.0);
}

TEST_F(QueryTest, BadSQLRaisesAtItsLineAndColumnAndLeavesTheQueryClosed) {
    auto q = Query("SELECT Codigo\nFROM Veiculo\nWHERE Codigo = = 1");
    const EVELQOREngineError e = EngineErrorOf([&] { q->Open(); });
    EXPECT_EQ(e.ErrorCode, 11949);
    EXPECT_EQ(e.ErrorLine, 3);
    // The second equals sign, counted within its own line: "WHERE Codigo = " takes the 15 columns
    // before it.
    EXPECT_EQ(e.ErrorColumn, 16);
    EXPECT_FALSE(q->Active());
    EXPECT_FALSE(q->Prepared());
    EXPECT_EQ(q->DBFlags(), 0);

    // The same failure through Prepare alone, which must not leave the query half prepared either.
    EXPECT_EQ(EngineErrorOf([&] { q->Prepare(); }).ErrorCode, 11949);
    EXPECT_FALSE(q->Prepared());
    EXPECT_EQ(q->DBFlags(), 0);
}

TEST_F(QueryTest, AnEmptyTextHasNoStatement) {
    auto q = Query();
    EXPECT_EQ(DatabaseErrorOf([&] { q->Open(); }), "No SQL statement available");
    EXPECT_EQ(DatabaseErrorOf([&] { q->ExecSQL(); }), "No SQL statement available");
    EXPECT_EQ(DatabaseErrorOf([&] { q->Prepare(); }), "No SQL statement available");
    // None of the three refused calls leaves the query holding the database.
    EXPECT_EQ(q->DBFlags(), 0);
}

TEST_F(QueryTest, ExecSQLOnASelectLeavesTheQueryOpenOnItsResult) {
    auto q = Query("SELECT Placa FROM Veiculo WHERE Codigo = :Codigo");
    q->ParamByName("Codigo")->SetAsInteger(2);
    q->ExecSQL();
    ASSERT_TRUE(q->Active());
    EXPECT_EQ(Column(*q, "Placa"), std::vector<std::string>{"BBB2222"});
    // The first ExecSQL left a result open, and a further run is refused until it is closed.
    EXPECT_EQ(DatabaseErrorOf([&] { q->ExecSQL(); }), "Cannot perform this operation on an open dataset");
    q->Close();
    EXPECT_EQ(q->StmtHandle(), nullptr);
    EXPECT_EQ(q->DBFlags(), 0);
}

TEST_F(QueryTest, ANewTextClosesUnpreparesAndKeepsTheValuesOfNamesThatRemain) {
    auto q = Query("SELECT Placa FROM Veiculo WHERE Codigo = :Codigo AND Km > :Km");
    q->ParamByName("Codigo")->SetAsInteger(1);
    q->ParamByName("Km")->SetAsFloat(100);
    q->Prepare();
    q->Open();

    // The same text changes nothing.
    q->SetSQL("SELECT Placa FROM Veiculo WHERE Codigo = :Codigo AND Km > :Km");
    EXPECT_TRUE(q->Active());
    EXPECT_TRUE(q->Prepared());

    TStringList text;
    // The line break given as CR LF comes out of Text as a plain LF.
    text.SetText("SELECT Placa FROM Veiculo\r\nWHERE Codigo = :Codigo OR Placa = :Placa");
    q->SetSQL(text);
    EXPECT_FALSE(q->Active());
    EXPECT_FALSE(q->Prepared());
    EXPECT_EQ(q->DBFlags(), 0);
    // Km is gone with the old text, Codigo keeps its 1 and Placa arrives without a value.
    ASSERT_EQ(q->ParamCount(), 2);
    EXPECT_EQ(q->Params().Own(0)->Name(), "Codigo");
    EXPECT_EQ(q->ParamByName("Codigo")->Value().AsInteger(), 1);
    EXPECT_TRUE(q->ParamByName("Placa")->Value().IsEmptyOrNull());
    EXPECT_EQ(q->Text(), "SELECT Placa FROM Veiculo\nWHERE Codigo = ? OR Placa = ?");

    q->ParamByName("Placa")->SetAsString("BBB2222");
    q->Open();
    // Codigo = 1 finds the first row through the kept value and Placa finds the second, so both
    // parts of the OR had their parameter.
    EXPECT_EQ(Column(*q, "Placa"), (std::vector<std::string>{"AAA1111", "BBB2222"}));
}

TEST_F(QueryTest, TellsTheStatementsKindTableAndLimits) {
    auto q = Query("UPDATE Veiculo SET Km = Km + 1");
    // Kind and table are learned by preparing; until then the query answers stUnknown and an empty
    // name.
    EXPECT_EQ(q->SQLStatementType(), stUnknown);
    EXPECT_EQ(q->TableName(), "");
    EXPECT_FALSE(q->ResultIsLive());
    q->Prepare();
    EXPECT_EQ(q->SQLStatementType(), stUpdate);
    EXPECT_EQ(q->TableName(), "Veiculo");
    q->ExecSQL();
    EXPECT_EQ(q->RowsAffected(), 2);
    q->UnPrepare();

    auto limited = Query("SELECT Codigo FROM Veiculo ORDER BY Codigo");
    // Both rows match, but the limit of 1 ends the result after the first in Codigo order.
    limited->SetMaxRowCount(1);
    limited->Open();
    EXPECT_EQ(Column(*limited, "Codigo"), std::vector<std::string>{"1"});
    limited->Close();

    auto live = Query("SELECT Codigo, Km FROM Veiculo");
    live->SetRequestLive(true);
    live->Open();
    EXPECT_TRUE(live->ResultIsLive());
    EXPECT_TRUE(live->CanModify());
    // ReadOnly can only be changed while the query is closed, hence the Close before it is set
    // again below.
    EXPECT_EQ(DatabaseErrorOf([&] { live->SetReadOnly(true); }),
              "Cannot perform this operation on an open dataset");
    live->Close();
    live->SetReadOnly(true);
    live->Open();
    // RequestLive is still on; ReadOnly alone takes away the right to modify.
    EXPECT_FALSE(live->CanModify());
}

} // namespace
} // namespace velqor
