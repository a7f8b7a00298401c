/*
 * Turns the text of a default into a field's native bytes, and orders stored native bytes against
 * the text of a limit. Both entry points switch on the field's data type and share one reading of
 * date and time texts, so a keyword such as CURRENT_DATE means the same in a default and in a
 * limit. The caller passes in the current moment, and nothing is kept between calls.
 */
#include "engine/cursor/field_value_texts.h"

#include <cstring>

#include "engine/support/ansi_conversions.h"
#include "engine/support/char_classes.h"
#include "engine/support/native_access.h"
#include "engine/support/native_datetime.h"
#include "engine/support/number_text.h"
#include "engine/support/os_locale.h"
#include "engine/support/os_system.h"

namespace velqor {

namespace {

bool Is(std::string_view Text, std::string_view Keyword) {
    return SameTextIgnoringAsciiCase(Text, Keyword);
}

// The date and time a date, time or timestamp text names.
TTimeStamp DateTimeTextToStamp(uint8_t DataType, std::string_view Text, TDateTime Now) {
    const TTimeStamp now = DateTimeToTimeStamp(Now);
    switch (DataType) {
    case dtDate:
        if (Is(Text, "CURRENT_DATE")) return now;
        return DateTimeToTimeStamp(ParseAnsiDate(Text));
    case dtTime:
        if (Is(Text, "CURRENT_TIME")) return now;
        return DateTimeToTimeStamp(ParseAnsiTime(Text));
    default:
        if (Is(Text, "CURRENT_TIMESTAMP")) return now;
        // A keyword that names half of a timestamp gets a fixed other half: CURRENT_DATE is today
        // at time 0, CURRENT_TIME is the present time on day DateDelta.
        if (Is(Text, "CURRENT_DATE")) return {now.Date, 0};
        if (Is(Text, "CURRENT_TIME")) return {DateDelta, now.Time};
        return DateTimeToTimeStamp(ParseAnsiDateTime(Text));
    }
}

template <typename T> int Order(T Left, T Right) {
    return Left < Right ? -1 : Right < Left ? 1 : 0;
}

} // namespace

bool FieldTextToValue(const TFieldDefinition& Field, std::string_view Text, TDateTime Now,
                      std::string& Value) {
    if (Field.DataType == dtString) {
        Value = Is(Text, "CURRENT_GUID") ? NewGUIDText() : std::string(Text);
        return true;
    }
    // The zeroed bytes must exist before the switch, because the cases write through p into them.
    // A type without a case returns false and leaves Value holding DataSize zero bytes.
    Value.assign(Field.DataSize, '\0');
    auto* p = reinterpret_cast<uint8_t*>(Value.data());
    switch (Field.DataType) {
    case dtDate:
    case dtTime:
    case dtTimeStamp:
        WriteNativeDateTime(p, Field.DataType, DateTimeTextToStamp(Field.DataType, Text, Now));
        return true;
    case dtBoolean:
        native::Put<uint16_t>(p, ParseAnsiBoolean(Text) ? 1 : 0);
        return true;
    case dtSmallInt:
        native::Put<int16_t>(p, static_cast<int16_t>(TextToInt(Text)));
        return true;
    case dtWord:
        native::Put<uint16_t>(p, static_cast<uint16_t>(TextToInt(Text)));
        return true;
    case dtInteger:
        native::Put<int32_t>(p, TextToInt(Text));
        return true;
    case dtLargeInt:
        native::Put<int64_t>(p, TextToInt64(Text));
        return true;
    case dtFloat:
        native::Put<double>(p, ParseAnsiFloat(Text));
        return true;
    case dtBCD:
        native::PutCurrency(p, ParseAnsiCurrency(Text), Field.DataDecimals);
        return true;
    default:
        return false;
    }
}

TLimitOrder CompareWithLimit(const TFieldDefinition& Field, const uint8_t* Value, std::string_view Limit,
                             int32_t LocaleID, TDateTime Now) {
    int order = 0;
    switch (Field.DataType) {
    case dtString: {
        // The stored text ends at its terminator or at the end of the slot.
        const size_t length =
            Field.DataSize > 0 ? strnlen(reinterpret_cast<const char*>(Value), Field.DataSize) : 0;
        // A text that fills its slot has no terminator, and Limit need not have one either, so
        // both are copied into strings before c_str() is taken.
        const std::string value(reinterpret_cast<const char*>(Value), length);
        const std::string limit(Limit);
        order = CompareTextByLocale(LocaleID, value.c_str(), limit.c_str(), false, 0);
        break;
    }
    case dtDate:
    case dtTime: {
        const TTimeStamp limit = DateTimeTextToStamp(Field.DataType, Limit, Now);
        order = Order(native::Get<int32_t>(Value), Field.DataType == dtDate ? limit.Date : limit.Time);
        break;
    }
    case dtTimeStamp:
        // Compared as milliseconds in a double: against CURRENT_DATE, a value of 08:00 today lies
        // 28,800,000 past the limit and comes out Above.
        order =
            Order(native::Get<double>(Value), TimeStampToMSecs(DateTimeTextToStamp(dtTimeStamp, Limit, Now)));
        break;
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt:
        // The limit is read at 64 bits and not narrowed to the field's type, so a small integer 5
        // against the limit 70000 is Below.
        order = Order(native::GetIntegral(Field.DataType, Value), TextToInt64(Limit));
        break;
    case dtFloat:
        order = Order(native::Get<double>(Value), ParseAnsiFloat(Limit));
        break;
    case dtBCD:
        order = Order(native::GetCurrency(Value), ParseAnsiCurrency(Limit));
        break;
    case dtBoolean: {
        // TRUE sorts before FALSE.
        const int value = native::Get<uint16_t>(Value) != 0 ? 0 : 1;
        const int limit = ParseAnsiBoolean(Limit) ? 0 : 1;
        order = Order(value, limit);
        break;
    }
    default:
        return TLimitOrder::NotCompared;
    }
    return order < 0 ? TLimitOrder::Below : order > 0 ? TLimitOrder::Above : TLimitOrder::Equal;
}

} // namespace velqor
