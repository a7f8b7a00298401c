#pragma once
// Reading and writing the native value forms in value buffers: integers and
// doubles in host order at any alignment, BCD values through their currency.

#include "engine/support/bcd.h"
#include "engine/support/field_types.h"

#include <cstdint>
#include <cstring>

namespace velqor::native {

template <typename T> inline T Get(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T> inline void Put(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// The currency of a BCD value; 0 for a damaged one.
inline int64_t GetCurrency(const uint8_t* p) {
    TBcd bcd;
    ReadBcd(p, bcd);
    return BCDValueToCurrency(bcd);
}

// Writes a currency as a BCD value with the decimals; false (with a zero
// record) when it cannot be written.
inline bool PutCurrency(uint8_t* p, int64_t c, uint8_t decimals) {
    TBcd bcd;
    const bool ok = CurrencyToBCDValue(decimals, bcd, c);
    WriteBcd(bcd, p);
    return ok;
}

// The signed value of an integral type (dtSmallInt, dtInteger, dtWord,
// dtLargeInt) widened to 64 bits; 0 for any other type.
inline int64_t GetIntegral(uint8_t dataType, const uint8_t* p) {
    switch (dataType) {
    case dtSmallInt:
        return Get<int16_t>(p);
    case dtInteger:
        return Get<int32_t>(p);
    case dtWord:
        return Get<uint16_t>(p);
    case dtLargeInt:
        return Get<int64_t>(p);
    default:
        return 0;
    }
}

inline bool IsIntegralType(uint8_t t) {
    return t == dtSmallInt || t == dtInteger || t == dtWord || t == dtLargeInt;
}
inline bool IsTextType(uint8_t t) {
    return t == dtString || t == dtBlob;
}
inline bool IsNumericType(uint8_t t) {
    return IsIntegralType(t) || t == dtFloat || t == dtBCD;
}

} // namespace velqor::native
