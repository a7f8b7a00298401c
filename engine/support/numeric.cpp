#include "engine/support/numeric.h"

#include <cmath>

namespace velqor {

namespace {

// 10^d for d in 0 .. 20, exact in a double.
double PowerOfTen(int d) {
    double p = 1;
    while (d-- > 0)
        p *= 10;
    return p;
}

// At or beyond 2^52 a double has no fraction left to cut or round.
constexpr double kNoFraction = 4503599627370496.0;

} // namespace

void ScrambleBuffer(uint8_t* Buffer, size_t Length, uint8_t Base, uint8_t Seed) {
    uint8_t c = Seed;
    for (size_t i = 0; i < Length; ++i, --c)
        Buffer[i] = static_cast<uint8_t>(Buffer[i] ^ c ^ static_cast<uint8_t>(Base + i));
}

double TruncateFloat(uint8_t Decimals, double X) {
    if (X == 0) return 0;
    if (std::isnan(X) || std::fabs(X) >= kNoFraction) return X;
    const int d = Decimals > 20 ? 20 : Decimals;
    if (d == 0) return std::trunc(X);
    const double p = PowerOfTen(d);
    const double scaled = X * p;
    // X already has fewer than d decimals' worth of precision left.
    if (std::fabs(scaled) >= kNoFraction) return X;
    return std::trunc(scaled) / p;
}

double RoundFloat(uint8_t Decimals, double X) {
    if (X == 0) return 0;
    if (std::isnan(X) || std::fabs(X) >= kNoFraction) return X;
    const int d = Decimals > 20 ? 20 : Decimals;
    const double p = PowerOfTen(d);
    const double scaled = X * p;
    if (std::fabs(scaled) >= kNoFraction) return X;
    // std::round is the exact half-away-from-zero rounding of the product.
    return std::round(scaled) / p;
}

} // namespace velqor
