// Navigation and search beside SQLite on the same million rows, all cached:
// a scan in index order and one in physical order, random seeks on a unique
// index, and a range over 1% of the keys with its scan. Both sides hold the
// rows in 512 MB of cache and take no lock per call: the engine's cursor is
// exclusive, SQLite keeps its file lock from its first statement on, so
// that neither checks for other processes' changes (see bench_sqlite.h).
//
// Run with --benchmark_filter='Sqlite|Velqor' to see each pair.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <random>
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

// Times full scans in index and physical order, single lookups by N and ranges over N, on the same
// rows held by the engine and by SQLite. VelqorRows and SqliteRows load the rows once, on the
// first call of Velqor() or Sqlite(), and the benchmarks of that side then only read them. The
// engine's benchmarks share one cursor, whose index position and range outlast a benchmark, so
// each sets the index it needs and the range benchmark clears its range. RandomKeys has a fixed
// seed, so both sides search for the same keys.
const long kRows = 1000000;
const int kSeeks = 100000;
const int kRanges = 10;

// The second key: a permutation of 1 .. rows, so that index order differs
// from the slot order.
int32_t SecondKey(long i, long rows) {
    // With 1,000,000 rows, i = 0, 1 and 127 give 1, 7920 and 5714. 7919 is prime, so the values
    // are distinct unless rows is a multiple of it; then they would repeat and violate the unique
    // index. The product is taken in 64 bits because it passes the 32-bit range for large i.
    return static_cast<int32_t>((static_cast<uint64_t>(i) * 7919u) % static_cast<uint64_t>(rows)) + 1;
}

// A table (K integer, N integer, S string) with a unique primary index on K
// and a unique secondary index on N, loaded through the record slots and
// the B-tree, its cursor open exclusively.
class VelqorRows {
  public:
    explicit VelqorRows(long Rows) {
        bench::UseLargeCaches(db.engine);
        TCursorCreateParams create = bench::BenchTable(
            {bench::BenchField(1, "K", dtInteger, 0, 0), bench::BenchField(2, "N", dtInteger, 0, 0),
             bench::BenchField(3, "S", dtString, 16, 0)},
            {bench::KeyOn("", 1, true), bench::KeyOn("ByN", 2, true)});
        TDataCursor maker(*db.directory);
        maker.SetTableName("T_NAV");
        maker.SetExclusive(true);
        maker.CreateTable(create);
        cursor = std::make_unique<TDataCursor>(*db.directory);
        cursor->SetTableName("T_NAV");
        cursor->SetExclusive(true);
        cursor->OpenCursor();
        // Row number i gets K = i + 1 and N = SecondKey(i, Rows), the pairing SqliteRows loads
        // too: i = 1 is K 2 with N 7920. The list {0, 1} names both indexes.
        bench::PlaceRows(*cursor, Rows, {0, 1},
                         [&](long i) { return Row(static_cast<int32_t>(i + 1), SecondKey(i, Rows)); });
        // Positions follow the order of the keys given to BenchTable, from zero: 0 is the primary
        // index on K, 1 is ByN.
        cursor->SetIndexPos(1);
    }
    ~VelqorRows() { cursor->CloseCursor(); }

    // Builds a whole record image, used both to load the table and as a search key. Searches run
    // on the N index and pass 0 for K, which plays no part there.
    std::vector<uint8_t> Row(int32_t K, int32_t N) const {
        std::vector<uint8_t> row(cursor->RecordSize(), 0);
        uint8_t number[4];
        PutLE<int32_t>(number, K);
        cursor->Layout().PutPhysicalField(1, row.data(), number);
        PutLE<int32_t>(number, N);
        cursor->Layout().PutPhysicalField(2, row.data(), number);
        const std::string text = "Veiculo " + std::to_string(K);
        // The longest text at full size, "Veiculo 1000000", has 15 characters and fits the field's
        // 16.
        cursor->Layout().PutPhysicalField(3, row.data(), reinterpret_cast<const uint8_t*>(text.c_str()));
        return row;
    }
    // The blank flag is required by the call but not looked at, since Row gives N a value in each
    // loaded record.
    int32_t N(const uint8_t* Row) const {
        uint8_t number[4];
        bool blank = false;
        cursor->Layout().GetPhysicalField(2, Row, number, blank);
        return GetLE<int32_t>(number);
    }
    // Reads in the order of the current index and within the range set on the cursor, if there is
    // one. Any nonzero result ends the loop, so an error would show only as a lower count.
    long Scan() {
        std::vector<uint8_t> row(cursor->RecordSize());
        long seen = 0;
        cursor->SetToBegin();
        while (cursor->GetNextRecord(row.data()) == 0) {
            benchmark::DoNotOptimize(N(row.data()));
            ++seen;
        }
        return seen;
    }

