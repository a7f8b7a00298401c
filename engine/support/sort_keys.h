#pragma once
// Binary-sortable key forms of numbers, dates and times, and the byte helpers
// of key comparison and key compression. Every key is big-endian, so an
// unsigned byte-wise comparison of two keys of one type orders them as their
// values are ordered.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/support/bytes.h"

namespace velqor {

// dtFloat, dtTimeStamp: a negative value has all 64 bits inverted; zero (both
// signs), positive values and NaN get the sign bit set. 8 bytes.
inline void EncodeFloatKey(double Value, uint8_t* Key) {
    uint64_t bits;
    std::memcpy(&bits, &Value, sizeof bits);
    // Without a branch: negative values XOR all ones, the rest OR the sign.
    // -0.0 is not below 0: its bits already hold the sign, so it keys as +0.0.
    const uint64_t negative = 0 - static_cast<uint64_t>(Value < 0);
    bits = (bits ^ negative) | (~negative & 0x8000000000000000ULL);
    for (int i = 7; i >= 0; --i, bits >>= 8)
        Key[i] = static_cast<uint8_t>(bits);
}

// dtInteger, dtDate, dtTime: the sign bit flipped. 4 bytes.
inline void EncodeIntegerKey(int32_t Value, uint8_t* Key) {
    uint32_t v = static_cast<uint32_t>(Value) ^ 0x80000000U;
    for (int i = 3; i >= 0; --i, v >>= 8)
        Key[i] = static_cast<uint8_t>(v);
}

// dtLargeInt: the sign bit flipped. 8 bytes.
inline void EncodeLargeIntKey(int64_t Value, uint8_t* Key) {
    uint64_t v = static_cast<uint64_t>(Value) ^ 0x8000000000000000ULL;
    for (int i = 7; i >= 0; --i, v >>= 8)
        Key[i] = static_cast<uint8_t>(v);
}

// dtBCD, through its currency (the count of ten-thousandths). 8 bytes.
inline void EncodeCurrencyKey(int64_t Currency, uint8_t* Key) {
    EncodeLargeIntKey(Currency, Key);
}

// dtSmallInt: the sign bit flipped. 2 bytes.
inline void EncodeSmallIntKey(int16_t Value, uint8_t* Key) {
    const uint16_t v = static_cast<uint16_t>(static_cast<uint16_t>(Value) ^ 0x8000U);
    Key[0] = static_cast<uint8_t>(v >> 8);
    Key[1] = static_cast<uint8_t>(v);
}

// dtWord, dtBoolean: unchanged. 2 bytes.
inline void EncodeWordKey(uint16_t Value, uint8_t* Key) {
    Key[0] = static_cast<uint8_t>(Value >> 8);
    Key[1] = static_cast<uint8_t>(Value);
}

// Compares Count unsigned bytes: 0 when equal, else 1 when Left's byte is the
// greater at the first difference and -1 when smaller; the signs exchanged
// when Reverse. A missing Left gives 1 without reading Right.
int32_t CompareBytes(const uint8_t* Left, const uint8_t* Right, uint16_t Count, bool Reverse);

// CompareBytes without a direction or a missing side, inline: eight bytes
// at a time as big-endian words, so that the short keys of a tree search
// cost no call into the C library per comparison.
inline int32_t CompareUnsignedBytes(const uint8_t* Left, const uint8_t* Right, size_t Count) {
    for (; Count >= 8; Left += 8, Right += 8, Count -= 8) {
        const uint64_t a = GetBE<uint64_t>(Left), b = GetBE<uint64_t>(Right);
        if (a != b) return a < b ? -1 : 1;
    }
    if (Count >= 4) {
        const uint32_t a = GetBE<uint32_t>(Left), b = GetBE<uint32_t>(Right);
        if (a != b) return a < b ? -1 : 1;
        Left += 4;
        Right += 4;
        Count -= 4;
    }
    for (; Count > 0; ++Left, ++Right, --Count)
        if (*Left != *Right) return *Left < *Right ? -1 : 1;
    return 0;
}

// Equal leading bytes of A and B, at most Count and at most 254.
int32_t CommonPrefixLength(const uint8_t* A, const uint8_t* B, uint16_t Count);

// Zero bytes at P, P - 1, P - 2, ... going backwards, at most Count and at most 254.
int32_t TrailingZeroCount(const uint8_t* P, uint16_t Count);

// Count (0 .. 255) zero bytes at P.
inline void ZeroFill(uint8_t* P, uint8_t Count) {
    std::memset(P, 0, Count);
}

} // namespace velqor
