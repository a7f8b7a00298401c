// The block cache: lookups of cached blocks, a sequential scan with read-ahead
// from a disk file, and the flush of scattered changed blocks.
#include "bench/bench_block_file.h"
#include "bench/bench_size.h"
#include "engine/storage/data_engine.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace velqor {
namespace {

using bench::TBenchBlockFile;
using bench::TBenchTable;

// Index-page-sized blocks behind a 512-byte header.
constexpr int32_t BenchBlock = 1024;
constexpr int64_t BenchHeader = 512;

// A disk file of `blocks` blocks in a folder of its own, open exclusively.
struct TBenchSetup {
    TDataEngine engine;
    TBenchTable table;
    std::string folder;
    std::unique_ptr<TBenchBlockFile> file;

    TBenchSetup(int32_t blocks, int32_t maxBuffers, bool exclusive = true, int32_t blockSize = BenchBlock) {
        folder =
            (std::filesystem::temp_directory_path() / ("velqor-cache-bench-" + std::to_string(::getpid())))
                .string();
        std::filesystem::create_directories(folder);
        file = std::make_unique<TBenchBlockFile>(table, engine.FileRegistry(), blockSize, BenchHeader);
        file->SetFileName(folder + "/bench.idx");
        file->ReadAhead = 16;
        file->ReadAheadBufferCount = 16;
        file->MRU = 4;
        file->Expand = 64;
        std::vector<uint8_t> bytes(BenchHeader + static_cast<size_t>(blocks) * blockSize, 1);
        file->MakeWith(bytes, blocks, exclusive, maxBuffers);
    }
    ~TBenchSetup() {
        file.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// Lookups of blocks that are all cached: the few most recent ones, and any
// one of thousands (the binary search).
void Cache_HitRecent(benchmark::State& state) {
    TBenchSetup s(64, 64);
    for (int32_t n = 1; n <= 64; ++n) {
        TBuffer* b = nullptr;
        s.file->GetBuffer(nullptr, 0, n, false, 0, b);
        s.file->PutBuffer(b);
    }
    int32_t n = 0;
    for (auto _ : state) {
        TBuffer* b = nullptr;
        s.file->GetBuffer(nullptr, 0, 61 + (n++ & 3), false, 0, b);
        benchmark::DoNotOptimize(b->Buffer());
        s.file->PutBuffer(b);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Cache_HitRecent);

void Cache_HitAny(benchmark::State& state) {
    const int32_t blocks = static_cast<int32_t>(bench::Scaled(8192) < 16 ? 16 : bench::Scaled(8192));
    TBenchSetup s(blocks, blocks);
    for (int32_t n = 1; n <= blocks; ++n) {
        TBuffer* b = nullptr;
        s.file->GetBuffer(nullptr, 0, n, false, 0, b);
        s.file->PutBuffer(b);
    }
    int64_t i = 0;
    for (auto _ : state) {
        TBuffer* b = nullptr;
        s.file->GetBuffer(nullptr, 0, 1 + static_cast<int32_t>((i++ * 7919) % blocks), false, 0, b);
        benchmark::DoNotOptimize(b->Buffer());
        s.file->PutBuffer(b);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["misses"] = s.file->CacheMisses();
}
BENCHMARK(Cache_HitAny);

// A forward scan of a cold cache: the reads of the file should come close to
// blocks / read-ahead.
void Cache_SequentialScan(benchmark::State& state) {
    const int32_t blocks = static_cast<int32_t>(bench::Scaled(20000) < 64 ? 64 : bench::Scaled(20000));
    TBenchSetup s(blocks, 256);
    int32_t reads = 0;
    for (auto _ : state) {
        s.file->FreeBuffers();
        s.file->InitializeBuffers();
        for (int32_t n = 1; n <= blocks; ++n) {
            TBuffer* b = nullptr;
            s.file->GetBuffer(nullptr, 0, n, true, TBufferedFile::DirectionForward, b);
            benchmark::DoNotOptimize(b->Buffer());
            s.file->PutBuffer(b);
        }
        reads = s.file->Reads();
    }
    state.SetItemsProcessed(state.iterations() * blocks);
    state.SetBytesProcessed(state.iterations() * blocks * int64_t(BenchBlock));
    state.counters["blocks"] = blocks;
    state.counters["os_reads"] = reads;
    state.counters["blocks_per_read"] = static_cast<double>(blocks) / reads;
}
BENCHMARK(Cache_SequentialScan)->Unit(benchmark::kMillisecond);

// Dropping a full cache of record-sized blocks, as a table's data cache goes
// with its last cursor: what the cache does per block on its way out.
void Cache_FreeFullCache(benchmark::State& state) {
    constexpr int32_t RecordBlock = 120;
    const int32_t blocks = static_cast<int32_t>(bench::Scaled(200000) < 64 ? 64 : bench::Scaled(200000));
    TBenchSetup s(blocks, blocks, true, RecordBlock);
    for (auto _ : state) {
        state.PauseTiming();
        s.file->InitializeBuffers();
        for (int32_t n = 1; n <= blocks; ++n) {
            TBuffer* b = nullptr;
            s.file->GetBuffer(nullptr, 0, n, true, TBufferedFile::DirectionForward, b);
            s.file->PutBuffer(b);
        }
        state.ResumeTiming();
        s.file->FreeBuffers();
    }
    state.SetItemsProcessed(state.iterations() * blocks);
    state.counters["blocks"] = blocks;
}
BENCHMARK(Cache_FreeFullCache)->Unit(benchmark::kMillisecond);

// Changed blocks in runs of 4 with gaps between them, released out of order
// on a shared file: one write per run.
void Cache_FlushScattered(benchmark::State& state) {
    const int32_t runs = static_cast<int32_t>(bench::Scaled(2000) < 4 ? 4 : bench::Scaled(2000));
    const int32_t blocks = runs * 8;
    TBenchSetup s(blocks, blocks + 64, false);
    std::vector<int32_t> order;
    for (int32_t r = 0; r < runs; ++r)
        order.push_back((r * 7919) % runs);
    int32_t writes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int32_t before = s.file->Writes();
        for (int32_t r : order)
            for (int32_t k = 0; k < 4; ++k) {
                TBuffer* b = nullptr;
                s.file->GetBuffer(nullptr, 0, r * 8 + 1 + k, false, 0, b);
                b->Buffer()[0] ^= 1;
                b->SetIsDirty(true);
                s.file->PutBuffer(b);
            }
        state.ResumeTiming();
        s.file->FlushBuffers();
        writes = s.file->Writes() - before;
    }
    state.SetItemsProcessed(state.iterations() * runs * 4);
    state.counters["runs"] = runs;
    state.counters["os_writes"] = writes;
}
BENCHMARK(Cache_FlushScattered)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velqor
