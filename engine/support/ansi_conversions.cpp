/*
 * Turns dates, times, booleans and numbers into fixed text forms and back, whatever the user's
 * format settings are. The Try parsers cut the text at its separators, read the parts as integers
 * and leave the range checks to the calendar's encoders; the Parse functions wrap them through
 * ParsedOrRaise. A combined date and time is split at its first blank and goes through the two
 * single parsers. AnsiTextToFieldValue builds on the Try forms to replace text by a native value
 * within one buffer.
 */
#include "engine/support/ansi_conversions.h"

#include "engine/support/char_classes.h"
#include "engine/support/convert_error.h"
#include "engine/support/field_types.h"
#include "engine/support/formatted_conversions.h"
#include "engine/support/native_datetime.h"
#include "engine/support/number_text.h"
#include "engine/support/text_routines.h"
#include "engine/support/value_buffer.h"

namespace velqor {

namespace {

std::string Padded(int32_t value, int32_t width) {
    return PadTextLeft(std::to_string(value), width, '0');
}

// Changes ASCII letters one for one, so a position found in the result is also right in the
// original text.
std::string UpperAscii(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        c = AsciiUpperChar(c);
    return s;
}

} // namespace

std::string FormatAnsiDate(TDateTime Value) {
    int32_t y, m, d;
    // A value that is no date, such as NaN, raises instead of giving a text.
    if (!TryDecodeDate(Value, y, m, d)) RaiseConvertError(SDateEncodeError);
    return Padded(y, 4) + "-" + Padded(m, 2) + "-" + Padded(d, 2);
}

std::string FormatAnsiTime(bool MilitaryTime, TDateTime Value) {
    int32_t h, m, s, ms;
    if (!TryDecodeTime(Value, h, m, s, ms)) RaiseConvertError(SDateEncodeError);
    int32_t shown = h;
    // Hours 0 and 12 both show as 12, 13 as 1 and 23 as 11; the AM or PM added below tells them
    // apart.
    if (!MilitaryTime) shown = h % 12 == 0 ? 12 : h % 12;
    std::string out = Padded(shown, 2) + ":" + Padded(m, 2);
    if (s != 0) {
        out += ":" + Padded(s, 2);
        // Written as a plain count, so 5 ms gives ".5" and 500 ms ".500". TryParseAnsiTime reads
        // the digits back as a count too, not as a decimal fraction.
        if (ms != 0) out += "." + std::to_string(ms);
    }
    if (!MilitaryTime) out += h >= 12 ? " PM" : " AM";
    return out;
}

std::string FormatAnsiDateTime(bool MilitaryTime, TDateTime Value) {
    return FormatAnsiDate(Value) + " " + FormatAnsiTime(MilitaryTime, Value);
}

bool TryParseAnsiDate(std::string_view Text, TDateTime& Value) {
    const size_t first = Text.find('-');
    if (first == std::string_view::npos) return false;
    const size_t second = Text.find('-', first + 1);
    if (second == std::string_view::npos) return false;
    int32_t y, m, d;
    // A surplus or misplaced "-" ends up in a part or leaves one empty, and the integer conversion
    // then fails: "2024-01-01-01" has "01-01" as its day.
    return TryTextToInt(Text.substr(0, first), y) &&
           TryTextToInt(Text.substr(first + 1, second - first - 1), m) &&
           TryTextToInt(Text.substr(second + 1), d) && TryEncodeDate(y, m, d, Value);
}

bool TryParseAnsiTime(std::string_view Text, TDateTime& Value) {
    std::string text(Text);
    const std::string upper = UpperAscii(Text);
    enum { None, Morning, Afternoon } half = None;
    // The marker may stand anywhere, in either case and without a blank, so "1:30pm" and "am 9:15"
    // both work.
    size_t marker = upper.find("AM");
    if (marker != std::string::npos) {
        half = Morning;
    } else if ((marker = upper.find("PM")) != std::string::npos) {
        half = Afternoon;
    }
    if (half != None) text.erase(marker, 2);
    // Removes the blanks left around the marker. The views below point into text, which must not
    // change after this.
    text = TrimText(text);
    const std::string_view rest_all = text;

    const size_t colon = rest_all.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view hour = rest_all.substr(0, colon);
    std::string_view rest = rest_all.substr(colon + 1);
    // Parts left out count as 0: "1:2" is two minutes past one.
    std::string_view minute = rest, second = "0", msec = "0";
    const size_t colon2 = rest.find(':');
    if (colon2 != std::string_view::npos) {
        minute = rest.substr(0, colon2);
        second = rest.substr(colon2 + 1);
        const size_t dot = second.find('.');
        if (dot != std::string_view::npos) {
            msec = second.substr(dot + 1);
            second = second.substr(0, dot);
        }
    }
    int32_t h, m, s, ms;
    if (!TryTextToInt(hour, h) || !TryTextToInt(minute, m) || !TryTextToInt(second, s) ||
        !TryTextToInt(msec, ms))
        return false;
    // 12 AM is midnight, hour 0, while 12 PM is noon and keeps its 12.
    if (half == Morning && h == 12) h = 0;
    if (half == Afternoon && h != 12) {
        // Only 0 .. 11 move into the afternoon; any other hour is no 12-hour
        // time (and adding 12 could overflow or bring a negative hour in range).
        if (h < 0 || h > 11) return false;
        h += 12;
    }
    return TryEncodeTime(h, m, s, ms, Value);
}

bool TryParseAnsiDateTime(std::string_view Text, TDateTime& Value) {
    // Only the first blank splits, which leaves "10:30 PM" whole for the time parser. A time
    // without a date therefore gets there only if it holds no blank.
    const size_t blank = Text.find(' ');
    if (blank != std::string_view::npos) {
        TDateTime date, time;
        if (!TryParseAnsiDate(Text.substr(0, blank), date) || !TryParseAnsiTime(Text.substr(blank + 1), time))
            return false;
        // Before 1899-12-30 a TDateTime is negative, and plain addition would move the time off
        // the given day.
        Value = CombineDateTime(date, time);
        return true;
    }
    if (Text.find(':') != std::string_view::npos) return TryParseAnsiTime(Text, Value);
    return TryParseAnsiDate(Text, Value);
}

TDateTime ParseAnsiDate(std::string_view Text) {
    return ParsedOrRaise(Text, TryParseAnsiDate, SInvalidDate);
}

TDateTime ParseAnsiTime(std::string_view Text) {
    return ParsedOrRaise(Text, TryParseAnsiTime, SInvalidTime);
}

TDateTime ParseAnsiDateTime(std::string_view Text) {
    return ParsedOrRaise(Text, TryParseAnsiDateTime, SInvalidDateTime);
}

std::string FormatAnsiBoolean(bool Value) {
    return Value ? "True" : "False";
}

bool TryParseAnsiBoolean(std::string_view Text, bool& Value) {
    // The text is not trimmed, so " TRUE" is refused.
    if (SameTextIgnoringAsciiCase(Text, "TRUE")) {
        Value = true;
        return true;
    }
    if (SameTextIgnoringAsciiCase(Text, "FALSE")) {
        Value = false;
        return true;
    }
    return false;
}

bool ParseAnsiBoolean(std::string_view Text) {
    return ParsedOrRaise(Text, TryParseAnsiBoolean, SInvalidBoolean);
}

std::string FormatAnsiFloat(double Value) {
    return FloatToGeneralText(Value, '.');
}

double ParseAnsiFloat(std::string_view Text) {
    return FormattedTextToFloat(Text, '.');
}

// Value counts ten-thousandths: 123456 becomes "12.3456".
std::string FormatAnsiCurrency(int64_t Value) {
    return CurrencyToGeneralText(Value, '.');
}

int64_t ParseAnsiCurrency(std::string_view Text) {
    return FormattedTextToCurrency(Text, '.');
}

bool AnsiTextToFieldValue(uint8_t* Buffer, size_t BufferSize, uint8_t DataType) {
    const size_t size = NativeDateTimeSize(DataType);
    // A size of 0 marks a type that is not a date or time, which needs no conversion.
    if (size == 0) return true;
    if (BufferSize < size) return false;
    // Reading stops at the null or at the buffer's end, so a text that fills the buffer needs no
    // null.
    const std::string text(BufferText(Buffer, BufferSize));
    TDateTime value = 0;
    bool ok = false;
    switch (DataType) {
    case dtDate:
        ok = TryParseAnsiDate(text, value);
        break;
    case dtTime:
        ok = TryParseAnsiTime(text, value);
        break;
    default:
        ok = TryParseAnsiDateTime(text, value);
        break;
    }
    TTimeStamp stamp = ZeroDateTimeStamp;
    // A text can parse and still fail here; it then ends as the zero value like an unreadable one.
    if (ok) ok = TryDateTimeToTimeStamp(value, stamp);
    WriteNativeDateTime(Buffer, DataType, ok ? stamp : ZeroDateTimeStamp);
    return ok;
}

} // namespace velqor
