/*
 * Rounds and converts currency amounts held as 64-bit counts of ten-thousandths. Overflow is
 * reported as false by the Try functions and raised as EConvertError by RoundCurrency and
 * ScaledIntegerToCurrency.
 */
#include "engine/support/currency.h"

#include "engine/support/convert_error.h"

#include <cmath>
#include <string>

namespace velqor {

namespace {

// 10^(4 - d): the unit in ten-thousandths of the last kept decimal.
int64_t DecimalUnit(uint8_t Decimals) {
    static const int64_t units[5] = {10000, 1000, 100, 10, 1};
    // More than four decimals count as four, where the unit is 1 and nothing is dropped.
    return units[Decimals > 4 ? 4 : Decimals];
}

} // namespace

int64_t TruncateCurrency(uint8_t Decimals, int64_t C) {
    const int64_t unit = DecimalUnit(Decimals);
    return C / unit * unit; // integer division truncates toward zero
}

bool TryRoundCurrency(uint8_t Decimals, int64_t C, int64_t& Result) {
    const int64_t unit = DecimalUnit(Decimals);
    int64_t q = C / unit;
    const int64_t r = C % unit; // has the sign of C
    // Halves round away from zero: with 2 decimals, 12350 leaves remainder 50 and becomes 12400,
    // and -12350 becomes -12400. For unit 1 the half is 1, so a zero remainder never rounds.
    const int64_t half = (unit + 1) / 2;
    if (r >= half) ++q;
    if (-r >= half) --q;
    // Tested by division, before the multiplication below could overflow.
    if (q > INT64_MAX / unit || q < INT64_MIN / unit) return false;
    Result = q * unit;
    return true;
}

int64_t RoundCurrency(uint8_t Decimals, int64_t C) {
    int64_t result;
    if (!TryRoundCurrency(Decimals, C, result)) RaiseConvertError(SCurrencyOverflow);
    return result;
}

bool TryDecimalDigitsToCurrency(std::string_view Digits, int32_t Scale, bool Negative, int64_t& C) {
    return TryDigitsToCurrency(
        Digits.size(),
        [&](size_t i) { return static_cast<int>(static_cast<unsigned char>(Digits[i])) - '0'; }, Scale,
        Negative, C);
}

int64_t ScaledIntegerToCurrency(int64_t N) {
    const bool negative = N < 0;
    // Negating as unsigned also works for INT64_MIN, whose magnitude doesn't fit an int64_t.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(N) : static_cast<uint64_t>(N);
    // The last digit is the scale and the rest are the digits: 12342 passes "1234" with scale 2.
    const int32_t decimals = static_cast<int32_t>(magnitude % 10);
    const std::string digits = std::to_string(magnitude / 10);
    int64_t c;
    if (!TryDecimalDigitsToCurrency(digits, decimals, negative, c)) RaiseConvertError(SCurrencyOverflow);
    return c;
}

bool TryFloatToCurrency(double X, int64_t& C) {
    const double scaled = std::round(X * CurrencyScale);
    // -2^63 is exact in a double; 2^63 is the first value out of range. NaN fails both.
    if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) return false;
    C = static_cast<int64_t>(scaled);
    return true;
}

} // namespace velqor
