// A database object opening and closing one table over and over, as a cursor
// does: with the table object and its files freed on every close, and with
// the database keeping the table and its files open between cursors.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_folder.h"
#include "bench/bench_size.h"
#include "bench/bench_table.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"

namespace {

void BM_OpenAndCloseOneTable(benchmark::State& state) {
    velqor::TEngineInstance instance;
    velqor::TDataEngine& engine = instance.Handle();
    engine.Initialize("velqor.lck");
    velqor::bench::TBenchFolder folder;
    velqor::TDataSession session(engine);
    velqor::TDataDirectory* directory =
        session.OpenDataDirectory("Data", folder.Path(), state.range(0) != 0, false, false);
    velqor::bench::CreateTable(*directory, "T1");
    for (auto _ : state) {
        velqor::IDataTable* table =
            directory->OpenDataTable("T1", "", false, false, false, false, false, true);
        benchmark::DoNotOptimize(table);
        directory->CloseDataTable(table, true, false, false, false);
    }
    state.SetLabel(state.range(0) != 0 ? "KeepTablesOpen" : "closed between cursors");
}
BENCHMARK(BM_OpenAndCloseOneTable)->Arg(0)->Arg(1)->Iterations(velqor::bench::Scaled(10000));

} // namespace
