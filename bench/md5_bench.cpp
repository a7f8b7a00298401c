// MD5 throughput: every record write and read hashes the record's data.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_size.h"
#include "engine/support/md5.h"

namespace {

void BM_MD5DigestOfBuffer(benchmark::State& state) {
    std::vector<uint8_t> data(static_cast<size_t>(velqor::bench::Scaled(1 << 20)));
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 131 + 7);
    velqor::TMD5Digest digest;
    for (auto _ : state) {
        velqor::MD5DigestOfBuffer(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_MD5DigestOfBuffer);

} // namespace
