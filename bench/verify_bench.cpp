// Verifying a whole table beside SQLite's PRAGMA integrity_check on the same
// rows and indexes: A a permutation of 1 .. rows, S a short text, a
// non-unique index on each. Each side's table is made once per size, before
// the clock runs; a verify only reads, so every iteration checks the same
// files. Run at 50,000 and 200,000 rows: the time per row must not grow
// with the table.
//
// Run with --benchmark_filter='Verify' to see the pairs.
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
        TCursorCreateParams create = bench::BenchTable(
            {bench::BenchField(1, "A", dtInteger, 0, 0), bench::BenchField(2, "S", dtString, 16, 0)},
            {TIndexDefinition{}, bench::KeyOn("ByA", 1), bench::KeyOn("ByS", 2)});
        auto cursor = NewCursor();
        cursor->CreateTable(create);
        cursor->OpenCursor();
        bench::AppendRows(*directory, *cursor, Rows, true, [&](std::vector<uint8_t>& row, long i) {
            bench::PutInteger(*cursor, row, 1, AValue(i, Rows));
            bench::PutText(*cursor, row, 2, SValue(i));
        });
        cursor->CloseCursor();
    }
    ~VelqorRows() { session.CloseDataDirectory(directory, false); }
    bool Verify() { return NewCursor()->RepairTable(true, false, false, false, false, false); }

  private:
    std::unique_ptr<TDataCursor> NewCursor() {
        auto cursor = std::make_unique<TDataCursor>(*directory);
        cursor->SetTableName("T_VERIFY");
        cursor->SetExclusive(true);
        return cursor;
    }

    bench::TBenchFolder folder;
    TDataEngine engine;
    TDataSession session{engine};
    TDataDirectory* directory = nullptr;
};

class SqliteRows : public bench::TSqliteDatabase {
  public:
    explicit SqliteRows(long Rows) {
        Exec("CREATE TABLE t(a INTEGER, s TEXT)");
        Insert("INSERT INTO t VALUES(?, ?)", Rows, [&](sqlite3_stmt* st, long i) {
            const std::string text = SValue(i);
            sqlite3_bind_int(st, 1, AValue(i, Rows));
            sqlite3_bind_text(st, 2, text.c_str(), -1, SQLITE_TRANSIENT);
        });
        Exec("CREATE INDEX ta ON t(a)");
        Exec("CREATE INDEX ts ON t(s)");
    }
    bool Verify() { return TextOf("PRAGMA integrity_check") == "ok"; }
};

template <class TRows> void VerifyTable(benchmark::State& state) {
    const long rows = bench::Scaled(state.range(0));
    TRows table(rows);
    for (auto _ : state)
        if (!table.Verify()) state.SkipWithError("the table was not found sound");
    state.SetItemsProcessed(state.iterations() * rows);
}

void VerifyVelqor(benchmark::State& state) {
    VerifyTable<VelqorRows>(state);
}
void VerifySqlite(benchmark::State& state) {
    VerifyTable<SqliteRows>(state);
}

} // namespace

BENCHMARK(VerifyVelqor)->Name("Verify/Velqor")->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(VerifySqlite)->Name("Verify/Sqlite")->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);
