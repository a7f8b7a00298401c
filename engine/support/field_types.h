#pragma once
// Field data type and subtype codes: stored in field definitions, carried by
// expression nodes and sent on the wire. Every layer uses these.

#include <cstdint>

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

}  // namespace velqor
