// A database object opening and closing one table over and over, as a cursor
// does: with the table object and its files freed on every close, and with
// the database keeping the table and its files open between cursors.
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

} // namespace
