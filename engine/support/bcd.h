#pragma once
// TBcd: the 34-byte stored form of BCD values.
//   byte 0      Precision: the number of digits
//   byte 1      SignSpecialPlaces: the number of decimals in bits 0-5, 0x80 when negative
//   bytes 2-33  Fraction: the Precision digits, two per byte (high nibble first),
//               most significant first; the last Places of them are the decimals.
// The engine writes every value at precision 32, so the number stands
// right-aligned in the first 16 bytes of Fraction, zero-padded on the left,
// and the last 16 bytes are zero.

#include <array>
#include <cstdint>

namespace velqor {

struct TBcd {
    uint8_t Precision = 0;
    uint8_t SignSpecialPlaces = 0;
    std::array<uint8_t, 32> Fraction{};
};

inline constexpr int TBcdSize = 34;
inline constexpr uint8_t BcdPrecision = 32;

// Byte copies between a TBcd and its 34 stored bytes.
void ReadBcd(const uint8_t* Bytes, TBcd& Bcd);
void WriteBcd(const TBcd& Bcd, uint8_t* Bytes);

// Clears the record and stores C at precision 32 with Decimals decimals
// (rounded half away from zero when Decimals is below 4). False, with the
// record cleared, when Decimals leaves too few of the 32 digits for the
// integer part.
bool CurrencyToBCDValue(uint8_t Decimals, TBcd& Bcd, int64_t C);

// The currency of a BCD value, rounded half away from zero at four decimals;
// false when the record is malformed (a digit above 9, a precision above 64)
// or the value leaves the currency range.
bool TryBCDToCurrency(const TBcd& Bcd, int64_t& C);
// 0 when the Precision is 0, and also for a record TryBCDToCurrency refuses.
int64_t BCDValueToCurrency(const TBcd& Bcd);

} // namespace velqor
