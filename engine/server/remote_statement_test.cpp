// Remote SQL statements against the same statements run locally: samples of
// the SQL differential generators (live and canned SELECTs, joins, set
// operations, data changes) give the same failures, rows, rows affected and
// plans through a client session as in process.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/cursor/wire_cursor_blocks.h"
#include "engine/server/test_raw_client.h"
#include "engine/server/test_remote_sql_twins.h"
#include "engine/server/wire_statement_requests.h"
#include "engine/server/wire_table_blocks.h"
#include "engine/sql/test_canned_select_generator.h"
#include "engine/sql/test_data_change_generator.h"
#include "engine/sql/test_definition_steps.h"
#include "engine/sql/test_join_generator.h"
#include "engine/sql/test_live_table_generator.h"
#include "engine/sql/test_parameter_values.h"
#include "engine/sql/test_set_operation_generator.h"
#include "engine/storage/database_rights.h"
#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

using testing::RemoteSqlTwins;
using testing::TRow;

// A tenth of each generator's own count, at least a few.
int SampleOf(const char* Variable, int Default) {
    // Integer division rounds down before the floor applies: a count of 300 gives 30 and 60 gives
    // 6, while 12 gives 1 and is raised to 4.
    return std::max(4, testing::RandomCaseCount(Variable, Default) / 10);
}

TEST(RemoteStatementDifferential, LiveAndCannedSelectsGiveWhatTheyGiveLocally) {
    const int count = SampleOf("VELQOR_CANNED_SELECT_COUNT", 300);
    // done counts statements and seed counts worlds. A world serves up to ten statements before a
    // new seed builds the next one, so a count of 30 uses seeds 1 to 3. The inner loop tests done
    // as well, so the last world stops at the exact count.
    for (int done = 0, seed = 1; done < count; ++seed) {
        testing::TLiveTableGenerator table(static_cast<uint32_t>(7100 + seed));
        // Built on the same table generator, so its SELECTs name the columns that the table made
        // below really has.
        testing::TCannedSelectGenerator canned(table, static_cast<uint32_t>(17100 + seed));
        RemoteSqlTwins twins;
        // The argument varies the table size with the seed: seed 1 asks for 41 rows and seed 20
        // for 40 again.
        twins.Table("r", table.Specs(), table.Indexes(), table.Rows(40 + seed % 20));
        twins.Connect();
        for (int i = 0; i < 10 && done < count; ++i, ++done) {
            bool ordered = false;
            // Even passes ask for a live result and take their text from the live generator; odd
            // passes use the canned one. Both choices hang on the same parity and must change
            // together.
            twins.local.WantLiveResult = i % 2 == 0;
            std::string order;
            // Only one generator runs in a pass, and it reports ordering in its own way: the live
            // one through the text in order, the canned one through the flag ordered. The variable
            // of the other keeps its initial value, which is why the comparison below can simply
            // join the two with "or".
            const std::string text =
                i % 2 == 0 ? table.Next("r", &order).Velqor : canned.Next("r", ordered).Velqor;
            twins.ExpectSame(text, ordered || !order.empty());
        }
    }
}

TEST(RemoteStatementDifferential, JoinsGiveWhatTheyGiveLocally) {
    const int count = SampleOf("VELQOR_JOIN_SELECT_COUNT", 200);
    for (int done = 0, seed = 1; done < count; ++seed) {
        testing::TJoinGenerator generator(static_cast<uint32_t>(4200 + seed));
        RemoteSqlTwins twins;
        // The tables share one set of column specs, while indexes and rows are asked of the
        // generator again for each table. They are all declared before Connect, as in the other
        // tests here.
        for (int table = 0; table < testing::TJoinGenerator::kTableCount; ++table)
            twins.Table(testing::TJoinGenerator::TableName(table), testing::TJoinGenerator::Specs(),
                        generator.Indexes(), generator.Rows());
        twins.Connect();
        for (int i = 0; i < 10 && done < count; ++i, ++done) {
            // Passes 0, 3, 6 and 9 ask for a live result, the other six for a canned one.
            twins.local.WantLiveResult = i % 3 == 0;
            twins.ExpectSame(generator.Next().Velqor, false);
        }
    }
}

TEST(RemoteStatementDifferential, SetOperationsGiveWhatTheyGiveLocally) {
    const int count = SampleOf("VELQOR_SET_OPERATION_COUNT", 60);
    for (int done = 0, seed = 1; done < count; ++seed) {
        testing::TSetOperationGenerator generator(static_cast<uint32_t>(7200 + seed));
        RemoteSqlTwins twins;
        for (const char* name : {"p", "q", "r", "x", "y"}) {
            // The names p, q and r sort before 'x', so their rows may hold nulls; x and y are made
            // without them.
            const bool nulls = name[0] < 'x';
            // Only y gets an index, on its first column, and it is the table named second in the
            // NextIn statements below. The row count runs from 8 to 20 with the seed: seed 12 asks
            // for 20, seed 13 for 8.
            twins.Table(name, generator.Specs(),
                        name[0] == 'y' ? std::vector<std::vector<int>>{{1}} : std::vector<std::vector<int>>{},
                        generator.Rows(8 + seed % 13, nulls));
        }
        twins.Connect();
        // A pass runs two comparisons, a chain and an IN statement, but adds one to done. A count
        // of 6 therefore compares twelve statements, all in the world of seed 1.
        for (int i = 0; i < 8 && done < count; ++i, ++done) {
            const testing::TSetOperationChain chain = generator.NextChain({"p", "q", "r"});
            twins.ExpectSame(chain.Text, chain.Ordered);
            twins.ExpectSame(generator.NextIn("p", "y"), false);
        }
    }
}

