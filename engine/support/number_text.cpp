/*
 * Turns integers, floats and currencies into text and back without a locale. Integer texts go
 * straight to from_chars, while float and currency texts are first cut by SplitNumber into sign,
 * digits and exponent. The float path then rebuilds a normalized text for from_chars; the currency
 * path passes the bare digits and a decimal scale to its converter, so no double is involved.
 * TryTextToInteger and TryTextToFloat leave their output untouched when they fail.
 */
#include "engine/support/number_text.h"

#include "engine/support/char_classes.h"
#include "engine/support/convert_error.h"
#include "engine/support/currency.h"
#include "engine/support/format_settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace velqor {

namespace {

template <typename T> bool TryTextToInteger(std::string_view text, T& n) {
    // from_chars takes a '-' but no '+'.
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') {
        ++first;
        // Without this test "+-1" would pass as -1, because from_chars accepts the minus that
        // follows the skipped plus.
        if (first != last && *first == '-') return false;
    }
    if (first == last) return false;
    T value{};
    const auto [end, ec] = std::from_chars(first, last, value, 10);
    // The error code covers missing digits and overflow, such as 2147483648 for int32; the end
    // test refuses leftovers, such as the E in "12E".
    if (ec != std::errc() || end != last) return false;
    n = value;
    return true;
}

// The parts of a number text in the float syntax. Digits holds the mantissa's
// digits without the separator; the value is Digits x 10^(Exponent - FractionDigits).
struct NumberParts {
    bool Negative = false;
    std::string_view IntegerDigits;
    std::string_view FractionDigits;
    int64_t Exponent = 0;
};

// A missing sign, fraction or exponent is not written, so parts must come in freshly constructed.
// The digit views point into text and are good only as long as its characters live.
bool SplitNumber(std::string_view text, char separator, NumberParts& parts) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) parts.Negative = text[i++] == '-';
    size_t start = i;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    parts.IntegerDigits = text.substr(start, i - start);
    if (i < text.size() && text[i] == separator) {
        start = ++i;
        while (i < text.size() && IsDigit(text[i]))
            ++i;
        parts.FractionDigits = text.substr(start, i - start);
    }
    // One side of the separator may be empty, as in "5." and ".5", but not both, which refuses "."
    // and "e5".
    if (parts.IntegerDigits.empty() && parts.FractionDigits.empty()) return false;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        start = i;
        // Once e reaches 100000 it stops growing, so it cannot pass 999999: "1e99999999" gives
        // 999999. The remaining digits are still consumed, or the test for the end of the text
        // would fail.
        int64_t e = 0;
        while (i < text.size() && IsDigit(text[i])) {
            // Exponents beyond any double or currency just saturate.
            if (e < 100000) e = e * 10 + (text[i] - '0');
            ++i;
        }
        if (i == start) return false;
        parts.Exponent = negative ? -e : e;
    }
    return i == text.size();
}

} // namespace

std::string IntToText(int32_t N) {
    return std::to_string(N);
}
std::string Int64ToText(int64_t N) {
    return std::to_string(N);
}

bool TryTextToInt(std::string_view Text, int32_t& N) {
    return TryTextToInteger(Text, N);
}
bool TryTextToInt64(std::string_view Text, int64_t& N) {
    return TryTextToInteger(Text, N);
}

int32_t TextToInt(std::string_view Text) {
    return ParsedOrRaise(Text, TryTextToInt, SInvalidInteger);
}

int64_t TextToInt64(std::string_view Text) {
    return ParsedOrRaise(Text, TryTextToInt64, SInvalidInteger);
}

bool TryTextToFloat(std::string_view Text, char Separator, double& X) {
    std::string_view unsigned_text = Text;
    if (!unsigned_text.empty() && (unsigned_text[0] == '+' || unsigned_text[0] == '-'))
        unsigned_text.remove_prefix(1);
    if (SameTextIgnoringAsciiCase(unsigned_text, "INF")) {
        X = Text[0] == '-' ? -std::numeric_limits<double>::infinity()
                           : std::numeric_limits<double>::infinity();
        return true;
    }
    // The sign is not stripped for this comparison, so "-NAN" goes on to SplitNumber and fails
    // there for want of digits.
    if (SameTextIgnoringAsciiCase(Text, "NAN")) {
        X = std::numeric_limits<double>::quiet_NaN();
        return true;
    }

    NumberParts parts;
    if (!SplitNumber(Text, Separator, parts)) return false;

    // Rebuild the text in the one syntax from_chars reads: '.' as the point.
    // Short texts (nearly all) are rebuilt on the stack.
    char stack[64];
    std::string heap;
    // The sign, digits and separator need no more room than they had in Text, and the exponent
    // takes at most seven characters, as in -999999.
    const size_t capacity = Text.size() + 16; // room for "0", "e" and the exponent's digits
    char* normal = stack;
    if (capacity > sizeof stack) {
        heap.resize(capacity);
        normal = heap.data();
    }
    char* out = normal;
    auto append = [&](std::string_view part) { out = std::copy(part.begin(), part.end(), out); };
    if (parts.Negative) *out++ = '-';
    append(parts.IntegerDigits.empty() ? std::string_view("0") : parts.IntegerDigits);
    if (!parts.FractionDigits.empty()) {
        *out++ = '.';
        append(parts.FractionDigits);
    }
    if (parts.Exponent != 0) {
        *out++ = 'e';
        out = std::to_chars(out, normal + capacity, parts.Exponent).ptr;
    }

    double value = 0;
    const auto [end, ec] = std::from_chars(normal, out, value, std::chars_format::general);
    if (end != out) return false;
    if (ec == std::errc::result_out_of_range) {
        // Out of range either way: the position of the first significant
        // digit tells an overflow from an underflow (which reads as zero).
        int64_t magnitude;
        // The magnitude is the power of ten that puts the first nonzero digit right after the
        // point: "1e400" gives 1 + 400, an overflow, and "0.001e-400" gives -2 - 400, an
        // underflow. A zero mantissa is never out of range, so one of the parts holds a nonzero
        // digit.
        const size_t integer_start = parts.IntegerDigits.find_first_not_of('0');
        if (integer_start != std::string_view::npos)
            magnitude = static_cast<int64_t>(parts.IntegerDigits.size() - integer_start);
        else
            magnitude = -static_cast<int64_t>(parts.FractionDigits.find_first_not_of('0'));
        if (magnitude + parts.Exponent > 0) return false;
        X = parts.Negative ? -0.0 : 0.0;
        return true;
    }
    if (ec != std::errc()) return false;
    X = value;
    return true;
}

