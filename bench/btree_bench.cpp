// The counted B-tree beside SQLite on the same keys: random integer keys
// inserted into one index in a transaction, cached exact seeks of random
// keys, and a walk of every key in order. Both sides hold the whole tree in
// 256 MB of cache, take no lock per call (an exclusive cursor; SQLite keeps
// its file lock) and write without a sync or a rollback journal, as the raw
// index calls and their flush do (see bench_sqlite.h).
//
// Run together with --benchmark_filter='Sqlite|Velqor' to see each pair.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/bench_size.h"
#include "bench/bench_sqlite.h"
#include "bench/bench_table.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/support/sort_keys.h"

namespace {

using namespace velqor;

// Distinct keys in random order: an odd multiplier permutes the integers.
int32_t KeyValue(long i) {
    return static_cast<int32_t>(static_cast<uint32_t>(i) * 2654435761u);
}

std::vector<uint8_t> IntegerKey(int32_t Value) {
    std::vector<uint8_t> key(5);
    key[0] = 1;
    EncodeIntegerKey(Value, key.data() + 1);
    return key;
}

// A table with one unique integer index on 4 KB pages, its cursor open
// exclusively on that index.
class VelqorTree {
  public:
    VelqorTree() {
        engine.Initialize("velqor.lck");
        // Both sides keep the whole tree in memory: the work is cached.
        engine.SetMaxIndexBufferSize(256 << 20);
        engine.SetMaxIndexBufferCount(1 << 20);
        directory = session.OpenDataDirectory("Frota", folder.Path(), false, false, false);
        TCreateTableParams params;
        params.IndexPageSize = 4096;
        params.BlobBlockSize = 512;
        params.FieldDefinitions = {bench::BenchField(1, "K", dtInteger, 0, 25)};
        params.NumberOfIndexes = 1;
        params.IndexDefinitions.resize(IndexSlotCount);
        TIndexDefinition& index = params.IndexDefinitions[1];
        index.IndexName = "ByK";
        index.KeyUnique = true;
        index.KeyFields[0] = 1;
        index.KeyFieldCount = 1;
        TDataCursor maker(*directory);
        maker.SetTableName("T_BENCH");
        maker.SetExclusive(true);
        TCursorCreateParams create;
        create.Table = params;
        maker.CreateTable(create);
        cursor = std::make_unique<TDataCursor>(*directory);
        cursor->SetTableName("T_BENCH");
        cursor->SetExclusive(true);
        cursor->OpenCursor();
        cursor->SelectIndex(1);
    }
    ~VelqorTree() {
        cursor->CloseCursor();
        cursor.reset();
        session.CloseDataDirectory(directory, false);
    }
    void Fill(long Rows) {
        for (long i = 0; i < Rows; ++i) {
            // Counted first: an index holds no more keys than the table's records.
            cursor->IncRecordCount();
            cursor->Tree().InsertIndexKey(IntegerKey(KeyValue(i)).data(), 1);
        }
        cursor->FlushBuffers(true, false, false, true, false);
        cursor->CalcRangeSequenceNumbers();
    }

    bench::TBenchFolder folder;
    TDataEngine engine;
    TDataSession session{engine};
    TDataDirectory* directory = nullptr;
    std::unique_ptr<TDataCursor> cursor;
};

class SqliteTree {
  public:
    SqliteTree() {
        db = bench::OpenSqlite(folder.Path() + "/bench.db",
                               {.CacheMiB = 256, .ExclusiveLock = true, .Synced = false, .Journal = false});
        sqlite3_exec(db, "CREATE TABLE t(k INTEGER PRIMARY KEY) WITHOUT ROWID", nullptr, nullptr, nullptr);
    }
    ~SqliteTree() { sqlite3_close(db); }
    void Fill(long Rows) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?)", -1, &st, nullptr);
        for (long i = 0; i < Rows; ++i) {
            sqlite3_bind_int(st, 1, KeyValue(i));
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }

    bench::TBenchFolder folder;
    sqlite3* db = nullptr;
};

const long kRows = 1000000;

// Each iteration fills a new tree; making and dropping it stay off the clock.
template <class TTree> void Insert(benchmark::State& state) {
    const long rows = bench::Scaled(kRows);
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<TTree>();
        state.ResumeTiming();
        tree->Fill(rows);
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(Insert<VelqorTree>)->Name("BTreeInsert/Velqor")->Unit(benchmark::kMillisecond);
BENCHMARK(Insert<SqliteTree>)->Name("BTreeInsert/Sqlite")->Unit(benchmark::kMillisecond);

void SeekVelqor(benchmark::State& state) {
    const long rows = bench::Scaled(kRows);
    VelqorTree tree;
    tree.Fill(rows);
    std::mt19937 random(1);
    std::vector<std::vector<uint8_t>> keys;
    for (long i = 0; i < rows; ++i)
        keys.push_back(IntegerKey(KeyValue(static_cast<long>(random() % rows))));
    for (auto _ : state) {
        for (const auto& key : keys)
            benchmark::DoNotOptimize(tree.cursor->FindExactKey(key.data()));
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(SeekVelqor)->Name("BTreeSeek/Velqor")->Unit(benchmark::kMillisecond);

void SeekSqlite(benchmark::State& state) {
    const long rows = bench::Scaled(kRows);
    SqliteTree tree;
    tree.Fill(rows);
    std::mt19937 random(1);
    std::vector<int32_t> keys;
    for (long i = 0; i < rows; ++i)
        keys.push_back(KeyValue(static_cast<long>(random() % rows)));
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(tree.db, "SELECT k FROM t WHERE k = ?", -1, &st, nullptr);
    for (auto _ : state) {
        for (int32_t key : keys) {
            sqlite3_bind_int(st, 1, key);
            benchmark::DoNotOptimize(sqlite3_step(st));
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(SeekSqlite)->Name("BTreeSeek/Sqlite")->Unit(benchmark::kMillisecond);

void WalkVelqor(benchmark::State& state) {
    const long rows = bench::Scaled(kRows);
    VelqorTree tree;
    tree.Fill(rows);
    TDataCursor& cursor = *tree.cursor;
    for (auto _ : state) {
        long seen = 0;
        cursor.GotoFirst();
        while (!cursor.IsEOF()) {
            benchmark::DoNotOptimize(cursor.CurrentKey()[1]);
            ++seen;
            cursor.MoveBy(1);
        }
        benchmark::DoNotOptimize(seen);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(WalkVelqor)->Name("BTreeWalk/Velqor")->Unit(benchmark::kMillisecond);

void WalkSqlite(benchmark::State& state) {
    const long rows = bench::Scaled(kRows);
    SqliteTree tree;
    tree.Fill(rows);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(tree.db, "SELECT k FROM t ORDER BY k", -1, &st, nullptr);
    for (auto _ : state) {
        long seen = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int(st, 0));
            ++seen;
        }
        sqlite3_reset(st);
        benchmark::DoNotOptimize(seen);
    }
    sqlite3_finalize(st);
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(WalkSqlite)->Name("BTreeWalk/Sqlite")->Unit(benchmark::kMillisecond);

} // namespace
