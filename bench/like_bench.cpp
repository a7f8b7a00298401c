// LIKE is evaluated once per record of a filtered scan: these measure the
// matcher over many short texts, with SQLite's GLOB matcher (also
// case-sensitive, '*' and '?') on the same texts as the yardstick.
#include "bench/bench_size.h"
#include "engine/support/pattern_match.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Lower-case texts of 20 to 60 characters; about one in eight holds "abc".
const std::vector<std::string>& Texts() {
    static const std::vector<std::string> texts = [] {
        std::mt19937 rng(42);
        std::vector<std::string> v(static_cast<size_t>(velqor::bench::Scaled(100000)));
        for (auto& s : v) {
            s.resize(20 + rng() % 41);
            for (char& c : s)
                c = static_cast<char>('a' + rng() % 26);
            if (rng() % 8 == 0) s.replace(rng() % (s.size() - 3), 3, "abc");
        }
        return v;
    }();
    return texts;
}

void RunLike(benchmark::State& state, const char* patternText) {
    // The evaluator holds the pattern with its length, as a constant node.
    const std::string_view pattern(patternText);
    const auto& texts = Texts();
    for (auto _ : state) {
        long hits = 0;
        for (const auto& t : texts)
            hits += velqor::LikeMatch(t, pattern, 0);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(texts.size()));
}

void RunGlob(benchmark::State& state, const char* pattern) {
    const auto& texts = Texts();
    for (auto _ : state) {
        long hits = 0;
        for (const auto& t : texts)
            hits += sqlite3_strglob(pattern, t.c_str()) == 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(texts.size()));
}

void ContainsVelqor(benchmark::State& state) {
    RunLike(state, "%abc%");
}
void ContainsSqlite(benchmark::State& state) {
    RunGlob(state, "*abc*");
}
void PrefixVelqor(benchmark::State& state) {
    RunLike(state, "abc%");
}
void PrefixSqlite(benchmark::State& state) {
    RunGlob(state, "abc*");
}
void AnyCharsVelqor(benchmark::State& state) {
    RunLike(state, "_b_d_f%_x_z%");
}
void AnyCharsSqlite(benchmark::State& state) {
    RunGlob(state, "?b?d?f*?x?z*");
}

BENCHMARK(ContainsVelqor)->Name("LikeContains/Velqor");
BENCHMARK(ContainsSqlite)->Name("LikeContains/Sqlite");
BENCHMARK(PrefixVelqor)->Name("LikePrefix/Velqor");
BENCHMARK(PrefixSqlite)->Name("LikePrefix/Sqlite");
BENCHMARK(AnyCharsVelqor)->Name("LikeAnyChars/Velqor");
BENCHMARK(AnyCharsSqlite)->Name("LikeAnyChars/Sqlite");

} // namespace
