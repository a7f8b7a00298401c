// The shared table object's hot paths: a record lock and unlock pair, many
// locks on scattered records held to a commit, a flush of one changed record, and commits of many changed
// blocks through the journal, forced or not, with the writes and syncs they make.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/bench_size.h"
#include "bench/bench_table.h"
#include "engine/storage/journal_io.h"

namespace {

using velqor::TDataTable;

// Counts what the journal asks of the file system.
class TCountingIO : public velqor::TOSJournalIO {
  public:
    bool Write(velqor::TFileHandle handle, int64_t offset, const void* buffer, size_t count) override {
        ++writes;
        return TOSJournalIO::Write(handle, offset, buffer, count);
    }
    bool Sync(velqor::TFileHandle handle) override {
        ++syncs;
        return TOSJournalIO::Sync(handle);
    }
    bool SyncFolder(const std::string& folder) override {
        ++syncs;
        return TOSJournalIO::SyncFolder(folder);
    }
    int64_t writes = 0;
    int64_t syncs = 0;
};

class TBenchWorld : public velqor::bench::TBenchDatabase {
  public:
    TBenchWorld() {
        directory->SetJournalIO(&io);
        velqor::bench::CreateTable(*directory, "T07_ABAS");
        table = &Open("T07_ABAS");
    }
    ~TBenchWorld() { Close(*table); }

    void Append(int32_t id) { TBenchDatabase::Append(*table, id); }

    TDataTable* table = nullptr;
    TCountingIO io;
};

void BM_RecordLockPair(benchmark::State& state) {
    TBenchWorld world;
    int32_t record = 1;
    for (auto _ : state) {
        world.table->LockRecord(record);
        world.table->ReadUnlockTable();
        world.table->UnlockRecord(record);
        record = record % 1000 + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordLockPair);

// 40,000 locks on every other record, each given back to the transaction as
// a change does and held to its commit, which releases them all. On a table
// opened shared each is an operating-system lock, and the system walks its
// list of the file's locks at every call; on one opened exclusively they
// stay in the process's list. The counters give each part's time.
void HeldScatteredRecordLocks(benchmark::State& state, bool Exclusive) {
    velqor::bench::TBenchDatabase database;
    velqor::bench::CreateTable(*database.directory, "T07_ABAS");
    auto& table = static_cast<TDataTable&>(
        *database.directory->OpenDataTable("T07_ABAS", "", Exclusive, false, false, false, false, true));
    const auto count = static_cast<int32_t>(velqor::bench::Scaled(40000));
    double lockSeconds = 0, commitSeconds = 0;
    for (auto _ : state) {
        database.directory->StartTransaction(false, {"T07_ABAS"});
        const auto start = std::chrono::steady_clock::now();
        for (int32_t n = 1; n <= count; ++n) {
            table.LockRecord(2 * n);
            table.UnlockRecord(2 * n);
        }
        table.ReadUnlockTable();
        const auto locked = std::chrono::steady_clock::now();
        database.directory->CommitTransaction(false, true, false);
        const auto committed = std::chrono::steady_clock::now();
        lockSeconds += std::chrono::duration<double>(locked - start).count();
        commitSeconds += std::chrono::duration<double>(committed - locked).count();
    }
    database.Close(table);
    state.counters["lock_ns"] = benchmark::Counter(lockSeconds * 1e9 / static_cast<double>(count),
                                                   benchmark::Counter::kAvgIterations);
    state.counters["commit_ms"] = benchmark::Counter(commitSeconds * 1e3, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK_CAPTURE(HeldScatteredRecordLocks, Shared, false)
    ->Name("HeldScatteredRecordLocks/Velqor")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(HeldScatteredRecordLocks, Exclusive, true)
    ->Name("HeldScatteredRecordLocksExclusive/Velqor")
    ->Unit(benchmark::kMillisecond);

void BM_FlushOneRecord(benchmark::State& state) {
    TBenchWorld world;
    int32_t id = 0;
    for (auto _ : state) {
        world.table->WriteLockTable();
        world.Append(++id);
        world.table->FlushBuffers(false, false, false, false, false);
        world.table->WriteUnlockTable();
    }
    state.counters["writes/flush"] =
        static_cast<double>(world.io.writes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FlushOneRecord)->Iterations(velqor::bench::Scaled(20000));

// Arg 0: changed blocks; arg 1: forced.
void BM_CommitBlocks(benchmark::State& state) {
    TBenchWorld world;
    const int64_t blocks = velqor::bench::Scaled(state.range(0));
    const bool forced = state.range(1) != 0;
    int32_t id = 0;
    int64_t commits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        world.directory->StartTransaction(false, {"T07_ABAS"});
        for (int64_t i = 0; i < blocks; ++i)
            world.Append(++id);
        state.ResumeTiming();
        world.directory->CommitTransaction(forced, true, false);
        ++commits;
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["writes/commit"] = static_cast<double>(world.io.writes) / static_cast<double>(commits);
    state.counters["syncs/commit"] = static_cast<double>(world.io.syncs) / static_cast<double>(commits);
    state.SetLabel(forced ? "forced" : "not forced");
}
BENCHMARK(BM_CommitBlocks)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
