/*
 * Converts between a date and time stamp and its stored bytes; the data type picks both the width
 * and the part of the stamp that is kept, so a buffer must be read with the type it was written
 * with.
 */
#include "engine/support/native_datetime.h"

#include "engine/support/bytes.h"
#include "engine/support/field_types.h"

namespace velqor {

size_t NativeDateTimeSize(uint8_t DataType) {
    switch (DataType) {
    case dtDate:
    case dtTime:
        return 4;
    case dtTimeStamp:
        return 8;
    default:
        return 0;
    }
}

void WriteNativeDateTime(uint8_t* Buffer, uint8_t DataType, const TTimeStamp& Stamp) {
    switch (DataType) {
    case dtDate:
        PutLE<int32_t>(Buffer, Stamp.Date);
        break;
    case dtTime:
        PutLE<int32_t>(Buffer, Stamp.Time);
        break;
    case dtTimeStamp:
        PutDoubleLE(Buffer, TimeStampToMSecs(Stamp));
        break;
    default:
        break;
    }
}

bool ReadNativeDateTime(const uint8_t* Buffer, uint8_t DataType, TTimeStamp& Stamp) {
    switch (DataType) {
    case dtDate:
        // With the time fixed at zero, the check turns on the day number alone.
        Stamp = {GetLE<int32_t>(Buffer), 0};
        return IsValidTimeStamp(Stamp);
    case dtTime:
        Stamp = {1, GetLE<int32_t>(Buffer)};
        return IsValidTimeStamp(Stamp);
    case dtTimeStamp:
        return TryMSecsToTimeStamp(GetDoubleLE(Buffer), Stamp);
    default:
        return false;
    }
}

} // namespace velqor