TEST(RemoteStatementDifferential, DataChangesAffectTheRowsTheyAffectLocally) {
    const int count = SampleOf("VELQOR_DATA_CHANGE_COUNT", 200);
    for (int done = 0, seed = 1; done < count; ++seed) {
        testing::TDataChangeGenerator generator(static_cast<uint32_t>(3100 + seed));
        // A reference to the generator's own table, so that the changes it writes fit the columns
        // and indexes given to r and s.
        testing::TLiveTableGenerator& table = generator.Table();
        RemoteSqlTwins twins;
        twins.Table("r", table.Specs(), table.Indexes(), table.Rows(30 + seed % 20));
        twins.Table("s", table.Specs(), table.Indexes(), table.Rows(12));
        std::vector<TRow> joined;
        // Gives j 21 rows with even keys from -20 to 20. The remainder keeps the sign of its left
        // operand, so v can fall below -30: with seed 1, k = 20 gives 141 % 61 - 30 = -11, but k =
        // -20 gives -139 % 61 - 30 = -47.
        for (int k = -20; k <= 20; k += 2)
            joined.push_back({testing::TCell::Of(k), testing::TCell::Of((k * 7 + seed) % 61 - 30)});
        twins.Table("j", {{"k", dtInteger}, {"v", dtInteger}}, {{1}}, joined);
        twins.Connect();
        for (int i = 0; i < 10 && done < count; ++i, ++done) {
            // Changes pile up within a world: a statement starts from the rows that the earlier
            // ones left on both sides, so a difference would carry over into later passes.
            twins.ExpectSame(generator.Next("r", "s", "j").Velqor, false);
            // The full read of r after the change finds wrong values that equal counts of affected
            // rows would hide. The flag is not set back, so later changes in this world run with
            // it false too.
            twins.local.WantLiveResult = false;
            twins.ExpectSame("select * from r", false);
        }
    }
}

// Tables created, altered, indexed, renamed and dropped by SQL through the
// session and in a twin folder in process, rows added between through each
// side's cursor: after every step both describe the same columns and
// indexes and hold the same rows, and a refused step fails alike. The
// random steps seldom fail, so a table of refused definitions follows.
TEST(RemoteStatementDifferential, DefinitionsGiveWhatTheyGiveLocally) {
    const int count = SampleOf("VELQOR_DEFINITION_COUNT", 12);
    // Rounds stop at the first failure, since the seed in the trace is enough to run that round
    // again.
    for (int round = 0; round < count && !::testing::Test::HasFailure(); ++round) {
        SCOPED_TRACE("seed " + std::to_string(round));
        RemoteSqlTwins twins;
        twins.Connect();
        // The twin's folder has to exist before the local session opens it as a database.
        std::filesystem::create_directories(twins.folder / "twin");
        TDataDirectory* twin =
            twins.local.Session.OpenDataDirectory("Twin", twins.folder / "twin", false, false, true);
        // Both engines offer the same interface, one over the client's database and one over the
        // twin, so the steps can drive them with identical texts and rows.
        testing::TVelqorDefinitionEngine remote(*twins.remoteDatabase, false);
        testing::TVelqorDefinitionEngine local(*twin, false);
        testing::TDefinitionSteps steps(static_cast<uint32_t>(round), remote, local, true);
        steps.Run(25);
        // The refused texts don't depend on the seed, so one round is enough for them.
        if (round == 0) {
            // Both rows hold 1 in column a, which is what makes the unique index on f (a) in the
            // list below impossible.
            const std::vector<TRow> rows = {{testing::N(1), testing::S("a")},
                                            {testing::N(1), testing::S("b")}};
            // The casts give the list a single element type; without them the braces would hold
            // two unrelated pointer types and the loop would not compile.
            for (testing::TDefinitionEngine* engine : {static_cast<testing::TDefinitionEngine*>(&remote),
                                                       static_cast<testing::TDefinitionEngine*>(&local)}) {
                ASSERT_EQ(engine->Execute("create table f (a integer, b varchar(8))", "").Code, 0);
                engine->Insert("f", rows);
            }
            // Each text needs f as it was just filled, so a refused step must leave it unchanged
            // for the next. The last text puts the unknown type on its second line, which gives
            // the Line and Column comparisons more to check than a one-line statement.
            const char* refused[] = {
                "create table f (a integer)",
                "create unique index u on f (a)",
                "create index i on f (missing)",
                "alter table f drop missing",
                "alter table f add a integer",
                "rename table missing to g",
                "drop table missing",
                "drop index f.nothing",
                "create table g (a integer,\n  b nonsense)",
            };
            for (const char* text : refused) {
                SCOPED_TRACE(text);
                const testing::TRaised theirs = remote.Execute(text, "");
                const testing::TRaised mine = local.Execute(text, "");
                // Without this, a text that both sides accepted would pass, as two codes of 0 are
                // equal.
                EXPECT_NE(mine.Code, 0);
                EXPECT_EQ(theirs.Code, mine.Code);
                EXPECT_EQ(theirs.Message, mine.Message);
                EXPECT_EQ(theirs.Line, mine.Line);
                EXPECT_EQ(theirs.Column, mine.Column);
                // A refused statement must also leave both tables alike: a definition or row
                // changed on one side only shows up here even when the errors match.
                EXPECT_EQ(remote.Definition("f"), local.Definition("f"));
                EXPECT_EQ(remote.Rows("f"), local.Rows("f"));
            }
        }
        // Closed through the session that opened it, at the end of the round, before twins and its
        // folder go out of scope.
        twins.local.Session.CloseDataDirectory(twin, false);
    }
}

} // namespace
} // namespace velqor

