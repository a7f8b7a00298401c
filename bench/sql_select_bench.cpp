// Live SELECTs beside SQLite on the same million rows, both in file
// databases of one temporary folder and both warm; each statement is
// prepared once and rebound in every iteration:
// - a point SELECT by a "?" key on the primary index, its row read;
// - a range SELECT of 1% of the rows with ORDER BY on the index that
//   serves the range, read to the end;
// - the same range selecting only the indexed column, which both sides
//   answer from the index alone (CoveredRangeSelect);
// - many small SELECTs as the program's reports run them: 1,000 executions
//   of a point SELECT and a short range of a few rows on the primary key,
//   on a database whose session closes its tables between statements.
// Both sides hold the rows in 512 MB of cache and check for other
// processes' changes at each execution: the engine's tables are shared,
// each SQLite statement is its own read transaction (see bench_sqlite.h).
//
// PointSelect also runs through a client of a forked server on 127.0.0.1
// serving the same folder (/VelqorRemote) and in a throw-away PostgreSQL
// cluster through libpq with the same rows and a prepared SELECT
// (/Postgres).
//
// Run with --benchmark_filter='Select' to see the pairs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_cursor_rows.h"
#include "bench/bench_integer_params.h"
#include "bench/bench_postgres_side.h"
#include "bench/bench_read_calls.h"
#include "bench/bench_remote_sql.h"
#include "bench/bench_size.h"
#include "bench/bench_sql_database.h"
#include "bench/bench_sqlite.h"
#include "bench/bench_statement_rows.h"
#include "bench/bench_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "engine/support/bytes.h"

namespace {

using namespace velqor;

const long kRows = 1000000;
// V spreads over 0 .. kSpread - 1, so that a range of kSpread / 100 values
// holds about 1% of the rows.
const int32_t kSpread = 100000;
// The keys a short range holds, and the statements of one run of many small
// SELECTs.
const int32_t kShortRows = 4;
const int kSmallSelects = 1000;

int32_t KeyOf(long i) {
    return static_cast<int32_t>(i + 1);
}
int32_t ValueOf(long i) {
    return static_cast<int32_t>((static_cast<uint64_t>(i) * 2654435761u) % kSpread);
}
std::string TextOf(long i) {
    return "Placa " + std::to_string(i % 1000);
}

// The three statements, prepared once on a database, local or remote.
class SelectStatements {
  public:
    explicit SelectStatements(TDataDirectory& Directory) {
        point = Prepare(Directory, "select K, V, S from T_SELECT where K = ?");
        range = Prepare(Directory, "select V, K from T_SELECT where V between ? and ? order by V");
        coveredRange = Prepare(Directory, "select V from T_SELECT where V between ? and ? order by V");
        shortRange = Prepare(Directory, "select K, V, S from T_SELECT where K between ? and ? order by K");
    }

    // The rows read and the sum of their first column.
    int64_t Point(int32_t Key) {
        pointParams.Set(0, Key);
        return Read(*point, pointParams.Params);
    }
    int64_t Range(int32_t Low) {
        rangeParams.Set(0, Low);
        rangeParams.Set(1, Low + kSpread / 100 - 1);
        return Read(*range, rangeParams.Params);
    }
    int64_t CoveredRange(int32_t Low) {
        rangeParams.Set(0, Low);
        rangeParams.Set(1, Low + kSpread / 100 - 1);
        return Read(*coveredRange, rangeParams.Params);
    }
    int64_t Short(int32_t Low) {
        shortParams.Set(0, Low);
        shortParams.Set(1, Low + kShortRows - 1);
        return Read(*shortRange, shortParams.Params);
    }

  private:
    static std::unique_ptr<TQueryStatement> Prepare(TDataDirectory& Directory, const char* Text) {
        auto statement = std::make_unique<TQueryStatement>(Directory);
        statement->SetWantLiveResult(true);
        statement->PrepareStatement(Text, 1, 1);
        return statement;
    }
    int64_t Read(TQueryStatement& Statement, const TStatementParameters& Params) {
        return bench::SumOfFirstColumn(Statement, Params, buffer);
    }

