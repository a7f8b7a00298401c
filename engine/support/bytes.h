#pragma once
// Explicit byte helpers for everything the engine stores or sends.
// Stored formats are little-endian unless a format says big-endian (sortable
// keys, cipher halves); structs are never overlaid on bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace velqor {

template <typename T> inline T GetLE(const uint8_t* p) {
    static_assert(std::is_integral_v<T>);
    std::make_unsigned_t<T> v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= static_cast<std::make_unsigned_t<T>>(p[i]) << (8 * i);
    return static_cast<T>(v);
}

template <typename T> inline void PutLE(uint8_t* p, T value) {
    static_assert(std::is_integral_v<T>);
    auto v = static_cast<std::make_unsigned_t<T>>(value);
    for (size_t i = 0; i < sizeof(T); ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

template <typename T> inline T GetBE(const uint8_t* p) {
    static_assert(std::is_integral_v<T>);
    std::make_unsigned_t<T> v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v = static_cast<std::make_unsigned_t<T>>(v << 8) | p[i];
    return static_cast<T>(v);
}

template <typename T> inline void PutBE(uint8_t* p, T value) {
    static_assert(std::is_integral_v<T>);
    auto v = static_cast<std::make_unsigned_t<T>>(value);
    for (size_t i = 0; i < sizeof(T); ++i)
        p[sizeof(T) - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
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
