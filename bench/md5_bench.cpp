// MD5 throughput: every record write and read hashes the record's data.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_size.h"
#include "engine/support/md5.h"
#include "engine/support/md5_lanes.h"

namespace {

// Times MD5 on one large buffer, reported as bytes per second, and on batches of velqor::kMD5Lanes
// rows, reported as rows per second. The two row benchmarks hash the same images from RowImages,
// one with a call per row and the other with a single call for the whole batch, so their item
// rates compare directly. The input is filled before the timed loops, which leaves only the
// hashing in the measured time.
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

// The hashes of short result rows (40-byte images), one at a time and a
// batch of lanes at once; items are rows.
std::vector<uint8_t> RowImages() {
    std::vector<uint8_t> images(40 * velqor::kMD5Lanes);
    for (size_t i = 0; i < images.size(); ++i)
        images[i] = static_cast<uint8_t>(i * 31 + 3);
    return images;
}

void BM_MD5RowDigestsOneByOne(benchmark::State& state) {
    std::vector<uint8_t> images = RowImages();
    velqor::TMD5Digest digest;
    for (auto _ : state) {
        for (size_t i = 0; i < velqor::kMD5Lanes; ++i) {
            velqor::MD5DigestOfBuffer(images.data() + 40 * i, 40, digest);
            benchmark::DoNotOptimize(digest);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * velqor::kMD5Lanes));
}
BENCHMARK(BM_MD5RowDigestsOneByOne);

void BM_MD5RowDigestsInLanes(benchmark::State& state) {
    std::vector<uint8_t> images = RowImages();
    // The batch call takes one pointer per row: row 2 starts at byte 80. The pointers lead into
    // images, which must not be resized while they are in use.
    const uint8_t* rows[velqor::kMD5Lanes];
    for (size_t i = 0; i < velqor::kMD5Lanes; ++i)
        rows[i] = images.data() + 40 * i;
    velqor::TMD5Digest digests[velqor::kMD5Lanes];
    for (auto _ : state) {
        velqor::MD5DigestsOfEqualLengthBuffers(rows, velqor::kMD5Lanes, 40, digests);
        benchmark::DoNotOptimize(digests);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * velqor::kMD5Lanes));
}
BENCHMARK(BM_MD5RowDigestsInLanes);

} // namespace
