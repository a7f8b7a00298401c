/*
 * Converts between a 64-bit currency amount, counted in ten-thousandths, and the 34-byte BCD
 * record. Writing rounds or scales the amount first, checks that its digits fit, then peels them
 * off from the right into nibbles. Reading passes nibbles by index to TryDigitsToCurrency, and
 * BCDValueToCurrency turns a refusal into 0.
 */
#include "engine/support/bcd.h"

#include "engine/support/currency.h"

#include <cstring>

namespace velqor {

namespace {

int Nibble(const TBcd& b, int i) {
    const uint8_t byte = b.Fraction[static_cast<size_t>(i / 2)];
    return i % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

void SetNibble(TBcd& b, int i, int digit) {
    uint8_t& byte = b.Fraction[static_cast<size_t>(i / 2)];
    byte = i % 2 == 0 ? static_cast<uint8_t>((byte & 0x0F) | (digit << 4))
                      : static_cast<uint8_t>((byte & 0xF0) | digit);
}

} // namespace

void ReadBcd(const uint8_t* Bytes, TBcd& Bcd) {
    Bcd.Precision = Bytes[0];
    Bcd.SignSpecialPlaces = Bytes[1];
    std::memcpy(Bcd.Fraction.data(), Bytes + 2, Bcd.Fraction.size());
}

void WriteBcd(const TBcd& Bcd, uint8_t* Bytes) {
    Bytes[0] = Bcd.Precision;
    Bytes[1] = Bcd.SignSpecialPlaces;
    std::memcpy(Bytes + 2, Bcd.Fraction.data(), Bcd.Fraction.size());
}

bool CurrencyToBCDValue(uint8_t Decimals, TBcd& Bcd, int64_t C) {
    Bcd = TBcd{};
    if (Decimals > BcdPrecision) return false;
    if (Decimals < 4 && !TryRoundCurrency(Decimals, C, C)) return false;
    const bool negative = C < 0;
    // Negating in unsigned arithmetic gives 2^63 for INT64_MIN, where negating the signed value
    // would overflow.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(C) : static_cast<uint64_t>(C);

    // The value at Decimals decimals is the currency with its unused decimals
    // dropped (zero after rounding), or followed by zeros beyond the fourth.
    int last = BcdPrecision - 1; // nibble of the last digit written
    if (Decimals < 4) {
        static const uint64_t drop[4] = {10000, 1000, 100, 10};
        magnitude /= drop[Decimals];
    } else {
        // With 5 decimals last becomes 30, and nibble 31 keeps its zero as the fifth decimal.
        last -= Decimals - 4;
    }
    // Digits that would not fit leave no room for the integer part.
    int first = last + 1;
    for (uint64_t rest = magnitude; rest != 0; rest /= 10)
        --first;
    // Checked before anything is stored, so a refused record stays cleared. INT64_MAX has 19
    // digits: at 18 decimals last is 17 and first is -1.
    if (first < 0) return false;

    Bcd.Precision = BcdPrecision;
    Bcd.SignSpecialPlaces = static_cast<uint8_t>(Decimals | (negative && magnitude != 0 ? 0x80 : 0));
    for (int i = last; magnitude != 0; --i, magnitude /= 10)
        SetNibble(Bcd, i, static_cast<int>(magnitude % 10));
    return true;
}

bool TryBCDToCurrency(const TBcd& Bcd, int64_t& C) {
    if (Bcd.Precision == 0) {
        C = 0;
        return true;
    }
    // Fraction holds 64 nibbles; a larger precision would make Nibble index past its end.
    if (Bcd.Precision > 64) return false;
    const bool negative = (Bcd.SignSpecialPlaces & 0x80) != 0;
    return TryDigitsToCurrency(
        Bcd.Precision, [&](size_t i) { return Nibble(Bcd, static_cast<int>(i)); },
        Bcd.SignSpecialPlaces & 0x3F, negative, C);
}

int64_t BCDValueToCurrency(const TBcd& Bcd) {
    int64_t c;
    return TryBCDToCurrency(Bcd, c) ? c : 0;
}

} // namespace velqor
