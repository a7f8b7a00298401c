#pragma once
// Explicit byte helpers for everything the engine stores or sends.
// Stored formats are little-endian unless a format says big-endian (sortable
// keys, cipher halves); structs are never overlaid on bytes.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace velqor {

// The unsigned value of Value's bytes in the reverse order.
template <typename U> constexpr U ReverseBytes(U Value) {
    if constexpr (sizeof(U) == 1) return Value;
    if constexpr (sizeof(U) == 2) return static_cast<U>(__builtin_bswap16(Value));
    if constexpr (sizeof(U) == 4) return static_cast<U>(__builtin_bswap32(Value));
    if constexpr (sizeof(U) == 8) return static_cast<U>(__builtin_bswap64(Value));
}

// One load or store each, not a loop over the bytes: GCC at -O2 leaves the
// byte loops as loops, and these run for every key and record field read.
template <typename T> inline T GetLE(const uint8_t* p) {
    static_assert(std::is_integral_v<T>);
    std::make_unsigned_t<T> v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = ReverseBytes(v);
    return static_cast<T>(v);
}

template <typename T> inline void PutLE(uint8_t* p, T value) {
    static_assert(std::is_integral_v<T>);
    auto v = static_cast<std::make_unsigned_t<T>>(value);
    if constexpr (std::endian::native == std::endian::big) v = ReverseBytes(v);
    std::memcpy(p, &v, sizeof v);
}

template <typename T> inline T GetBE(const uint8_t* p) {
    static_assert(std::is_integral_v<T>);
    std::make_unsigned_t<T> v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = ReverseBytes(v);
    return static_cast<T>(v);
}

template <typename T> inline void PutBE(uint8_t* p, T value) {
    static_assert(std::is_integral_v<T>);
    auto v = static_cast<std::make_unsigned_t<T>>(value);
    if constexpr (std::endian::native == std::endian::little) v = ReverseBytes(v);
    std::memcpy(p, &v, sizeof v);
}

inline double GetDoubleLE(const uint8_t* p) {
    uint64_t bits = GetLE<uint64_t>(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

inline void PutDoubleLE(uint8_t* p, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    PutLE<uint64_t>(p, bits);
}

} // namespace velqor
