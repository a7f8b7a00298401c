// A database object opening and closing one table over and over, as a cursor
// does: with the table object and its files freed on every close, and with
// the database keeping the table and its files open between cursors.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_folder.h"
#include "bench/bench_size.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/field_helpers.h"
#include "engine/support/field_types.h"

namespace {

// A small table made through the database, as the application makes its
// tables: a string and an integer field.
void CreateTable(velqor::TDataDirectory& directory, const std::string& name) {
    velqor::TCreateTableParams params;
    params.IndexPageSize = 1024;
    params.BlobBlockSize = 512;
    velqor::TFieldDefinition placa;
    placa.FieldNum = 1;
    placa.FieldName = "Placa";
    placa.DataType = velqor::dtString;
    placa.Length = 10;
    placa.Offset = 25;
    velqor::SetFieldDataSize(placa);
    velqor::TFieldDefinition km;
    km.FieldNum = 2;
    km.FieldName = "Km";
    km.DataType = velqor::dtInteger;
    km.Offset = 37;
    velqor::SetFieldDataSize(km);
    params.FieldDefinitions = {placa, km};
    directory.CloseDataTable(directory.CreateDataTable(name, params, false), true, false, false, false);
}

void BM_OpenAndCloseOneTable(benchmark::State& state) {
    velqor::TEngineInstance instance;
    velqor::TDataEngine& engine = instance.Handle();
    engine.Initialize("velqor.lck");
    velqor::bench::TBenchFolder folder;
    velqor::TDataSession session(engine);
    velqor::TDataDirectory* directory =
        session.OpenDataDirectory("Data", folder.Path(), state.range(0) != 0, false, false);
    CreateTable(*directory, "T1");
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
