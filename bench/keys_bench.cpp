// Sortable key encoding (what every index insert and search does per key
// field) and text-to-number conversion (SQL literals, imports, defaults).
#include "bench/bench_size.h"
#include "engine/storage/field_helpers.h"
#include "engine/support/bcd.h"
#include "engine/support/field_types.h"
#include "engine/support/number_text.h"
#include "engine/support/sort_keys.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace velqor;

// The generator starts from the same seed at each call, so a benchmark gets the same inputs in
// every run of one build. fill takes it by reference and so advances it from one element to the
// next; n must not be negative, as it becomes the vector's size.
template <typename T, typename Fill> std::vector<T> Values(long n, Fill fill) {
    std::mt19937_64 rng(42);
    std::vector<T> v(static_cast<size_t>(n));
    for (T& x : v)
        x = fill(rng);
    return v;
}

void Keys_EncodeInteger(benchmark::State& state) {
    const auto values =
        Values<int32_t>(bench::Scaled(100000), [](auto& r) { return static_cast<int32_t>(r()); });
    // Allocated before the timed loop, with four bytes for each key laid end to end: the value at
    // index 3 goes to bytes 12 to 15.
    std::vector<uint8_t> keys(values.size() * 4);
    for (auto _ : state) {
        for (size_t i = 0; i < values.size(); ++i)
            EncodeIntegerKey(values[i], &keys[i * 4]);
        benchmark::DoNotOptimize(keys.data());
    }
    // Counts keys rather than passes, so the reported rate stays comparable when Scaled changes
    // the number of values.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(Keys_EncodeInteger);

void Keys_EncodeFloat(benchmark::State& state) {
    const auto values = Values<double>(
        bench::Scaled(100000), [](auto& r) { return std::uniform_real_distribution<double>(-1e9, 1e9)(r); });
    std::vector<uint8_t> keys(values.size() * 8);
    for (auto _ : state) {
        for (size_t i = 0; i < values.size(); ++i)
            EncodeFloatKey(values[i], &keys[i * 8]);
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(Keys_EncodeFloat);

// A BCD field's key: the stored 34 bytes to currency to 8 key bytes.
void Keys_BcdFieldToKey(benchmark::State& state) {
    const long n = bench::Scaled(100000);
    std::mt19937_64 rng(42);
    std::vector<uint8_t> stored(static_cast<size_t>(n) * TBcdSize);
    for (long i = 0; i < n; ++i) {
        TBcd bcd;
        // The remainder is taken while the draw is still unsigned, so it lies in 0 to
        // 99,999,999,999; the subtraction then gives both signs, a remainder of 0 becoming
        // -50,000,000,000.
        CurrencyToBCDValue(2, bcd, static_cast<int64_t>(rng() % 100000000000ULL) - 50000000000LL);
        WriteBcd(bcd, &stored[static_cast<size_t>(i) * TBcdSize]);
    }
    TFieldDefinition field;
    field.DataType = dtBCD;
    // Must match the 2 decimals given to CurrencyToBCDValue above, so that the field describes the
    // bytes stored.
    field.Decimals = 2;
    SetFieldDataSize(field);
    uint8_t key[9];
    for (auto _ : state) {
        for (long i = 0; i < n; ++i) {
            FieldValueToKey(field, &stored[static_cast<size_t>(i) * TBcdSize], key, 0, false);
            // Each key overwrites the one before, so it is marked as used here, inside the inner
            // loop, and not once per pass.
            benchmark::DoNotOptimize(key);
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(Keys_BcdFieldToKey);

void Text_ToInteger(benchmark::State& state) {
    const auto texts = Values<std::string>(bench::Scaled(100000),
                                           [](auto& r) { return std::to_string(static_cast<int32_t>(r())); });
    for (auto _ : state) {
        // Starts again at each pass, which keeps it far from overflow: 100,000 values of at most
        // 2^31 in size add up to about 2.1e14.
        int64_t sum = 0;
        for (const std::string& t : texts) {
            int32_t n;
            // n has no initial value, so it is read only when the conversion succeeds.
            if (TryTextToInt(t, n)) sum += n;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(Text_ToInteger);

void Text_ToFloat(benchmark::State& state) {
    const auto texts = Values<std::string>(bench::Scaled(100000), [](auto& r) {
        // Written with the same '.' separator that TryTextToFloat is given below.
        return FloatToGeneralText(std::uniform_real_distribution<double>(-1e6, 1e6)(r), '.');
    });
    for (auto _ : state) {
        double sum = 0;
        for (const std::string& t : texts) {
            double x;
            if (TryTextToFloat(t, '.', x)) sum += x;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(Text_ToFloat);

void Text_ToCurrency(benchmark::State& state) {
    const auto texts = Values<std::string>(bench::Scaled(100000), [](auto& r) {
        // Only amounts from 0 to 9,999,999,999 are drawn, so no text here is negative.
        return CurrencyToGeneralText(static_cast<int64_t>(r() % 10000000000ULL), '.');
    });
    for (auto _ : state) {
        int64_t sum = 0;
        for (const std::string& t : texts) {
            int64_t c;
            if (TryTextToCurrency(t, '.', c)) sum += c;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(Text_ToCurrency);

} // namespace