namespace velqor {
namespace {

using testing::N;
using testing::S;

// Vehicles v (k, s) with an index on k, the client connected.
class RemoteStatements : public ::testing::Test {
  protected:
    // Fills v with keys 1 to 6 and texts "v1" to "v6"; the row counts and key ranges in the tests
    // below rest on these six rows. Connect gets the counter so that tests can tell how many
    // requests a call cost.
    RemoteStatements() {
        std::vector<TRow> rows;
        for (int k = 1; k <= 6; ++k)
            rows.push_back({N(k), S("v" + std::to_string(k))});
        twins.Table("v", {{"k", dtInteger}, {"s", dtString, 10}}, {{1}}, rows);
        twins.Connect(&twins.counter);
    }

    // Makes a statement on the client's database and prepares it. The statement is owned by twins
    // through a pointer, so the returned reference stays good while later calls grow the vector.
    // Live is set first because preparing already settles which kind of result the statement has.
    // The two ones are the line and column at which the text is taken to start.
    TQueryStatement& Prepared(const std::string& Text, bool Live = false) {
        twins.remoteStatements.push_back(std::make_unique<TQueryStatement>(*twins.remoteDatabase));
        TQueryStatement& statement = *twins.remoteStatements.back();
        statement.SetWantLiveResult(Live);
        statement.PrepareStatement(Text, 1, 1);
        return statement;
    }
    // Returns the result cursor, or null when the statement sets none, as the caller's variable
    // starts out null. Completed, if given, receives what ExecuteStatement returned; the abort
    // test depends on it.
    static TDataCursor* Execute(TQueryStatement& Statement, const TStatementParameters& Params = {},
                                bool* Completed = nullptr) {
        TDataCursor* result = nullptr;
        std::string plan;
        const bool done = Statement.ExecuteStatement(result, Params, false, plan, true, false, false);
        if (Completed != nullptr) *Completed = done;
        return result;
    }
    // Counts by reading the rows through the client's own session, so it also sees changes of a
    // transaction that is still open there. Each call adds another prepared statement to twins.
    int Count() {
        TQueryStatement& statement = Prepared("select * from v");
        return int(testing::TSqlTableWorld::ReadRows(*Execute(statement)).size());
    }

    RemoteSqlTwins twins;
};

TEST_F(RemoteStatements, ASelectExecutedAgainKeepsItsHandleAndReadsTheFreshResult) {
    // The order of the two passes matters. The canned pass sees keys 3 to 6 and then adds key 10,
    // so the live pass starts from five rows.
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live);
        TQueryStatement& select = Prepared("select k, s from v where k > 2", live);
        EXPECT_EQ(select.IsLiveResult(), live);
        // The result exists once the statement is prepared, before any execution, so its address
        // and handle can be noted here and compared after the later runs.
        TDataCursor* result = select.ResultTable();
        ASSERT_NE(result, nullptr);
        const int32_t handle = result->RemoteID();
        EXPECT_GT(handle, 0);
        EXPECT_EQ(Execute(select), result);
        const size_t before = testing::TSqlTableWorld::ReadRows(*result).size();
        EXPECT_EQ(before, live ? 5u : 4u) << "the canned run's insert is there";
        // The key is 10 in the canned pass and 11 in the live one. Both satisfy k > 2, so the
        // repeated SELECT must find exactly one row more.
        Execute(Prepared("insert into v (k, s) values (" + std::to_string(10 + live) + ", 'new')"));
        EXPECT_EQ(Execute(select), result) << "the same local result";
        EXPECT_EQ(result->RemoteID(), handle) << "the same server handle";
        EXPECT_EQ(testing::TSqlTableWorld::ReadRows(*result).size(), before + 1);
        // The record count has to follow the new execution too; a number kept from the first run
        // would still be one short.
        EXPECT_EQ(result->RecordCount(), int32_t(before + 1));
    }
}

// The rows of a result read from its start to the failed read after the
// last, and the next-record requests that took.
struct TReadOut {
    std::vector<TRow> Rows;
    size_t Requests = 0;
};
TReadOut ReadToTheEnd(TDataCursor& Result, testing::TRequestCounter& Counter) {
    // Clearing the counter here leaves out whatever the execution cost: only the next-record
    // requests of this read are counted.
    Counter.Codes.clear();
    TReadOut out;
    out.Rows = testing::TSqlTableWorld::ReadRows(Result);
    out.Requests = Counter.Count(REQUEST_GETNEXTRECORD);
    return out;
}

// An execution and the read of its result from the start to the end, and
// every request that took.
TReadOut ExecuteAndRead(TQueryStatement& Statement, const TStatementParameters& Params,
                        testing::TRequestCounter& Counter) {
    // Cleared before the execution, so that Requests covers it together with the whole read.
    // Unlike ReadToTheEnd, this counts requests of any kind, so an extra move or state request
    // would show up.
    Counter.Codes.clear();
    TDataCursor* result = nullptr;
    std::string plan;
    Statement.ExecuteStatement(result, Params, false, plan, false, false, false);
    TReadOut out;
    out.Rows = testing::TSqlTableWorld::ReadRows(*result);
    out.Requests = Counter.Codes.size();
    return out;
}

