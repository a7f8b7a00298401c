// Every index page read from disk is unpacked and every page written is
// packed: these measure both over full 4096-byte leaf pages of 20-byte keys
// (non-unique: 16 key bytes and the record ID) in each packing mode.
#include "bench/bench_size.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/index_page_format.h"
#include "engine/support/bytes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using namespace velqor;

constexpr int32_t Body = 4096 - PageHeaderSize;

struct TFullPage {
    TPageKeySettings settings;
    std::vector<uint8_t> slots;
    int32_t keys = 0;
    std::vector<uint8_t> body;
};

// Sorted keys sharing prefixes and ending in zeros, as text keys do, added
// until the packed entries fill the body.
TFullPage MakePage(uint8_t mode) {
    TFullPage p;
    p.settings = {20, false, mode, false};
    const int32_t ss = SlotSize(20);
    std::mt19937 rng(mode);
    std::vector<std::vector<uint8_t>> keys(400, std::vector<uint8_t>(20, 0));
    for (size_t i = 0; i < keys.size(); ++i) {
        const size_t used = 4 + rng() % 8;
        for (size_t j = 0; j < used; ++j)
            keys[i][j] = uint8_t('A' + rng() % 4);
        PutBE<uint32_t>(keys[i].data() + 16, uint32_t(i));
    }
    std::sort(keys.begin(), keys.end());
    int32_t size = 0;
    for (const auto& k : keys) {
        p.slots.resize(size_t(p.keys + 1) * ss);
        std::copy(k.begin(), k.end(), p.slots.begin() + size_t(p.keys) * ss);
        ++p.keys;
        UpdateCompressedSize(p.settings, ptLeaf, p.slots, p.keys, p.keys, true, false, size);
        if ((mode == icNone ? p.keys * 24 : size) > Body) {
            UpdateCompressedSize(p.settings, ptLeaf, p.slots, p.keys, p.keys, false, false, size);
            --p.keys;
            p.slots.resize(size_t(p.keys) * ss);
            break;
        }
    }
    p.body.resize(Body);
    PackPageBody(p.settings, ptLeaf, p.keys, p.slots, p.body);
    return p;
}

void BM_PackLeafPage(benchmark::State& state) {
    const TFullPage page = MakePage(uint8_t(state.range(0)));
    std::vector<uint8_t> body(Body);
    const long rounds = velqor::bench::Scaled(1000);
    for (auto _ : state) {
        for (long i = 0; i < rounds; ++i)
            benchmark::DoNotOptimize(PackPageBody(page.settings, ptLeaf, page.keys, page.slots, body));
    }
    state.SetItemsProcessed(state.iterations() * rounds * page.keys);
}

void BM_UnpackLeafPage(benchmark::State& state) {
    const TFullPage page = MakePage(uint8_t(state.range(0)));
    std::vector<uint8_t> slots(page.slots.size());
    const long rounds = velqor::bench::Scaled(1000);
    for (auto _ : state) {
        for (long i = 0; i < rounds; ++i)
            benchmark::DoNotOptimize(UnpackPageBody(page.settings, ptLeaf, page.keys, page.body, slots));
    }
    state.SetItemsProcessed(state.iterations() * rounds * page.keys);
}

BENCHMARK(BM_PackLeafPage)->DenseRange(icNone, icFull)->ArgName("mode");
BENCHMARK(BM_UnpackLeafPage)->DenseRange(icNone, icFull)->ArgName("mode");

} // namespace
