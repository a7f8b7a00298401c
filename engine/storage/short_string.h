#pragma once
// Short strings inside stored records: a length byte, then up to Capacity
// single-byte characters; the bytes after the text are zero in everything
// the engine writes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace velqor {

// The text at P. A length byte above the string's capacity is taken as stored (a repair
// must see an over-long name to report it), but never reads past Limit, the
// end of the record that holds the string.
inline std::string GetShortString(const uint8_t* P, const uint8_t* Limit) {
    const size_t available = Limit > P ? static_cast<size_t>(Limit - P) - 1 : 0;
    const size_t length = std::min<size_t>(P[0], available);
    return std::string(reinterpret_cast<const char*>(P + 1), length);
}

// Writes Text cut to Capacity characters and zero-fills the rest of the
// Capacity + 1 bytes.
inline void PutShortString(uint8_t* P, size_t Capacity, std::string_view Text) {
    const size_t length = std::min(Text.size(), Capacity);
    std::memset(P, 0, Capacity + 1);
    P[0] = static_cast<uint8_t>(length);
    if (length > 0) std::memcpy(P + 1, Text.data(), length);
}

} // namespace velqor
