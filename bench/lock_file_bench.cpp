// Lock-file locks: every table read of a shared table takes and gives back a
// read byte, and every write outside a transaction the transaction byte and
// the write range.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "engine/storage/data_directory_locks.h"
#include "engine/storage/data_engine.h"
#include "engine/support/os_files.h"

namespace {

// The least an owner must supply for the locks to work on a real folder: a path with and without
// its closing slash, and a list that names one table.
class BenchDirectory : public velqor::TDataDirectoryLocksOwner {
  public:
    explicit BenchDirectory(std::string folder) : folder_(std::move(folder)) {}
    std::string ProperDataDirectoryName() const override { return folder_; }
    std::string Directory() const override { return folder_ + "/"; }
    bool InMemory() const override { return false; }
    void ListTableNames(std::vector<std::string>& names) override { names = {"A"}; }

  private:
    std::string folder_;
};

// Engine, folder and directory are declared before the locks built on them, so they are destroyed
// after them. Opening stays outside the timed loop, and fn must give back each lock it takes,
// since every iteration uses the same table object.
template <typename Fn> void WithTableLocks(benchmark::State& state, Fn fn) {
    velqor::TDataEngine engine;
    engine.Initialize("velqor.lck");
    velqor::bench::TBenchFolder folder;
    BenchDirectory directory(folder.Path());
    velqor::TDataDirectoryLocks locks(directory, engine);
    locks.Open();
    velqor::TDataTableLocks& table = locks.DataTableLocks(0);
    for (auto _ : state)
        fn(table);
}

void BM_TableReadLockRoundTrip(benchmark::State& state) {
    WithTableLocks(state, [](velqor::TDataTableLocks& table) {
        benchmark::DoNotOptimize(table.ReadLock());
        table.ReadUnlock();
    });
}
BENCHMARK(BM_TableReadLockRoundTrip);

void BM_TableWriteLockRoundTrip(benchmark::State& state) {
    WithTableLocks(state, [](velqor::TDataTableLocks& table) {
        // The same flag goes to both calls, so that the unlock gives back what this lock took.
        benchmark::DoNotOptimize(table.WriteLock(true));
        table.WriteUnlock(true);
    });
}
BENCHMARK(BM_TableWriteLockRoundTrip);

} // namespace
