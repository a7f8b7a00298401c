// Record changes beside SQLite on the same rows (K integer key, A and B
// indexed integers, S text): a million appends in one transaction with its
// commit, forced and unsynced; cached point lookups by the unique key, each
// taking the read lock; ranges of 10,000 records of a secondary index with
// their reads. And the cost of a million record locks held to the commit,
// in the process and to another process's tries.
//
// Both sides hold the rows in 1 GB of cache. A forced commit goes beside
// synchronous FULL, an unforced one beside synchronous OFF, both with their
// journals. The reads go through the shared cursor beside SQLite statements
// that are each their own read transaction (see bench_sqlite.h): a lookup
// with strict change detection, so that each Find takes the table's read
// lock and checks the file as each SELECT does; a range with the default
// detection, a lock only on a cache miss, beside one SELECT per range.
//
// Run with --benchmark_filter='Sqlite|Velqor' to see each pair.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_change_rows.h"
#include "bench/bench_folder.h"
#include "bench/bench_size.h"
#include "bench/bench_sqlite.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

namespace {

using namespace velqor;

using bench::AValue;
using bench::BValue;
using bench::RandomValues;
using bench::SValue;
using VelqorTable = bench::TChangeTable;

const long kRows = bench::kChangeRows;
const long kRangeRecords = 10000;
const int kLookups = 100000;
const int kRanges = 10;

class SqliteTable {
  public:
    explicit SqliteTable(bool Synced) {
        db = bench::OpenSqlite(folder.Path() + "/bench.db", {.CacheMiB = 1024, .Synced = Synced});
        sqlite3_exec(db, "CREATE TABLE t(k INTEGER PRIMARY KEY, a INTEGER, b INTEGER, s TEXT)", nullptr,
                     nullptr, nullptr);
        sqlite3_exec(db, "CREATE INDEX ta ON t(a)", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE INDEX tb ON t(b)", nullptr, nullptr, nullptr);
    }
    ~SqliteTable() { sqlite3_close(db); }
    sqlite3_stmt* Prepare(const char* Sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, Sql, -1, &st, nullptr);
        return st;
    }
    void Append(const std::vector<std::string>& Texts) {
        const long count = static_cast<long>(Texts.size());
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = Prepare("INSERT INTO t VALUES(?, ?, ?, ?)");
        for (long i = 0; i < count; ++i) {
            sqlite3_bind_int(st, 1, static_cast<int>(i + 1));
            sqlite3_bind_int(st, 2, AValue(i, count));
            sqlite3_bind_int(st, 3, BValue(i));
            sqlite3_bind_text(st, 4, Texts[static_cast<size_t>(i)].c_str(), -1, SQLITE_STATIC);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }

    bench::TBenchFolder folder;
    sqlite3* db = nullptr;
};

std::vector<std::string> Texts(long Count) {
    std::vector<std::string> texts;
    for (long i = 0; i < Count; ++i)
        texts.push_back(SValue(i));
    return texts;
}

void AppendVelqor(benchmark::State& state, bool Forced) {
    const long rows = bench::Scaled(kRows);
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<VelqorTable>();
        auto records = table->Rows(rows);
        state.ResumeTiming();
        table->Append(records, Forced);
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

void AppendSqlite(benchmark::State& state, bool Synced) {
    const long rows = bench::Scaled(kRows);
    const std::vector<std::string> texts = Texts(rows);
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<SqliteTable>(Synced);
        state.ResumeTiming();
        table->Append(texts);
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

BENCHMARK_CAPTURE(AppendVelqor, Forced, true)->Name("ChangeAppend/Velqor")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AppendSqlite, Full, true)->Name("ChangeAppend/Sqlite")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AppendVelqor, Unsynced, false)
    ->Name("ChangeAppendUnsynced/Velqor")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AppendSqlite, Off, false)
    ->Name("ChangeAppendUnsynced/Sqlite")
    ->Unit(benchmark::kMillisecond);

// Loaded once by appends and shared by the read benchmarks of each side.
VelqorTable& LoadedVelqor() {
    return bench::LoadedChangeTable();
}

SqliteTable& LoadedSqlite() {
    static SqliteTable table(false);
    static bool loaded = false;
    if (!loaded) {
        table.Append(Texts(bench::Scaled(kRows)));
        loaded = true;
    }
    return table;
}

void PointLookupVelqor(benchmark::State& state) {
    VelqorTable& table = LoadedVelqor();
    const long rows = bench::Scaled(kRows);
    TDataCursor& cursor = *table.cursor;
    cursor.SetIndexPos(0);
    std::vector<std::vector<uint8_t>> searches;
    for (int32_t k : RandomValues(std::min<long>(kLookups, rows), rows, 5))
        searches.push_back(table.Row(k, 0, 0, ""));
    std::vector<uint8_t> found(cursor.RecordSize());
    table.session.SetStrictChangeDetection(true);
    for (auto _ : state) {
        for (const auto& row : searches)
            benchmark::DoNotOptimize(cursor.Find(false, row.data(), 0, false, 0, found.data()));
    }
    table.session.SetStrictChangeDetection(false);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(searches.size()));
}
BENCHMARK(PointLookupVelqor)->Name("PointLookup/Velqor")->Unit(benchmark::kMillisecond);

