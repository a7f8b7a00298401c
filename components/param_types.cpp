/*
 * Maps parameter types to engine types and back through two switches that are not exact inverses.
 * Several parameter types share one engine form, so a round trip can end at a plainer type:
 * ftWideString goes out as dtString and returns as ftString, and ftOraBlob returns as ftBlob. A
 * type without a counterpart gives data type 0 one way and ftUnknown the other, and the caller
 * decides whether that is an error.
 */
#include "components/param_types.h"

#include "engine/support/field_types.h"

namespace velqor {

TEngineFieldType EngineTypeOfParam(TFieldType Type) {
    switch (Type) {
    case ftString:
    case ftWideString:
        return {dtString, fsNone};
    case ftFixedChar:
        return {dtString, fsFixedChar};
    case ftGuid:
        return {dtString, fsGUID};
    case ftSmallint:
        return {dtSmallInt, fsNone};
    case ftInteger:
        return {dtInteger, fsNone};
    case ftAutoInc:
        return {dtInteger, fsAutoInc};
    case ftWord:
        return {dtWord, fsNone};
    case ftBoolean:
        return {dtBoolean, fsNone};
    case ftFloat:
        return {dtFloat, fsNone};
    // Currency travels as a float, and the subtype alone lets ParamTypeOfEngine tell it from
    // ftFloat on the way back.
    case ftCurrency:
        return {dtFloat, fsMoney};
    case ftBCD:
        return {dtBCD, fsNone};
    case ftDate:
        return {dtDate, fsNone};
    case ftTime:
        return {dtTime, fsNone};
    case ftDateTime:
        return {dtTimeStamp, fsNone};
    case ftBytes:
        return {dtBytes, fsNone};
    case ftVarBytes:
        return {dtVarBytes, fsNone};
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
        return {dtBlob, fsNone};
    case ftMemo:
    case ftFmtMemo:
        return {dtBlob, fsMemo};
    case ftGraphic:
        return {dtBlob, fsGraphic};
    case ftLargeint:
        return {dtLargeInt, fsNone};
    default:
        return {};
    }
}

// The subtype matters for strings, BLOBs, integers and floats; elsewhere it is ignored. One that
// is not listed falls back to the plain type, such as ftInteger for dtInteger.
TFieldType ParamTypeOfEngine(uint8_t DataType, uint8_t SubType) {
    switch (DataType) {
    case dtString:
        return SubType == fsFixedChar ? ftFixedChar : SubType == fsGUID ? ftGuid : ftString;
    case dtDate:
        return ftDate;
    case dtBlob:
        // EngineTypeOfParam does not produce 24 and 33, so they are accepted in this direction
        // only.
        if (SubType == fsMemo || SubType == 24 || SubType == 33) return ftMemo;
        return SubType == fsGraphic ? ftGraphic : ftBlob;
    case dtBoolean:
        return ftBoolean;
    case dtSmallInt:
        return ftSmallint;
    case dtInteger:
        return SubType == fsAutoInc ? ftAutoInc : ftInteger;
    case dtFloat:
        return SubType == fsMoney ? ftCurrency : ftFloat;
    case dtBCD:
        return ftBCD;
    case dtBytes:
        return ftBytes;
    case dtTime:
        return ftTime;
    case dtTimeStamp:
        return ftDateTime;
    case dtWord:
        return ftWord;
    case dtVarBytes:
        return ftVarBytes;
    case dtLargeInt:
        return ftLargeint;
    default:
        return ftUnknown;
    }
}

} // namespace velqor