    std::unique_ptr<TQueryStatement> point, range, coveredRange, shortRange;
    bench::TIntegerParams pointParams{1}, rangeParams{2}, shortParams{2};
    std::vector<uint8_t> buffer;
};

class VelqorSelects {
  public:
    VelqorSelects(long Rows, bool KeepTablesOpen) : db(KeepTablesOpen) {
        TCursorCreateParams create = bench::BenchTable({bench::BenchField(1, "K", dtInteger, 0, 0),
                                                        bench::BenchField(2, "V", dtInteger, 0, 0),
                                                        bench::BenchField(3, "S", dtString, 16, 0)},
                                                       {bench::KeyOn("", 1, true), bench::KeyOn("ByV", 2)});
        db.MakeTable("T_SELECT", create, Rows, {0, 1},
                     [](TDataCursor& maker, std::vector<uint8_t>& row, long i) {
                         bench::PutInteger(maker, row, 1, KeyOf(i));
                         bench::PutInteger(maker, row, 2, ValueOf(i));
                         bench::PutText(maker, row, 3, TextOf(i));
                     });
        statements = std::make_unique<SelectStatements>(*db.directory);
    }
    ~VelqorSelects() { statements.reset(); }

    int64_t Point(int32_t Key) { return statements->Point(Key); }
    int64_t Range(int32_t Low) { return statements->Range(Low); }
    int64_t CoveredRange(int32_t Low) { return statements->CoveredRange(Low); }
    int64_t Short(int32_t Low) { return statements->Short(Low); }

    bench::TSqlBenchDatabase db;

