#pragma once
// The engine data type and subtype of a parameter or custom-function type,
// and back.

#include <cstdint>

#include "platform/data/field_type.h"

namespace velqor {

struct TEngineFieldType {
    uint8_t DataType = 0; // 0: the type has no engine form
    uint8_t SubType = 0;
};

// Texts, numbers, dates and times, bytes and the BLOB types; ftUnknown,
// ftVariant, ftInterface, ftIDispatch, ftCursor, ftADT to ftDataSet and the
// types from ftTimeStamp on give data type 0.
TEngineFieldType EngineTypeOfParam(TFieldType Type);

// The framework type of an engine type and subtype, for parameters and
// fields alike: a string's subtype gives ftFixedChar or ftGuid, a BLOB's
// 22, 24 and 33 ftMemo and 26 ftGraphic, fsAutoInc ftAutoInc, fsMoney
// ftCurrency; ftUnknown for none.
TFieldType ParamTypeOfEngine(uint8_t DataType, uint8_t SubType);

} // namespace velqor