TEST_F(RemoteStatements, AResultsRowsComeWithItsExecutionAndItsEndInOneRequestWhenTheyFit) {
    // Keys 1 .. 40: more rows than one request asks for.
    TQueryStatement& insert = Prepared("insert into v (k, s) values (?, 'w')");
    // One prepared insert runs 34 times with a new key, which brings the six rows of the fixture
    // to 40.
    for (int k = 7; k <= 40; ++k) {
        testing::TParameterValues key;
        key.Add(dtInteger, N(k));
        Execute(insert, key.Params());
    }
    // Builds the expected rows with both bounds included. Keys up to 6 carry the fixture's texts
    // and the later ones "w", so rowsOf(1, 40) is the whole table.
    const auto rowsOf = [](int First, int Last) {
        std::vector<TRow> rows;
        for (int k = First; k <= Last; ++k)
            rows.push_back({N(k), S(k <= 6 ? "v" + std::to_string(k) : "w")});
        return rows;
    };
    struct TCase {
        const char* Text;
        int32_t Key;
        std::vector<TRow> Rows;
        // Follows from the 32 rows an execution carries. Five rows leave room for the end, so one
        // request does. Exactly 32 rows fill the reply without the end, and the failed read after
        // them costs a second request. With 40 rows the second request brings the last 8 and the
        // end.
        size_t Requests;
    };
    // The execution carries the first 32 rows (and the end when it falls
    // among them); the move to the start before the first read stays here.
    const TCase cases[] = {
        {"select k, s from v where k = ?", 3, rowsOf(3, 3), 1},
        {"select k, s from v where k = ?", 99, {}, 1},
        {"select k, s from v where k < ?", 6, rowsOf(1, 5), 1},
        {"select k, s from v where k < ?", 33, rowsOf(1, 32), 2},
        {"select k, s from v where k < ?", 99, rowsOf(1, 40), 2},
    };
    for (const bool live : {false, true}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Text) + " " + std::to_string(c.Key) + (live ? " live" : " canned"));
            TQueryStatement& select = Prepared(c.Text, live);
            testing::TParameterValues values;
            values.Add(dtInteger, N(c.Key));
            // Twice: each execution sizes the reads to its own rows.
            for (int run = 0; run < 2; ++run) {
                const TReadOut read = ExecuteAndRead(select, values.Params(), twins.counter);
                // The SELECTs have no ORDER BY, so the rows read are sorted before they meet the
                // expected ones, which are listed in key order.
                EXPECT_EQ(testing::Sorted(read.Rows), c.Rows);
                EXPECT_EQ(read.Requests, c.Requests);
            }
        }
    }
}

TEST_F(RemoteStatements, AReadAheadTheCallerSetsOnAResultStays) {
    TQueryStatement& select = Prepared("select k, s from v where k > 1", true);
    TDataCursor* result = Execute(select);
    // Set between two executions: the second one sizes reads to its own rows, and must not do so
    // over a value the caller chose.
    result->SetRecordsToRead(2);
    EXPECT_EQ(Execute(select), result);
    // The condition k > 1 leaves keys 2 to 6, read as two, two and one. The execution itself is
    // not in this count.
    const TReadOut read = ReadToTheEnd(*result, twins.counter);
    EXPECT_EQ(read.Rows.size(), 5u);
    EXPECT_EQ(read.Requests, 3u) << "two rows per request, the end with the fifth";
    EXPECT_EQ(result->RecordsToRead(), 2);
}

TEST_F(RemoteStatements, ParametersBindOnTheServerAsLocally) {
    TQueryStatement& select = Prepared("select s from v where k = ? or s = ?");
    EXPECT_EQ(select.ParametersCount(), 2);
    struct TCase {
        testing::TCell Key;
        testing::TCell Text;
        std::vector<TRow> Rows;
    };
    // A comparison with a null parameter is never true in SQL. In the second case only k = 4 can
    // match, and with two nulls no row does.
    const TCase cases[] = {
        {N(3), S("v5"), {{S("v3")}, {S("v5")}}},
        {N(4), testing::Null, {{S("v4")}}},
        {testing::Null, testing::Null, {}},
    };
    for (const TCase& c : cases) {
        testing::TParameterValues values;
        // Values are added in the order of the question marks: first the one for k, then the one
        // for s.
        values.Add(dtInteger, c.Key);
        values.Add(dtString, c.Text);
        TDataCursor* result = Execute(select, values.Params());
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(testing::Sorted(testing::TSqlTableWorld::ReadRows(*result)), c.Rows);
    }
}

TEST_F(RemoteStatements, TransactionStatementsMoveTheClientsDatabaseWithTheServers) {
    TDataDirectory& database = *twins.remoteDatabase;
    struct TStep {
        const char* Text;
        bool InTransaction;
        int Rows;
    };
    // The steps are one sequence and can't be reordered: Rows is the size of v after all steps so
    // far. The first insert raises 6 to 7 and the rollback takes it back; the committed insert of
    // key 21 stays until the last transaction deletes it.
    const TStep steps[] = {
        {"start transaction", true, 6},
        {"insert into v (k, s) values (20, 'a')", true, 7},
        {"rollback", false, 6},
        {"start transaction", true, 6},
        {"insert into v (k, s) values (21, 'b')", true, 7},
        {"commit", false, 7},
        {"start transaction with v", true, 7},
        {"delete from v where k = 21", true, 6},
        {"commit", false, 6},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Text);
        Execute(Prepared(step.Text));
        // The statement runs on the server, yet the client's own database object has to report the
        // change of state.
        EXPECT_EQ(database.InTransaction(), step.InTransaction);
        EXPECT_EQ(twins.serverDatabase->InTransaction(), false) << "the server's own session is apart";
        // Read within the same session, so the uncommitted insert counts as 7 and the uncommitted
        // delete as 6.
        EXPECT_EQ(Count(), step.Rows);
    }
}

