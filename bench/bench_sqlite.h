#pragma once
// The SQLite side of the side-by-side benchmarks: a database of its own in a
// folder of its own, rows loaded through one prepared statement in one
// transaction, and single-value queries.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>

#include "bench/bench_folder.h"

namespace velqor::bench {

class TSqliteDatabase {
  public:
    TSqliteDatabase() { sqlite3_open((folder.Path() + "/bench.db").c_str(), &db); }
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
    // The first column of the first row, as an integer (-1 without a row)
    // or as text.
    int32_t IntegerOf(const char* Sql) {
        int32_t value = -1;
        FirstRow(Sql, [&](sqlite3_stmt* st) { value = sqlite3_column_int(st, 0); });
        return value;
    }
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
