/*
 * Turns floats, scaled currency integers and date-times into text by a format pattern. Both kinds
 * of number first become a TDecimal, so rounding and placing work on decimal digits. FormatDecimal
 * then picks a section by sign or by a rounded zero, ShapeOf counts its placeholders, and
 * FormatSection walks it once more to write digits and literals. Date-times are cut at the first
 * hour letter and go to a date and a time routine.
 */
#include "platform/data/display_format.h"

#include "engine/support/convert_error.h"
#include "engine/support/database_error.h"
#include "engine/support/formatted_conversions.h"
#include "engine/support/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace velqor {
namespace {

// A decimal value: 0.Digits x 10^Point, Digits without leading or trailing
// zeros (empty for zero).
struct TDecimal {
    // 12.5 is "125" with Point 2, and 0.05 is "5" with Point -1.
    std::string Digits;
    int32_t Point = 0;
    // May stay set when the digits are rounded away, so a minus sign also needs Digits not to be
    // empty.
    bool Negative = false;
};

// Each leading zero removed lowers Point by one, which keeps the value: "0050" with Point 2
// becomes "5" with Point 0, both 0.5. Trailing zeros carry no value and just go.
void Normalise(TDecimal& d) {
    size_t lead = d.Digits.find_first_not_of('0');
    if (lead == std::string::npos) {
        d.Digits.clear();
        d.Point = 0;
        return;
    }
    d.Digits.erase(0, lead);
    d.Point -= static_cast<int32_t>(lead);
    d.Digits.erase(d.Digits.find_last_not_of('0') + 1);
}

// The value's 15 significant digits, as a double is written for people: a
// product such as 0.35 * 0.7, stored a hair below 0.245, reads 0.245.
TDecimal DecimalOfFloat(double x) {
    TDecimal d;
    d.Negative = std::signbit(x);
    if (x == 0) return d;
    std::array<char, 64> buf;
    // One digit before the point and 14 after it make the 15. 1234.5 gives 1.23450000000000e+03,
    // so Point is 3 + 1 = 4. The value must be finite, since the code below relies on finding an
    // 'e'.
    auto r =
        std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(x), std::chars_format::scientific, 14);
    const std::string_view text(buf.data(), static_cast<size_t>(r.ptr - buf.data()));
    const size_t e = text.find('e');
    for (size_t i = 0; i < e; ++i)
        if (text[i] != '.') d.Digits += text[i];
    int32_t exponent = 0;
    const char* first = text.data() + e + 1;
    // from_chars does not accept a leading plus sign.
    if (*first == '+') ++first;
    std::from_chars(first, text.data() + text.size(), exponent);
    d.Point = exponent + 1;
    Normalise(d);
    return d;
}

TDecimal DecimalOfCurrency(int64_t c) {
    TDecimal d;
    d.Negative = c < 0;
    // Negating as unsigned also works for the lowest int64_t, whose magnitude does not fit the
    // signed type.
    const uint64_t magnitude = c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
    d.Digits = std::to_string(magnitude);
    // The integer counts ten-thousandths: 12345 has five digits, so Point is 1 and the value
    // 1.2345.
    d.Point = static_cast<int32_t>(d.Digits.size()) - 4;
    Normalise(d);
    return d;
}

// Rounds half away from zero to Decimals places.
void RoundDecimal(TDecimal& d, int32_t Decimals) {
    // The number of leading digits that survive. For 0.245 at 2 places it is 2; the digit after
    // them is 5, so "24" becomes "25".
    const int64_t keep = static_cast<int64_t>(d.Point) + Decimals;
    if (keep >= static_cast<int64_t>(d.Digits.size())) return;
    // The first digit lies beyond the rounding place, so the value is below half a unit: 0.004 at
    // 1 place has keep -1. With keep 0 it can still round up, as 0.06 does to 0.1.
    if (keep < 0) {
        d.Digits.clear();
        d.Point = 0;
        return;
    }
    const bool up = d.Digits[static_cast<size_t>(keep)] >= '5';
    d.Digits.resize(static_cast<size_t>(keep));
    if (up) {
        // Carries through trailing nines. 9.96 at 1 place keeps "99", which turns to "00"; a 1
        // goes in front and Point grows to 2, giving 10.
        size_t i = d.Digits.size();
        while (i > 0 && d.Digits[i - 1] == '9')
            d.Digits[--i] = '0';
        if (i == 0) {
            d.Digits.insert(d.Digits.begin(), '1');
            ++d.Point;
        } else {
            ++d.Digits[i - 1];
        }
    }
    Normalise(d);
}

