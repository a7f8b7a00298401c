// Splitting a long text into the text index's word list: every word is
// looked up in the sorted list by locale comparison.
#include "bench/bench_size.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "engine/storage/engine_hooks.h"

namespace {

// Words drawn from a vocabulary of a few thousand, separated by blanks and
// punctuation, like a long memo.
std::string MemoText(long words) {
    std::mt19937 random(7);
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 4000; ++i) {
        std::string word;
        int length = 3 + static_cast<int>(random() % 9);
        for (int j = 0; j < length; ++j)
            word.push_back(static_cast<char>('a' + random() % 26));
        if (i % 5 == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        vocabulary.push_back(word);
    }
    std::string text;
    for (long i = 0; i < words; ++i) {
        text += vocabulary[random() % vocabulary.size()];
        text += (i % 11 == 10) ? ". " : " ";
    }
    return text;
}

void BuildWordList(benchmark::State& state, int32_t localeID) {
    const long words = velqor::bench::Scaled(100000);
    const std::string text = MemoText(words);
    velqor::TEngineHooks hooks;
    velqor::TLocaleStringList list;
    list.SetLocaleID(localeID);
    const auto space = velqor::GetDefaultTextIndexSpaceChars();
    const auto include = velqor::GetDefaultTextIndexIncludeChars();
    for (auto _ : state) {
        hooks.BuildWordList("T", "F", reinterpret_cast<const uint8_t*>(text.data()),
                            static_cast<int32_t>(text.size()), list, space, include, true, false);
        benchmark::DoNotOptimize(list.Count());
    }
    state.SetItemsProcessed(state.iterations() * words);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BuildWordList_AnsiStandard(benchmark::State& state) {
    BuildWordList(state, 0);
}
void BuildWordList_PortugueseBrazil(benchmark::State& state) {
    BuildWordList(state, 1046);
}

BENCHMARK(BuildWordList_AnsiStandard)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildWordList_PortugueseBrazil)->Unit(benchmark::kMillisecond);

} // namespace
