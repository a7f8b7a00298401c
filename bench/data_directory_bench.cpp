// A database object opening and closing one table over and over, as a cursor
// does: with the table object and its files freed on every close, and with
// the database keeping the table and its files open between cursors. And the
// rare work on a table's names: making a table (synced, so that it outlives
// a power loss) and renaming one (through a synced record of its moves).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_size.h"
#include "bench/bench_table.h"

namespace {

void BM_OpenAndCloseOneTable(benchmark::State& state) {
    velqor::bench::TBenchDatabase database(state.range(0) != 0);
    velqor::bench::CreateTable(*database.directory, "T1");
    for (auto _ : state) {
        velqor::TDataTable& table = database.Open("T1");
        benchmark::DoNotOptimize(&table);
        database.Close(table);
    }
    state.SetLabel(state.range(0) != 0 ? "KeepTablesOpen" : "closed between cursors");
}
BENCHMARK(BM_OpenAndCloseOneTable)->Arg(0)->Arg(1)->Iterations(velqor::bench::Scaled(10000));

void BM_CreateTable(benchmark::State& state) {
    velqor::bench::TBenchDatabase database;
    for (auto _ : state) {
        velqor::bench::CreateTable(*database.directory, "T1");
        state.PauseTiming();
        database.directory->DeleteDataTable("T1");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateTable)->Iterations(velqor::bench::Scaled(200));

void BM_RenameTable(benchmark::State& state) {
    velqor::bench::TBenchDatabase database;
    velqor::bench::CreateTable(*database.directory, "T1");
    bool there = false;
    for (auto _ : state) {
        database.directory->RenameDataTable(there ? "T2" : "T1", *database.directory, there ? "T1" : "T2",
                                            false);
        there = !there;
    }
}
BENCHMARK(BM_RenameTable)->Iterations(velqor::bench::Scaled(200));

} // namespace