// The format split at ';' outside quotes, at most three sections.
std::array<std::string_view, 3> SplitSections(std::string_view format, size_t& count) {
    std::array<std::string_view, 3> sections{};
    count = 0;
    size_t start = 0;
    char quote = 0;
    // Runs one step past the end with a made-up ';' that closes the last section, so even an empty
    // format yields one. Text after a third section is dropped.
    for (size_t i = 0; i <= format.size(); ++i) {
        const char c = i < format.size() ? format[i] : ';';
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';' && count < 3) {
            sections[count++] = format.substr(start, i - start);
            start = i + 1;
        }
    }
    // A quote left open runs to the end of the section it started.
    if (quote && count < 3) sections[count++] = format.substr(start);
    return sections;
}

struct TSectionShape {
    int32_t IntCount = 0;  // placeholders before the decimal point
    int32_t MinInt = 0;    // integer digits always written
    int32_t FracCount = 0; // placeholders after it
    int32_t MinFrac = 0;   // decimals always written
    bool Grouped = false;
};

// For "#,##0.0#" this gives IntCount 4, MinInt 1, FracCount 2, MinFrac 1 and Grouped. The leftmost
// 0 before the point forces every place to its right, and the last 0 after the point every place
// to its left.
TSectionShape ShapeOf(std::string_view section) {
    TSectionShape shape;
    bool afterPoint = false;
    int32_t firstZero = -1;
    char quote = 0;
    for (char c : section) {
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '0' || c == '#') {
            if (afterPoint) {
                ++shape.FracCount;
                if (c == '0') shape.MinFrac = shape.FracCount;
            } else {
                if (c == '0' && firstZero < 0) firstZero = shape.IntCount;
                ++shape.IntCount;
            }
        } else if (c == '.') {
            afterPoint = true;
        } else if (c == ',' && !afterPoint) {
            shape.Grouped = true;
        }
    }
    shape.MinInt = firstZero < 0 ? 0 : shape.IntCount - firstZero;
    return shape;
}

// The caller decides through sign whether a minus may be written; a section meant for negatives
// gets false and shows its own literals instead.
std::string FormatSection(std::string_view section, const TDecimal& value, bool sign,
                          const TFormatSettings& settings) {
    const TSectionShape shape = ShapeOf(section);
    TDecimal d = value;
    RoundDecimal(d, shape.FracCount);

    std::string intDigits;
    // Places past the stored digits are zeros: "12" with Point 4 gives 1200. With Point 0 or less
    // nothing is added, and only MinInt puts zeros there.
    for (int32_t k = 0; k < d.Point; ++k)
        intDigits += static_cast<size_t>(k) < d.Digits.size() ? d.Digits[static_cast<size_t>(k)] : '0';
    if (static_cast<int32_t>(intDigits.size()) < shape.MinInt)
        intDigits.insert(0, static_cast<size_t>(shape.MinInt) - intDigits.size(), '0');
    std::string fracDigits;
    for (int32_t j = 0; j < shape.FracCount; ++j) {
        // Negative for the zeros right after the point: "5" with Point -1 gives "05" at two
        // places.
        const int64_t k = static_cast<int64_t>(d.Point) + j;
        fracDigits +=
            k >= 0 && k < static_cast<int64_t>(d.Digits.size()) ? d.Digits[static_cast<size_t>(k)] : '0';
    }
    while (static_cast<int32_t>(fracDigits.size()) > shape.MinFrac && fracDigits.back() == '0')
        fracDigits.pop_back();

    std::string out;
    // Tested after rounding, so -0.001 under "0.00" reads 0.00 without a minus.
    if (sign && !d.Digits.empty()) out += '-';
    const int64_t digitCount = static_cast<int64_t>(intDigits.size());
    auto emitDigit = [&](int64_t k) {
        // A separator goes before a digit when the digits from it to the end are a multiple of
        // three: with seven digits, before the second and the fifth.
        if (shape.Grouped && k > 0 && (digitCount - k) % 3 == 0) out += settings.ThousandSeparator;
        out += intDigits[static_cast<size_t>(k)];
    };
    auto emitAllIntDigits = [&] {
        for (int64_t k = 0; k < digitCount; ++k)
            emitDigit(k);
    };
    int32_t intSeen = 0, fracSeen = 0;
    bool afterPoint = false;
    char quote = 0;
    for (char c : section) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                out += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if ((c == '0' || c == '#') && !afterPoint) {
            // Placeholder p takes the digit as far from the right as it is,
            // the first one every digit beyond the placeholders too.
            const int64_t k = digitCount - shape.IntCount + intSeen;
            // 1234 under "0-00" has three placeholders for four digits: the first writes 12, the
            // others 3 and 4, giving 12-34. With fewer digits than placeholders k is negative and
            // nothing is written.
            if (intSeen == 0) {
                for (int64_t i = 0; i <= k; ++i)
                    emitDigit(i);
            } else if (k >= 0) {
                emitDigit(k);
            }
            ++intSeen;
        } else if (c == '0' || c == '#') {
            // Decimals trimmed above leave their placeholders without output.
            if (fracSeen < static_cast<int32_t>(fracDigits.size()))
                out += fracDigits[static_cast<size_t>(fracSeen)];
            ++fracSeen;
        } else if (c == '.' && !afterPoint) {
            afterPoint = true;
            // Without integer placeholders the point itself brings out the integer part: 12.5
            // under ".00" gives 12.50.
            if (shape.IntCount == 0) emitAllIntDigits();
            // No decimals left means no separator: 5 under "0.##" is 5.
            if (!fracDigits.empty()) out += settings.DecimalSeparator;
        } else if (c == ',' && !afterPoint) {
            // Grouping is a property of the whole integer part.
        } else {
            out += c;
        }
    }
    return out;
}