TEST_F(RemoteStatements, AnAbortedDeleteStopsAsItDoesLocally) {
    // Ask is static so that it can serve as a plain callback, with the object passed back through
    // Data. The first call already raises Calls to 1 and asks for the abort.
    struct TAbort {
        int Calls = 0;
        static bool Ask(void* Data, uint16_t, bool& Abort) {
            Abort = ++static_cast<TAbort*>(Data)->Calls >= 1;
            return true;
        }
    };
    TAbort remote;
    TQueryStatement& removal = Prepared("delete from v where k > 0");
    removal.SetAbortProgressCallback(&remote, &TAbort::Ask);
    // Starts as true so that the later check for false shows that the execution reported it.
    bool completed = true;
    Execute(removal, {}, &completed);

    TAbort local;
    // The same text, callback and abort point in process supply the expected outcome, so no fixed
    // number of deleted rows is written into the test.
    TQueryStatement& localRemoval = twins.local.NewStatement();
    localRemoval.PrepareStatement("delete from v where k > 0", 1, 1);
    localRemoval.SetAbortProgressCallback(&local, &TAbort::Ask);
    TDataCursor* none = nullptr;
    std::string plan;
    const bool localCompleted = localRemoval.ExecuteStatement(none, {}, false, plan, true, false, false);

    EXPECT_GT(remote.Calls, 0) << "the server asked through the client";
    EXPECT_EQ(completed, localCompleted);
    EXPECT_FALSE(completed);
    EXPECT_EQ(removal.RowsAffected(), localRemoval.RowsAffected());
    // Ties the reported count to the table: whatever number the aborted delete claims, exactly
    // that many rows must be gone from the six.
    EXPECT_EQ(Count(), 6 - removal.RowsAffected());
}

TEST_F(RemoteStatements, AResultWrittenIntoTheDatabaseGivesTheUserNoMoreRightsThere) {
    twins.server.AddServerUser("leo", "senha", "", false, 8);
    // The rights are a bit mask with one bit for each right. This user may read and create tables
    // but has no right to delete rows.
    twins.server.AddServerDatabaseUser("Frota", "leo", (1 << drRead) | (1 << drCreate));
    TDataSession& leo = twins.Remote(nullptr, "leo", "senha");
    TDataDirectory* database = leo.OpenDataDirectory("Frota", "", false, false, true);
    // Runs a text in leo's session and returns the error code, or 0 if nothing was raised. The
    // statement lives only inside the call, so no result stays open between the runs.
    const auto run = [&](const std::string& Text) {
        return testing::EngineErrorOf([&] {
            TQueryStatement statement(*database);
            statement.PrepareStatement(Text, 1, 1);
            Execute(statement);
        });
    };
    // The order matters: writing the result comes first, so that the refused delete shows the
    // user's rights to be unchanged after it.
    EXPECT_EQ(run("select k, s into copia from v"), 0);
    EXPECT_EQ(run("select * from copia"), 0);
    EXPECT_EQ(run("delete from v"), VELQOR_REMOTENOTAUTH) << "the result's database is the user's own one";
    EXPECT_EQ(Count(), 6);
}

TEST_F(RemoteStatements, ASavedResultStaysInsideTheDatabasesTheServerNames) {
    std::filesystem::create_directories(twins.folder / "outro");
    twins.server.AddServerDatabase("Outro", "", twins.folder / "outro");
    // Read is the only right given on this database, so saving a table there has to fail although
    // the database is known to the server.
    twins.server.AddServerDatabaseUser("Outro", "ana", 1 << drRead);
    // A folder that exists on disk but is not registered as a database. Its refusal can't be put
    // down to a missing path.
    const std::string outside = twins.folder / "fora";
    std::filesystem::create_directories(outside);
    // Selects keys 4, 5 and 6, the three rows that the copy must hold at the end.
    TQueryStatement& select = Prepared("select k, s from v where k > 3");
    Execute(select);
    struct TCase {
        std::string Database;
        std::string Table;
        uint16_t Code;
    };
    const TCase cases[] = {
        {"", "copia", 0},
        {"Frota", "copia2", 0},
        {"", "../copia", VELQOR_REMOTENOTAUTH},
        {"", "/tmp/copia", VELQOR_REMOTENOTAUTH},
        {"Outro", "copia", VELQOR_REMOTENOTAUTH},
        {outside, "copia", VELQOR_REMOTENODB},
        {"Desconhecida", "copia", VELQOR_REMOTENODB},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Database + " " + c.Table);
        // One executed result is saved again and again, so a refused save must not spoil it for
        // the next case.
        EXPECT_EQ(testing::EngineErrorOf([&] { select.SaveResultToTable(c.Database, c.Table, false); }),
                  c.Code);
    }
    EXPECT_TRUE(std::filesystem::is_empty(outside)) << "nothing written where no database is";
    // Compares the file name without its extension, so a file of the table would be noticed
    // whatever its extension.
    for (const auto& entry : std::filesystem::directory_iterator(twins.folder / "outro"))
        EXPECT_NE(entry.path().stem(), "copia") << "nothing written without the right";
    EXPECT_EQ(testing::TSqlTableWorld::ReadRows(*Execute(Prepared("select * from copia2"))).size(), 3u);
}

