#pragma once
// Small numeric routines with exact rules: wrapped identifier counters, bit
// tests, the symmetric scrambling of older file headers, float rounding and
// truncation, and the minimum and maximum of every numeric type.

#include <cstddef>
#include <cstdint>

namespace velqor {

// N + 1, but 1 after 2147483647 (record IDs, auto-increment values, counters).
inline int32_t NextWrappedID(int32_t N) {
    return N == INT32_MAX ? 1 : N + 1;
}

// -N, wrapping as two's complement (the negation of -2147483648 is itself).
inline int32_t NegateInteger(int32_t N) {
    return static_cast<int32_t>(0U - static_cast<uint32_t>(N));
}

// Bit (Bit mod 32) of a 32-bit mask.
inline bool BitIsSet(uint32_t Value, int32_t Bit) {
    return (Value >> (Bit & 31)) & 1U;
}
inline void AssignBit(uint32_t& Value, int32_t Bit, bool State) {
    const uint32_t mask = 1U << (Bit & 31);
    Value = State ? (Value | mask) : (Value & ~mask);
}

// Byte i becomes byte XOR c XOR (Base + i) in 8-bit arithmetic, the counter c
// starting at Seed and decreasing by one per byte. Applying it twice with the
// same Base and Seed restores the bytes.
void ScrambleBuffer(uint8_t* Buffer, size_t Length, uint8_t Base, uint8_t Seed);

// X cut toward zero at Decimals (above 20 count as 20). NaN stays NaN; a
// value too large to have a fraction is returned unchanged.
double TruncateFloat(uint8_t Decimals, double X);
// X rounded at Decimals (above 20 count as 20), halves away from zero.
double RoundFloat(uint8_t Decimals, double X);

namespace numeric_detail {
// Plain comparison, so a pair that does not compare (a NaN) gives B.
template <typename T> constexpr T Larger(T A, T B) {
    return A > B ? A : B;
}
template <typename T> constexpr T Smaller(T A, T B) {
    return A < B ? A : B;
}
} // namespace numeric_detail

inline int32_t MaxInteger(int32_t A, int32_t B) {
    return numeric_detail::Larger(A, B);
}
inline int32_t MinInteger(int32_t A, int32_t B) {
    return numeric_detail::Smaller(A, B);
}
inline int64_t MaxLargeInt(int64_t A, int64_t B) {
    return numeric_detail::Larger(A, B);
}
inline int64_t MinLargeInt(int64_t A, int64_t B) {
    return numeric_detail::Smaller(A, B);
}
inline uint16_t MaxWord(uint16_t A, uint16_t B) {
    return numeric_detail::Larger(A, B);
}
inline uint16_t MinWord(uint16_t A, uint16_t B) {
    return numeric_detail::Smaller(A, B);
}
inline int16_t MaxSmallInt(int16_t A, int16_t B) {
    return numeric_detail::Larger(A, B);
}
inline int16_t MinSmallInt(int16_t A, int16_t B) {
    return numeric_detail::Smaller(A, B);
}
inline int64_t MaxCurrency(int64_t A, int64_t B) {
    return numeric_detail::Larger(A, B);
}
inline int64_t MinCurrency(int64_t A, int64_t B) {
    return numeric_detail::Smaller(A, B);
}
inline double MaxFloat(double A, double B) {
    return numeric_detail::Larger(A, B);
}
inline double MinFloat(double A, double B) {
    return numeric_detail::Smaller(A, B);
}
inline uint8_t MaxByte(uint8_t A, uint8_t B) {
    return numeric_detail::Larger(A, B);
}
inline uint8_t MinByte(uint8_t A, uint8_t B) {
    return numeric_detail::Smaller(A, B);
}

} // namespace velqor
