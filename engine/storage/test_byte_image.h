#pragma once
// Test helper: compares a byte image with the pieces it must hold at given
// offsets, every other byte zero.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

namespace velqor::testing {

struct TImagePiece {
    size_t Offset;
    std::vector<uint8_t> Bytes;
};

inline ::testing::AssertionResult ImageIs(std::span<const uint8_t> Image,
                                          const std::vector<TImagePiece>& Pieces) {
    std::vector<uint8_t> expected(Image.size(), 0);
    for (const auto& piece : Pieces) {
        if (piece.Offset + piece.Bytes.size() > expected.size())
            return ::testing::AssertionFailure() << "piece at " << piece.Offset << " beyond the image";
        std::copy(piece.Bytes.begin(), piece.Bytes.end(), expected.begin() + piece.Offset);
    }
    for (size_t i = 0; i < expected.size(); ++i)
        if (Image[i] != expected[i])
            return ::testing::AssertionFailure()
                   << "byte " << i << " is " << int(Image[i]) << ", expected " << int(expected[i]);
    return ::testing::AssertionSuccess();
}

// Little-endian bytes of a value.
template <typename T> std::vector<uint8_t> LE(T value) {
    std::vector<uint8_t> bytes(sizeof(T));
    auto v = static_cast<std::make_unsigned_t<T>>(value);
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<uint8_t>(v >> (8 * i));
    return bytes;
}

// A short string as stored: length byte, then the characters.
inline std::vector<uint8_t> SS(std::string_view text) {
    std::vector<uint8_t> bytes{static_cast<uint8_t>(text.size())};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

inline std::vector<uint8_t> Seq(uint8_t first, size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

} // namespace velqor::testing
