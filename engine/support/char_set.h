#pragma once
// A set of byte values (32 bytes, bit b of byte b / 8 for value b), the form
// in which text indexes store their word-separator and kept characters.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velqor {

struct TCharSet {
    std::array<uint8_t, 32> Bits{};

    bool Contains(char c) const {
        const auto b = static_cast<unsigned char>(c);
        return (Bits[b >> 3] >> (b & 7)) & 1;
    }
    void Include(char c) {
        const auto b = static_cast<unsigned char>(c);
        Bits[b >> 3] = static_cast<uint8_t>(Bits[b >> 3] | (1u << (b & 7)));
    }
    friend bool operator==(const TCharSet&, const TCharSet&) = default;
};

// The characters 1 to 255 of the set in ascending order (0 is never listed).
std::string CharSetToText(const TCharSet& set);

// The set of the characters of s.
TCharSet TextToCharSet(std::string_view s);

} // namespace velqor
