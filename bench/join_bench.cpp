// A join beside SQLite on the same rows, both in file databases of
// temporary folders of their own and both warm: 100,000 master rows joined on their key
// to the 1,000,000 detail rows that point to them through an indexed
// column, every joined row read. Both sides hold the rows in 512 MB of
// cache and check for other processes' changes at each execution (see
// bench_sqlite.h).
//
// Run with --benchmark_filter='JoinIndexed' to see the pair.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_cursor_rows.h"
#include "bench/bench_folder.h"
#include "bench/bench_size.h"
#include "bench/bench_sql_database.h"
#include "bench/bench_sqlite.h"
#include "bench/bench_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "engine/support/bytes.h"

namespace {

using namespace velqor;

const long kMasters = 100000;
const long kDetails = 1000000;

int32_t MasterOf(long Detail, long Masters) {
    return static_cast<int32_t>(Detail % Masters + 1);
}
int32_t AmountOf(long Detail) {
    return static_cast<int32_t>(Detail % 1000);
}

const char* const kJoin = "select m.id, d.amount from T_MASTER m, T_DETAIL d where m.id = d.mid";

class VelqorJoin {
  public:
    VelqorJoin(long Masters, long Details) {
        database.MakeTable("T_MASTER",
                           bench::BenchTable({bench::BenchField(1, "id", dtInteger, 0, 0),
                                              bench::BenchField(2, "v", dtInteger, 0, 0)},
                                             {bench::KeyOn("", 1, true)}),
                           Masters, {0}, [&](TDataCursor& Cursor, std::vector<uint8_t>& Row, long i) {
                               bench::PutInteger(Cursor, Row, 1, static_cast<int32_t>(i + 1));
                               bench::PutInteger(Cursor, Row, 2, static_cast<int32_t>(i % 7));
                           });
        database.MakeTable("T_DETAIL",
                           bench::BenchTable({bench::BenchField(1, "mid", dtInteger, 0, 0),
                                              bench::BenchField(2, "amount", dtInteger, 0, 0)},
                                             {TIndexDefinition{}, bench::KeyOn("ByMaster", 1)}),
                           Details, {0, 1}, [&](TDataCursor& Cursor, std::vector<uint8_t>& Row, long i) {
                               bench::PutInteger(Cursor, Row, 1, MasterOf(i, Masters));
                               bench::PutInteger(Cursor, Row, 2, AmountOf(i));
                           });
        join = database.Prepare(kJoin);
    }

    // The sum over the rows read of their amounts plus one.
    int64_t Run() {
        int64_t sum = 0;
        database.RunAndRead(*join, {}, [&](TDataCursor& Result, const uint8_t* Row) {
            uint8_t value[4];
            bool blank = false;
            Result.Layout().GetField(2, Row, value, blank);
            sum += GetLE<int32_t>(value) + 1;
        });
        return sum;
    }

  private:
    bench::TSqlBenchDatabase database;
    std::unique_ptr<TQueryStatement> join;
};

class SqliteJoin {
  public:
    SqliteJoin(long Masters, long Details) {
        sqlite.Exec("CREATE TABLE T_MASTER(id INTEGER PRIMARY KEY, v INTEGER)");
        sqlite.Exec("CREATE TABLE T_DETAIL(mid INTEGER, amount INTEGER)");
        sqlite.Exec("CREATE INDEX ByMaster ON T_DETAIL(mid)");
        sqlite.Insert("INSERT INTO T_MASTER VALUES(?, ?)", Masters, [](sqlite3_stmt* Statement, long i) {
            sqlite3_bind_int(Statement, 1, static_cast<int>(i + 1));
            sqlite3_bind_int(Statement, 2, static_cast<int>(i % 7));
        });
        sqlite.Insert("INSERT INTO T_DETAIL VALUES(?, ?)", Details, [&](sqlite3_stmt* Statement, long i) {
            sqlite3_bind_int(Statement, 1, MasterOf(i, Masters));
            sqlite3_bind_int(Statement, 2, AmountOf(i));
        });
        sqlite.Exec("ANALYZE");
        sqlite3_prepare_v2(sqlite.db, kJoin, -1, &join, nullptr);
    }
    ~SqliteJoin() { sqlite3_finalize(join); }
    int64_t Run() {
        int64_t sum = 0;
        while (sqlite3_step(join) == SQLITE_ROW)
            sum += sqlite3_column_int(join, 1) + 1;
        sqlite3_reset(join);
        return sum;
    }

  private:
    bench::TSqliteDatabase sqlite{{.CacheMiB = bench::LargeCacheMiB}};
    sqlite3_stmt* join = nullptr;
};

// Both sides in temporary folders of their own.
struct TJoinData {
    TJoinData()
        : velqor(bench::Scaled(kMasters), bench::Scaled(kDetails)),
          sqlite(bench::Scaled(kMasters), bench::Scaled(kDetails)) {
        // Warm both, and check that they read the same rows.
        if (velqor.Run() != sqlite.Run()) throw std::runtime_error("the joins disagree");
    }
    VelqorJoin velqor;
    SqliteJoin sqlite;
};

TJoinData& Data() {
    static TJoinData data;
    return data;
}

template <class TSide> void RunJoin(benchmark::State& state, TSide& Side) {
    int64_t sum = 0;
    for (auto _ : state)
        sum += Side.Run();
    benchmark::DoNotOptimize(sum);
}

void JoinIndexedVelqor(benchmark::State& state) {
    RunJoin(state, Data().velqor);
}
BENCHMARK(JoinIndexedVelqor)->Name("JoinIndexed/Velqor")->Unit(benchmark::kMillisecond);

void JoinIndexedSqlite(benchmark::State& state) {
    RunJoin(state, Data().sqlite);
}
BENCHMARK(JoinIndexedSqlite)->Name("JoinIndexed/Sqlite")->Unit(benchmark::kMillisecond);

} // namespace