    // Members are destroyed in reverse order, so the cursor goes before the database whose
    // directory it was built on. Keep db declared first.
    bench::TBenchDatabase db;
    std::unique_ptr<TDataCursor> cursor;
};

class SqliteRows {
  public:
    explicit SqliteRows(long Rows) {
        db = bench::OpenSqlite(folder.Path() + "/bench.db",
                               {.CacheMiB = bench::LargeCacheMiB, .ExclusiveLock = true});
        // INTEGER PRIMARY KEY makes k the rowid, so the table itself is stored in k order and a
        // plain SELECT walks it that way.
        sqlite3_exec(db, "CREATE TABLE t(k INTEGER PRIMARY KEY, n INTEGER, s TEXT)", nullptr, nullptr,
                     nullptr);
        sqlite3_exec(db, "CREATE UNIQUE INDEX tn ON t(n)", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = Prepare("INSERT INTO t VALUES(?, ?, ?)");
        for (long i = 0; i < Rows; ++i) {
            const std::string text = "Veiculo " + std::to_string(i + 1);
            sqlite3_bind_int(st, 1, static_cast<int>(i + 1));
            sqlite3_bind_int(st, 2, SecondKey(i, Rows));
            sqlite3_bind_text(st, 3, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    ~SqliteRows() { sqlite3_close(db); }
    // The caller must finalize the statement, or sqlite3_close in the destructor will refuse to
    // close the database. The result is null when the SQL does not compile.
    sqlite3_stmt* Prepare(const char* Sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, Sql, -1, &st, nullptr);
        return st;
    }
    // Expects a statement that selects k, n and s in this order, with its parameters already
    // bound.
    long Scan(sqlite3_stmt* St) {
        long seen = 0;
        while (sqlite3_step(St) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int(St, 1));
            benchmark::DoNotOptimize(sqlite3_column_text(St, 2));
            ++seen;
        }
        // Rewinds the statement so that the next call runs the query again from its first row.
        sqlite3_reset(St);
        return seen;
    }

    // The destructor body closes db before the members go, so the connection is closed by the time
    // the folder is destroyed.
    bench::TBenchFolder folder;
    sqlite3* db = nullptr;
};

// Built once and shared by the benchmarks of each side.
VelqorRows& Velqor() {
    // The benchmarks call this before their timed loops, which keeps the load out of the measured
    // time.
    static VelqorRows rows(bench::Scaled(kRows));
    return rows;
}

SqliteRows& Sqlite() {
    static SqliteRows rows(bench::Scaled(kRows));
    return rows;
}

void IndexScanVelqor(benchmark::State& state) {
    VelqorRows& rows = Velqor();
    rows.cursor->SetIndexPos(1);
    long seen = 0;
    for (auto _ : state)
        seen = rows.Scan();
    state.SetItemsProcessed(state.iterations() * seen);
}
BENCHMARK(IndexScanVelqor)->Name("IndexScan/Velqor")->Unit(benchmark::kMillisecond);

// A whole scan by one statement.
void SqliteScan(benchmark::State& state, const char* Sql) {
    SqliteRows& rows = Sqlite();
    sqlite3_stmt* st = rows.Prepare(Sql);
    long seen = 0;
    for (auto _ : state)
        seen = rows.Scan(st);
    sqlite3_finalize(st);
    state.SetItemsProcessed(state.iterations() * seen);
}

void IndexScanSqlite(benchmark::State& state) {
    // INDEXED BY makes SQLite fail rather than pick another plan, such as a table scan with a
    // sort. The index lacks s, so each row is also looked up in the table.
    SqliteScan(state, "SELECT k, n, s FROM t INDEXED BY tn ORDER BY n");
}
BENCHMARK(IndexScanSqlite)->Name("IndexScan/Sqlite")->Unit(benchmark::kMillisecond);

void PhysicalScanVelqor(benchmark::State& state) {
    VelqorRows& rows = Velqor();
    rows.cursor->SetIndexPos(TDataCursor::PhysicalIndexPos);
    long seen = 0;
    for (auto _ : state)
        seen = rows.Scan();
    rows.cursor->SetIndexPos(1);
    state.SetItemsProcessed(state.iterations() * seen);
}
BENCHMARK(PhysicalScanVelqor)->Name("PhysicalScan/Velqor")->Unit(benchmark::kMillisecond);

void PhysicalScanSqlite(benchmark::State& state) {
    SqliteScan(state, "SELECT k, n, s FROM t");
}
BENCHMARK(PhysicalScanSqlite)->Name("PhysicalScan/Sqlite")->Unit(benchmark::kMillisecond);

// Keys lie in 1 .. Rows and may repeat. Rows must not be zero, as it is the divisor.
std::vector<int32_t> RandomKeys(int Count, long Rows) {
    std::mt19937 random(3);
    std::vector<int32_t> keys;
    for (int i = 0; i < Count; ++i)
        keys.push_back(static_cast<int32_t>(random() % Rows) + 1);
    return keys;
}

void FindVelqor(benchmark::State& state) {
    VelqorRows& rows = Velqor();
    rows.cursor->SetIndexPos(1);
    const long count = bench::Scaled(kRows);
    std::vector<std::vector<uint8_t>> searches;
    // The search rows are built ahead of the timed loop, which then holds only the Find calls.
    // Each n lies within 1 .. count and so belongs to a loaded row.
    for (int32_t n : RandomKeys(static_cast<int>(std::min<long>(kSeeks, count)), count))
        searches.push_back(rows.Row(0, n));
    std::vector<uint8_t> found(rows.cursor->RecordSize());
    for (auto _ : state) {
        for (const auto& row : searches)
            benchmark::DoNotOptimize(rows.cursor->Find(false, row.data(), 0, false, 0, found.data()));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(searches.size()));
}
BENCHMARK(FindVelqor)->Name("Find/Velqor")->Unit(benchmark::kMillisecond);

void FindSqlite(benchmark::State& state) {
    SqliteRows& rows = Sqlite();
    const long count = bench::Scaled(kRows);
    const std::vector<int32_t> keys = RandomKeys(static_cast<int>(std::min<long>(kSeeks, count)), count);
    sqlite3_stmt* st = rows.Prepare("SELECT k, n, s FROM t WHERE n = ?");
    for (auto _ : state) {
        for (int32_t key : keys) {
            sqlite3_bind_int(st, 1, key);
            // n is unique, so one step gets the only match.
            if (sqlite3_step(st) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(st, 2));
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(keys.size()));
}
BENCHMARK(FindSqlite)->Name("Find/Sqlite")->Unit(benchmark::kMillisecond);

void RangeScanVelqor(benchmark::State& state) {
    VelqorRows& rows = Velqor();
    rows.cursor->SetIndexPos(1);
    const long count = bench::Scaled(kRows);
    // At 1,000,000 rows a range is 10,000 keys wide and starts at 990,000 or lower, so it ends by
    // 999,999 and is always full; ten ranges read 100,000 rows. The lower limits of 1 keep tiny
    // row counts valid.
    const int32_t width = static_cast<int32_t>(std::max<long>(count / 100, 1));
    const std::vector<int32_t> starts = RandomKeys(kRanges, std::max<long>(count - width, 1));
    long seen = 0;
    for (auto _ : state) {
        seen = 0;
        for (int32_t start : starts) {
            const std::vector<uint8_t> low = rows.Row(0, start), high = rows.Row(0, start + width - 1);
            rows.cursor->SetRange(false, low.data(), 0, high.data(), 0);
            seen += rows.Scan();
        }
    }
    // Otherwise later benchmarks on the shared cursor would still be confined to the last range.
    rows.cursor->ResetRange();
    state.SetItemsProcessed(state.iterations() * seen);
}
BENCHMARK(RangeScanVelqor)->Name("RangeScan/Velqor")->Unit(benchmark::kMillisecond);

void RangeScanSqlite(benchmark::State& state) {
    SqliteRows& rows = Sqlite();
    const long count = bench::Scaled(kRows);
    const int32_t width = static_cast<int32_t>(std::max<long>(count / 100, 1));
    const std::vector<int32_t> starts = RandomKeys(kRanges, std::max<long>(count - width, 1));
    // BETWEEN includes both ends, hence the - 1 in the upper bound.
    sqlite3_stmt* st = rows.Prepare("SELECT k, n, s FROM t WHERE n BETWEEN ? AND ? ORDER BY n");
    long seen = 0;
    for (auto _ : state) {
        seen = 0;
        for (int32_t start : starts) {
            sqlite3_bind_int(st, 1, start);
            sqlite3_bind_int(st, 2, start + width - 1);
            seen += rows.Scan(st);
        }
    }
    sqlite3_finalize(st);
    state.SetItemsProcessed(state.iterations() * seen);
}
BENCHMARK(RangeScanSqlite)->Name("RangeScan/Sqlite")->Unit(benchmark::kMillisecond);

} // namespace
