/*
 * Converts dates, times, floats and currency amounts to and from text laid out by a caller's
 * format. Reading first scans the format into a layout of fields and one separator, then cuts the
 * text part by part and hands the numbers to the calendar encoders. Writing walks the format
 * itself and replaces each run of field letters with a number. The Try helpers report failure as
 * false, the functions that return a value raise a conversion error instead, and the buffer
 * converters turn failure into a default value or an empty text plus a false result.
 */
#include "engine/support/formatted_conversions.h"

#include "engine/support/bcd.h"
#include "engine/support/bytes.h"
#include "engine/support/char_classes.h"
#include "engine/support/convert_error.h"
#include "engine/support/field_types.h"
#include "engine/support/format_settings.h"
#include "engine/support/native_datetime.h"
#include "engine/support/number_text.h"
#include "engine/support/text_routines.h"
#include "engine/support/value_buffer.h"

#include <vector>

namespace velqor {

namespace {

// Position of the first occurrence of a two-letter upper-case marker in any case.
size_t FindNoCase(std::string_view s, std::string_view upperMarker) {
    // The bound is written as a sum because s.size() - upperMarker.size() would wrap around when s
    // is shorter than the marker.
    for (size_t i = 0; i + upperMarker.size() <= s.size(); ++i) {
        size_t k = 0;
        while (k < upperMarker.size() && AsciiUpperChar(s[i + k]) == upperMarker[k])
            ++k;
        if (k == upperMarker.size()) return i;
    }
    return std::string_view::npos;
}

// The field letters of a format in order of first appearance, and its separator.
struct FormatLayout {
    // Holds no letter twice, so "dd/mm/yyyy" gives D, M, Y. The reader takes one part of the text
    // for each entry, in this order.
    std::vector<char> Fields;
    char Separator = 0;
    // Lets NextPart tell a format without a separator from one with it; without one, the whole
    // text becomes a single part.
    bool HasSeparator = false;
    bool TwelveHour = false;
};

FormatLayout ScanDateFormat(std::string_view format) {
    FormatLayout layout;
    for (char c : format) {
        const char u = AsciiUpperChar(c);
        if (u == ' ') continue;
        if (u == 'D' || u == 'M' || u == 'Y') {
            bool seen = false;
            for (char f : layout.Fields)
                seen = seen || f == u;
            if (!seen && layout.Fields.size() < 3) layout.Fields.push_back(u);
        } else if (!layout.HasSeparator) {
            // The first one wins and later ones are ignored, so text for "dd/mm-yyyy" is split at
            // "/" alone. The character is kept as written, since NextPart looks for it exactly.
            layout.Separator = c;
            layout.HasSeparator = true;
        }
    }
    return layout;
}

FormatLayout ScanTimeFormat(std::string_view format) {
    FormatLayout layout;
    for (size_t i = 0; i < format.size(); ++i) {
        const char u = AsciiUpperChar(format[i]);
        if (u == ' ') continue;
        // The marker is recognised before the field letters, because the M in "AM" or "PM" would
        // otherwise count as minutes. Skipping both characters prevents that.
        if (u == 'A' || u == 'P') {
            if (i + 1 < format.size() && AsciiUpperChar(format[i + 1]) == 'M') {
                layout.TwelveHour = true;
                ++i;
            }
            continue;
        }
        if (u == 'H' || u == 'M' || u == 'S' || u == 'Z') {
            bool seen = false;
            for (char f : layout.Fields)
                seen = seen || f == u;
            if (!seen && layout.Fields.size() < 4) layout.Fields.push_back(u);
        } else if (!layout.HasSeparator) {
            // In "hh:mm:ss.zzz am/pm" the colon is found first, so neither the dot nor the slash
            // of the marker becomes the separator. The dot is dealt with in NextPart.
            layout.Separator = format[i];
            layout.HasSeparator = true;
        }
    }
    return layout;
}

// The part of rest before the next separator (or, for times, before a "."
// when no separator is left), and rest moved past it.
std::string_view NextPart(std::string_view& rest, const FormatLayout& layout, bool splitAtDot) {
    size_t at = layout.HasSeparator ? rest.find(layout.Separator) : std::string_view::npos;
    // With separator ":" the text "10:20:30.123" yields "10" and "20", then no colon is left and
    // the dot splits "30" from "123".
    if (at == std::string_view::npos && splitAtDot) at = rest.find('.');
    if (at == std::string_view::npos) {
        const std::string_view part = rest;
        // Once the text is used up, later calls return an empty part, which fails as a number.
        // That is how a missing field is noticed.
        rest = {};
        return part;
    }
    const std::string_view part = rest.substr(0, at);
    rest = rest.substr(at + 1);
    return part;
}

// Stores the parts by field letter, so the order in the format does not matter to the encoder.
// TryEncodeDate then has the last word on whether the three numbers form a real day.
bool TryFormattedTextToDate(std::string_view text, std::string_view format, TDateTime& value) {
    const FormatLayout layout = ScanDateFormat(format);
    int32_t day = 0, month = 0, year = 0;
    // Starts at 4 so that a format without a year does not send the initial 0 through the century
    // window.
    size_t yearLength = 4;
    std::string_view rest = text;
    for (size_t k = 0; k < layout.Fields.size(); ++k) {
        // The third part is all that is left.
        const std::string_view part = k < 2 ? NextPart(rest, layout, false) : rest;
        int32_t n;
        if (!TryTextToInt(part, n)) return false;
        switch (layout.Fields[k]) {
        case 'D':
            day = n;
            break;
        case 'M':
            month = n;
            break;
        default:
            year = n;
            // The length of the text decides, not the value: "76" is a two-digit year and gets a
            // century, while "0076" stays year 76.
            yearLength = part.size();
            break;
        }
    }
    if (yearLength <= 2)
        year = ExpandTwoDigitYear(year, CurrentYear(), FormatSettings().TwoDigitYearCenturyWindow);
    return TryEncodeDate(year, month, day, value);
}

// Fields missing from the format stay 0, so "hh:mm" reads 10:30 as 10:30:00.000.
bool TryFormattedTextToTime(std::string_view text, std::string_view format, TDateTime& value) {
    const FormatLayout layout = ScanTimeFormat(format);
    int32_t fields[4] = {0, 0, 0, 0}; // hour, minute, second, millisecond
    // None means the text carried no marker; the hour is then taken as it stands, even if the
    // format asks for a 12-hour clock.
    enum { None, Morning, Afternoon } half = None;
    std::string_view rest = text;
    for (char field : layout.Fields) {
        std::string part(NextPart(rest, layout, true));
        // The marker sits in whichever part it follows, usually the last, so each part is checked.
        // "123 PM" loses its marker, is trimmed to "123" and only then reads as a number.
        if (layout.TwelveHour) {
            size_t at;
            if ((at = FindNoCase(part, "AM")) != std::string::npos) {
                part.erase(at, 2);
                half = Morning;
            } else if ((at = FindNoCase(part, "PM")) != std::string::npos) {
                part.erase(at, 2);
                half = Afternoon;
            }
            part = TrimText(part);
        }
        int32_t n;
        if (!TryTextToInt(part, n)) return false;
        // Milliseconds are a whole number and not a decimal fraction: ".5" gives 5 ms, not 500.
        fields[field == 'H' ? 0 : field == 'M' ? 1 : field == 'S' ? 2 : 3] = n;
    }
    int32_t& hour = fields[0];
    // On a 12-hour clock 12 stands before 1, so 12 AM is hour 0 and 12 PM stays 12, while 1 PM
    // becomes 13.
    if (half == Morning && hour == 12) hour = 0;
    if (half == Afternoon && hour != 12) {
        // Only 0 .. 11 move into the afternoon; any other hour is no 12-hour
        // time (and adding 12 could overflow or bring a negative hour in range).
        if (hour < 0 || hour > 11) return false;
        hour += 12;
    }
    return TryEncodeTime(hour, fields[1], fields[2], fields[3], value);
}

// A width of 0 asks for no padding; Number(7, 4) gives "0007".
std::string Number(int32_t n, int32_t width) {
    return PadTextLeft(std::to_string(n), width, '0');
}

// Length of the run of the letter at format[i], in any case.
size_t RunLength(std::string_view format, size_t i) {
    size_t n = 1;
    while (i + n < format.size() && AsciiUpperChar(format[i + n]) == AsciiUpperChar(format[i]))
        ++n;
    return n;
}

// Needs at <= s.size(), or the unsigned subtraction wraps; the callers keep their index inside the
// format. Cutting s to the marker's length means FindNoCase can match only at its start.
bool StartsWithNoCase(std::string_view s, size_t at, std::string_view upperText) {
    return s.size() - at >= upperText.size() && FindNoCase(s.substr(at, upperText.size()), upperText) == 0;
}

std::string DatePattern(const TTimeStamp& stamp, std::string_view format) {
    int32_t y, m, d;
    DecodeDayNumber(stamp.Date, y, m, d);
    std::string out;
    for (size_t i = 0; i < format.size();) {
        const char u = AsciiUpperChar(format[i]);
        if (u != 'D' && u != 'M' && u != 'Y') {
            out.push_back(format[i++]);
            continue;
        }
        const size_t run = RunLength(format, i);
        // Steps over the whole run at once, so "dd" writes the day once and not twice.
        i += run;
        // Year 2024 gives "24" for "y" or "yy" and "2024" for "yyy" or "yyyy". Day 5 gives "5" for
        // "d" and "05" for any longer run.
        if (u == 'Y')
            out += run <= 2 ? Number(y % 100, 2) : Number(y, 4);
        else
            out += Number(u == 'D' ? d : m, run >= 2 ? 2 : 0);
    }
    return out;
}

std::string TimePattern(const TTimeStamp& stamp, std::string_view format) {
    // The stamp counts milliseconds since midnight: 80430123 splits into 123 ms, 30 s, 20 min and
    // 22 h.
    const int32_t ms = stamp.Time % 1000;
    const int32_t s = stamp.Time / 1000 % 60;
    const int32_t mi = stamp.Time / 60000 % 60;
    const int32_t h = stamp.Time / 3600000;
    // Must be known before the loop, since the hour is normally written before the marker is
    // reached.
    const bool twelveHour = FindNoCase(format, "AMPM") != std::string_view::npos ||
                            FindNoCase(format, "AM/PM") != std::string_view::npos;
    std::string out;
    for (size_t i = 0; i < format.size();) {
        // Both markers are tested ahead of the field letters; otherwise their M would be written
        // as minutes.
        const char u = AsciiUpperChar(format[i]);
        // "ampm" writes AM or PM; "am/pm" follows the letter case of its "a".
        if (StartsWithNoCase(format, i, "AMPM")) {
            out += h < 12 ? "AM" : "PM";
            i += 4;
            continue;
        }
        if (StartsWithNoCase(format, i, "AM/PM")) {
            const bool lower = format[i] == 'a';
            out += h < 12 ? (lower ? "am" : "AM") : (lower ? "pm" : "PM");
            i += 5;
            continue;
        }
        if (u != 'H' && u != 'M' && u != 'N' && u != 'S' && u != 'Z') {
            out.push_back(format[i++]);
            continue;
        }
        const size_t run = RunLength(format, i);
        i += run;
        const int32_t width = run >= 2 ? (u == 'Z' ? 3 : 2) : 0;
        switch (u) {
        case 'H':
            // Hours 0 and 12 both give remainder 0 and are written as 12; hour 22 becomes 10.
            out += Number(twelveHour ? (h % 12 == 0 ? 12 : h % 12) : h, width);
            break;
        case 'S':
            out += Number(s, width);
            break;
        case 'Z':
            out += Number(ms, width);
            break;
        // M and N both end up here as minutes.
        default:
            out += Number(mi, width);
            break;
        }
    }
    return out;
}

} // namespace

TDateTime FormattedTextToDate(std::string_view Text, std::string_view DateFormat) {
    TDateTime v;
    if (!TryFormattedTextToDate(Text, DateFormat, v)) RaiseConvertError(SInvalidDate, Text);
    return v;
}

TDateTime FormattedTextToTime(std::string_view Text, std::string_view TimeFormat) {
    TDateTime v;
    if (!TryFormattedTextToTime(Text, TimeFormat, v)) RaiseConvertError(SInvalidTime, Text);
    return v;
}

// Only the first blank splits, so the time may contain more of them, as in "10:20:30 PM", but the
// date may not. An error within one half quotes just that half.
TDateTime FormattedTextToDateTime(std::string_view Text, std::string_view DateFormat,
                                  std::string_view TimeFormat) {
    const size_t blank = Text.find(' ');
    if (blank == std::string_view::npos || blank == 0 || blank + 1 == Text.size() || DateFormat.empty() ||
        TimeFormat.empty())
        RaiseConvertError(SInvalidDateTime, Text);
    const TDateTime date = FormattedTextToDate(Text.substr(0, blank), DateFormat);
    const TDateTime time = FormattedTextToTime(Text.substr(blank + 1), TimeFormat);
    // CombineDateTime keeps the time on the given day even for dates before 1899-12-30, where
    // date-times are negative.
    return CombineDateTime(date, time);
}

// Splits the value into a day number and milliseconds, so the pattern code works on whole numbers
// instead of fractions of a day.
std::string FormatDatePattern(TDateTime Value, std::string_view DateFormat) {
    return DatePattern(DateTimeToTimeStamp(Value), DateFormat);
}

std::string FormatTimePattern(TDateTime Value, std::string_view TimeFormat) {
    return TimePattern(DateTimeToTimeStamp(Value), TimeFormat);
}

double FormattedTextToFloat(std::string_view Text, char Separator) {
    double x;
    if (!TryTextToFloat(Text, Separator, x)) RaiseConvertError(SInvalidFloat, Text);
    return x;
}

// The result is scaled by 10000: "-12,345" with separator ',' gives -123450.
int64_t FormattedTextToCurrency(std::string_view Text, char Separator) {
    int64_t c;
    if (!TryTextToCurrency(Text, Separator, c)) RaiseConvertError(SInvalidFloat, Text);
    return c;
}

std::string FloatToFormattedText(char Separator, double Value) {
    return FloatToGeneralText(Value, Separator);
}

std::string CurrencyToFormattedText(char Separator, int64_t Value) {
    return CurrencyToGeneralText(Value, Separator);
}

// The text and its native value share one buffer, so the value overwrites the text it was read
// from. Types for which NativeDateTimeSize gives 0 are passed over.
bool FormattedTextToFieldValue(uint8_t* Buffer, size_t BufferSize, uint8_t DataType,
                               std::string_view DateFormat, std::string_view TimeFormat) {
    const size_t size = NativeDateTimeSize(DataType);
    if (size == 0) return true;
    if (BufferSize < size) return false;
    const std::string text(BufferText(Buffer, BufferSize));
    TTimeStamp stamp = ZeroDateTimeStamp;
    bool ok;
    try {
        TDateTime value;
        if (DataType == dtDate)
            value = FormattedTextToDate(text, DateFormat);
        else if (DataType == dtTime)
            value = FormattedTextToTime(text, TimeFormat);
        else
            value = FormattedTextToDateTime(text, DateFormat, TimeFormat);
        ok = TryDateTimeToTimeStamp(value, stamp);
    } catch (const EConvertError&) {
        ok = false;
    }
    // Chosen by ok and not by the stamp's content, as a failed conversion need not leave the stamp
    // at its initial value.
    WriteNativeDateTime(Buffer, DataType, ok ? stamp : ZeroDateTimeStamp);
    return ok;
}

bool FieldValueToFormattedText(uint8_t* Buffer, size_t BufferSize, uint8_t DataType,
                               std::string_view DateFormat, std::string_view TimeFormat) {
    const size_t size = NativeDateTimeSize(DataType);
    if (size == 0) return true;
    TTimeStamp stamp;
    // The size is tested first, so the native value is never read past the end of a short buffer.
    if (BufferSize < size || !ReadNativeDateTime(Buffer, DataType, stamp)) {
        WriteBufferText(Buffer, BufferSize, "");
        return false;
    }
    std::string text;
    if (DataType == dtDate)
        text = DatePattern(stamp, DateFormat);
    else if (DataType == dtTime)
        text = TimePattern(stamp, TimeFormat);
    else
        text = DatePattern(stamp, DateFormat) + " " + TimePattern(stamp, TimeFormat);
    // The text was finished in its own string, so overwriting the native value it came from does
    // no harm.
    return WriteBufferText(Buffer, BufferSize, text);
}

bool FormattedTextToNumber(uint8_t* Buffer, size_t BufferSize, uint8_t DataType, uint8_t Decimals,
                           char DecimalSeparator) {
    if (DataType == dtFloat) {
        if (BufferSize < 8) return false;
        double x = 0;
        const bool ok = TryTextToFloat(BufferText(Buffer, BufferSize), DecimalSeparator, x);
        PutDoubleLE(Buffer, ok ? x : 0.0);
        return ok;
    }
    // BCD goes through the currency type, so its values are limited to that type's range and four
    // decimals.
    if (DataType == dtBCD) {
        if (BufferSize < static_cast<size_t>(TBcdSize)) return false;
        int64_t c = 0;
        TBcd bcd;
        bool ok = TryTextToCurrency(BufferText(Buffer, BufferSize), DecimalSeparator, c) &&
                  CurrencyToBCDValue(Decimals, bcd, c);
        // Bad text stops the condition above before bcd is built, so a zero with the requested
        // decimals is built here for WriteBcd.
        if (!ok) CurrencyToBCDValue(Decimals, bcd, 0);
        WriteBcd(bcd, Buffer);
        return ok;
    }
    return true;
}

bool NumberToFormattedText(uint8_t* Buffer, size_t BufferSize, uint8_t DataType, char DecimalSeparator) {
    if (DataType == dtFloat) {
        if (BufferSize < 8) {
            WriteBufferText(Buffer, BufferSize, "");
            return false;
        }
        // The double is read and turned into text before WriteBufferText starts to overwrite it.
        return WriteBufferText(Buffer, BufferSize, FloatToGeneralText(GetDoubleLE(Buffer), DecimalSeparator));
    }
    if (DataType == dtBCD) {
        TBcd bcd;
        int64_t c = 0;
        bool ok = BufferSize >= static_cast<size_t>(TBcdSize);
        if (ok) {
            // Reached only if the buffer holds a full BCD; TryBCDToCurrency then refuses contents
            // that give no currency value.
            ReadBcd(Buffer, bcd);
            ok = TryBCDToCurrency(bcd, c);
        }
        if (!ok) {
            WriteBufferText(Buffer, BufferSize, "");
            return false;
        }
        return WriteBufferText(Buffer, BufferSize, CurrencyToGeneralText(c, DecimalSeparator));
    }
    return true;
}

} // namespace velqor
