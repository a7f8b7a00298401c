// A database backup of one table of 1,000,000 records beside SQLite's online
// backup of the same rows, both from a folder on disk into one file there.
// The engine's backup copies its table files as copy streams, raw or
// compressed; SQLite copies its database pages.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

#include "bench/bench_folder.h"
#include "bench/bench_size.h"
#include "bench/bench_table.h"

namespace {

// Both sides load this many rows and count them as items, so their rates compare directly.
const long kRecords = velqor::bench::Scaled(1000000);

// Arg: the compression level.
void Backup_Velqor(benchmark::State& state) {
    velqor::bench::TBenchDatabase database;
    velqor::TDataDirectory* directory = database.directory;
    velqor::bench::CreateTable(*directory, "T07_ABAS");
    velqor::TDataTable& table = database.Open("T07_ABAS");
    // The whole load is one transaction, and it ends before the timed loop, as does the closing of
    // the table. Only Backup is measured.
    directory->StartTransaction(false, {"T07_ABAS"});
    for (long id = 1; id <= kRecords; ++id)
        database.Append(table, static_cast<int32_t>(id));
    directory->CommitTransaction(false, true, false);
    database.Close(table);
    const std::string backup = database.folder / "backup.bkp";
    for (auto _ : state) {
        // Each iteration writes to the same path, so from the second on the file already exists.
        if (!directory->Backup(backup, "bench", static_cast<uint8_t>(state.range(0)), {"T07_ABAS"}, false,
                               false))
            state.SkipWithError("the backup failed");
    }
    // One backup counts as kRecords items, which makes the rate records per second.
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetLabel("compression " + std::to_string(state.range(0)));
}
// Two runs, at levels 0 and 6; the label tells them apart in the report.
BENCHMARK(Backup_Velqor)->Name("Backup/Velqor")->Arg(0)->Arg(6)->Unit(benchmark::kMillisecond);

// Loads the rows in one transaction through one prepared statement, then times complete backups
// through SQLite's backup interface.
void Backup_Sqlite(benchmark::State& state) {
    velqor::bench::TBenchFolder folder;
    sqlite3* db = nullptr;
    sqlite3_open((folder / "fleet.db").c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t07(id INTEGER PRIMARY KEY, placa TEXT, km INTEGER)", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    // Only the id is bound, so placa and km stay NULL in every row.
    sqlite3_prepare_v2(db, "INSERT INTO t07(id) VALUES(?)", -1, &insert, nullptr);
    for (long id = 1; id <= kRecords; ++id) {
        sqlite3_bind_int64(insert, 1, id);
        sqlite3_step(insert);
        // A statement that has been stepped must be reset before it can take the next id.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    for (auto _ : state) {
        // Opening and closing the target are inside the timed loop, so their cost is part of each
        // backup.
        sqlite3* target = nullptr;
        sqlite3_open((folder / "backup.db").c_str(), &target);
        sqlite3_backup* backup = sqlite3_backup_init(target, "main", db, "main");
        // A page count of -1 copies all the remaining pages in one step.
        sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
        sqlite3_close(target);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    sqlite3_close(db);
}
BENCHMARK(Backup_Sqlite)->Name("Backup/Sqlite")->Unit(benchmark::kMillisecond);

} // namespace
