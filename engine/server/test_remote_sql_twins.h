#pragma once
// Test support for remote statements: tables made alike in a local
// in-memory database and in the server's "Frota", and the same statement
// text run on both, the local run through the statement itself and the
// remote one through a client session, with what each gives side by side:
// the failure (code, message, line and column), the statement's type, the
// rows of a SELECT, the rows affected and the plan.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/server/configuration.h"
#include "engine/server/test_in_process_server.h"
#include "engine/sql/test_result_rows.h"
#include "engine/sql/test_sql_tables.h"

namespace velqor::testing {

// What one run of a statement gave.
struct TStatementOutcome {
    TRaised Error;
    uint8_t Type = 0;
    std::vector<TRow> Rows;
    int32_t RowsAffected = 0;
    std::string Plan;
};

class RemoteSqlTwins : public InProcessServer {
  public:
    RemoteSqlTwins() {
        // The sessions' canned results go into the test's folder.
        TConfiguration& config = static_cast<TDatabaseServer&>(*server.DataServer()).Config();
        TServerConfigFields fields;
        config.GetServer(fields);
        fields.TempDirectory = folder / "temp";
        config.ModifyServer(fields);
        serverSession = server.StartDataSession();
        serverDatabase = serverSession->OpenDataDirectory("Frota", folder / "dados", false, false, true);
    }
    ~RemoteSqlTwins() {
        remoteStatements.clear();
        local.Statements.clear();
    }

    // The table with its rows on both sides (before Connect).
    void Table(const std::string& Name, const std::vector<TColumnSpec>& Columns,
               const std::vector<std::vector<int>>& Indexes, const std::vector<TRow>& Rows) {
        local.CreateTable(Name, Columns, Indexes);
        local.Insert(Name, Rows);
        // The world's table helpers work on its database: lent the server's.
        TDataDirectory* own = local.Database;
        local.Database = serverDatabase;
        local.CreateTable(Name, Columns, Indexes);
        local.Insert(Name, Rows);
        local.Database = own;
    }

    // Starts the server and opens "Frota" in a client session whose
    // requests are counted in Counter if given.
    void Connect(TRequestCounter* Counter = nullptr) {
        Start();
        remote = &Remote(Counter);
        remoteDatabase = remote->OpenDataDirectory("Frota", "", false, false, true);
    }

    TStatementOutcome RunLocal(const std::string& Text) {
        TQueryStatement& statement = local.NewStatement();
        TStatementOutcome outcome = Run(statement, Text);
        // A canned result's hidden working columns follow the visible ones.
        if (statement.DataQuery() != nullptr && outcome.Type == estSelect && outcome.Error.Code == 0)
            outcome.Rows = VisibleRows(statement, outcome.Rows);
        return outcome;
    }
    TStatementOutcome RunRemote(const std::string& Text) {
        remoteStatements.push_back(std::make_unique<TQueryStatement>(*remoteDatabase));
        remoteStatements.back()->SetWantLiveResult(local.WantLiveResult);
        return Run(*remoteStatements.back(), Text);
    }

    // Both runs agree; a remote result may carry the working columns a
    // local one shows hidden, so only the local run's columns count.
    void ExpectSame(const std::string& Text, bool Ordered) {
        SCOPED_TRACE(Text);
        const TStatementOutcome mine = RunLocal(Text);
        TStatementOutcome theirs = RunRemote(Text);
        EXPECT_EQ(theirs.Error.Code, mine.Error.Code) << theirs.Error.Message;
        EXPECT_EQ(theirs.Error.Message, mine.Error.Message);
        EXPECT_EQ(theirs.Error.Line, mine.Error.Line);
        EXPECT_EQ(theirs.Error.Column, mine.Error.Column);
        EXPECT_EQ(theirs.Type, mine.Type);
        EXPECT_EQ(theirs.RowsAffected, mine.RowsAffected);
        EXPECT_EQ(WithoutTiming(theirs.Plan), WithoutTiming(mine.Plan));
        const size_t width = mine.Rows.empty() ? 0 : mine.Rows.front().size();
        for (TRow& row : theirs.Rows)
            if (width != 0) row.resize(std::min(row.size(), width));
        if (Ordered)
            EXPECT_TRUE(theirs.Rows == mine.Rows) << "remote:\n"
                                                  << ShowRows(theirs.Rows) << "local:\n"
                                                  << ShowRows(mine.Rows);
        else
            EXPECT_TRUE(Sorted(theirs.Rows) == Sorted(mine.Rows))
                << "remote:\n"
                << ShowRows(Sorted(theirs.Rows)) << "local:\n"
                << ShowRows(Sorted(mine.Rows));
        local.Statements.clear();
        remoteStatements.clear();
    }

    TSqlTableWorld local;
    TDataSession* serverSession = nullptr;
    TDataDirectory* serverDatabase = nullptr;
    TDataSession* remote = nullptr;
    TDataDirectory* remoteDatabase = nullptr;
    std::vector<std::unique_ptr<TQueryStatement>> remoteStatements;

  private:
    // A plan's last lines tell how long the run took, which no two runs share.
    static std::string WithoutTiming(std::string Plan) {
        const size_t at = Plan.rfind(" in ");
        const size_t end = Plan.find(" seconds", at == std::string::npos ? 0 : at);
        if (at != std::string::npos && end != std::string::npos) Plan.erase(at, end - at);
        return Plan;
    }

    static TStatementOutcome Run(TQueryStatement& Statement, const std::string& Text) {
        TStatementOutcome outcome;
        try {
            Statement.PrepareStatement(Text, 1, 1);
            outcome.Type = uint8_t(Statement.StatementType());
            TDataCursor* result = nullptr;
            Statement.ExecuteStatement(result, {}, true, outcome.Plan, false, false, false);
            outcome.RowsAffected = Statement.RowsAffected();
            if (result != nullptr) outcome.Rows = TSqlTableWorld::ReadRows(*result);
        } catch (const EVELQOREngineError& e) {
            outcome.Error = {e.ErrorCode, e.ErrorMessage, e.ErrorLine, e.ErrorColumn};
        }
        return outcome;
    }
};

} // namespace velqor::testing
