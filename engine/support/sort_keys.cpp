/*
 * Compares key bytes and counts shared prefixes and trailing zeros.
 */
#include "engine/support/sort_keys.h"

#include <algorithm>

namespace velqor {

int32_t CompareBytes(const uint8_t* Left, const uint8_t* Right, uint16_t Count, bool Reverse) {
    if (Left == nullptr) return 1;
    const int r = Count == 0 ? 0 : std::memcmp(Left, Right, Count);
    if (r == 0) return 0;
    // memcmp promises only a sign, so the result is brought to 1 or -1.
    const int32_t sign = r > 0 ? 1 : -1;
    return Reverse ? -sign : sign;
}

int32_t CommonPrefixLength(const uint8_t* A, const uint8_t* B, uint16_t Count) {
    const int32_t limit = std::min<int32_t>(Count, 254);
    int32_t n = 0;
    while (n < limit && A[n] == B[n])
        ++n;
    return n;
}

int32_t TrailingZeroCount(const uint8_t* P, uint16_t Count) {
    const int32_t limit = std::min<int32_t>(Count, 254);
    int32_t n = 0;
    // The limit is tested first, so no byte beyond Count is read.
    while (n < limit && *(P - n) == 0)
        ++n;
    return n;
}

} // namespace velqor
