// Filters beside SQLite on the same million rows, all cached: a count
// through a filter an index serves (a BETWEEN selecting a tenth: the
// activation and RecordCount) against COUNT(*) over an indexed column, and
// a filter no index serves (an integer comparison AND a string equality,
// read record by record) against the same COUNT(*) without an index.
// Both sides parse once: the filter is added once and activated for each
// count, the SELECT prepared once and run for each count. The engine's
// cursor is exclusive, SQLite keeps its file lock (see bench_sqlite.h).
//
// Run with --benchmark_filter='Count' to see both pairs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_cursor_rows.h"
#include "bench/bench_size.h"
#include "bench/bench_sqlite.h"
#include "bench/bench_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/support/bytes.h"

namespace {

using namespace velqor;

const long kRows = 1000000;

// The values of row i: V spreads over 0 .. 999 (the indexed column), W over
// 0 .. 99 and S over ten plates (neither indexed).
struct TRowValues {
    int32_t K, V, W;
    std::string S;
};

// A cheap mix of the row number (seeding a generator per row would cost
// more than the load).
uint64_t Mixed(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

TRowValues RowValues(long i) {
    const uint64_t bits = Mixed(static_cast<uint64_t>(i));
    TRowValues r;
    r.K = static_cast<int32_t>(i + 1);
    r.V = static_cast<int32_t>(bits % 1000);
    r.W = static_cast<int32_t>((bits >> 20) % 100);
    r.S = "Placa " + std::to_string((bits >> 40) % 10);
    return r;
}

class VelqorRows {
  public:
    explicit VelqorRows(long Rows) {
        // An engine of its own: other benchmarks keep theirs alive too.
        engine.Initialize("velqor.lck");
        bench::UseLargeCaches(engine);
        directory = session.OpenDataDirectory("Frota", folder.Path(), false, false, false);
        TCursorCreateParams create = bench::BenchTable(
            {bench::BenchField(1, "K", dtInteger, 0, 0), bench::BenchField(2, "V", dtInteger, 0, 0),
             bench::BenchField(3, "W", dtInteger, 0, 0), bench::BenchField(4, "S", dtString, 16, 0)},
            {bench::KeyOn("", 1, true), bench::KeyOn("ByV", 2)});
        TDataCursor maker(*directory);
        maker.SetTableName("T_FILTER");
        maker.SetExclusive(true);
        maker.CreateTable(create);
        cursor = std::make_unique<TDataCursor>(*directory);
        cursor->SetTableName("T_FILTER");
        cursor->SetExclusive(true);
        cursor->OpenCursor();
        std::vector<uint8_t> row(cursor->RecordSize());
        bench::PlaceRows(*cursor, Rows, {0, 1}, [&](long i) {
            Fill(RowValues(i), row);
            return row;
        });
    }
    ~VelqorRows() {
        cursor->CloseCursor();
        cursor.reset();
        session.CloseDataDirectory(directory, false);
    }

    void Fill(const TRowValues& Values, std::vector<uint8_t>& Row) const {
        std::fill(Row.begin(), Row.end(), 0);
        uint8_t number[4];
        for (auto [field, value] : {std::pair{1, Values.K}, std::pair{2, Values.V}, std::pair{3, Values.W}}) {
            PutLE<int32_t>(number, value);
            cursor->Layout().PutPhysicalField(uint16_t(field), Row.data(), number);
        }
        cursor->Layout().PutPhysicalField(4, Row.data(), reinterpret_cast<const uint8_t*>(Values.S.c_str()));
    }

    // A filter on Text, added once and left inactive.
    int32_t AddFilter(const char* Text) {
        int32_t handle = 0;
        cursor->AddFilter(nullptr, Text, nullptr, true, nullptr, false, false, false, false, handle);
        return handle;
    }
    // The records that pass the filter, as an application counts them: the
    // activation evaluates it over the table.
    int32_t Count(int32_t Handle) {
        cursor->ActivateFilter(Handle);
        const int32_t count = cursor->RecordCount();
        cursor->DeactivateFilter(Handle);
        return count;
    }

    bench::TBenchFolder folder;
    TDataEngine engine;
    TDataSession session{engine};
    TDataDirectory* directory = nullptr;
    std::unique_ptr<TDataCursor> cursor;
};

class SqliteRows : public bench::TSqliteDatabase {
  public:
    explicit SqliteRows(long Rows)
        : TSqliteDatabase({.CacheMiB = bench::LargeCacheMiB, .ExclusiveLock = true}) {
        Exec("CREATE TABLE t(k INTEGER PRIMARY KEY, v INTEGER, w INTEGER, s TEXT)");
        Exec("CREATE INDEX tv ON t(v)");
        Insert("INSERT INTO t VALUES(?, ?, ?, ?)", Rows, [&](sqlite3_stmt* st, long i) {
            const TRowValues r = RowValues(i);
            sqlite3_bind_int(st, 1, r.K);
            sqlite3_bind_int(st, 2, r.V);
            sqlite3_bind_int(st, 3, r.W);
            sqlite3_bind_text(st, 4, r.S.c_str(), -1, SQLITE_TRANSIENT);
        });
    }
};

VelqorRows& Velqor() {
    static VelqorRows rows(bench::Scaled(kRows));
    return rows;
}

SqliteRows& Sqlite() {
    static SqliteRows rows(bench::Scaled(kRows));
    return rows;
}

template <class TCount> void Run(benchmark::State& state, TCount Count) {
    int32_t count = 0;
    for (auto _ : state)
        count = Count();
    state.counters["records"] = count;
}

void CountVelqor(benchmark::State& state, const char* Filter) {
    VelqorRows& rows = Velqor();
    const int32_t handle = rows.AddFilter(Filter);
    Run(state, [&] { return rows.Count(handle); });
    rows.cursor->DropFilter(handle);
}

void CountSqlite(benchmark::State& state, const char* Sql) {
    bench::TSqliteStatement count(Sqlite().db, Sql);
    Run(state, [&] { return count.Integer(); });
}

void IndexedCountVelqor(benchmark::State& state) {
    CountVelqor(state, "V BETWEEN 100 AND 199");
}
BENCHMARK(IndexedCountVelqor)->Name("IndexedCount/Velqor")->Unit(benchmark::kMillisecond);

void IndexedCountSqlite(benchmark::State& state) {
    CountSqlite(state, "SELECT COUNT(*) FROM t WHERE v BETWEEN 100 AND 199");
}
BENCHMARK(IndexedCountSqlite)->Name("IndexedCount/Sqlite")->Unit(benchmark::kMillisecond);

void ScannedCountVelqor(benchmark::State& state) {
    CountVelqor(state, "W < 50 AND S = 'Placa 7'");
}
BENCHMARK(ScannedCountVelqor)->Name("ScannedCount/Velqor")->Unit(benchmark::kMillisecond);

void ScannedCountSqlite(benchmark::State& state) {
    CountSqlite(state, "SELECT COUNT(*) FROM t WHERE w < 50 AND s = 'Placa 7'");
}
BENCHMARK(ScannedCountSqlite)->Name("ScannedCount/Sqlite")->Unit(benchmark::kMillisecond);

} // namespace
