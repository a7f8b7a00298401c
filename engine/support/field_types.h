#pragma once
// Field data type and subtype codes: stored in field definitions, carried by
// expression nodes and sent on the wire. Every layer uses these.

#include <array>
#include <cstdint>
#include <initializer_list>

namespace velqor {

enum TFieldDataType : uint8_t {
    dtUnknown = 0,
    dtString = 1,
    dtDate = 2,
    dtBlob = 3,
    dtBoolean = 4,
    dtSmallInt = 5,
    dtInteger = 6,
    dtFloat = 7,
    dtBCD = 8,
    dtBytes = 9,
    dtTime = 10,
    dtTimeStamp = 11,
    dtWord = 12,
    dtVarBytes = 15,
    dtLargeInt = 18,
};

enum TFieldSubType : uint8_t {
    fsNone = 0,
    fsMoney = 21,
    fsMemo = 22,
    fsGraphic = 26,
    fsAutoInc = 29,
    fsFixedChar = 31,
    fsWideChar = 32,
    fsGUID = 50,
};

// Size of a value of a type when no field gives one (expression results,
// custom-function parameters); 0 for an unknown type.
constexpr int32_t GetDataTypeSize(uint8_t DataType, uint8_t SubType) {
    switch (DataType) {
    case dtString:
        return SubType == fsWideChar ? 256 : SubType == fsGUID ? 39 : 513;
    case dtBlob:
    case dtBytes:
    case dtVarBytes:
        return 513;
    case dtDate:
    case dtInteger:
    case dtTime:
        return 4;
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
        return 2;
    case dtFloat:
    case dtTimeStamp:
    case dtLargeInt:
        return 8;
    case dtBCD:
        return 34; // a TBcd
    default:
        return 0;
    }
}

// A set of byte codes (256 bits), used for sets of data types and of
// subtypes.
class TCodeSet {
  public:
    constexpr TCodeSet() = default;
    constexpr TCodeSet(std::initializer_list<uint8_t> codes) {
        for (uint8_t c : codes)
            Include(c);
    }

    constexpr bool Contains(uint8_t code) const { return (FBits[code >> 6] >> (code & 63)) & 1u; }
    constexpr TCodeSet& Include(uint8_t code) {
        FBits[code >> 6] |= uint64_t{1} << (code & 63);
        return *this;
    }
    constexpr TCodeSet operator+(const TCodeSet& other) const {
        TCodeSet r = *this;
        for (int i = 0; i < 4; ++i)
            r.FBits[i] |= other.FBits[i];
        return r;
    }
    constexpr bool operator==(const TCodeSet&) const = default;

  private:
    std::array<uint64_t, 4> FBits{};
};

using TDataTypeSet = TCodeSet;
using TSubTypeSet = TCodeSet;

} // namespace velqor
