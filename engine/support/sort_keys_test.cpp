/*
 * Checks that the encoded keys sort bytewise exactly as their values do. A few keys are compared
 * with known bytes; then ExpectKeyOrderMatchesValueOrder encodes lists of extreme and random
 * values and compares random pairs both by value and by memcmp. The BCD test first takes its
 * values through the currency conversions. The last tests cover the byte helpers: signs, lengths
 * around the word boundaries, and caps. All generators have fixed seeds.
 */
#include "engine/support/sort_keys.h"

#include "engine/support/bcd.h"
#include "engine/support/calendar.h"
#include "engine/support/currency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace velqor {
namespace {

// Takes the array by reference, so its size comes from the type and a key buffer of the wrong
// length shows up as a mismatch.
template <size_t N> std::vector<uint8_t> Bytes(const uint8_t (&key)[N]) {
    return std::vector<uint8_t>(key, key + N);
}

TEST(SortKeys, KnownBytes) {
    uint8_t k4[4], k8[8], k2[2];
    // -1 is FFFFFFFF; flipping the sign bit gives 7FFFFFFF, just below the 80000000 of zero.
    // Without the flip, negative numbers would sort above the positive ones.
    EncodeIntegerKey(-1, k4);
    EXPECT_EQ(Bytes(k4), (std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF}));
    EncodeIntegerKey(0, k4);
    EXPECT_EQ(Bytes(k4), (std::vector<uint8_t>{0x80, 0, 0, 0}));
    EncodeIntegerKey(1, k4);
    EXPECT_EQ(Bytes(k4), (std::vector<uint8_t>{0x80, 0, 0, 1}));
    // The two ends of the range become the smallest and the largest key.
    EncodeSmallIntKey(-32768, k2);
    EXPECT_EQ(Bytes(k2), (std::vector<uint8_t>{0, 0}));
    EncodeSmallIntKey(32767, k2);
    EXPECT_EQ(Bytes(k2), (std::vector<uint8_t>{0xFF, 0xFF}));
    EncodeWordKey(1, k2);
    EXPECT_EQ(Bytes(k2), (std::vector<uint8_t>{0, 1}));
    // The bits of -1.0 are BFF0000000000000, and inverting all of them gives 400FFFFFFFFFFFFF.
    // Inverting the whole value, not just the sign, makes a larger magnitude sort lower among the
    // negatives.
    EncodeFloatKey(-1.0, k8);
    EXPECT_EQ(Bytes(k8), (std::vector<uint8_t>{0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // The bits 3FF0000000000000 only gain the sign bit, which puts them above every negative key.
    EncodeFloatKey(1.0, k8);
    EXPECT_EQ(Bytes(k8), (std::vector<uint8_t>{0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
    // The two zeros are equal as values, so they must share one key although their bits differ.
    for (double zero : {0.0, -0.0}) {
        EncodeFloatKey(zero, k8);
        EXPECT_EQ(Bytes(k8), (std::vector<uint8_t>{0x80, 0, 0, 0, 0, 0, 0, 0}));
    }
    EncodeLargeIntKey(INT64_MIN, k8);
    EXPECT_EQ(Bytes(k8), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0}));
    uint8_t c8[8];
    EncodeCurrencyKey(-5, c8);
    EncodeLargeIntKey(-5, k8);
    EXPECT_EQ(Bytes(c8), Bytes(k8));
}

// Sorting values by value and by key bytes must give one order, with equal
// values (and only those) giving equal keys.
template <typename T, size_t Size>
void ExpectKeyOrderMatchesValueOrder(std::vector<T> values, void (*encode)(T, uint8_t*),
                                     std::function<int(const T&, const T&)> compare) {
    // The keys are encoded once and keep the index of their value, so one pair of indexes serves
    // both comparisons.
    std::vector<std::array<uint8_t, Size>> keys(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        encode(values[i], keys[i].data());
    std::mt19937 rng(7);
    // Both bounds are included. The list must not be empty, or size() - 1 would wrap round.
    std::uniform_int_distribution<size_t> pick(0, values.size() - 1);
    for (int n = 0; n < 20000; ++n) {
        const size_t a = pick(rng), b = pick(rng);
        const int byValue = compare(values[a], values[b]);
        const int m = std::memcmp(keys[a].data(), keys[b].data(), Size);
        // memcmp may return any magnitude, while compare gives -1, 0 or 1, so the sign is taken
        // before the two are compared.
        const int byKey = m < 0 ? -1 : m > 0 ? 1 : 0;
        ASSERT_EQ(byKey, byValue) << "values " << +values[a] << " and " << +values[b];
    }
}

// Uses only the less-than operator, so 0.0 and -0.0 come out equal. A NaN would come out equal to
// everything, so lists compared with this must not hold one.
template <typename T> int Natural(const T& a, const T& b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

// Starts with the limits of T, 0 and 1, then adds values from the whole range and from near zero.
// A round may add two values, so the result can be one longer than count.
template <typename T> std::vector<T> RandomIntegers(std::mt19937_64& rng, size_t count) {
    std::vector<T> v = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), 0, 1};
    // For an unsigned type -1 would wrap to the maximum, which is already in the list.
    if constexpr (std::is_signed_v<T>) v.push_back(-1);
    std::uniform_int_distribution<int64_t> any(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    // Values drawn from the whole range of a wide type are hardly ever small; these supply numbers
    // close to the sign change and some duplicates.
    std::uniform_int_distribution<int64_t> small(-300, 300);
    while (v.size() < count) {
        v.push_back(static_cast<T>(any(rng)));
        const int64_t s = small(rng);
        // For uint16_t this drops the negative draws instead of letting them wrap.
        if (s >= std::numeric_limits<T>::min() && s <= std::numeric_limits<T>::max())
            v.push_back(static_cast<T>(s));
    }
    return v;
}

TEST(SortKeys, IntegerKeysOfEveryWidthSortAsValues) {
    std::mt19937_64 rng(1);
    ExpectKeyOrderMatchesValueOrder<int32_t, 4>(RandomIntegers<int32_t>(rng, 2000), EncodeIntegerKey,
                                                Natural<int32_t>);
    ExpectKeyOrderMatchesValueOrder<int64_t, 8>(RandomIntegers<int64_t>(rng, 2000), EncodeLargeIntKey,
                                                Natural<int64_t>);
    ExpectKeyOrderMatchesValueOrder<int16_t, 2>(RandomIntegers<int16_t>(rng, 2000), EncodeSmallIntKey,
                                                Natural<int16_t>);
    ExpectKeyOrderMatchesValueOrder<uint16_t, 2>(RandomIntegers<uint16_t>(rng, 2000), EncodeWordKey,
                                                 Natural<uint16_t>);
    // Booleans are words 0 and 1.
    ExpectKeyOrderMatchesValueOrder<uint16_t, 2>({0, 1, 1, 0}, EncodeWordKey, Natural<uint16_t>);
}

TEST(SortKeys, FloatKeysSortAsValuesIncludingSignedZeroAndExtremes) {
    // min() of a floating type is the smallest positive normal number, not the lowest value, so
    // the negative limits are listed on their own.
    std::vector<double> v = {0.0,
                             -0.0,
                             1.0,
                             -1.0,
                             std::numeric_limits<double>::min(),
                             -std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::denorm_min(),
                             -std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             1e-300,
                             -1e300};
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> moderate(-1e6, 1e6);
    while (v.size() < 3000) {
        // Any bit pattern but NaN, to reach tiny, huge and subnormal values.
        const uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // A NaN has no place in the order of values, so it can't be checked against the order of
        // keys.
        if (!std::isnan(d)) v.push_back(d);
        // Random bit patterns spread over all exponents; these add numbers of everyday size.
        v.push_back(moderate(rng));
    }
    ExpectKeyOrderMatchesValueOrder<double, 8>(v, EncodeFloatKey, Natural<double>);
}

TEST(SortKeys, DateTimeAndTimeStampKeysSortAsValues) {
    std::mt19937_64 rng(3);
    std::uniform_int_distribution<int32_t> day(1, MaxDayNumber), ms(0, MSecsPerDay - 1);
    // The first and last day and the first and last millisecond are put in by hand, as random
    // draws would probably miss them.
    std::vector<int32_t> dates = {1, MaxDayNumber, DateDelta}, times = {0, MSecsPerDay - 1};
    std::vector<double> stamps;
    for (int i = 0; i < 2000; ++i) {
        dates.push_back(day(rng));
        times.push_back(ms(rng));
        // Day and time are joined into one double, so this list goes through the float key and not
        // the integer key.
        stamps.push_back(TimeStampToMSecs(TTimeStamp{day(rng), ms(rng)}));
    }
    ExpectKeyOrderMatchesValueOrder<int32_t, 4>(dates, EncodeIntegerKey, Natural<int32_t>);
    ExpectKeyOrderMatchesValueOrder<int32_t, 4>(times, EncodeIntegerKey, Natural<int32_t>);
    ExpectKeyOrderMatchesValueOrder<double, 8>(stamps, EncodeFloatKey, Natural<double>);
}

TEST(SortKeys, BcdKeysSortAsValuesAcrossDecimalsAndSigns) {
    // BCD values of mixed decimals and signs, keyed through their currency.
    struct Entry {
        int64_t expected; // the value in ten-thousandths, rounded at its decimals
        TBcd bcd;
    };
    std::mt19937_64 rng(4);
    // In ten-thousandths, the first range is ten million either way and the second is -2.0 to 2.0,
    // where rounding and the change of sign matter most.
    std::uniform_int_distribution<int64_t> any(-100000000000LL, 100000000000LL), small(-20000, 20000);
    std::uniform_int_distribution<int> decimals(0, 6);
    // 5000 and -5000 are 0.5 and -0.5, which lie exactly halfway when the draw is 0 decimals.
    std::vector<int64_t> currencies = {0, 1, -1, 5000, -5000, INT64_MAX / 10, INT64_MIN / 10};
    while (currencies.size() < 1500) {
        currencies.push_back(any(rng));
        currencies.push_back(small(rng));
    }
    std::vector<int64_t> values;
    for (int64_t c : currencies) {
        const uint8_t d = static_cast<uint8_t>(decimals(rng));
        TBcd bcd;
        ASSERT_TRUE(CurrencyToBCDValue(d, bcd, c));
        // The BCD holds only d decimals, so reading it back must give the rounded currency, not c
        // itself.
        const int64_t expected = RoundCurrency(d, c);
        ASSERT_EQ(BCDValueToCurrency(bcd), expected) << c << " at " << int(d) << " decimals";
        // The value read back is what gets keyed. Rounding can make different inputs equal, which
        // also tests that equal values share a key.
        values.push_back(BCDValueToCurrency(bcd));
    }
    ExpectKeyOrderMatchesValueOrder<int64_t, 8>(values, EncodeCurrencyKey, Natural<int64_t>);
}

TEST(SortKeys, CompareBytes) {
    const uint8_t a[] = {1, 2}, b[] = {1, 3};
    EXPECT_EQ(CompareBytes(a, b, 2, false), -1);
    EXPECT_EQ(CompareBytes(a, b, 2, true), 1);
    EXPECT_EQ(CompareBytes(b, a, 2, false), 1);
    // The arrays differ only in their second byte, which a Count of 1 leaves out.
    EXPECT_EQ(CompareBytes(a, b, 1, false), 0);
    EXPECT_EQ(CompareBytes(a, b, 0, false), 0);
    EXPECT_EQ(CompareBytes(nullptr, nullptr, 2, false), 1); // Right is never read
    // As signed bytes 0xFF would be -1 and sort below 0x01.
    const uint8_t hi[] = {0xFF}, lo[] = {0x01};
    EXPECT_EQ(CompareBytes(hi, lo, 1, false), 1); // bytes compare unsigned
}

// The word-at-a-time comparison agrees with memcmp's sign for every length
// through the word and tail boundaries, with the first difference at every
// position and bytes on both sides of the sign bit.
TEST(SortKeys, UnsignedByteComparisonAgreesWithMemcmp) {
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    // A length of 15 passes through all three stages, one 8-byte word, one 4-byte word and three
    // single bytes; 19 takes two long words and a tail of three.
    for (size_t length = 0; length <= 19; ++length) {
        for (size_t at = 0; at < length; ++at) {
            // The last two pairs would come out the wrong way round if bytes were compared as
            // signed.
            for (const auto& [low, high] :
                 {std::pair<uint8_t, uint8_t>{0x00, 0x01}, {0x7F, 0x80}, {0x01, 0xFF}}) {
                // Equal filler makes position at the first difference, and a gets the lower byte
                // there, so a must compare as smaller.
                std::vector<uint8_t> a(length, 0x5A), b(length, 0x5A);
                a[at] = low;
                b[at] = high;
                // Bytes after the difference must not decide.
                for (size_t i = at + 1; i < length; ++i)
                    a[i] = 0xFF, b[i] = 0x00;
                SCOPED_TRACE(testing::Message() << "length " << length << " at " << at << " " << int(low));
                EXPECT_EQ(CompareUnsignedBytes(a.data(), b.data(), length), -1);
                EXPECT_EQ(CompareUnsignedBytes(b.data(), a.data(), length), 1);
                EXPECT_EQ(CompareUnsignedBytes(a.data(), b.data(), length),
                          sign(std::memcmp(a.data(), b.data(), length)));
                EXPECT_EQ(CompareUnsignedBytes(a.data(), a.data(), length), 0);
            }
        }
    }
}

TEST(SortKeys, PrefixAndTrailingZeroCountsAreCapped) {
    // Longer than the cap of 254, so the cap and not Count ends the longest run.
    std::vector<uint8_t> a(400, 7), b(400, 7);
    b[10] = 8;
    EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 400), 10);
    EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 5), 5);
    // With the difference gone all 400 bytes agree, and the result shows the cap.
    b[10] = 7;
    EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 400), 254);

    std::vector<uint8_t> z(400, 0);
    z[0] = 9;
    z[100] = 9;
    // Bytes 399 down to 101 are 299 zeros, more than the cap allows.
    EXPECT_EQ(TrailingZeroCount(&z[399], 400), 254);
    // Bytes 105 down to 101 are zero and the 9 at index 100 ends the run, which gives 5. With a
    // Count of 3 the next call stops earlier.
    EXPECT_EQ(TrailingZeroCount(&z[105], 400), 5);
    EXPECT_EQ(TrailingZeroCount(&z[105], 3), 3);
    // The byte at P itself is counted first, so a nonzero one gives 0.
    EXPECT_EQ(TrailingZeroCount(&z[100], 400), 0);

    uint8_t f[300];
    std::memset(f, 0xAA, sizeof f);
    // 255 is the largest count the parameter can hold. The byte after the filled range must keep
    // its 0xAA.
    ZeroFill(f, 255);
    EXPECT_EQ(f[254], 0);
    EXPECT_EQ(f[255], 0xAA);
}

} // namespace
} // namespace velqor
