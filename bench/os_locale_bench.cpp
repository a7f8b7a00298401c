// Locale comparison, the inner step of every string index key and filter.
#include "bench/bench_size.h"
#include "engine/support/os_locale.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Names and descriptions as the fleet tables hold them: Windows-1252 text
// with accents, mixed case, and shared prefixes.
std::vector<std::string> Words() {
    // A hex escape takes in all hex digits that follow it. Here a backslash, l or o ends each one;
    // before a letter from a to f the literal would have to be split.
    const char* stems[] = {"Troca de \xD3leo", "Abastecimento", "Manuten\xE7\xE3o", "Pneu",
                           "Lavagem",          "Caminh\xE3o",   "Trator",           "Gasolina Comum",
                           "Diesel S10",       "Servi\xE7o"};
    std::vector<std::string> words;
    for (int i = 0; i < 1000; ++i) {
        std::string w = stems[i % 10];
        w += ' ';
        // 7919 shares no factor with 1000, so the thousand numbers all differ: i = 1 gives
        // "Abastecimento 919", i = 2 ends in 838.
        w += std::to_string(i * 7919 % 1000);
        // Only ASCII letters are raised; accented bytes such as \xE7 stay lower case.
        if (i % 3 == 0)
            for (char& c : w)
                c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        words.push_back(w);
    }
    return words;
}

void CompareTextByLocaleMillion(benchmark::State& state, int32_t locale) {
    const bool caseInsensitive = state.range(0) != 0;
    const std::vector<std::string> words = Words();
    const long comparisons = velqor::bench::Scaled(1000000);
    for (auto _ : state) {
        int32_t sum = 0;
        for (long i = 0; i < comparisons; ++i) {
            const std::string& a = words[static_cast<size_t>(i % 1000)];
            // Pairs word 0 with 7 and word 1 with 38. The two indexes differ by 30 * i + 7, never
            // a multiple of 1000, so no word meets itself.
            const std::string& b = words[static_cast<size_t>((i * 31 + 7) % 1000)];
            sum += velqor::CompareTextByLocale(locale, a.c_str(), b.c_str(), caseInsensitive, 0);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * comparisons);
}

void CompareTextByLocale_Ansi(benchmark::State& state) {
    CompareTextByLocaleMillion(state, 0);
}
void CompareTextByLocale_EnglishUS(benchmark::State& state) {
    CompareTextByLocaleMillion(state, 1033);
}

BENCHMARK(CompareTextByLocale_Ansi)->ArgName("ci")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CompareTextByLocale_EnglishUS)->ArgName("ci")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
