// Single-row INSERT ... VALUES beside SQLite, as the program enters a
// fleet's entries: 100,000 rows per iteration through one statement
// prepared once, bound with each row's values, in transactions of 10,000
// rows committed with a forced flush (START TRANSACTION ... COMMIT FLUSH;
// SQLite BEGIN ... COMMIT in its default rollback journal with synchronous
// FULL), into a table with a primary and one secondary index that grows
// from iteration to iteration on both sides alike.
//
// The engine runs twice: with a hand-built record of integers (the bare
// statement), and with the values set on a query's parameter collection and
// built into the hand-over for every row, as the query component does.
//
// Run with --benchmark_filter='InsertValuesForced' to see the three.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/bench_cursor_rows.h"
#include "bench/bench_integer_params.h"
#include "bench/bench_size.h"
#include "bench/bench_sql_database.h"
#include "bench/bench_sqlite.h"
#include "bench/bench_table.h"
#include "components/param_hand_over.h"
#include "components/velqor_params.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"

namespace {

using namespace velqor;

const long kRowsPerIteration = 100000;
const long kRowsPerTransaction = 10000;

// Row i's secondary value, spread so that the secondary index takes its
// keys out of order.
int32_t ValueOf(long i) {
    return static_cast<int32_t>((static_cast<uint64_t>(i) * 2654435761u) % 1000003);
}

// WithParams: the values pass through a parameter collection.
template <bool WithParams> class VelqorInserts {
  public:
    VelqorInserts() {
        TCursorCreateParams create = bench::BenchTable({bench::BenchField(1, "K", dtInteger, 0, 0),
                                                        bench::BenchField(2, "V", dtInteger, 0, 0),
                                                        bench::BenchField(3, "X", dtInteger, 0, 0)},
                                                       {bench::KeyOn("", 1, true), bench::KeyOn("ByV", 2)});
        db.MakeTable("T_INSERT", create, 0, {0, 1}, [](TDataCursor&, std::vector<uint8_t>&, long) {});
        start = db.Prepare("start transaction");
        insert = db.Prepare("insert into T_INSERT values (?, ?, ?)");
        commit = db.Prepare("commit flush");
        k = params.CreateParam(ftInteger, "k");
        v = params.CreateParam(ftInteger, "v");
        x = params.CreateParam(ftInteger, "x");
    }
    ~VelqorInserts() {
        start.reset();
        insert.reset();
        commit.reset();
    }

    void Begin() { Run(*start, {}); }
    // Whether the row went in.
    bool Insert(long i) {
        if constexpr (WithParams) {
            k->SetAsInteger(static_cast<int32_t>(i + 1));
            v->SetAsInteger(ValueOf(i));
            x->SetAsInteger(static_cast<int32_t>(i % 1000));
            params.BuildDefinitions(handOver);
            Run(*insert, handOver.Parameters());
        } else {
            bare.Set(0, static_cast<int32_t>(i + 1));
            bare.Set(1, ValueOf(i));
            bare.Set(2, static_cast<int32_t>(i % 1000));
            Run(*insert, bare.Params);
        }
        return insert->RowsAffected() == 1;
    }
    void Commit() { Run(*commit, {}); }

    // Declared first: the statements close before the database does.
    bench::TSqlBenchDatabase db;

  private:
    static void Run(TQueryStatement& Statement, const TStatementParameters& Params) {
        TDataCursor* result = nullptr;
        std::string plan;
        Statement.ExecuteStatement(result, Params, false, plan, false, false, false);
    }

    std::unique_ptr<TQueryStatement> start, insert, commit;
    bench::TIntegerParams bare{3};
    TVELQORParams params;
    TVELQORParam *k = nullptr, *v = nullptr, *x = nullptr;
    TParamHandOver handOver;
};

class SqliteInserts {
  public:
    SqliteInserts() {
        db.Exec("CREATE TABLE t(k INTEGER PRIMARY KEY, v INTEGER, x INTEGER)");
        db.Exec("CREATE INDEX tv ON t(v)");
        insert = std::make_unique<bench::TSqliteStatement>(db.db, "INSERT INTO t VALUES(?, ?, ?)");
    }

    void Begin() { db.Exec("BEGIN"); }
    bool Insert(long i) {
        sqlite3_bind_int(insert->st, 1, static_cast<int32_t>(i + 1));
        sqlite3_bind_int(insert->st, 2, ValueOf(i));
        sqlite3_bind_int(insert->st, 3, static_cast<int32_t>(i % 1000));
        const bool done = sqlite3_step(insert->st) == SQLITE_DONE;
        sqlite3_reset(insert->st);
        return done;
    }
    void Commit() { db.Exec("COMMIT"); }

  private:
    bench::TSqliteDatabase db{{.CacheMiB = bench::LargeCacheMiB}};
    // Prepared once the table exists.
    std::unique_ptr<bench::TSqliteStatement> insert;
};

// Each iteration the next kRowsPerIteration rows, a transaction per
// kRowsPerTransaction.
template <class TSide> void RunInserts(benchmark::State& state) {
    TSide side;
    const long perIteration = bench::Scaled(kRowsPerIteration);
    const long perTransaction = bench::Scaled(kRowsPerTransaction);
    long next = 0;
    for (auto _ : state) {
        for (long done = 0; done < perIteration; done += perTransaction) {
            side.Begin();
            for (long i = 0; i < perTransaction; ++i) {
                if (!side.Insert(next++)) {
                    state.SkipWithError("an insert failed");
                    return;
                }
            }
            side.Commit();
        }
    }
    state.SetItemsProcessed(next);
}

BENCHMARK(RunInserts<VelqorInserts<false>>)->Name("InsertValuesForced/Velqor")->Unit(benchmark::kMillisecond);
BENCHMARK(RunInserts<VelqorInserts<true>>)->Name("InsertValuesForced/Params")->Unit(benchmark::kMillisecond);
BENCHMARK(RunInserts<SqliteInserts>)->Name("InsertValuesForced/Sqlite")->Unit(benchmark::kMillisecond);

} // namespace
