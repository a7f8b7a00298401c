/*
 * Turns a tagged value into the type the caller asks for, or raises EVariantError naming the
 * problem. FType decides which storage counts: FInt or FFloat, which share memory, FText or
 * FItems, so a conversion switches on FType before it reads. The four integer conversions go
 * through RangedInteger, which rounds first and checks the range last. Text is read with the
 * user's format settings, and equality compares numbers across their types but keeps other types
 * apart.
 */
#include "platform/data/variant.h"

#include "engine/support/char_classes.h"
#include "engine/support/convert_error.h"
#include "engine/support/currency.h"
#include "engine/support/format_settings.h"
#include "engine/support/local_date_parse.h"
#include "engine/support/number_text.h"
#include "engine/support/text_routines.h"
#include "platform/data/display_format.h"

#include <cmath>
#include <limits>

namespace velqor {
namespace {

bool IsIntegerType(TVarType t) {
    return t == varSmallint || t == varInteger || t == varInt64 || t == varWord;
}

// X rounded to the nearest integer, halves to even; false for NaN and values
// outside int64.
bool TryRoundToInt64(double X, int64_t& N) {
    if (std::isnan(X)) return false;
    const double r = std::nearbyint(X);
    // 2^63 is refused with >= because int64 ends one below it, and casting a double outside int64
    // is undefined. NaN is turned away earlier, since it would pass both comparisons.
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return false;
    N = static_cast<int64_t>(r);
    return true;
}

// Currency to integer, rounded halves to even.
int64_t RoundCurrencyToInt64(int64_t C) {
    // Division truncates towards zero, so r carries the sign of C. 25000 gives q 2 and r 5000:
    // exactly half, and q is even, so it stays 2. -35000 gives q -3 and r -5000: half again, but q
    // is odd, so it moves away from zero to -4.
    int64_t q = C / CurrencyScale;
    const int64_t r = C % CurrencyScale;
    const int64_t twice = r < 0 ? -2 * r : 2 * r;
    if (twice > CurrencyScale || (twice == CurrencyScale && (q % 2 != 0))) q += r < 0 ? -1 : 1;
    return q;
}

// Text typed in the user's format as a float, blanks around it ignored.
bool TryUserTextToFloat(std::string_view Text, double& X) {
    return TryTextToFloat(TrimText(Text), FormatSettings().DecimalSeparator, X);
}

[[noreturn]] void RaiseTextError(std::string_view Message, std::string_view Text) {
    throw EVariantError(FormatConvertMessage(Message, Text));
}

} // namespace

const char* VarTypeName(TVarType Type) {
    switch (Type) {
    case varEmpty:
        return "Empty";
    case varNull:
        return "Null";
    case varSmallint:
        return "Smallint";
    case varInteger:
        return "Integer";
    case varInt64:
        return "Int64";
    case varWord:
        return "Word";
    case varDouble:
        return "Double";
    case varCurrency:
        return "Currency";
    case varDate:
        return "Date";
    case varBoolean:
        return "Boolean";
    case varString:
        return "String";
    case varBytes:
        return "Array of Byte";
    case varArray:
        return "Array of Variant";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn of a type missing above.
    return "Unknown";
}

Variant Variant::Null() {
    Variant v;
    v.FType = varNull;
    return v;
}

Variant Variant::FromCurrency(int64_t C) {
    Variant v;
    v.FType = varCurrency;
    v.FInt = C;
    return v;
}

Variant Variant::FromDateTime(TDateTime D) {
    Variant v;
    v.FType = varDate;
    v.FFloat = D;
    return v;
}

Variant Variant::FromBytes(std::vector<uint8_t> Bytes) {
    return FromBytes(Bytes.data(), Bytes.size());
}

Variant Variant::FromBytes(const uint8_t* Data, size_t Size) {
    Variant v;
    v.FType = varBytes;
    // An empty vector may give a null Data, so the pointer is read only when there are bytes.
    // Passing the length keeps zero bytes inside the data.
    if (Size > 0) v.FText.assign(reinterpret_cast<const char*>(Data), Size);
    return v;
}

Variant Variant::FromArray(std::vector<Variant> Elements) {
    Variant v;
    v.FType = varArray;
    v.FItems = std::move(Elements);
    return v;
}

Variant VarArrayOf(std::initializer_list<Variant> Elements) {
    return Variant::FromArray(std::vector<Variant>(Elements));
}

// Booleans and dates are left out although they share FInt and FFloat with the numbers; operator==
// relies on this to keep 1 and True apart.
bool Variant::IsNumeric() const {
    return IsIntegerType(FType) || FType == varDouble || FType == varCurrency;
}

// FormatConvertMessage gets the source type only, so the target is appended here. Null read as an
// integer gives "Could not convert variant of type (Null) into type (Integer)".
void Variant::CastError(TVarType Target) const {
    throw EVariantError(
        FormatConvertMessage("Could not convert variant of type (%s) into type (", VarTypeName(FType)) +
        VarTypeName(Target) + ')');
}

void Variant::OverflowError(TVarType Target) const {
    throw EVariantError(FormatConvertMessage("Overflow while converting variant of type (%s) into type (",
                                             VarTypeName(FType)) +
                        VarTypeName(Target) + ')');
}

// The value as a 64-bit integer checked against Low .. High.
int64_t Variant::RangedInteger(TVarType Target, int64_t Low, int64_t High) const {
    int64_t n = 0;
    switch (FType) {
    case varEmpty:
        return 0;
    case varSmallint:
    case varInteger:
    case varInt64:
    case varWord:
    case varBoolean:
        n = FInt;
        break;
    case varCurrency:
        n = RoundCurrencyToInt64(FInt);
        break;
    case varDouble:
    case varDate:
        if (!TryRoundToInt64(FFloat, n)) OverflowError(Target);
        break;
    case varString: {
        const std::string text = TrimText(FText);
        // Whole numbers are tried as int64 first, because a double holds every integer exactly
        // only up to 2^53. Text such as "2,5" then goes through a float and rounds to 2, while
        // "12abc" fails both ways and raises.
        if (!TryTextToInt64(text, n)) {
            double x;
            if (!TryUserTextToFloat(text, x)) RaiseTextError(SInvalidInteger, FText);
            if (!TryRoundToInt64(x, n)) OverflowError(Target);
        }
        break;
    }
    default:
        CastError(Target);
    }
    // Tested after rounding, so for a smallint 32767.4 fits as 32767, but 32767.5 becomes 32768
    // and overflows.
    if (n < Low || n > High) OverflowError(Target);
    return n;
}

int16_t Variant::AsSmallint() const {
    return static_cast<int16_t>(
        RangedInteger(varSmallint, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

int32_t Variant::AsInteger() const {
    return static_cast<int32_t>(
        RangedInteger(varInteger, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int64_t Variant::AsInt64() const {
    return RangedInteger(varInt64, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
}

uint16_t Variant::AsWord() const {
    return static_cast<uint16_t>(RangedInteger(varWord, 0, std::numeric_limits<uint16_t>::max()));
}

double Variant::AsFloat() const {
    switch (FType) {
    case varEmpty:
        return 0;
    case varSmallint:
    case varInteger:
    case varInt64:
    case varWord:
    case varBoolean:
        return static_cast<double>(FInt);
    case varCurrency:
        return CurrencyToFloat(FInt);
    case varDouble:
    case varDate:
        return FFloat;
    case varString: {
        double x;
        if (!TryUserTextToFloat(FText, x)) RaiseTextError(SInvalidFloat, FText);
        return x;
    }
    default:
        CastError(varDouble);
    }
}

int64_t Variant::AsCurrency() const {
    int64_t c = 0;
    switch (FType) {
    case varEmpty:
        return 0;
    case varCurrency:
        return FInt;
    case varSmallint:
    case varInteger:
    case varInt64:
    case varWord:
    case varBoolean:
        // The limits are divided because the product itself could overflow, which is undefined for
        // signed integers. With a scale of 10000 the largest whole amount is 922337203685477.
        if (FInt > std::numeric_limits<int64_t>::max() / CurrencyScale ||
            FInt < std::numeric_limits<int64_t>::min() / CurrencyScale)
            OverflowError(varCurrency);
        return FInt * CurrencyScale;
    case varDouble:
    case varDate:
        if (!TryFloatToCurrency(FFloat, c)) OverflowError(varCurrency);
        return c;
    case varString:
        if (!TryTextToCurrency(TrimText(FText), FormatSettings().DecimalSeparator, c))
            RaiseTextError(SInvalidFloat, FText);
        return c;
    default:
        CastError(varCurrency);
    }
}

TDateTime Variant::AsDateTime() const {
    switch (FType) {
    case varEmpty:
    case varSmallint:
    case varInteger:
    case varInt64:
    case varWord:
    case varCurrency:
    case varDouble:
    case varDate:
        return AsFloat();
    case varString: {
        TDateTime d;
        // Text is not tried as a plain number here, so "42" raises although the integer 42
        // converts.
        if (!TryLocalTextToDateTime(TrimText(FText), d)) RaiseTextError(SInvalidDateTime, FText);
        return d;
    }
    default:
        CastError(varDate);
    }
}

bool Variant::AsBoolean() const {
    switch (FType) {
    case varEmpty:
        return false;
    case varSmallint:
    case varInteger:
    case varInt64:
    case varWord:
    case varBoolean:
    case varCurrency:
        // A currency needs no scaling: its ten-thousandths are zero exactly when the amount is.
        return FInt != 0;
    case varDouble:
    case varDate:
        return FFloat != 0;
    case varString: {
        const std::string text = TrimText(FText);
        if (SameTextIgnoringAsciiCase(text, "True")) return true;
        if (SameTextIgnoringAsciiCase(text, "False")) return false;
        double x;
        // Text that is neither word must be a number: "2,5" gives true, "0" gives false, and empty
        // text raises.
        if (!TryUserTextToFloat(text, x)) RaiseTextError(SInvalidBoolean, FText);
        return x != 0;
    }
    default:
        CastError(varBoolean);
    }
}

std::string Variant::AsString() const {
    switch (FType) {
    case varEmpty:
        return {};
    case varSmallint:
    case varInteger:
    case varInt64:
    case varWord:
        return Int64ToText(FInt);
    case varBoolean:
        return FInt ? "True" : "False";
    case varCurrency:
        return CurrencyToGeneralText(FInt, FormatSettings().DecimalSeparator);
    case varDouble:
        return FloatToText(FFloat);
    case varDate:
        return FormatDateTime({}, FFloat);
    case varString:
    case varBytes:
        return FText;
    default:
        CastError(varString);
    }
}

std::vector<uint8_t> Variant::AsBytes() const {
    switch (FType) {
    case varEmpty:
        return {};
    case varString:
    case varBytes:
        return std::vector<uint8_t>(FText.begin(), FText.end());
    default:
        CastError(varBytes);
    }
}

const std::vector<Variant>& Variant::Elements() const {
    if (FType != varArray) CastError(varArray);
    return FItems;
}

const Variant& Variant::operator[](int32_t Index) const {
    const std::vector<Variant>& items = Elements();
    if (Index < 0 || static_cast<size_t>(Index) >= items.size())
        throw EVariantError("Variant array index out of bounds");
    return items[static_cast<size_t>(Index)];
}

bool Variant::operator==(const Variant& Other) const {
    if (IsNumeric() && Other.IsNumeric()) {
        // Integers and currencies are exact, so a pair of them is compared in int64. Through
        // doubles, 9007199254740993 and 9007199254740992 would look equal.
        const bool exactA = IsIntegerType(FType) || FType == varCurrency;
        const bool exactB = IsIntegerType(Other.FType) || Other.FType == varCurrency;
        if (exactA && exactB) {
            // Compare in ten-thousandths when one is a currency, else as integers.
            if (FType == varCurrency || Other.FType == varCurrency) {
                if (FType == Other.FType) return FInt == Other.FInt;
                const Variant& currency = FType == varCurrency ? *this : Other;
                const Variant& integer = FType == varCurrency ? Other : *this;
                // The currency is divided because multiplying the integer could overflow. 50000
                // leaves no remainder and gives 5, so it equals the integer 5; 50001 leaves 1 and
                // cannot equal an integer.
                return currency.FInt % CurrencyScale == 0 && currency.FInt / CurrencyScale == integer.FInt;
            }
            return FInt == Other.FInt;
        }
        return AsFloat() == Other.AsFloat();
    }
    // Numbers of differing types were settled above, so from here a difference in type means
    // unequal, even for a string and a byte array with the same bytes.
    if (FType != Other.FType) return false;
    switch (FType) {
    case varEmpty:
    case varNull:
        return true;
    case varBoolean:
        return FInt == Other.FInt;
    case varDate:
        return FFloat == Other.FFloat;
    case varString:
    case varBytes:
        return FText == Other.FText;
    case varArray:
        // The vectors compare their sizes and then their elements with this same operator, so (1,
        // "a") equals (1.0, "a").
        return FItems == Other.FItems;
    default:
        return false;
    }
}

std::string VarToStr(const Variant& V) {
    // Null is caught here because AsString raises for it; an unassigned value already reads as "",
    // and an array still raises.
    return V.IsNull() ? std::string() : V.AsString();
}

} // namespace velqor
