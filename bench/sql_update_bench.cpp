// UPDATE beside SQLite on the same million rows, both in file databases of
// one temporary folder: each iteration adds 1 to X of the tenth of the rows
// whose indexed V lies in the next of ten ranges.
// - UpdateRange: in the caller's transaction, committed with a forced
//   flush (START TRANSACTION ... COMMIT FLUSH; SQLite BEGIN ... COMMIT with
//   synchronous FULL);
// - UpdateRangeImplicit: the statement alone, in the engine's implicit
//   transaction with COMMIT FLUSH (SQLite's autocommit).
//
// UpdateRange also runs through a client of a forked server on 127.0.0.1
// serving the same folder (/VelqorRemote) and in a throw-away PostgreSQL
// cluster through libpq with the same rows and a prepared UPDATE in BEGIN
// ... COMMIT with synchronous_commit on (/Postgres).
//
// Run with --benchmark_filter='UpdateRange' to see both pairs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_cursor_rows.h"
#include "bench/bench_postgres_side.h"
#include "bench/bench_remote_sql.h"
#include "bench/bench_size.h"
#include "bench/bench_sql_database.h"
#include "bench/bench_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"

namespace {

using namespace velqor;

const long kRows = 1000000;
const int kRanges = 10;

// The WHERE condition of range r: a tenth of the values of V.
std::string RangeCondition(long Rows, int Range, const char* Between) {
    const long size = Rows / kRanges;
    return std::string("v ") + Between + " " + std::to_string(Range * size + 1) + " AND " +
           std::to_string((Range + 1) * size);
}

// The statements, prepared once on a database, local or remote.
class UpdateStatements {
  public:
    UpdateStatements(TDataDirectory& Directory, long Rows) {
        start = Prepare(Directory, "start transaction");
        commit = Prepare(Directory, "commit flush");
        for (int r = 0; r < kRanges; ++r) {
            const std::string update =
                "update T_UPDATE set X = X + 1 where " + RangeCondition(Rows, r, "between");
            explicitUpdates.push_back(Prepare(Directory, update));
            implicitUpdates.push_back(Prepare(Directory, update + " commit flush"));
        }
    }

    int32_t Explicit(int Range) {
        Run(*start);
        const int32_t rows = Run(*explicitUpdates[static_cast<size_t>(Range)]);
        Run(*commit);
        return rows;
    }
    int32_t Implicit(int Range) { return Run(*implicitUpdates[static_cast<size_t>(Range)]); }

  private:
    static std::unique_ptr<TQueryStatement> Prepare(TDataDirectory& Directory, const std::string& Text) {
        auto statement = std::make_unique<TQueryStatement>(Directory);
        statement->PrepareStatement(Text, 1, 1);
        return statement;
    }
    static int32_t Run(TQueryStatement& Statement) {
        TDataCursor* result = nullptr;
        std::string plan;
        Statement.ExecuteStatement(result, {}, false, plan, false, false, false);
        return Statement.RowsAffected();
    }

    std::unique_ptr<TQueryStatement> start, commit;
    std::vector<std::unique_ptr<TQueryStatement>> explicitUpdates, implicitUpdates;
};

class VelqorUpdates {
  public:
    explicit VelqorUpdates(long Rows) {
        TCursorCreateParams create = bench::BenchTable(
            {bench::BenchField(1, "K", dtInteger, 0, 0), bench::BenchField(2, "V", dtInteger, 0, 0),
             bench::BenchField(3, "X", dtInteger, 0, 0), bench::BenchField(4, "S", dtString, 16, 0)},
            {bench::KeyOn("", 1, true), bench::KeyOn("ByV", 2)});
        db.MakeTable("T_UPDATE", create, Rows, {0, 1},
                     [&](TDataCursor& maker, std::vector<uint8_t>& row, long i) {
                         bench::PutInteger(maker, row, 1, static_cast<int32_t>(i + 1));
                         bench::PutInteger(maker, row, 2, bench::PermutedValue(i, Rows));
                         bench::PutInteger(maker, row, 3, 0);
                         bench::PutText(maker, row, 4, bench::VehicleName(i));
                     });
        statements = std::make_unique<UpdateStatements>(*db.directory, Rows);
    }
    ~VelqorUpdates() { statements.reset(); }

