// SQLite on the same work the engine benchmarks measure, as the yardstick.
#include "bench/bench_size.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

namespace {

struct MemoryDb {
    sqlite3* db = nullptr;
    MemoryDb() { sqlite3_open(":memory:", &db); }
    ~MemoryDb() { sqlite3_close(db); }
    void Exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
};

// Bulk insert of integer-keyed rows with one secondary index, in one transaction.
void SQLite_BulkInsertIndexed(benchmark::State& state) {
    const long rows = velqor::bench::Scaled(100000);
    for (auto _ : state) {
        MemoryDb m;
        m.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v INTEGER, s TEXT)");
        m.Exec("CREATE INDEX t_v ON t(v)");
        m.Exec("BEGIN");
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(m.db, "INSERT INTO t VALUES(?,?,?)", -1, &st, nullptr);
        for (long i = 0; i < rows; ++i) {
            sqlite3_bind_int64(st, 1, i);
            sqlite3_bind_int64(st, 2, (i * 7919) % rows);
            sqlite3_bind_text(st, 3, "abcdefgh", 8, SQLITE_STATIC);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        m.Exec("COMMIT");
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(SQLite_BulkInsertIndexed)->Unit(benchmark::kMillisecond);

} // namespace