std::string FloatToGeneralText(double X, char Separator) {
    if (std::isnan(X)) return "NAN";
    if (std::isinf(X)) return X < 0 ? "-INF" : "INF";
    // Negative zero compares equal to zero, so it loses its sign here.
    if (X == 0) return "0";

    // 15 significant digits: "-d.ddddddddddddddde+XX".
    char buffer[40];
    // Rounding comes before the choice of layout, so 9.999999999999999e14 becomes
    // 1.00000000000000e+15 and is then written as 1E15.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, X, std::chars_format::scientific, 14);
    const std::string_view sci(buffer, static_cast<size_t>(result.ptr - buffer));
    const bool negative = sci[0] == '-';
    const size_t e = sci.find('e');
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < e; ++i)
        if (sci[i] != '.') digits.push_back(sci[i]);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    int exponent = 0;
    // from_chars would refuse the plus of "e+15", so it is skipped; a minus is left for it to
    // read.
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);

    std::string out = negative ? "-" : "";
    // Digits to the left of the point; scientific beyond 15 of them or below 0.0001.
    const int integer_digits = exponent + 1;
    // 0.0001 has exponent -4 and integer_digits -3, so it stays fixed; 0.00001 gives -4 and
    // becomes 1E-5.
    if (integer_digits > 15 || integer_digits < -3) {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back(Separator);
            out.append(digits, 1);
        }
        out.push_back('E');
        out.append(std::to_string(exponent));
    } else if (integer_digits <= 0) {
        out.push_back('0');
        out.push_back(Separator);
        out.append(static_cast<size_t>(-integer_digits), '0');
        out.append(digits);
    } else if (digits.size() <= static_cast<size_t>(integer_digits)) {
        out.append(digits);
        out.append(static_cast<size_t>(integer_digits) - digits.size(), '0');
    } else {
        out.append(digits, 0, static_cast<size_t>(integer_digits));
        out.push_back(Separator);
        out.append(digits, static_cast<size_t>(integer_digits));
    }
    return out;
}

std::string FloatToText(double X) {
    return FloatToGeneralText(X, FormatSettings().DecimalSeparator);
}

bool TryTextToCurrency(std::string_view Text, char Separator, int64_t& C) {
    NumberParts parts;
    if (!SplitNumber(Text, Separator, parts)) return false;
    std::string digits;
    digits.reserve(parts.IntegerDigits.size() + parts.FractionDigits.size());
    digits.append(parts.IntegerDigits);
    digits.append(parts.FractionDigits);
    // "1.5e-2" gives the digits 15 and scale 1 + 2 = 3, that is 0.015; "1E3" gives the digit 1 and
    // scale -3.
    const int64_t scale = static_cast<int64_t>(parts.FractionDigits.size()) - parts.Exponent;
    // Saturated exponents keep the scale well inside int32.
    return TryDecimalDigitsToCurrency(digits, static_cast<int32_t>(scale), parts.Negative, C);
}

std::string CurrencyToGeneralText(int64_t C, char Separator) {
    const bool negative = C < 0;
    // Negating in unsigned arithmetic keeps INT64_MIN defined: its magnitude, 2^63, does not fit
    // an int64_t.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(C) : static_cast<uint64_t>(C);
    std::string out = negative ? "-" : "";
    out.append(std::to_string(magnitude / CurrencyScale));
    uint64_t fraction = magnitude % CurrencyScale;
    if (fraction != 0) {
        std::string decimals = std::to_string(fraction);
        // The leading zeros must come back before the trailing ones go: a fraction of 5 becomes
        // "0005", not "5". As the fraction is not zero, the loop below stops before the string is
        // empty.
        decimals.insert(0, 4 - decimals.size(), '0');
        while (decimals.back() == '0')
            decimals.pop_back();
        out.push_back(Separator);
        out.append(decimals);
    }
    return out;
}

} // namespace velqor