    int32_t Explicit(int Range) { return statements->Explicit(Range); }
    int32_t Implicit(int Range) { return statements->Implicit(Range); }

    // Declared first: the statements close before the database does.
    bench::TSqlBenchDatabase db;

  private:
    std::unique_ptr<UpdateStatements> statements;
};

class SqliteUpdates {
  public:
    SqliteUpdates(const std::string& Folder, long Rows) {
        sqlite3_open((Folder + "/sqlite.db").c_str(), &db);
        Exec("PRAGMA cache_size=-524288");
        Exec("PRAGMA synchronous=FULL");
        Exec("CREATE TABLE t(k INTEGER PRIMARY KEY, v INTEGER, x INTEGER, s TEXT)");
        Exec("CREATE INDEX tv ON t(v)");
        Exec("BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, 0, ?)", -1, &insert, nullptr);
        for (long i = 0; i < Rows; ++i) {
            sqlite3_bind_int(insert, 1, static_cast<int32_t>(i + 1));
            sqlite3_bind_int(insert, 2, bench::PermutedValue(i, Rows));
            const std::string text = bench::VehicleName(i);
            sqlite3_bind_text(insert, 3, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT");
        for (int r = 0; r < kRanges; ++r) {
            sqlite3_stmt* update = nullptr;
            const std::string text = "UPDATE t SET x = x + 1 WHERE " + RangeCondition(Rows, r, "BETWEEN");
            sqlite3_prepare_v2(db, text.c_str(), -1, &update, nullptr);
            updates.push_back(update);
        }
    }
    ~SqliteUpdates() {
        for (sqlite3_stmt* update : updates)
            sqlite3_finalize(update);
        sqlite3_close(db);
    }
    int32_t Explicit(int Range) {
        Exec("BEGIN");
        const int32_t rows = Implicit(Range);
        Exec("COMMIT");
        return rows;
    }
    int32_t Implicit(int Range) {
        sqlite3_stmt* update = updates[static_cast<size_t>(Range)];
        sqlite3_step(update);
        sqlite3_reset(update);
        return sqlite3_changes(db);
    }

  private:
    void Exec(const char* Sql) { sqlite3_exec(db, Sql, nullptr, nullptr, nullptr); }
    sqlite3* db = nullptr;
    std::vector<sqlite3_stmt*> updates;
};

// Both sides in one temporary folder, each warmed by one pass over every
// range.
struct TUpdateData {
    TUpdateData() : velqor(bench::Scaled(kRows)), sqlite(velqor.db.folder.Path(), bench::Scaled(kRows)) {
        for (int r = 0; r < kRanges; ++r) {
            velqor.Explicit(r);
            sqlite.Explicit(r);
        }
    }
    VelqorUpdates velqor;
    SqliteUpdates sqlite;
};

TUpdateData& Data() {
    static TUpdateData data;
    return data;
}

template <class TSide> void RunUpdates(benchmark::State& state, TSide& Side, int32_t (TSide::*Update)(int)) {
    int range = 0;
    int64_t rows = 0;
    for (auto _ : state) {
        rows += (Side.*Update)(range);
        range = (range + 1) % kRanges;
    }
    state.SetItemsProcessed(rows);
}

void UpdateRangeVelqor(benchmark::State& state) {
    RunUpdates(state, Data().velqor, &VelqorUpdates::Explicit);
}
BENCHMARK(UpdateRangeVelqor)->Name("UpdateRange/Velqor")->Unit(benchmark::kMillisecond);

void UpdateRangeSqlite(benchmark::State& state) {
    RunUpdates(state, Data().sqlite, &SqliteUpdates::Explicit);
}
BENCHMARK(UpdateRangeSqlite)->Name("UpdateRange/Sqlite")->Unit(benchmark::kMillisecond);

void UpdateRangeImplicitVelqor(benchmark::State& state) {
    RunUpdates(state, Data().velqor, &VelqorUpdates::Implicit);
}
BENCHMARK(UpdateRangeImplicitVelqor)->Name("UpdateRangeImplicit/Velqor")->Unit(benchmark::kMillisecond);

void UpdateRangeImplicitSqlite(benchmark::State& state) {
    RunUpdates(state, Data().sqlite, &SqliteUpdates::Implicit);
}
BENCHMARK(UpdateRangeImplicitSqlite)->Name("UpdateRangeImplicit/Sqlite")->Unit(benchmark::kMillisecond);

// The same statements through a client of a forked server that serves the
// local side's folder (its T_UPDATE is the local one's), warmed by one pass
// over every range.
struct TRemoteUpdates {
    TRemoteUpdates() : client(Data().velqor.db.folder.Path()) {
        if (!client.Absent().empty()) return;
        statements = std::make_unique<UpdateStatements>(client.Directory(), bench::Scaled(kRows));
        for (int r = 0; r < kRanges; ++r)
            statements->Explicit(r);
    }
    ~TRemoteUpdates() { statements.reset(); }
    bench::TRemoteSqlClient client;
    std::unique_ptr<UpdateStatements> statements;
};

void UpdateRangeVelqorRemote(benchmark::State& state) {
    static TRemoteUpdates remote;
    if (!remote.client.Absent().empty()) {
        state.SkipWithError(("remote skipped: " + remote.client.Absent()).c_str());
        return;
    }
    RunUpdates(state, *remote.statements, &UpdateStatements::Explicit);
}
// The client waits for the server: its rows per second are of real time.
BENCHMARK(UpdateRangeVelqorRemote)
    ->Name("UpdateRange/VelqorRemote")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef VELQOR_BENCH_LIBPQ
// The same rows and range UPDATE, prepared, in the throw-away cluster, each
// in a transaction of its own (BEGIN ... COMMIT, synchronous_commit on).
class PostgresUpdates {
  public:
    explicit PostgresUpdates(long Rows) : rows(Rows) {
        pg.Exec("CREATE TABLE t_update(k integer PRIMARY KEY, v integer NOT NULL, x integer NOT NULL, s text "
                "NOT NULL)");
        pg.Copy("t_update", Rows, [Rows](long i) {
            return std::to_string(i + 1) + '\t' + std::to_string(bench::PermutedValue(i, Rows)) + "\t0\t" +
                   bench::VehicleName(i);
        });
        pg.Exec("CREATE INDEX t_update_v ON t_update(v)");
        pg.Exec("VACUUM ANALYZE t_update");
        pg.Prepare("update", "UPDATE t_update SET x = x + 1 WHERE v BETWEEN $1 AND $2");
        for (int r = 0; r < kRanges; ++r)
            Explicit(r);
    }
    int32_t Explicit(int Range) {
        const long size = rows / kRanges;
        pg.Exec("BEGIN");
        const int64_t changed = pg.Run(
            "update", {static_cast<int32_t>(Range * size + 1), static_cast<int32_t>((Range + 1) * size)});
        pg.Exec("COMMIT");
        return static_cast<int32_t>(changed);
    }
    long rows;
    bench::TPostgresSide pg;
};

void UpdateRangePostgres(benchmark::State& state) {
    static PostgresUpdates postgres(bench::Scaled(kRows));
    if (!postgres.pg.Failed().empty()) {
        state.SkipWithError(("PostgreSQL skipped: " + postgres.pg.Failed()).c_str());
        return;
    }
    RunUpdates(state, postgres, &PostgresUpdates::Explicit);
    if (!postgres.pg.Failed().empty()) state.SkipWithError(postgres.pg.Failed().c_str());
}
BENCHMARK(UpdateRangePostgres)->Name("UpdateRange/Postgres")->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace
