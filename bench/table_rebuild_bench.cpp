// Rewriting a whole table beside SQLite on the same rows (A a permutation of
// 1 .. rows, S a short text, one secondary index on A):
// - Optimize: OptimizeTable against VACUUM;
// - AlterAddColumn: an alter adding a column with a default (every record
//   copied into a new table) against SQLite's rebuild of the table (create,
//   INSERT ... SELECT, drop, rename and the index again, one transaction).
// The table is made before the clock runs; both sides sync their files as
// SQLite does with synchronous=FULL, and keep no backup copy.
//
// Run with --benchmark_filter='Optimize|AlterAddColumn' to see the pairs.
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

namespace {

using namespace velqor;

const long kRows = 1000000;

using bench::PermutedValue;
using bench::VehicleName;

enum class TWork { Optimize, AlterAddColumn };

class VelqorRows {
  public:
    VelqorRows(long Rows, TWork Work) : FWork(Work) {
        engine.Initialize("velqor.lck");
        bench::UseLargeCaches(engine);
        engine.SetTempTablesInDataDirectory(true);
        directory = session.OpenDataDirectory("Frota", folder.Path(), false, false, false);
        TCursorCreateParams create = bench::BenchTable(
            {bench::BenchField(1, "A", dtInteger, 0, 0), bench::BenchField(2, "S", dtString, 16, 0)},
            {TIndexDefinition{}, bench::KeyOn("ByA", 1)});
        cursor = std::make_unique<TDataCursor>(*directory);
        cursor->SetTableName("T_REBUILD");
        cursor->SetExclusive(true);
        cursor->CreateTable(create);
        cursor->OpenCursor();
        bench::AppendRows(*directory, *cursor, Rows, true, [&](std::vector<uint8_t>& row, long i) {
            bench::PutInteger(*cursor, row, 1, PermutedValue(i, Rows));
            bench::PutText(*cursor, row, 2, VehicleName(i));
        });
        if (FWork == TWork::AlterAddColumn) {
            FAlter.Table = cursor->TableDefinitionCopy();
            TFieldDefinition added = bench::BenchField(3, "C", dtInteger, 0, 0);
            added.Default = "0";
            FAlter.Table.Table.FieldDefinitions.push_back(added);
            FAlter.SuppressBackups = true;
        }
        cursor->CloseCursor();
    }
    ~VelqorRows() {
        cursor.reset();
        session.CloseDataDirectory(directory, false);
    }
    void Build() {
        if (FWork == TWork::Optimize)
            cursor->OptimizeTable("", true, false);
        else
            cursor->AlterTable(FAlter);
    }

    bench::TBenchFolder folder;
    TDataEngine engine;
    TDataSession session{engine};
    TDataDirectory* directory = nullptr;
    std::unique_ptr<TDataCursor> cursor;

  private:
    TWork FWork;
    TAlterTableParams FAlter;
};

class SqliteRows : public bench::TSqliteDatabase {
  public:
    SqliteRows(long Rows, TWork Work) : FWork(Work) {
        Exec("PRAGMA synchronous=FULL");
        Exec("CREATE TABLE t(a INTEGER, s TEXT)");
        Exec("CREATE INDEX ta ON t(a)");
        Insert("INSERT INTO t VALUES(?, ?)", Rows, [&](sqlite3_stmt* st, long i) {
            const std::string text = VehicleName(i);
            sqlite3_bind_int(st, 1, PermutedValue(i, Rows));
            sqlite3_bind_text(st, 2, text.c_str(), -1, SQLITE_TRANSIENT);
        });
    }
    void Build() {
        if (FWork == TWork::Optimize) {
            Exec("VACUUM");
            return;
        }
        Exec("BEGIN");
        Exec("CREATE TABLE t2(a INTEGER, s TEXT, c INTEGER DEFAULT 0)");
        Exec("INSERT INTO t2(a, s) SELECT a, s FROM t");
        Exec("DROP TABLE t");
        Exec("ALTER TABLE t2 RENAME TO t");
        Exec("CREATE INDEX ta ON t(a)");
        Exec("COMMIT");
    }

  private:
    TWork FWork;
};

void OptimizeVelqor(benchmark::State& state) {
    bench::TimeEachBuild<VelqorRows>(state, bench::Scaled(kRows), TWork::Optimize);
}
void OptimizeSqlite(benchmark::State& state) {
    bench::TimeEachBuild<SqliteRows>(state, bench::Scaled(kRows), TWork::Optimize);
}
void AlterAddColumnVelqor(benchmark::State& state) {
    bench::TimeEachBuild<VelqorRows>(state, bench::Scaled(kRows), TWork::AlterAddColumn);
}
void AlterAddColumnSqlite(benchmark::State& state) {
    bench::TimeEachBuild<SqliteRows>(state, bench::Scaled(kRows), TWork::AlterAddColumn);
}

} // namespace

BENCHMARK(OptimizeVelqor)->Name("Optimize/Velqor")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(OptimizeSqlite)->Name("Optimize/Sqlite")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(AlterAddColumnVelqor)->Name("AlterAddColumn/Velqor")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(AlterAddColumnSqlite)->Name("AlterAddColumn/Sqlite")->Unit(benchmark::kMillisecond)->Iterations(1);
