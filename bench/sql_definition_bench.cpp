// Definition statements over a large table, run as SQL text: CREATE INDEX
// beside SQLite's CREATE INDEX on the same rows (A a permutation of
// 1 .. rows, S a short text), and ALTER TABLE ADD of a column, which
// rewrites every record. The table is made before the clock runs; the
// statement is prepared and run on the clock.
//
// Run with --benchmark_filter='CreateIndex|AlterTableAdd' to see them.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "bench/bench_cursor_rows.h"
#include "bench/bench_folder.h"
#include "bench/bench_size.h"
#include "bench/bench_sqlite.h"
#include "bench/bench_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

namespace {

using namespace velqor;

// Full row count before bench::Scaled; the three benchmarks pass it through the same call, so both
// engines build tables of equal size.
const long kRows = 1000000;

using bench::PermutedValue;
using bench::VehicleName;

class VelqorTable {
  public:
    // Only the pointer to the statement text is kept, so the text must outlive the object; the
    // string literals passed below do.
    VelqorTable(long Rows, const char* Statement) : FStatement(Statement) {
        engine.Initialize("velqor.lck");
        directory = session.OpenDataDirectory("Frota", folder.Path(), false, false, false);
        TCursorCreateParams create = bench::BenchTable(
            {bench::BenchField(1, "A", dtInteger, 0, 0), bench::BenchField(2, "S", dtString, 16, 0)});
        TDataCursor cursor(*directory);
        cursor.SetTableName("T_BUILD");
        cursor.SetExclusive(true);
        cursor.CreateTable(create);
        cursor.OpenCursor();
        // The row lambda fills fields by the numbers given in the create parameters, 1 for A and 2
        // for S, so the two must change together.
        bench::AppendRows(*directory, cursor, Rows, false, [&](std::vector<uint8_t>& row, long i) {
            bench::PutInteger(cursor, row, 1, PermutedValue(i, Rows));
            bench::PutText(cursor, row, 2, VehicleName(i));
        });
        // The cursor was opened for exclusive use, so it is closed here, before Build runs a
        // statement on the same table.
        cursor.CloseCursor();
    }
    // Runs before any member is destroyed, so the directory is closed while its session, the
    // engine and the folder still exist.
    ~VelqorTable() { session.CloseDataDirectory(directory, false); }
    // The statement object is local, so every call pays for preparing as well as executing.
    // Nothing reads result or plan afterwards; they only fill the call's parameters.
    void Build() {
        TQueryStatement statement(*directory);
        statement.PrepareStatement(FStatement, 1, 1);
        TDataCursor* result = nullptr;
        std::string plan;
        statement.ExecuteStatement(result, {}, false, plan, false, false, false);
    }

    // Declaration order matters: session is built from engine, and destruction runs in reverse, so
    // the folder goes last, after the session and engine that worked in it.
    bench::TBenchFolder folder;
    TDataEngine engine;
    TDataSession session{engine};
    TDataDirectory* directory = nullptr;

  private:
    const char* FStatement;
};

class SqliteTable : public bench::TSqliteDatabase {
  public:
    SqliteTable(long Rows, const char* Statement) : FStatement(Statement) {
        Exec("PRAGMA synchronous=FULL");
        Exec("CREATE TABLE t_build(a INTEGER, s TEXT)");
        Insert("INSERT INTO t_build VALUES(?, ?)", Rows, [&](sqlite3_stmt* st, long i) {
            const std::string text = VehicleName(i);
            sqlite3_bind_int(st, 1, PermutedValue(i, Rows));
            // SQLITE_TRANSIENT makes SQLite copy the text during the bind. The string dies when
            // the lambda returns, so SQLITE_STATIC would leave the statement with a dangling
            // pointer.
            sqlite3_bind_text(st, 2, text.c_str(), -1, SQLITE_TRANSIENT);
        });
    }
    void Build() { Exec(FStatement); }

  private:
    const char* FStatement;
};

void CreateIndexVelqor(benchmark::State& state) {
    bench::TimeEachBuild<VelqorTable>(state, bench::Scaled(kRows), "create index ByA on T_BUILD (A)");
}
void CreateIndexSqlite(benchmark::State& state) {
    bench::TimeEachBuild<SqliteTable>(state, bench::Scaled(kRows), "CREATE INDEX by_a ON t_build(a)");
}
// Has no SQLite partner: ADD COLUMN there normally changes just the stored schema and leaves the
// records as they are.
void AlterTableAddVelqor(benchmark::State& state) {
    bench::TimeEachBuild<VelqorTable>(state, bench::Scaled(kRows),
                                      "alter table T_BUILD add C integer nobackup");
}

} // namespace

// Iterations(1) keeps the library from choosing its own repeat count. The statement succeeds once
// per table, as the index name is then taken, so each further iteration would need a newly filled
// table.
BENCHMARK(CreateIndexVelqor)->Name("CreateIndex/Velqor")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(CreateIndexSqlite)->Name("CreateIndex/Sqlite")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(AlterTableAddVelqor)->Name("AlterTableAdd")->Unit(benchmark::kMillisecond)->Iterations(1);
