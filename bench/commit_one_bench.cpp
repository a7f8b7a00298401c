// One appended row per transaction, each committed with a forced flush, as
// the program's windows save an entry: through the database component, on
// the bare database object beside it, and beside SQLite's BEGIN, INSERT and
// COMMIT under synchronous FULL. The table has an integer key and a short
// text; the engine appends through one shared cursor kept open. The two
// engine ones run again committing without force ("NoForce"), which must
// stay cheaper than forced.
//
// Run with --benchmark_filter='CommitOne' to see them.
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
#include "components/components_start.h"
#include "components/velqor_database.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

namespace {

using namespace velqor;

// Set once at program start and shared by all the benchmarks below, so each side runs the same
// number of transactions per iteration.
const long kTransactions = bench::Scaled(1000);

TFieldDefinition Field(uint16_t Num, const std::string& Name, uint8_t Type, uint16_t Length) {
    TFieldDefinition field;
    field.FieldNum = Num;
    field.FieldName = Name;
    field.DataType = Type;
    field.Length = Length;
    return field;
}

// The entry table, created and opened shared on Directory.
std::unique_ptr<TDataCursor> EntryTable(TDataDirectory& Directory) {
    // The exclusive maker only creates the table and is destroyed on return. The caller gets a
    // second cursor, already open, and must drop it before the directory goes away.
    TDataCursor maker(Directory);
    maker.SetTableName("T07_ABAS");
    maker.SetExclusive(true);
    TCursorCreateParams create = bench::BenchTable({Field(1, "K", dtInteger, 0), Field(2, "S", dtString, 20)},
                                                   {bench::KeyOn("", 1, true)});
    maker.CreateTable(create);
    auto cursor = std::make_unique<TDataCursor>(Directory);
    cursor->SetTableName("T07_ABAS");
    cursor->OpenCursor();
    return cursor;
}

// Appends the row of key K.
void AppendEntry(TDataCursor& Cursor, std::vector<uint8_t>& Row, int32_t K) {
    // Row is reused between calls, so it is initialized again before the two fields are put. It
    // must hold at least RecordSize() bytes.
    Cursor.Layout().InitRecord(Row.data());
    bench::PutInteger(Cursor, Row, 1, K);
    bench::PutText(Cursor, Row, 2, "Abastecimento");
    Cursor.AppendRecord(Row.data(), false, true, false, false, false);
}

// The transaction goes through the database component, while the append goes straight to an engine
// cursor opened on the component's directory handle. Forced reaches only the commit, so the two
// variants differ in nothing else.
void CommitOne_Velqor(benchmark::State& state, bool Forced) {
    bench::TBenchFolder folder;
    TComponentsStart start;
    // Declared after the components' start and before the cursor, so on exit the cursor is
    // destroyed first, then the database, then the start object.
    TVELQORDatabase database;
    database.SetDatabaseName("Frota");
    database.SetDirectory(folder.Path());
    database.Open();
    auto cursor = EntryTable(*database.Handle());
    std::vector<uint8_t> row(cursor->RecordSize());
    // The key lives outside both loops and keeps rising across iterations: with 1000 transactions,
    // the second iteration begins at 1001. The table therefore grows during the run and no key
    // repeats.
    int32_t key = 0;
    for (auto _ : state) {
        for (long i = 0; i < kTransactions; ++i) {
            database.StartTransaction();
            AppendEntry(*cursor, row, ++key);
            database.Commit(Forced);
        }
    }
    cursor->CloseCursor();
    state.SetItemsProcessed(state.iterations() * kTransactions);
}
// BENCHMARK_CAPTURE passes the last argument on as Forced; Name replaces the generated name, so
// the filter sees CommitOne/Velqor.
BENCHMARK_CAPTURE(CommitOne_Velqor, Forced, true)->Name("CommitOne/Velqor")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CommitOne_Velqor, NoForce, false)
    ->Name("CommitOne/VelqorNoForce")
    ->Unit(benchmark::kMillisecond);

// The same loop as CommitOne_Velqor with the transaction calls made on the directory itself, so
// the gap between the two figures shows what the component adds.
void CommitOne_VelqorDirectory(benchmark::State& state, bool Forced) {
    bench::TBenchFolder folder;
    TDataEngine engine;
    engine.Initialize("velqor.lck");
    TDataSession session(engine);
    TDataDirectory* directory = session.OpenDataDirectory("Frota", folder.Path(), false, false, false);
    auto cursor = EntryTable(*directory);
    std::vector<uint8_t> row(cursor->RecordSize());
    int32_t key = 0;
    for (auto _ : state) {
        for (long i = 0; i < kTransactions; ++i) {
            directory->StartTransaction(false);
            AppendEntry(*cursor, row, ++key);
            directory->CommitTransaction(Forced, true, false);
        }
    }
    cursor->CloseCursor();
    // The cursor has to be gone before its directory is closed, so it is reset here and not left
    // to the end of the scope.
    cursor.reset();
    session.CloseDataDirectory(directory, false);
    state.SetItemsProcessed(state.iterations() * kTransactions);
}
BENCHMARK_CAPTURE(CommitOne_VelqorDirectory, Forced, true)
    ->Name("CommitOne/VelqorDirectory")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CommitOne_VelqorDirectory, NoForce, false)
    ->Name("CommitOne/VelqorDirectoryNoForce")
    ->Unit(benchmark::kMillisecond);

void CommitOne_Sqlite(benchmark::State& state) {
    bench::TBenchFolder folder;
    // Default settings are used here, unlike the benchmarks that switch syncing off, because the
    // cost of a durable commit is what is being compared.
    sqlite3* db = bench::OpenSqlite(folder / "fleet.db", bench::TSqliteSettings{});
    sqlite3_exec(db, "CREATE TABLE t07(k INTEGER PRIMARY KEY, s TEXT)", nullptr, nullptr, nullptr);
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* commit = nullptr;
    // The three statements are prepared once and reused, so SQL parsing stays out of the timed
    // loop.
    sqlite3_prepare_v2(db, "BEGIN", -1, &begin, nullptr);
    // The text is a literal equal to the one AppendEntry stores, which leaves the key as the only
    // value to bind.
    sqlite3_prepare_v2(db, "INSERT INTO t07(k, s) VALUES(?, 'Abastecimento')", -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
    int64_t key = 0;
    for (auto _ : state) {
        for (long i = 0; i < kTransactions; ++i) {
            sqlite3_step(begin);
            sqlite3_reset(begin);
            sqlite3_bind_int64(insert, 1, ++key);
            // An insert returns no rows, so success is SQLITE_DONE; a repeated key, for example,
            // would give a constraint error and mark the run as failed.
            if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("the insert failed");
            // The reset readies the statement for the next key, since binding to a statement that
            // has been stepped and not reset is refused.
            sqlite3_reset(insert);
            sqlite3_step(commit);
            sqlite3_reset(commit);
        }
    }
    // Statements are finalized before the close, because sqlite3_close refuses to close a
    // connection that still has some.
    sqlite3_finalize(begin);
    sqlite3_finalize(insert);
    sqlite3_finalize(commit);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kTransactions);
}
BENCHMARK(CommitOne_Sqlite)->Name("CommitOne/Sqlite")->Unit(benchmark::kMillisecond);

} // namespace
