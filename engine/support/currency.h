#pragma once
// Currency: a signed 64-bit count of ten-thousandths (value x 10,000), the
// form through which every BCD value is computed. All arithmetic here is
// exact integer arithmetic; nothing passes through a float-to-integer cast
// that could leave the range.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velqor {

inline constexpr int64_t CurrencyScale = 10000;

// C cut toward zero at Decimals (above 4 count as 4).
int64_t TruncateCurrency(uint8_t Decimals, int64_t C);
// C rounded at Decimals (above 4 count as 4), halves away from zero. Raises
// EConvertError when the rounded value leaves the currency range.
int64_t RoundCurrency(uint8_t Decimals, int64_t C);
// The same, false instead of raising.
bool TryRoundCurrency(uint8_t Decimals, int64_t C, int64_t& Result);

// The currency of an integer whose last decimal digit tells how many decimals
// the digits before it have (1232 is 1.23, 52 is 0.05, -1231 is -12.3);
// digits beyond the fourth decimal are rounded. Raises EConvertError when the
// value leaves the currency range.
int64_t ScaledIntegerToCurrency(int64_t N);

// The currency nearest to X (X x 10,000 rounded half away from zero); false
// for NaN and for values outside the currency range.
bool TryFloatToCurrency(double X, int64_t& C);
inline double CurrencyToFloat(int64_t C) {
    return static_cast<double>(C) / CurrencyScale;
}

// The currency of Count decimal digits (Digit(i) gives the i-th, most
// significant first, or a value above 9 for a non-digit) divided by 10^Scale
// (Scale may be negative) and negated when Negative, rounded half away from
// zero at four decimals. False when it leaves the currency range or a digit is
// not one.
template <typename DigitAt>
bool TryDigitsToCurrency(size_t Count, DigitAt Digit, int32_t Scale, bool Negative, int64_t& C) {
    // Move the point four places right: value x 10,000 = digits x 10^(4 - Scale).
    const int64_t shift = 4 - static_cast<int64_t>(Scale);
    size_t kept = Count;
    bool roundUp = false;
    if (shift < 0) {
        // Only the first dropped digit decides, and it must be the one right
        // after the fourth decimal.
        const uint64_t drop = static_cast<uint64_t>(-shift);
        kept = drop >= Count ? 0 : Count - static_cast<size_t>(drop);
        roundUp = drop <= Count && Count > 0 && Digit(kept) >= 5;
    }
    // The magnitude may reach 2^63 only for a negative value.
    const uint64_t limit = Negative ? 0x8000000000000000ULL : 0x7FFFFFFFFFFFFFFFULL;
    uint64_t v = 0;
    for (size_t i = 0; i < Count; ++i) {
        const int digit = Digit(i);
        if (digit < 0 || digit > 9) return false;
        if (i >= kept) continue;
        if (v > (limit - static_cast<unsigned>(digit)) / 10) return false;
        v = v * 10 + static_cast<unsigned>(digit);
    }
    // Zeros appended to a zero value stay zero, however many.
    for (int64_t i = 0; i < shift && v != 0; ++i) {
        if (v > limit / 10) return false;
        v *= 10;
    }
    if (roundUp) {
        if (v == limit) return false;
        ++v;
    }
    C = Negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    return true;
}

// The same over a text of the characters '0' .. '9'.
bool TryDecimalDigitsToCurrency(std::string_view Digits, int32_t Scale, bool Negative, int64_t& C);

} // namespace velqor