  private:
    std::unique_ptr<SelectStatements> statements;
};

class SqliteSelects {
  public:
    explicit SqliteSelects(const std::string& Folder, long Rows) {
        db = bench::OpenSqlite(Folder + "/sqlite.db", {.CacheMiB = bench::LargeCacheMiB});
        Exec("CREATE TABLE t(k INTEGER PRIMARY KEY, v INTEGER, s TEXT)");
        Exec("CREATE INDEX tv ON t(v)");
        Exec("BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?)", -1, &insert, nullptr);
        for (long i = 0; i < Rows; ++i) {
            sqlite3_bind_int(insert, 1, KeyOf(i));
            sqlite3_bind_int(insert, 2, ValueOf(i));
            const std::string text = TextOf(i);
            sqlite3_bind_text(insert, 3, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT");
        sqlite3_prepare_v2(db, "SELECT k, v, s FROM t WHERE k = ?", -1, &point, nullptr);
        sqlite3_prepare_v2(db, "SELECT v, k FROM t WHERE v BETWEEN ? AND ? ORDER BY v", -1, &range, nullptr);
        sqlite3_prepare_v2(db, "SELECT v FROM t WHERE v BETWEEN ? AND ? ORDER BY v", -1, &coveredRange,
                           nullptr);
        sqlite3_prepare_v2(db, "SELECT k, v, s FROM t WHERE k BETWEEN ? AND ? ORDER BY k", -1, &shortRange,
                           nullptr);
    }
    ~SqliteSelects() {
        sqlite3_finalize(point);
        sqlite3_finalize(range);
        sqlite3_finalize(coveredRange);
        sqlite3_finalize(shortRange);
        sqlite3_close(db);
    }
    int64_t Point(int32_t Key) {
        sqlite3_bind_int(point, 1, Key);
        return Read(point);
    }
    int64_t Range(int32_t Low) {
        sqlite3_bind_int(range, 1, Low);
        sqlite3_bind_int(range, 2, Low + kSpread / 100 - 1);
        return Read(range);
    }
    int64_t CoveredRange(int32_t Low) {
        sqlite3_bind_int(coveredRange, 1, Low);
        sqlite3_bind_int(coveredRange, 2, Low + kSpread / 100 - 1);
        return Read(coveredRange);
    }
    int64_t Short(int32_t Low) {
        sqlite3_bind_int(shortRange, 1, Low);
        sqlite3_bind_int(shortRange, 2, Low + kShortRows - 1);
        return Read(shortRange);
    }

  private:
    void Exec(const char* Sql) { sqlite3_exec(db, Sql, nullptr, nullptr, nullptr); }
    static int64_t Read(sqlite3_stmt* Statement) {
        int64_t sum = 0;
        while (sqlite3_step(Statement) == SQLITE_ROW) {
            sum += sqlite3_column_int(Statement, 0);
        }
        sqlite3_reset(Statement);
        return sum;
    }
    sqlite3* db = nullptr;
    sqlite3_stmt* point = nullptr;
    sqlite3_stmt* range = nullptr;
    sqlite3_stmt* coveredRange = nullptr;
    sqlite3_stmt* shortRange = nullptr;
};

// Both sides in one temporary folder, each in a folder of its own there.
struct TSelectData {
    explicit TSelectData(bool KeepTablesOpen)
        : velqor(bench::Scaled(kRows), KeepTablesOpen),
          sqlite(velqor.db.folder.Path(), bench::Scaled(kRows)) {
        // Warm both: one full pass over the range statement's index.
        for (int32_t low = 0; low < kSpread; low += kSpread / 100) {
            velqor.Range(low);
            sqlite.Range(low);
        }
    }
    VelqorSelects velqor;
    SqliteSelects sqlite;
};

TSelectData& Data() {
    static TSelectData data(true);
    return data;
}

// A different key each iteration, spread over the table.
int32_t NextKey(int64_t& Step) {
    Step = (Step + 7919) % bench::Scaled(kRows);
    return static_cast<int32_t>(Step + 1);
}
int32_t NextLow(int64_t& Step) {
    Step = (Step + 37) % 99;
    return static_cast<int32_t>(Step * (kSpread / 100));
}

// Each iteration one statement run with its next value, read to the end.
template <class TSide, class TNext>
void RunSelects(benchmark::State& state, TSide& Side, int64_t (TSide::*Select)(int32_t), TNext Next) {
    int64_t step = 0, sum = 0;
    const bench::TReadCallCount reads(state);
    for (auto _ : state)
        sum += (Side.*Select)(Next(step));
    benchmark::DoNotOptimize(sum);
}

// kSmallSelects statements, point and short range in turn, at keys spread
// over the table: the sum of the first columns read.
template <class TSide> int64_t SmallSelects(TSide& Side, int64_t& Step) {
    int64_t sum = 0;
    for (int i = 0; i < kSmallSelects; i += 2) {
        sum += Side.Point(NextKey(Step));
        sum += Side.Short(NextKey(Step));
    }
    return sum;
}

// The same rows on a database whose session keeps no tables open, warmed
// by one run of the small SELECTs on each side, which must read the same.
TSelectData& ClosingData() {
    static TSelectData data(false);
    static const bool same = [] {
        int64_t velqorStep = 0, sqliteStep = 0;
        return SmallSelects(data.velqor, velqorStep) == SmallSelects(data.sqlite, sqliteStep);
    }();
    if (!same) throw std::runtime_error("the small selects disagree");
    return data;
}

// Each iteration one run of the small SELECTs.
template <class TSide> void RunSmallSelects(benchmark::State& state, TSide& Side) {
    int64_t step = 0, sum = 0;
    for (auto _ : state)
        sum += SmallSelects(Side, step);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kSmallSelects);
}

void PointSelectVelqor(benchmark::State& state) {
    RunSelects(state, Data().velqor, &VelqorSelects::Point, NextKey);
}
BENCHMARK(PointSelectVelqor)->Name("PointSelect/Velqor")->Unit(benchmark::kMicrosecond);

void PointSelectSqlite(benchmark::State& state) {
    RunSelects(state, Data().sqlite, &SqliteSelects::Point, NextKey);
}
BENCHMARK(PointSelectSqlite)->Name("PointSelect/Sqlite")->Unit(benchmark::kMicrosecond);

void RangeSelectVelqor(benchmark::State& state) {
    RunSelects(state, Data().velqor, &VelqorSelects::Range, NextLow);
}
BENCHMARK(RangeSelectVelqor)->Name("RangeSelect/Velqor")->Unit(benchmark::kMillisecond);

void RangeSelectSqlite(benchmark::State& state) {
    RunSelects(state, Data().sqlite, &SqliteSelects::Range, NextLow);
}
BENCHMARK(RangeSelectSqlite)->Name("RangeSelect/Sqlite")->Unit(benchmark::kMillisecond);

void CoveredRangeSelectVelqor(benchmark::State& state) {
    RunSelects(state, Data().velqor, &VelqorSelects::CoveredRange, NextLow);
}
BENCHMARK(CoveredRangeSelectVelqor)->Name("CoveredRangeSelect/Velqor")->Unit(benchmark::kMillisecond);

void CoveredRangeSelectSqlite(benchmark::State& state) {
    RunSelects(state, Data().sqlite, &SqliteSelects::CoveredRange, NextLow);
}
BENCHMARK(CoveredRangeSelectSqlite)->Name("CoveredRangeSelect/Sqlite")->Unit(benchmark::kMillisecond);

void ManySmallSelectsVelqor(benchmark::State& state) {
    RunSmallSelects(state, ClosingData().velqor);
}
BENCHMARK(ManySmallSelectsVelqor)->Name("ManySmallSelects/Velqor")->Unit(benchmark::kMillisecond);

void ManySmallSelectsSqlite(benchmark::State& state) {
    RunSmallSelects(state, ClosingData().sqlite);
}
BENCHMARK(ManySmallSelectsSqlite)->Name("ManySmallSelects/Sqlite")->Unit(benchmark::kMillisecond);

// The same statements through a client of a forked server that serves the
// local side's folder; its T_SELECT is the local one's.
struct TRemoteSelects {
    TRemoteSelects() : client(Data().velqor.db.folder.Path()) {
        if (client.Absent().empty()) statements = std::make_unique<SelectStatements>(client.Directory());
    }
    ~TRemoteSelects() { statements.reset(); }
    bench::TRemoteSqlClient client;
    std::unique_ptr<SelectStatements> statements;
};

void PointSelectVelqorRemote(benchmark::State& state) {
    static TRemoteSelects remote;
    if (!remote.client.Absent().empty()) {
        state.SkipWithError(("remote skipped: " + remote.client.Absent()).c_str());
        return;
    }
    RunSelects(state, *remote.statements, &SelectStatements::Point, NextKey);
}
BENCHMARK(PointSelectVelqorRemote)
    ->Name("PointSelect/VelqorRemote")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinWarmUpTime(bench::Tiny() ? 0.0 : 1.0);

#ifdef VELQOR_BENCH_LIBPQ
// The same rows and point SELECT, prepared, in the throw-away cluster.
class PostgresSelects {
  public:
    explicit PostgresSelects(long Rows) {
        pg.Exec("CREATE TABLE t_select(k integer PRIMARY KEY, v integer NOT NULL, s text NOT NULL)");
        pg.Copy("t_select", Rows, [](long i) {
            return std::to_string(KeyOf(i)) + '\t' + std::to_string(ValueOf(i)) + '\t' + TextOf(i);
        });
        pg.Exec("CREATE INDEX t_select_v ON t_select(v)");
        pg.Exec("VACUUM ANALYZE t_select");
        pg.Prepare("point", "SELECT k, v, s FROM t_select WHERE k = $1");
    }
    int64_t Point(int32_t Key) {
        int64_t sum = 0;
        pg.Run("point", {Key}, [&](PGresult* Result) {
            for (int row = 0; row < PQntuples(Result); ++row)
                sum += std::atoi(PQgetvalue(Result, row, 0));
        });
        return sum;
    }
    bench::TPostgresSide pg;
};

void PointSelectPostgres(benchmark::State& state) {
    static PostgresSelects postgres(bench::Scaled(kRows));
    if (!postgres.pg.Failed().empty()) {
        state.SkipWithError(("PostgreSQL skipped: " + postgres.pg.Failed()).c_str());
        return;
    }
    RunSelects(state, postgres, &PostgresSelects::Point, NextKey);
    if (!postgres.pg.Failed().empty()) state.SkipWithError(postgres.pg.Failed().c_str());
}
BENCHMARK(PointSelectPostgres)
    ->Name("PointSelect/Postgres")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinWarmUpTime(bench::Tiny() ? 0.0 : 1.0);
#endif

} // namespace
