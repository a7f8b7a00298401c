/*
 * Answers whether a text converts by running the matching parser and keeping only its success
 * flag, so a validator accepts exactly what its parser does. The two narrower integer checks add a
 * range test on the parsed value. Fixed forms pass '.' or use the Ansi parsers, while the Local
 * forms go through the local date parsers.
 */
#include "engine/support/value_validators.h"

#include "engine/support/ansi_conversions.h"
#include "engine/support/local_date_parse.h"
#include "engine/support/number_text.h"

namespace velqor {

namespace {

// T is deduced from the parser's output parameter, so a parser must take exactly a string_view and
// a T& to be passed here.
template <typename T> bool Reads(std::string_view Text, bool (*TryParse)(std::string_view, T&)) {
    T value;
    return TryParse(Text, value);
}

} // namespace

bool IsIntegerText(std::string_view Text) {
    return Reads(Text, TryTextToInt);
}

bool IsWordText(std::string_view Text) {
    int32_t n;
    // n is read only once parsing has succeeded; 65536 parses as an int32 and is then turned down
    // by the range.
    return TryTextToInt(Text, n) && n >= 0 && n <= 65535;
}

bool IsSmallIntText(std::string_view Text) {
    int32_t n;
    return TryTextToInt(Text, n) && n >= -32768 && n <= 32767;
}

bool IsLargeIntText(std::string_view Text) {
    return Reads(Text, TryTextToInt64);
}

bool IsBooleanText(std::string_view Text) {
    return Reads(Text, TryParseAnsiBoolean);
}

bool IsFloatText(std::string_view Text) {
    double x;
    return TryTextToFloat(Text, '.', x);
}

bool IsBCDText(std::string_view Text) {
    int64_t c;
    return TryTextToCurrency(Text, '.', c);
}

bool IsDateText(std::string_view Text) {
    return Reads(Text, TryParseAnsiDate);
}

bool IsTimeStampText(std::string_view Text) {
    return Reads(Text, TryParseAnsiDateTime);
}

bool IsTimeText(std::string_view Text) {
    return Reads(Text, TryParseAnsiTime);
}

bool IsLocalDateText(std::string_view Text) {
    TDateTime v;
    return TryLocalTextToDate(Text, v);
}

bool IsLocalDateTimeText(std::string_view Text) {
    TDateTime v;
    return TryLocalTextToDateTime(Text, v);
}

bool IsLocalTimeText(std::string_view Text) {
    TDateTime v;
    return TryLocalTextToTime(Text, v);
}

} // namespace velqor
