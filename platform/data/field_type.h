#pragma once
// The data types of fields, field definitions and parameters. The order is
// fixed: ranges of it name groups ("ftBlob to ftTypedBinary" are the BLOB
// types).

#include <cstdint>

namespace velqor {

enum TFieldType : uint8_t {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd,
};

inline constexpr int32_t FieldTypeCount = ftFMTBcd + 1;

// The types whose values live in BLOBs: ftBlob to ftTypedBinary and the two
// Oracle BLOB types.
constexpr bool IsBlobFieldType(TFieldType Type) {
    return (Type >= ftBlob && Type <= ftTypedBinary) || Type == ftOraBlob || Type == ftOraClob;
}

// Text types: ftString, ftFixedChar, ftWideString and ftGuid.
constexpr bool IsStringFieldType(TFieldType Type) {
    return Type == ftString || Type == ftFixedChar || Type == ftWideString || Type == ftGuid;
}

// The type's name without its "ft" ("String", "Integer"), for messages.
const char* FieldTypeName(TFieldType Type);

} // namespace velqor
