#pragma once
// The SQLite side of the side-by-side benchmarks: how it is set to match
// the engine side of its pair, a database of its own in a folder of its
// own, rows loaded through one prepared statement in one transaction, and
// single-value queries.
//
// A pair compares the same work at the same durability and locking:
// - Cache: as large as the engine's (UseLargeCaches: 512 MB of data and
//   512 MB of index cache; the B-tree pairs 256 MB of index cache, the
//   record-change pairs 1 GB of each), so that both sides work on cached
//   pages.
// - Locks: an exclusive engine cursor takes no lock-file lock and checks
//   for no change by others; its peer keeps SQLite's file lock from its
//   first statement on (locking_mode EXCLUSIVE), so that no statement takes
//   a lock or checks the file. Where the engine reads through shared tables
//   (a shared cursor, an SQL statement), a reader must see another
//   process's commit at its next call or execution: its peer runs each
//   statement as its own read transaction (no BEGIN around the loop),
//   taking the shared lock and checking the file's change counter each
//   time. With strict change detection the engine does the same at every
//   call; with the default detection it checks its table object's stamps
//   at every call and takes the read lock on a cache miss.
// - Sync: a forced commit of the engine against synchronous FULL; writes
//   the engine does not sync (raw index calls, an unforced commit) against
//   synchronous OFF, with no rollback journal where the engine writes none.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bench/bench_folder.h"

namespace velqor::bench {

// The cache of the pairs whose engine side has UseLargeCaches.
inline constexpr int LargeCacheMiB = 512;

// CacheMiB 0 leaves SQLite's default cache, beside the engine's default
// caches.
struct TSqliteSettings {
    int CacheMiB = 0;
    bool ExclusiveLock = false;
    bool Synced = true;
    bool Journal = true;
};

// Applies Settings to a freshly opened database, before its first
// statement.
inline void ApplySqliteSettings(sqlite3* Db, const TSqliteSettings& Settings) {
    if (Settings.CacheMiB > 0) {
        const std::string cache = "PRAGMA cache_size=-" + std::to_string(Settings.CacheMiB * 1024);
        sqlite3_exec(Db, cache.c_str(), nullptr, nullptr, nullptr);
    }
    if (Settings.ExclusiveLock) sqlite3_exec(Db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
    sqlite3_exec(Db, Settings.Synced ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF", nullptr, nullptr,
                 nullptr);
    if (!Settings.Journal) sqlite3_exec(Db, "PRAGMA journal_mode=OFF", nullptr, nullptr, nullptr);
}

// Opens Path with Settings applied.
inline sqlite3* OpenSqlite(const std::string& Path, const TSqliteSettings& Settings) {
    sqlite3* db = nullptr;
    sqlite3_open(Path.c_str(), &db);
    ApplySqliteSettings(db, Settings);
    return db;
}

// A statement prepared once and run many times: its handle finalized with
// it.
class TSqliteStatement {
  public:
    TSqliteStatement(sqlite3* Db, const char* Sql) { sqlite3_prepare_v2(Db, Sql, -1, &st, nullptr); }
    ~TSqliteStatement() { sqlite3_finalize(st); }
    TSqliteStatement(const TSqliteStatement&) = delete;
    TSqliteStatement& operator=(const TSqliteStatement&) = delete;

    // The first column of the first row as an integer (-1 without a row),
    // the statement reset for its next run.
    int32_t Integer() {
        const int32_t value = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
        sqlite3_reset(st);
        return value;
    }

    sqlite3_stmt* st = nullptr;
};

class TSqliteDatabase {
  public:
    explicit TSqliteDatabase(const TSqliteSettings& Settings = {})
        : db(OpenSqlite(folder.Path() + "/bench.db", Settings)) {}
    ~TSqliteDatabase() { sqlite3_close(db); }
    TSqliteDatabase(const TSqliteDatabase&) = delete;
    TSqliteDatabase& operator=(const TSqliteDatabase&) = delete;

    void Exec(const char* Sql) { sqlite3_exec(db, Sql, nullptr, nullptr, nullptr); }
    // Rows 0 .. Rows - 1 through the statement Sql, Bind(statement, i)
    // binding row i, in one transaction.
    template <class TBind> void Insert(const char* Sql, long Rows, TBind Bind) {
        Exec("BEGIN");
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, Sql, -1, &st, nullptr);
        for (long i = 0; i < Rows; ++i) {
            Bind(st, i);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        Exec("COMMIT");
    }
    // The first column of the first row as text.
    std::string TextOf(const char* Sql) {
        std::string value;
        FirstRow(Sql, [&](sqlite3_stmt* st) {
            if (const unsigned char* text = sqlite3_column_text(st, 0))
                value = reinterpret_cast<const char*>(text);
        });
        return value;
    }

    TBenchFolder folder;
    sqlite3* db = nullptr;

  private:
    template <class TRead> void FirstRow(const char* Sql, TRead Read) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, Sql, -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW) Read(st);
        sqlite3_finalize(st);
    }
};

// Times only the Build of a fresh TMade(Rows, Args...) in each iteration:
// making and dropping it stay off the clock.
template <class TMade, class... TArgs> void TimeEachBuild(benchmark::State& state, long Rows, TArgs... Args) {
    for (auto _ : state) {
        state.PauseTiming();
        auto made = std::make_unique<TMade>(Rows, Args...);
        state.ResumeTiming();
        made->Build();
        state.PauseTiming();
        made.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Rows);
}

} // namespace velqor::bench
