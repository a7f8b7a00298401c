#pragma once
// Numbers as text and back, with std::to_chars / std::from_chars and an
// explicit decimal separator: never the C library's locale. A text counts as
// a number only when it is consumed whole: no blanks, no thousands
// separators, nothing after the number ("12E" and "1.2.3" are not numbers).

#include <cstdint>
#include <string>
#include <string_view>

namespace velqor {

std::string IntToText(int32_t N);
std::string Int64ToText(int64_t N);

// Decimal integers: an optional sign and one or more digits.
bool TryTextToInt(std::string_view Text, int32_t& N);
bool TryTextToInt64(std::string_view Text, int64_t& N);
// The same, raising EConvertError ("'%s' is not a valid integer value").
int32_t TextToInt(std::string_view Text);
int64_t TextToInt64(std::string_view Text);

// Floats: an optional sign, digits with at most one Separator (at least one
// digit in all), and an optional exponent E or e with an optional sign and
// digits; or NAN, INF, -INF in any letter case. A value too large for a
// double fails; one too small becomes zero.
bool TryTextToFloat(std::string_view Text, char Separator, double& X);

// The shortest general form: up to 15 significant digits, no trailing zeros,
// fixed notation for values from 0.0001 up to 15 integer digits, otherwise
// "d.dddE-n" / "dE20". NaN and infinities give "NAN", "INF" and "-INF".
std::string FloatToGeneralText(double X, char Separator);

// The float in the user's format (the process's decimal separator).
std::string FloatToText(double X);

// Currency text: the float syntax above, read exactly and rounded half away
// from zero at four decimals; false when out of the currency range.
bool TryTextToCurrency(std::string_view Text, char Separator, int64_t& C);
// Up to four decimals, no trailing zeros, never an exponent.
std::string CurrencyToGeneralText(int64_t C, char Separator);

} // namespace velqor
