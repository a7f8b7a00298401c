// Walks over the record sets that filters produce: every set number found in
// order with NextBitSet, over a sparse and a dense set.
#include "bench/bench_size.h"
#include "engine/support/data_bitmap.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

velqor::TDataBitmap RandomSet(long bits, double density) {
    velqor::TDataBitmap set;
    set.SetBitCount(static_cast<int32_t>(bits));
    std::mt19937 rng(7);
    std::bernoulli_distribution pick(density);
    for (int32_t n = 1; n <= bits; ++n)
        if (pick(rng)) set.SetBit(n);
    return set;
}

void BitmapWalkNextSet(benchmark::State& state, double density) {
    const long bits = velqor::bench::Scaled(10000000);
    const velqor::TDataBitmap set = RandomSet(bits, density);
    long found = 0;
    for (auto _ : state) {
        found = 0;
        for (int32_t v = 0; set.NextBitSet(v);)
            ++found;
        benchmark::DoNotOptimize(found);
    }
    state.counters["set_bits"] = static_cast<double>(found);
    state.SetItemsProcessed(state.iterations() * found);
    state.SetBytesProcessed(state.iterations() * bits / 8);
}
BENCHMARK_CAPTURE(BitmapWalkNextSet, sparse_0_1pct, 0.001)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BitmapWalkNextSet, dense_50pct, 0.5)->Unit(benchmark::kMicrosecond);

} // namespace