std::string FormatDecimal(std::string_view format, const TDecimal& value, const TFormatSettings& settings) {
    size_t count;
    const std::array<std::string_view, 3> sections = SplitSections(format, count);
    if (count >= 3 && !sections[2].empty()) {
        TDecimal rounded = value;
        // Zero is judged at the first section's precision: 0.004 under "0.00;-0.00;none" rounds to
        // zero and shows none.
        RoundDecimal(rounded, ShapeOf(sections[0]).FracCount);
        if (rounded.Digits.empty()) return FormatSection(sections[2], value, false, settings);
    }
    // An empty second section falls through to the first one, which then writes the minus sign.
    if (value.Negative && count >= 2 && !sections[1].empty())
        return FormatSection(sections[1], value, false, settings);
    return FormatSection(sections[0], value, value.Negative, settings);
}

} // namespace

std::string FormatFloat(std::string_view Format, double Value, const TFormatSettings& Settings) {
    if (Format.empty() || !std::isfinite(Value)) return FloatToGeneralText(Value, Settings.DecimalSeparator);
    return FormatDecimal(Format, DecimalOfFloat(Value), Settings);
}

std::string FormatCurr(std::string_view Format, int64_t Value, const TFormatSettings& Settings) {
    if (Format.empty()) return CurrencyToGeneralText(Value, Settings.DecimalSeparator);
    return FormatDecimal(Format, DecimalOfCurrency(Value), Settings);
}

std::string FormatDateTime(std::string_view Format, TDateTime Value, const TFormatSettings& Settings) {
    try {
        if (Format.empty()) {
            std::string text = FormatDatePattern(Value, Settings.ShortDateFormat);
            double whole;
            // Without a pattern, the time is added only when there is a fraction of a day, so
            // midnight shows the date alone.
            if (std::modf(Value, &whole) != 0) {
                text += ' ';
                text += FormatTimePattern(Value, Settings.LongTimeFormat);
            }
            return text;
        }
        // "dd/mm/yyyy hh:nn" is cut before hh, and the space stays with the date part. Without an
        // hour letter the whole pattern goes to the date routine.
        const size_t hour = Format.find_first_of("hH");
        std::string text = FormatDatePattern(Value, Format.substr(0, hour));
        if (hour != std::string_view::npos) text += FormatTimePattern(Value, Format.substr(hour));
        return text;
    } catch (const EConvertError& e) {
        // Pattern and conversion errors leave as EDatabaseError with the same text, so callers
        // have one type to catch.
        throw EDatabaseError(e.what());
    }
}

} // namespace velqor
