// A cursor's read of a record already in the table's cache, inside the read
// protocol every local read follows (PrepareTableRead, the fetch,
// ReadUnlockTable): without strict change detection it takes no lock-file
// lock at all; with it, every read takes and releases the table read lock.
#include <benchmark/benchmark.h>

#include "bench/bench_folder.h"
#include "bench/bench_size.h"
#include "bench/bench_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

namespace {

using namespace velqor;

void ReadCachedRecords(benchmark::State& state, bool Strict) {
    bench::TBenchFolder folder;
    TDataEngine engine;
    engine.Initialize("velqor.lck");
    TDataSession session(engine);
    session.SetStrictChangeDetection(Strict);
    TDataDirectory* directory = session.OpenDataDirectory("Frota", folder.Path(), false, false, false);
    bench::CreateTable(*directory, "T07_ABAS");
    {
        TDataCursor cursor(*directory);
        cursor.SetTableName("T07_ABAS");
        cursor.OpenCursor();
        constexpr int32_t Records = 64;
        cursor.WriteLockTable();
        for (int32_t id = 1; id <= Records; ++id) {
            TRecord* record = nullptr;
            cursor.AllocateDataRecord(record);
            record->SetID(id);
            cursor.PutDataRecord(record);
            cursor.IncRecordCount();
        }
        cursor.FlushBuffers(true, false, false, false, false);
        cursor.WriteUnlockTable();
        const long rounds = bench::Scaled(100);
        for (auto _ : state) {
            for (long r = 0; r < rounds; ++r) {
                cursor.PrepareTableRead();
                TRecord* record = nullptr;
                cursor.GetDataRecord(static_cast<int32_t>(r % Records) + 1, false, true, record);
                benchmark::DoNotOptimize(record->ID());
                cursor.PutDataRecord(record);
                cursor.ReadUnlockTable();
            }
        }
        state.SetItemsProcessed(state.iterations() * rounds);
        cursor.CloseCursor();
    }
    session.CloseDataDirectory(directory, false);
}

void BM_DataCursorCachedRead(benchmark::State& state) {
    ReadCachedRecords(state, false);
}
BENCHMARK(BM_DataCursorCachedRead);

void BM_DataCursorCachedReadStrict(benchmark::State& state) {
    ReadCachedRecords(state, true);
}
BENCHMARK(BM_DataCursorCachedReadStrict);

} // namespace
