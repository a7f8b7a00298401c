// Texts of several statements: each runs in turn, the last result is the
// query's; a failing statement goes to the error handler, which may go on,
// retry or abort; a script's own transaction is rolled back when it fails;
// errors point at their line in the whole text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/test_queries.h"
#include "platform/data/abort.h"

namespace velqor {
namespace {

using testing::DatabaseErrorOf;
using testing::EngineErrorOf;
using testing::QueryTest;

// Runs texts of several statements through Open and ExecSQL and watches them from the query's
// events. For each statement the query scans its parameters, prepares it, calls BeforeExecute and
// runs it; a failure goes to OnQueryError, whose Action decides what follows, or to the caller
// when no handler is set. Afterwards the query describes its first statement again, which is why
// several tests end by looking at Text, Params or DBFlags. The tests count events and read the
// tables back to prove which statements took effect.
TEST_F(QueryTest, TwoSelectsRunAndTheSecondGivesTheRows) {
    auto q = Query("SELECT Placa FROM Veiculo WHERE Codigo = 1;\nSELECT Km FROM Veiculo WHERE Codigo = 2");
    int32_t executed = 0;
    q->BeforeExecute = [&](TVELQORQuery*) { ++executed; };
    q->Open();
    EXPECT_EQ(executed, 2);
    EXPECT_EQ(Column(*q, "Km"), std::vector<std::string>{"20000"});
    // Placa belonged to the first select, whose result gave way to the second's.
    EXPECT_EQ(q->FindField("Placa"), nullptr);
    // The first statement is the current one again; the last one run stays
    // prepared while the query is open.
    EXPECT_EQ(q->Text(), "SELECT Placa FROM Veiculo WHERE Codigo = 1\n");
    EXPECT_TRUE(q->Prepared());
    q->Close();
    q->Open();
    // Reopening runs the whole script again, not just the select that gives the rows: 2 + 2 = 4.
    EXPECT_EQ(executed, 4);
    EXPECT_EQ(Column(*q, "Km"), std::vector<std::string>{"20000"});
}

TEST_F(QueryTest, AFailingMiddleStatementGoesToTheHandlerAndTheScriptGoesOn) {
    auto q = Query("INSERT INTO Veiculo (Codigo) VALUES (3);\n"
                   "INSERT INTO Nada (Codigo) VALUES (4);\n"
                   "INSERT INTO Veiculo (Codigo) VALUES (5)");
    int32_t after = 0;
    std::vector<std::string> errors;
    q->AfterExecute = [&](TVELQORQuery*) { ++after; };
    q->OnQueryError = [&](TVELQORQuery*, const std::exception& E, TAbortAction& Action) {
        errors.push_back(E.what());
        // Going on is the action already set when the handler is called, so a handler that leaves
        // it alone lets the script continue.
        EXPECT_EQ(Action, aaContinue);
    };
    q->ExecSQL();
    // AfterExecute comes for the failed statement too once the script goes on past it.
    EXPECT_EQ(after, 3);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Nada"), std::string::npos) << errors[0];
    // The count is summed over the script: one row for Codigo 3, none for the failed insert, one
    // for Codigo 5.
    EXPECT_EQ(q->RowsAffected(), 2);
    EXPECT_EQ(Select("SELECT Codigo FROM Veiculo ORDER BY Codigo", "Codigo"),
              (std::vector<std::string>{"1", "2", "3", "5"}));
    EXPECT_EQ(q->DBFlags(), 0);
}

TEST_F(QueryTest, RetryRunsTheFailedStatementAgainWithItsValuesKept) {
    auto q = Query("INSERT INTO Veiculo (Codigo) VALUES (:A);\n"
                   "INSERT INTO Nova (Codigo, Placa) VALUES (:B, :P);\n"
                   "INSERT INTO Veiculo (Codigo) VALUES (:C)");
    // Before the run only the first statement has been scanned, so B, P and C do not exist yet and
    // can't be set here.
    ASSERT_EQ(q->ParamCount(), 1);
    q->ParamByName("A")->SetAsInteger(3);
    std::vector<std::string> texts;
    q->BeforeExecute = [&](TVELQORQuery* Q) {
        texts.push_back(Q->Text());
        // Params hold the current statement's names, so C is found only when the third statement's
        // turn comes; the check keeps ParamByName from being asked for it earlier.
        if (Q->Params().FindParam("C")) Q->ParamByName("C")->SetAsInteger(9);
    };
    int32_t failures = 0;
    q->OnQueryError = [&](TVELQORQuery* Q, const std::exception& E, TAbortAction& Action) {
        ++failures;
        EXPECT_EQ(failures, 1) << E.what();
        // EXPECT_EQ does not stop the handler, so a second failure has to abort here; asking for
        // another retry could loop without end.
        if (failures > 1) {
            Action = aaAbort;
            return;
        }
        // The values set here survive the statement's new scan.
        Q->ParamByName("B")->SetAsInteger(7);
        Q->ParamByName("P")->SetAsString("NOVA");
        // Removes the cause of the failure before the retry: the insert can be prepared once Nova
        // exists.
        Run("CREATE TABLE Nova (Codigo INTEGER, Placa VARCHAR(10))");
        Action = aaRetry;
    };
    q->ExecSQL();
    EXPECT_EQ(failures, 1);
    // The first try of the second statement failed to prepare: nothing ran.
    EXPECT_EQ(texts, (std::vector<std::string>{"INSERT INTO Veiculo (Codigo) VALUES (?)\n",
                                               "INSERT INTO Nova (Codigo, Placa) VALUES (?, ?)\n",
                                               "INSERT INTO Veiculo (Codigo) VALUES (?)"}));
    EXPECT_EQ(Select("SELECT Placa FROM Nova WHERE Codigo = 7", "Placa"), std::vector<std::string>{"NOVA"});
    // The 3 comes from A, set before the run, and the 9 from C, set in BeforeExecute.
    EXPECT_EQ(Select("SELECT Codigo FROM Veiculo WHERE Codigo > 2 ORDER BY Codigo", "Codigo"),
              (std::vector<std::string>{"3", "9"}));
    // Params describe the first statement again.
    ASSERT_EQ(q->ParamCount(), 1);
    EXPECT_EQ(q->Params().Own(0)->Name(), "A");
}

TEST_F(QueryTest, AbortRollsTheScriptsTransactionBackAndEndsSilently) {
    auto q = Query("START TRANSACTION;\n"
                   "INSERT INTO Veiculo (Codigo) VALUES (3);\n"
                   "INSERT INTO Nada (Codigo) VALUES (4);\n"
                   "INSERT INTO Veiculo (Codigo) VALUES (5);\n"
                   "COMMIT");
    int32_t after = 0;
    q->AfterExecute = [&](TVELQORQuery*) { ++after; };
    q->OnQueryError = [](TVELQORQuery*, const std::exception&, TAbortAction& Action) { Action = aaAbort; };
    EXPECT_THROW(q->ExecSQL(), EAbort);
    // START TRANSACTION and the first insert. The statement that aborts gets no AfterExecute,
    // unlike a failed one that the script goes on past.
    EXPECT_EQ(after, 2);
    EXPECT_FALSE(database->InTransaction());
    // Codigo 3 had been inserted, but inside the script's transaction, so it went with the
    // rollback; the insert of 5 and the COMMIT were not reached.
    EXPECT_EQ(Select("SELECT Codigo FROM Veiculo ORDER BY Codigo", "Codigo"),
              (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(q->DBFlags(), 0);
    EXPECT_EQ(q->Text(), "START TRANSACTION\n");
}

TEST_F(QueryTest, AFailingScriptRollsBackOnlyItsOwnTransaction) {
    // Run twice below, once behind a START TRANSACTION of its own and once inside the caller's, so
    // that only the owner of the transaction differs.
    const char* failing = "INSERT INTO Veiculo (Codigo) VALUES (3);\n"
                          "INSERT INTO Nada (Codigo) VALUES (4)";
    // Its own transaction: rolled back, the error reaches the caller.
    auto own = Query(std::string("START TRANSACTION;\n") + failing);
    EXPECT_EQ(EngineErrorOf([&] { own->ExecSQL(); }).ErrorCode, 11010);
    EXPECT_FALSE(database->InTransaction());
    EXPECT_EQ(Select("SELECT Codigo FROM Veiculo", "Codigo").size(), 2u);

    // The caller's transaction: left alone, with what the script wrote.
    database->StartTransaction();
    auto inCallers = Query(failing);
    EXPECT_EQ(EngineErrorOf([&] { inCallers->ExecSQL(); }).ErrorCode, 11010);
    EXPECT_TRUE(database->InTransaction());
    // Two rows from the fixture and the script's Codigo 3, which stays until the caller itself
    // rolls back.
    EXPECT_EQ(Select("SELECT Codigo FROM Veiculo", "Codigo").size(), 3u);
    database->Rollback();
    EXPECT_EQ(Select("SELECT Codigo FROM Veiculo", "Codigo").size(), 2u);
}

TEST_F(QueryTest, AnErrorInTheSecondStatementIsReportedAtItsLine) {
    auto q = Query("SELECT Codigo FROM Veiculo;\n"
                   "-- the second statement\n"
                   "SELECT Codigo FROM Veiculo WHERE Codigo = = 1");
    const EVELQOREngineError e = EngineErrorOf([&] { q->Open(); });
    EXPECT_EQ(e.ErrorCode, 11949);
    EXPECT_EQ(e.ErrorLine, 3);
    // The second equals sign: the text up to and including "WHERE Codigo = " takes 42 characters.
    // The line is counted from the top of the whole text, comment line included.
    EXPECT_EQ(e.ErrorColumn, 43);
    EXPECT_FALSE(q->Active());
    EXPECT_EQ(q->DBFlags(), 0);
    // The comment line after the semicolon goes with the first statement, so the second one starts
    // at its SELECT.
    EXPECT_EQ(q->Text(), "SELECT Codigo FROM Veiculo\n-- the second statement\n");
}

// A last statement of a single character is run, not dropped: a script
// whose tail fails never reports success.
TEST_F(QueryTest, ALastStatementOfOneCharacterRuns) {
    auto q = Query("INSERT INTO Veiculo (Codigo) VALUES (3);x");
    EXPECT_EQ(EngineErrorOf([&] { q->ExecSQL(); }).ErrorCode, 11949);
    auto prepared = Query("SELECT Codigo FROM Veiculo;x");
    // Succeeds although the text ends in a bad statement: Prepare deals with the first statement
    // only.
    prepared->Prepare();
    int32_t executed = 0;
    prepared->BeforeExecute = [&](TVELQORQuery*) { ++executed; };
    EXPECT_EQ(EngineErrorOf([&] { prepared->Open(); }).ErrorCode, 11949);
    // Only the select got as far as BeforeExecute; the x failed while being prepared, before its
    // own event.
    EXPECT_EQ(executed, 1);
}

TEST_F(QueryTest, ThePlanIsTheLastStatementsOnly) {
    Run("CREATE TABLE Posto (Codigo INTEGER)");
    auto q = Query("SELECT Codigo FROM Veiculo; SELECT Codigo FROM Posto");
    q->SetGeneratePlan(true);
    q->Open();
    const std::string plan = q->Plan().Text();
    EXPECT_NE(plan.find("Posto (Posto) table opened shared"), std::string::npos) << plan;
    // The first select did open Veiculo, yet its part of the plan is gone once the second
    // statement has run.
    EXPECT_EQ(plan.find("Veiculo"), std::string::npos) << plan;
    q->Close();
    q->SetGeneratePlan(false);
    q->Open();
    // The plan of the earlier run is not kept: with the option off, reopening leaves it empty.
    EXPECT_EQ(q->Plan().Count(), 0);
}

TEST_F(QueryTest, ParametersComeFromTheHandlerBeforeEachStatement) {
    auto q = Query("DELETE FROM Veiculo WHERE Codigo = :Codigo");
    int32_t asked = 0;
    q->OnGetParams = [&](TVELQORQuery* Q) {
        ++asked;
        Q->ParamByName("Codigo")->SetAsInteger(2);
    };
    q->ExecSQL();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(q->RowsAffected(), 1);
    auto none = Query("DELETE FROM Veiculo WHERE Codigo = 9");
    none->OnGetParams = [&](TVELQORQuery*) { ++asked; };
    none->ExecSQL();
    // A statement without parameters does not call the handler, so the count stays at the one call
    // made for the first query.
    EXPECT_EQ(asked, 1);
}

} // namespace
} // namespace velqor
