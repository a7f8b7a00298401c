// The redo journal: one commit of captured 4 KiB blocks into a table file,
// journal written, applied in place and removed; forced (synced) or not.
#include "bench/bench_folder.h"
#include "bench/bench_size.h"
#include "engine/storage/journal_io.h"
#include "engine/storage/redo_journal.h"
#include "engine/storage/write_capture.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

namespace velqor {
namespace {

constexpr int32_t BenchBlock = 4096;

// The real file operations, counting the writes (journal pieces and blocks in
// place) and the syncs (files and folder).
class TCountingJournalIO : public TOSJournalIO {
  public:
    int64_t Writes = 0;
    int64_t Syncs = 0;

    bool Write(TFileHandle handle, int64_t offset, const void* buffer, size_t count) override {
        ++Writes;
        return TOSJournalIO::Write(handle, offset, buffer, count);
    }
    bool WritePieces(TFileHandle handle, int64_t offset, const TFilePiece* pieces, size_t count) override {
        ++Writes;
        return TOSJournalIO::WritePieces(handle, offset, pieces, count);
    }
    bool Sync(TFileHandle handle) override {
        ++Syncs;
        return TOSJournalIO::Sync(handle);
    }
    bool SyncFolder(const std::string& folder) override {
        ++Syncs;
        return TOSJournalIO::SyncFolder(folder);
    }
};

// range(0): blocks in the commit; range(1): 1 when forced.
void Journal_Commit(benchmark::State& state) {
    const int64_t blocks = bench::Scaled(state.range(0));
    const bool forced = state.range(1) != 0;
    bench::TBenchFolder folder;
    const std::string table = folder / "bench.dat";
    std::ofstream(table, std::ios::binary).put('\0');

    TWriteCapture capture;
    std::vector<uint8_t> block(BenchBlock);
    for (int64_t n = 0; n < blocks; ++n) {
        block[0] = static_cast<uint8_t>(n);
        capture.Record(table, n * BenchBlock, block.data(), BenchBlock);
    }
    TCountingJournalIO io;
    TRedoJournal journal(folder.Path(), io);
    for (auto _ : state)
        journal.Commit(capture, forced);

    const auto perCommit = benchmark::Counter::kAvgIterations;
    state.counters["writes"] = benchmark::Counter(static_cast<double>(io.Writes), perCommit);
    state.counters["syncs"] = benchmark::Counter(static_cast<double>(io.Syncs), perCommit);
    state.SetBytesProcessed(state.iterations() * blocks * BenchBlock);
}
BENCHMARK(Journal_Commit)
    ->ArgNames({"blocks", "forced"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velqor
