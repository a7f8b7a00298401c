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

#include "bench/bench_cursor_rows.h"
#include "bench/bench_folder.h"
#include "bench/bench_size.h"
#include "bench/bench_sqlite.h"
#include "bench/bench_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/support/bytes.h"

namespace {

using namespace velqor;

// The full size; the benchmarks pass it through bench::Scaled.
const long kRows = 1000000;

using bench::PermutedValue;
using bench::VehicleName;

// Offers the same two things as SqliteRows, a constructor that loads the given number of rows and
// a Build that adds the index, so that one timing template serves both.
class VelqorRows {
  public:
    explicit VelqorRows(long Rows) {
        engine.Initialize("velqor.lck");
        directory = session.OpenDataDirectory("Frota", folder.Path(), false, false, false);
        // Only fields are given, no key: the index on A is left to Build.
        TCursorCreateParams create = bench::BenchTable(
            {bench::BenchField(1, "A", dtInteger, 0, 0), bench::BenchField(2, "S", dtString, 16, 0)});
        cursor = std::make_unique<TDataCursor>(*directory);
        cursor->SetTableName("T_BUILD");
        cursor->SetExclusive(true);
        cursor->CreateTable(create);
        cursor->OpenCursor();
        // The values come from the same functions of the row number as on the SQLite side, so both
        // builds sort the same keys in the same starting order.
        bench::AppendRows(*directory, *cursor, Rows, false, [&](std::vector<uint8_t>& row, long i) {
            bench::PutInteger(*cursor, row, 1, PermutedValue(i, Rows));
            bench::PutText(*cursor, row, 2, VehicleName(i));
        });
    }
    // The cursor goes before the directory it was opened on, and the directory is closed while its
    // session still exists.
    ~VelqorRows() {
        cursor->CloseCursor();
        cursor.reset();
        session.CloseDataDirectory(directory, false);
    }
    void Build() {
        // Field 1 is A, the column that SQLite's index covers too.
        TIndexDefinition index = bench::KeyOn("ByA", 1);
        cursor->AddSecondaryIndex(index, false);
    }

    // Members are destroyed in reverse order, so the folder, declared first, outlives the engine
    // and session that use files in it. The session is built from the engine and must follow it.
    bench::TBenchFolder folder;
    TDataEngine engine;
    TDataSession session{engine};
    TDataDirectory* directory = nullptr;
    std::unique_ptr<TDataCursor> cursor;
};

class SqliteRows : public bench::TSqliteDatabase {
  public:
    explicit SqliteRows(long Rows) {
        // Set before the load, because SQLite does not let this setting change inside a
        // transaction.
        Exec("PRAGMA synchronous=FULL");
        Exec("CREATE TABLE t(a INTEGER, s TEXT)");
        Insert("INSERT INTO t VALUES(?, ?)", Rows, [&](sqlite3_stmt* st, long i) {
            const std::string text = VehicleName(i);
            sqlite3_bind_int(st, 1, PermutedValue(i, Rows));
            // SQLITE_TRANSIENT makes SQLite take its own copy; the string is local and is gone
            // once the lambda returns.
            sqlite3_bind_text(st, 2, text.c_str(), -1, SQLITE_TRANSIENT);
        });
    }
    void Build() { Exec("CREATE INDEX ta ON t(a)"); }
};

void IndexBuildVelqor(benchmark::State& state) {
    bench::TimeEachBuild<VelqorRows>(state, bench::Scaled(kRows));
}
void IndexBuildSqlite(benchmark::State& state) {
    bench::TimeEachBuild<SqliteRows>(state, bench::Scaled(kRows));
}

} // namespace

// One iteration is fixed here, since the library would otherwise choose the count itself and
// repeat the build.
BENCHMARK(IndexBuildVelqor)->Name("IndexBuild/Velqor")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(IndexBuildSqlite)->Name("IndexBuild/Sqlite")->Unit(benchmark::kMillisecond)->Iterations(1);