TEST_F(RemoteStatements, FailuresArriveWithTheirCodeLineAndColumn) {
    struct TCase {
        const char* Text;
        // Where the text is taken to start, not where the error is expected. A start of 3, 5 shows
        // whether both sides reckon positions from it in the same way; the expected position
        // itself comes from the local run.
        int32_t Line;
        int32_t Column;
    };
    const TCase cases[] = {
        {"select k from v where", 3, 5},          {"select k\nfrom v where k = = 1", 3, 5},
        {"select nothing from v", 1, 1},          {"select k from missing", 1, 1},
        {"insert into v (k) values ('x')", 1, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        testing::TRaised mine, theirs;
        try {
            twins.local.NewStatement().PrepareStatement(c.Text, c.Line, c.Column);
        } catch (const EVELQOREngineError& e) {
            mine = {e.ErrorCode, e.ErrorMessage, e.ErrorLine, e.ErrorColumn};
        }
        twins.remoteStatements.push_back(std::make_unique<TQueryStatement>(*twins.remoteDatabase));
        try {
            twins.remoteStatements.back()->PrepareStatement(c.Text, c.Line, c.Column);
        } catch (const EVELQOREngineError& e) {
            theirs = {e.ErrorCode, e.ErrorMessage, e.ErrorLine, e.ErrorColumn};
        }
        // If the local side raised nothing, the comparisons below would hold for two untouched
        // records.
        EXPECT_NE(mine.Code, 0);
        EXPECT_EQ(theirs.Code, mine.Code);
        EXPECT_EQ(theirs.Message, mine.Message);
        EXPECT_EQ(theirs.Line, mine.Line);
        EXPECT_EQ(theirs.Column, mine.Column);
    }
}

} // namespace
} // namespace velqor

namespace velqor {
namespace {

// A logged-in raw connection with "Frota" open and a statement prepared.
class RawStatements : public ::testing::Test {
  protected:
    // Sets up in a fixed order: the table before the server starts, then connect, log in, open the
    // database and create the statement, since each request relies on the one before.
    RawStatements() {
        twins.Table("v", {{"k", dtInteger}, {"s", dtString, 10}}, {{1}}, {{testing::N(1), testing::S("a")}});
        twins.Start();
        raw = std::make_unique<testing::RawClient>(twins.client, twins.Port());
        EXPECT_EQ(raw->Connect(), 0);
        EXPECT_EQ(raw->Login("ana", "senha"), 0);
        auto opened = raw->Call(REQUEST_OPENDATADIR, [](TWireItemWriter& w) {
            w.PackString("Frota");
            w.PackBool(false);
        });
        // A failed open leaves 0 here. Tests that need a good setup check the handles they use.
        database = opened && opened->Code == 0 ? opened->Items().UnpackInt32() : 0;
        statement = Create();
    }
    // Creates another statement in the open database and returns its handle, or 0 if there was no
    // reply or an error code.
    int32_t Create() {
        auto reply = raw->Call(REQUEST_CREATESTMT, [&](TWireItemWriter& w) { w.PackInt32(database); });
        return reply && reply->Code == 0 ? reply->Items().UnpackInt32() : 0;
    }
    // Returns the whole reply rather than its code, because some tests go on to read the
    // description of the result set from it. The request is packed for the current wire version,
    // so the older peer further down packs its own.
    std::optional<testing::RawReply> Prepare(int32_t Statement, const std::string& Text) {
        TPrepareStatementRequest q;
        q.Statement = Statement;
        q.SQLText = Text;
        return raw->Call(REQUEST_PREPARESTMT, [&](TWireItemWriter& w) { q.Pack(w, kWireEngineVersion); });
    }
    // An execution whose parameter block Block writes.
    int32_t Execute(int32_t Statement, const testing::RawItems& Block) {
        // The items go in the order the server reads them: handle, parameter block, four flags.
        // Nothing follows the flags, so no first rows are asked for.
        return raw->Result(REQUEST_EXECUTESTMT, [&](TWireItemWriter& w) {
            w.PackInt32(Statement);
            Block(w);
            w.PackBool(false);
            w.PackBool(false);
            w.PackBool(false);
            w.PackBool(false);
        });
    }
    // A parameter block with a count of zero, for statements without question marks.
    static void NoValues(TWireItemWriter& w) { w.PackWord(0); }