void PointLookupSqlite(benchmark::State& state) {
    SqliteTable& table = LoadedSqlite();
    const long rows = bench::Scaled(kRows);
    const std::vector<int32_t> keys = RandomValues(std::min<long>(kLookups, rows), rows, 5);
    sqlite3_stmt* st = table.Prepare("SELECT k, a, b, s FROM t WHERE k = ?");
    for (auto _ : state) {
        for (int32_t key : keys) {
            sqlite3_bind_int(st, 1, key);
            if (sqlite3_step(st) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(st, 3));
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(keys.size()));
}
BENCHMARK(PointLookupSqlite)->Name("PointLookup/Sqlite")->Unit(benchmark::kMillisecond);

int32_t RangeWidth(long Rows) {
    return static_cast<int32_t>(std::min(Rows, kRangeRecords));
}

void IndexRangeVelqor(benchmark::State& state) {
    VelqorTable& table = LoadedVelqor();
    const long rows = bench::Scaled(kRows);
    const int32_t width = RangeWidth(rows);
    TDataCursor& cursor = *table.cursor;
    cursor.SetIndexPos(1);
    std::vector<uint8_t> row(cursor.RecordSize());
    long seen = 0;
    for (auto _ : state) {
        seen = 0;
        for (int32_t start : RandomValues(kRanges, std::max<long>(rows - width, 1), 7)) {
            const auto low = table.Row(0, start, 0, ""), high = table.Row(0, start + width - 1, 0, "");
            cursor.SetRange(false, low.data(), 0, high.data(), 0);
            cursor.SetToBegin();
            while (cursor.GetNextRecord(row.data()) == 0) {
                benchmark::DoNotOptimize(table.A(row.data()));
                ++seen;
            }
        }
    }
    cursor.ResetRange();
    state.SetItemsProcessed(state.iterations() * seen);
}
BENCHMARK(IndexRangeVelqor)->Name("IndexRange/Velqor")->Unit(benchmark::kMillisecond);

void IndexRangeSqlite(benchmark::State& state) {
    SqliteTable& table = LoadedSqlite();
    const long rows = bench::Scaled(kRows);
    const int32_t width = RangeWidth(rows);
    sqlite3_stmt* st = table.Prepare("SELECT k, a, b, s FROM t WHERE a BETWEEN ? AND ? ORDER BY a");
    long seen = 0;
    for (auto _ : state) {
        seen = 0;
        for (int32_t start : RandomValues(kRanges, std::max<long>(rows - width, 1), 7)) {
            sqlite3_bind_int(st, 1, start);
            sqlite3_bind_int(st, 2, start + width - 1);
            while (sqlite3_step(st) == SQLITE_ROW) {
                benchmark::DoNotOptimize(sqlite3_column_int(st, 1));
                benchmark::DoNotOptimize(sqlite3_column_text(st, 3));
                ++seen;
            }
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
    state.SetItemsProcessed(state.iterations() * seen);
}
BENCHMARK(IndexRangeSqlite)->Name("IndexRange/Sqlite")->Unit(benchmark::kMillisecond);

// What the held locks cost another process: the mean time of its refused
// tries to lock one of them (the table's cursor in a forked child with an
// engine of its own, no retries), or -1 when the child could not tell.
double OtherProcessRecordLockNs(VelqorTable& Table, int32_t Held) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        double ns = -1;
        try {
            TDataEngine engine;
            engine.Initialize("velqor.lck");
            TDataSession session{engine};
            session.SetLockRetries(0);
            TDataDirectory* directory =
                session.OpenDataDirectory("Frota", Table.folder.Path(), false, false, false);
            TDataCursor cursor(*directory);
            cursor.SetTableName("T_CHANGES");
            cursor.OpenCursor();
            const int tries = 1000;
            int refused = 0;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < tries; ++i) {
                try {
                    cursor.LockRecord(Held);
                    cursor.UnlockRecord(Held);
                } catch (const std::exception&) {
                    ++refused;
                }
            }
            const auto end = std::chrono::steady_clock::now();
            if (refused == tries) ns = std::chrono::duration<double, std::nano>(end - start).count() / tries;
            cursor.CloseCursor();
        } catch (...) {
        }
        [[maybe_unused]] const auto written = ::write(pipeFds[1], &ns, sizeof ns);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    double ns = -1;
    if (child < 0 || ::read(pipeFds[0], &ns, sizeof ns) != sizeof ns) ns = -1;
    ::close(pipeFds[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return ns;
}

// A million record locks taken in one transaction and held to its commit,
// which releases them all: the counters give each part's time.
void HeldRecordLocks(benchmark::State& state, bool Probe) {
    VelqorTable& table = LoadedVelqor();
    const long rows = bench::Scaled(kRows);
    double lockSeconds = 0, commitSeconds = 0, otherProcessNs = 0;
    for (auto _ : state) {
        table.directory->StartTransaction(true);
        const auto start = std::chrono::steady_clock::now();
        // As a change does: its lock, given back to the transaction, which
        // holds it until the commit.
        for (int32_t number = 1; number <= static_cast<int32_t>(rows); ++number) {
            table.cursor->LockRecord(number);
            table.cursor->UnlockRecord(number);
        }
        const auto locked = std::chrono::steady_clock::now();
        // Forking makes the parent's pages copy-on-write, which its commit
        // would then pay for: the probe has its own run.
        if (Probe) otherProcessNs += OtherProcessRecordLockNs(table, static_cast<int32_t>(rows / 2));
        const auto probed = std::chrono::steady_clock::now();
        table.directory->CommitTransaction(false, true, true);
        const auto committed = std::chrono::steady_clock::now();
        lockSeconds += std::chrono::duration<double>(locked - start).count();
        commitSeconds += std::chrono::duration<double>(committed - probed).count();
    }
    state.counters["lock_ns"] =
        benchmark::Counter(lockSeconds * 1e9 / static_cast<double>(rows), benchmark::Counter::kAvgIterations);
    state.counters["commit_ms"] = benchmark::Counter(commitSeconds * 1e3, benchmark::Counter::kAvgIterations);
    if (Probe)
        state.counters["other_process_try_ns"] =
            benchmark::Counter(otherProcessNs, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK_CAPTURE(HeldRecordLocks, InProcess, false)
    ->Name("HeldRecordLocks/Velqor")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HeldRecordLocks, OtherProcess, true)
    ->Name("HeldRecordLocksOtherProcess/Velqor")
    ->Unit(benchmark::kMillisecond);

} // namespace
