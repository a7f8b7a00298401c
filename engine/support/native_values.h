#pragma once
// Reading the native value forms that expression nodes hold in their value
// buffers (int16, int32, uint16, int64 in host order).

#include "engine/support/field_types.h"

#include <cstdint>
#include <cstring>

namespace velqor {

// The int32 of a SmallInt, Integer, Word or LargeInt value (of a LargeInt its
// low 32 bits); 0 for any other type.
inline int32_t NumericValueToInteger(uint8_t dataType, const uint8_t* value) {
    switch (dataType) {
    case dtSmallInt: {
        int16_t v;
        std::memcpy(&v, value, 2);
        return v;
    }
    case dtInteger: {
        int32_t v;
        std::memcpy(&v, value, 4);
        return v;
    }
    case dtWord: {
        uint16_t v;
        std::memcpy(&v, value, 2);
        return v;
    }
    case dtLargeInt: {
        int64_t v;
        std::memcpy(&v, value, 8);
        return static_cast<int32_t>(static_cast<uint32_t>(v));
    }
    default:
        return 0;
    }
}

} // namespace velqor