    testing::RemoteSqlTwins twins;
    std::unique_ptr<testing::RawClient> raw;
    int32_t database = 0;
    int32_t statement = 0;
};

TEST_F(RawStatements, HandlesThatNameNoStatementAreRefusedAndTheSessionGoesOn) {
    // With a failed setup the handle would be 0, and the refusals below would say nothing.
    ASSERT_GT(statement, 0);
    // Handles around the valid one and far out of range: zero, negative, the next one not yet
    // given out, and the largest possible. Freeing, preparing and executing must all refuse them
    // with the same code.
    for (const int32_t handle : {0, -1, statement + 1, 2049, INT32_MAX}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(raw->Result(REQUEST_FREESTMT, [&](TWireItemWriter& w) { w.PackInt32(handle); }), 11308);
        EXPECT_EQ(Prepare(handle, "select * from v")->Code, 11308);
        EXPECT_EQ(Execute(handle, &NoValues), 11308);
    }
    EXPECT_EQ(raw->Result(REQUEST_CREATESTMT, [&](TWireItemWriter& w) { w.PackInt32(database + 99); }),
              11308);
    // After all those refusals the real handle still has to prepare and run, so a bad handle costs
    // neither the connection nor the statement.
    EXPECT_EQ(Prepare(statement, "select * from v")->Code, 0);
    EXPECT_EQ(Execute(statement, &NoValues), 0);
    EXPECT_EQ(raw->Result(REQUEST_FREESTMT, [&](TWireItemWriter& w) { w.PackInt32(statement); }), 0);
    // A freed handle is as unknown as one never given out, so the second request is refused.
    EXPECT_EQ(raw->Result(REQUEST_FREESTMT, [&](TWireItemWriter& w) { w.PackInt32(statement); }), 11308);
}

TEST_F(RawStatements, ParameterBlocksThatDoNotFitAreRefusedBeforeTheStatementRuns) {
    ASSERT_EQ(Prepare(statement, "insert into v (k, s) values (?, 'p')")->Code, 0);
    // Writes any count, but always one definition and one slot after it. Count, type, size and
    // slot bytes can thus contradict each other in ways a normal client would not send. The writer
    // captures by value because it runs after this call has returned.
    const auto block = [](uint16_t Count, uint8_t Type, uint16_t Size, std::vector<uint8_t> Slot) {
        return [=](TWireItemWriter& w) {
            w.PackWord(Count);
            TFieldDefinition d;
            d.DataType = Type;
            d.DataSize = Size;
            PackFieldDefinition(w, d);
            w.Pack(Slot);
        };
    };
    const struct {
        const char* What;
        testing::RawItems Block;
        int32_t Code;
    } cases[] = {
        {"count past the 1024 slots", block(1025, dtInteger, 4, {1, 5, 0, 0, 0}), VELQOR_UNCOMPRESS},
        {"count past what the message holds", block(3, dtInteger, 4, {1, 5, 0, 0, 0}), VELQOR_UNCOMPRESS},
        {"a slot shorter than its size", block(1, dtInteger, 4, {1, 5, 0}), VELQOR_UNCOMPRESS},
        {"a fixed type with another size", block(1, dtInteger, 2, {1, 5, 0}), VELQOR_UNCOMPRESS},
        {"a text without its terminator", block(1, dtString, 3, {1, 'a', 'b', 'c'}), VELQOR_SQLEXEC},
        {"a value as sent", block(1, dtInteger, 4, {1, 5, 0, 0, 0}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // The same prepared insert serves all cases, so the last one also shows that the refused
        // blocks before it left the statement usable.
        EXPECT_EQ(Execute(statement, c.Block), c.Code);
    }
    // Only the value that fitted was inserted.
    const int32_t select = Create();
    // The select has a statement of its own and is sent through Call, since Execute gives back
    // only the code and the row count is in the reply's items.
    ASSERT_EQ(Prepare(select, "select k from v")->Code, 0);
    auto reply = raw->Call(REQUEST_EXECUTESTMT, [&](TWireItemWriter& w) {
        w.PackInt32(select);
        NoValues(w);
        for (int i = 0; i < 4; ++i)
            w.PackBool(false);
    });
    ASSERT_TRUE(reply && reply->Code == 0);
    TWireItemReader items = reply->Items();
    // The row count is the second item, so the double before it has to be read off first. The
    // expected 2 is the fixture's row and the one insert that succeeded.
    items.UnpackDouble();
    EXPECT_EQ(items.UnpackInt32(), 2) << "rows of the select";
}

// What an execution's reply of a SELECT holds after its state: nothing
// (-1), or the first records' results.
struct TFirstRecordsRead {
    int32_t Code = 0;
    TCursorStateBlock State;
    std::vector<uint16_t> Results;
    bool Carried = false;
};
TFirstRecordsRead ExecuteForFirstRecords(testing::RawClient& Raw, int32_t Statement,
                                         std::optional<int32_t> FirstRows) {
    TFirstRecordsRead read;
    auto reply = Raw.Call(REQUEST_EXECUTESTMT, [&](TWireItemWriter& w) {
        w.PackInt32(Statement);
        w.PackWord(0);
        for (int i = 0; i < 4; ++i)
            w.PackBool(false);
        // Leaving the count out and sending 0 are different requests: without a value the message
        // ends after the four flags.
        if (FirstRows) w.PackInt32(*FirstRows);
    });
    if (!reply) {
        read.Code = -1;
        return read;
    }
    read.Code = reply->Code;
    if (read.Code != 0) return read;
    TWireItemReader items = reply->Items();
    items.UnpackDouble();
    items.UnpackInt32();
    read.State = UnpackStateOfItsSize(items);
    // Items left over after the state are the only sign that records came along; the reply has no
    // flag for it.
    read.Carried = !items.AtEnd();
    if (!read.Carried) return read;
    const int32_t count = items.UnpackInt32();
    // A record is three items: result code, state and the record itself. Only the code is kept,
    // but the other two must be read past to reach the next code.
    for (int32_t i = 0; i < count; ++i) {
        read.Results.push_back(items.UnpackWord());
        UnpackStateOfItsSize(items);
        items.SkipUnpack();
    }
    // Leftover bytes would mean that the count and the records sent do not agree.
    EXPECT_TRUE(items.AtEnd());
    return read;
}

TEST_F(RawStatements, FirstRecordsComeWithAnExecutionOnlyToAPeerThatKnowsAndAsksForThem) {
    // Gives v a second row, which the case table relies on: asking for one row yields a single 0,
    // asking for the maximum yields two rows and then the end.
    ASSERT_EQ(Prepare(statement, "insert into v (k, s) values (2, 'b')")->Code, 0);
    ASSERT_EQ(Execute(statement, &NoValues), 0);
    const int32_t select = Create();
    const auto prepared = Prepare(select, "select k, s from v");
    ASSERT_TRUE(prepared) << "no reply";
    ASSERT_EQ(prepared->Code, 0);
    TWireItemReader items = prepared->Items();
    // The description of the result set comes after five other items in the reply, and its cursor
    // handle is needed for the reads further down.
    for (int i = 0; i < 5; ++i)
        items.SkipUnpack();
    const int32_t result = UnpackResultSet(items).CursorHandle;
    constexpr uint16_t kEnd = 8706; // a read past the end
    struct TCase {
        const char* What;
        std::optional<int32_t> FirstRows;
        int32_t Code;
        bool Carried;
        std::vector<uint16_t> Results;
    };
    const TCase cases[] = {
        {"not asked, as older clients send it", std::nullopt, 0, false, {}},
        {"none asked", 0, 0, false, {}},
        {"fewer than the rows", 1, 0, true, {0}},
        {"the rows and the end", kMaxWireFirstRows, 0, true, {0, 0, kEnd}},
        {"a negative count", -1, VELQOR_UNCOMPRESS, false, {}},
        {"more than a reply carries", kMaxWireFirstRows + 1, VELQOR_UNCOMPRESS, false, {}},
        {"a huge count", INT32_MAX, VELQOR_UNCOMPRESS, false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const TFirstRecordsRead read = ExecuteForFirstRecords(*raw, select, c.FirstRows);
        EXPECT_EQ(read.Code, c.Code);
        EXPECT_EQ(read.Carried, c.Carried);
        EXPECT_EQ(read.Results, c.Results);
        // A refused count has no state to go on from. The next case runs on the same statement, so
        // a refusal must leave it usable.
        if (read.Code != 0) continue;
        // The state describes the position before the first row, even when the reply has already
        // carried rows past it.
        EXPECT_TRUE(read.State.Bof);
        // A client that reads from the start all the same gets the first
        // row: the server's cursor, read ahead, goes back to the client's.
        auto first = raw->Call(REQUEST_GETNEXTRECORD, [&](TWireItemWriter& w) {
            // Describes the client's position: the bookmark from the reply and the flag for the
            // start. The request then asks for a single record from there.
            TPositionPrefix start;
            start.Bookmark = read.State.Bookmark;
            start.Bof = true;
            TReadAheadRequest{result, start, 1}.Pack(w, {});
        });
        ASSERT_TRUE(first && first->Code == 0);
        TWireItemReader record = first->Items();
        EXPECT_EQ(record.UnpackWord(), 0);
        EXPECT_EQ(UnpackStateOfItsSize(record).RecordNumber, 1);
    }

    // A peer of an earlier version is answered as before, whatever follows
    // its request's items.
    auto older = std::make_unique<testing::RawClient>(twins.client, twins.Port());
    // This connection announces a lower wire version. It has its own session, so the database and
    // the statement are opened again instead of using the handles of raw.
    ASSERT_EQ(older->Connect(kWireEngineVersion - 100), 0);
    ASSERT_EQ(older->Login("ana", "senha"), 0);
    auto opened = older->Call(REQUEST_OPENDATADIR, [](TWireItemWriter& w) {
        w.PackString("Frota");
        w.PackBool(false);
    });
    ASSERT_TRUE(opened && opened->Code == 0);
    const int32_t olderDatabase = opened->Items().UnpackInt32();
    auto created = older->Call(REQUEST_CREATESTMT, [&](TWireItemWriter& w) { w.PackInt32(olderDatabase); });
    ASSERT_TRUE(created && created->Code == 0);
    const int32_t olderStatement = created->Items().UnpackInt32();
    TPrepareStatementRequest q;
    q.Statement = olderStatement;
    q.SQLText = "select k, s from v";
    EXPECT_EQ(
        older->Result(REQUEST_PREPARESTMT, [&](TWireItemWriter& w) { q.Pack(w, kWireEngineVersion - 100); }),
        0);
    // Asks for the largest count that a current peer was granted above; the request has to
    // succeed, but without any records in the reply.
    const TFirstRecordsRead read = ExecuteForFirstRecords(*older, olderStatement, kMaxWireFirstRows);
    EXPECT_EQ(read.Code, 0);
    EXPECT_FALSE(read.Carried);
}

TEST_F(RawStatements, AClientCannotCloseAStatementsResultFromUnderIt) {
    const auto prepared = Prepare(statement, "select * from v");
    ASSERT_TRUE(prepared && prepared->Code == 0);
    TWireItemReader items = prepared->Items();
    for (int i = 0; i < 5; ++i)
        items.SkipUnpack();
    const int32_t result = UnpackResultSet(items).CursorHandle;
    ASSERT_GT(result, 0);
    // The close is answered with 0 but must not take effect, as the cursor belongs to the
    // statement. The free after it is refused outright, and the next two requests show that both
    // the statement and its cursor still work.
    EXPECT_EQ(raw->Result(REQUEST_CLOSECURSOR, [&](TWireItemWriter& w) { w.PackInt32(result); }), 0);
    EXPECT_EQ(raw->Result(REQUEST_FREECURSOR, [&](TWireItemWriter& w) { w.PackInt32(result); }), 11308);
    EXPECT_EQ(Execute(statement, &NoValues), 0);
    EXPECT_EQ(raw->Result(REQUEST_SETTOBEGIN, [&](TWireItemWriter& w) { w.PackInt32(result); }), 0)
        << "the result is still open";
    // Freeing the statement is what ends the cursor: the same move that succeeded a moment ago is
    // then refused for an unknown handle.
    EXPECT_EQ(raw->Result(REQUEST_FREESTMT, [&](TWireItemWriter& w) { w.PackInt32(statement); }), 0);
    EXPECT_EQ(raw->Result(REQUEST_SETTOBEGIN, [&](TWireItemWriter& w) { w.PackInt32(result); }), 11308)
        << "the result went with its statement";
}

} // namespace
} // namespace velqor
