// Building a secondary index over a table beside SQLite's CREATE INDEX on the
// same rows (A a permutation of 1 .. rows, S a short text): the table is
// made before the clock runs; the build writes its index whole and syncs,
// as SQLite's does with synchronous=FULL.
//
// Run with --benchmark_filter='IndexBuild' to see the pair.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/bench_size.h"
#include "bench/bench_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/support/bytes.h"

namespace {

using namespace velqor;

const long kRows = 1000000;

int32_t AValue(long i, long rows) {
    return static_cast<int32_t>((static_cast<uint64_t>(i) * 7919u) % static_cast<uint64_t>(rows)) + 1;
}
std::string SValue(long i) {
    return "Veiculo " + std::to_string(i + 1);
}

class VelqorRows {
  public:
    explicit VelqorRows(long Rows) {
        engine.Initialize("velqor.lck");
        directory = session.OpenDataDirectory("Frota", folder.Path(), false, false, false);
        TCursorCreateParams create;
        create.Table.IndexPageSize = 4096;
        create.Table.BlobBlockSize = 512;
        create.Table.FieldDefinitions = {bench::BenchField(1, "A", dtInteger, 0, 0),
                                         bench::BenchField(2, "S", dtString, 16, 0)};
        cursor = std::make_unique<TDataCursor>(*directory);
        cursor->SetTableName("T_BUILD");
        cursor->SetExclusive(true);
        cursor->CreateTable(create);
        cursor->OpenCursor();
        std::vector<uint8_t> row(cursor->RecordSize());
        directory->StartTransaction(true);
        for (long i = 0; i < Rows; ++i) {
            cursor->Layout().InitRecord(row.data());
            uint8_t number[4];
            PutLE<int32_t>(number, AValue(i, Rows));
            cursor->Layout().PutField(1, row.data(), number);
            std::string text = SValue(i);
            text.resize(17, 0);
            cursor->Layout().PutField(2, row.data(), reinterpret_cast<const uint8_t*>(text.data()));
            cursor->AppendRecord(row.data(), false, false, false, false, false);
        }
        directory->CommitTransaction(true, true, true);
    }
    ~VelqorRows() {
        cursor->CloseCursor();
        cursor.reset();
        session.CloseDataDirectory(directory, false);
    }
    void Build() {
        TIndexDefinition index;
        index.IndexName = "ByA";
        index.KeyFields[0] = 1;
        index.KeyFieldCount = 1;
        cursor->AddSecondaryIndex(index, false);
    }

    bench::TBenchFolder folder;
    TDataEngine engine;
    TDataSession session{engine};
    TDataDirectory* directory = nullptr;
    std::unique_ptr<TDataCursor> cursor;
};

class SqliteRows {
  public:
    explicit SqliteRows(long Rows) {
        sqlite3_open((folder.Path() + "/bench.db").c_str(), &db);
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE TABLE t(a INTEGER, s TEXT)", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &st, nullptr);
        for (long i = 0; i < Rows; ++i) {
            const std::string text = SValue(i);
            sqlite3_bind_int(st, 1, AValue(i, Rows));
            sqlite3_bind_text(st, 2, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    ~SqliteRows() { sqlite3_close(db); }
    void Build() { sqlite3_exec(db, "CREATE INDEX ta ON t(a)", nullptr, nullptr, nullptr); }

    bench::TBenchFolder folder;
    sqlite3* db = nullptr;
};

template <class TRows> void BuildIndex(benchmark::State& state) {
    const long rows = bench::Scaled(kRows);
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<TRows>(rows);
        state.ResumeTiming();
        table->Build();
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

void IndexBuildVelqor(benchmark::State& state) {
    BuildIndex<VelqorRows>(state);
}
void IndexBuildSqlite(benchmark::State& state) {
    BuildIndex<SqliteRows>(state);
}

} // namespace

BENCHMARK(IndexBuildVelqor)->Name("IndexBuild/Velqor")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(IndexBuildSqlite)->Name("IndexBuild/Sqlite")->Unit(benchmark::kMillisecond)->Iterations(1);
