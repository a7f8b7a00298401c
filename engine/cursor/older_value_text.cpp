/*
 * Rewrites a value text kept in an older table, such as a default, from the local format of the
 * given settings to the ANSI form. The field's data type chooses the parser; a text it cannot
 * read, or one of another type, comes back unchanged, so failure is not reported.
 */
#include "engine/cursor/older_value_text.h"

#include "engine/support/ansi_conversions.h"
#include "engine/support/char_classes.h"
#include "engine/support/field_types.h"
#include "engine/support/format_settings.h"
#include "engine/support/local_date_parse.h"
#include "engine/support/number_text.h"

namespace velqor {

namespace {

bool Is(const std::string& Value, const char* Word) {
    return SameTextIgnoringAsciiCase(Value, Word);
}

void ConvertTimeStampText(const std::string& Value, std::string& Result, const TFormatSettings& Settings) {
    // The words are compared before any parsing. A full date and time is tried before a date or a
    // time alone, and each is written in its own form, so a date alone does not gain a time.
    if (Is(Value, "NOW")) {
        Result = "CURRENT_TIMESTAMP";
    } else if (Is(Value, "DATE")) {
        Result = "CURRENT_DATE";
    } else if (Is(Value, "TIME")) {
        Result = "CURRENT_TIME";
    } else if (TDateTime v = 0; TryLocalTextToDateTime(Value, v, Settings)) {
        Result = FormatAnsiDateTime(true, v);
    } else if (TryLocalTextToDate(Value, v, Settings)) {
        Result = FormatAnsiDate(v);
    } else if (TryLocalTextToTime(Value, v, Settings)) {
        Result = FormatAnsiTime(true, v);
    }
}

} // namespace

void ConvertOldValueText(const std::string& Value, uint8_t DataType, std::string& Result,
                         const TFormatSettings& Settings) {
    Result = Value;
    if (Value.empty()) return;
    const char separator = Settings.DecimalSeparator;
    switch (DataType) {
    case dtDate:
        // Only DATE counts as a word here; NOW goes to the date parser like other text.
        if (TDateTime v = 0; Is(Value, "DATE")) {
            Result = "CURRENT_DATE";
        } else if (TryLocalTextToDate(Value, v, Settings)) {
            Result = FormatAnsiDate(v);
        }
        break;
    case dtTime:
        if (TDateTime v = 0; Is(Value, "TIME")) {
            Result = "CURRENT_TIME";
        } else if (TryLocalTextToTime(Value, v, Settings)) {
            Result = FormatAnsiTime(true, v);
        }
        break;
    case dtTimeStamp:
        ConvertTimeStampText(Value, Result, Settings);
        break;
    case dtFloat:
        if (double x = 0; TryTextToFloat(Value, separator, x)) Result = FormatAnsiFloat(x);
        break;
    case dtBCD:
        // The amount is carried as an int64 and not as a double, unlike the float case.
        if (int64_t c = 0; TryTextToCurrency(Value, separator, c)) Result = FormatAnsiCurrency(c);
        break;
    default:
        break;
    }
}

} // namespace velqor
